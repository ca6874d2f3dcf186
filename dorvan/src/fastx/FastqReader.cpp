#include <dorvan/fastx/FastqReader.h>

#include <utility>

#include <dorvan/fastx/KSeqReader.h>
#include <dorvan/io/FileUtils.h>

#include "utility/DorvanErrors.h"

namespace Veltra {
namespace Fastx {

struct FastqReader::Private {
    std::string filename;
    KSeqReader reader;
};

FastqReader::FastqReader(const std::string& filename) {
    if (!BAM::IsFastqFilename(filename)) {
        BAM::internal::ThrowError("FASTQ reader", "not a recognized FASTQ extension:\n  file: " +
                                                      BAM::internal::QuotedPath(filename));
    }
    d_ = std::make_unique<Private>(Private{filename, KSeqReader{filename}});
}

FastqReader::~FastqReader() = default;
FastqReader::FastqReader(FastqReader&&) noexcept = default;
FastqReader& FastqReader::operator=(FastqReader&&) noexcept = default;

bool FastqReader::GetNext(FastqSequence& record) {
    if (!d_->reader.ReadNext())
        return false;
    // A quality text of another length than the bases is what a file cut inside a record leaves;
    // handing it out would turn lost data into a quiet success. Bases and qualities both lose
    // their surrounding whitespace, so the lengths are compared once more afterwards: a space or
    // tab at an end of one line and not of the other leaves them apart as well.
    const std::string qualities = d_->reader.Qualities();
    FastqSequence next{d_->reader.Name(), d_->reader.Bases(), qualities};
    if (!d_->reader.QualityLengthMatches() ||
        (!qualities.empty() && next.Qualities().size() != next.Bases().size())) {
        BAM::internal::ThrowError("FASTQ reader", "quality and sequence lengths differ:\n  file: " +
                                                      BAM::internal::QuotedPath(d_->filename) +
                                                      "\n  record: " + d_->reader.Name());
    }
    record = std::move(next);
    return true;
}

std::vector<FastqSequence> FastqReader::ReadAll(const std::string& filename) {
    std::vector<FastqSequence> records;
    records.reserve(256);
    FastqReader reader{filename};
    for (FastqSequence record; reader.GetNext(record);) {
        records.push_back(std::move(record));
    }
    return records;
}

}  // namespace Fastx
}  // namespace Veltra
