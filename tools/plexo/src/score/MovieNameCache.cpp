#include "score/MovieNameCache.h"

#include <cstdint>
#include <string_view>
#include <utility>

#include <htslib/sam.h>

#include <dorvan/bam/BamRecord.h>

namespace Veltra::Plexo {

const std::string& MovieNameCache::MovieName(const BAM::BamRecord& record) {
    // A read group identifier as a string tag names the movie through the header; anything else
    // goes the record's own way.
    const uint8_t* tag = bam_aux_get(record.Impl().RawData(), "RG");
    if (tag == nullptr || *tag != 'Z' || tag[1] == '\0') {
        header_.reset();
        readGroup_ = nullptr;
        movieName_ = record.MovieName();
        return movieName_;
    }
    const std::string_view id{reinterpret_cast<const char*>(tag + 1)};
    BAM::BamHeader header = record.Header();
    const BAM::ReadGroupInfo& readGroup = header.ReadGroup(id);
    if (header_ && &readGroup == readGroup_) {
        return movieName_;
    }
    movieName_ = readGroup.MovieName();
    header_ = std::move(header);
    readGroup_ = &readGroup;
    return movieName_;
}

}  // namespace Veltra::Plexo
