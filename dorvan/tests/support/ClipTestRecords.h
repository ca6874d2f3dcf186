// Builders of the records the clipping tests work on: a header with one reference and one read
// group whose frame codecs each test picks, records with a given name, bases, qualities and tags,
// and the record's SAM line (tags in their order in the record) to compare with expected text.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <utility>

#include <htslib/kstring.h>
#include <htslib/sam.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <marnel/data/Frames.h>

namespace ClipTest {

using Veltra::BAM::BamHeader;
using Veltra::BAM::BamRecord;
using Veltra::BAM::FrameCodecKind;
using Veltra::BAM::ReadGroupInfo;
using Veltra::BAM::TagMap;

inline constexpr const char* kSequenceHeader = "@SQ\tSN:chr1\tLN:1000\n";

// Read group of movie "m1"; a CodecV2 feature gets the encoder "CodecV2/2/6" (base 64: frames
// below 64 are exact, then steps of 2).
inline ReadGroupInfo MakeReadGroup(const std::string& readType, const FrameCodecKind ipd,
                                   const FrameCodecKind pulseWidth) {
    using Veltra::Data::FrameEncoder;
    using Veltra::Data::V2FrameEncoder;
    ReadGroupInfo readGroup{"m1", readType};
    readGroup.SetIpdCodec(ipd).SetPulseWidthCodec(pulseWidth);
    if (ipd == FrameCodecKind::CodecV2) {
        readGroup.SetIpdFrameEncoder(FrameEncoder{V2FrameEncoder{2, 6}});
    }
    if (pulseWidth == FrameCodecKind::CodecV2) {
        readGroup.SetPulseWidthFrameEncoder(FrameEncoder{V2FrameEncoder{2, 6}});
    }
    return readGroup;
}

inline BamHeader MakeHeader(const ReadGroupInfo& readGroup) {
    BamHeader header{kSequenceHeader};
    header.AddReadGroup(readGroup);
    return header;
}

// A record of 'header' with the stored (genomic) bases and FASTQ qualities, the tags and an
// 'RG' naming 'readGroup' unless 'readGroup' is empty.
inline BamRecord MakeRecord(const BamHeader& header, const std::string& readGroupId,
                            const std::string& name, const std::string& bases,
                            const std::string& qualities, TagMap tags) {
    BamRecord record{header};
    record.Impl().SetName(name);
    record.Impl().SetSequenceAndQualities(bases, qualities);
    if (!readGroupId.empty()) {
        tags["RG"] = Veltra::BAM::Tag{readGroupId};
    }
    record.Impl().SetTags(tags);
    return record;
}

// The record as one SAM line, formatted by htslib.
inline std::string SamLine(const BamRecord& record) {
    const std::unique_ptr<sam_hdr_t, void (*)(sam_hdr_t*)> header{
        sam_hdr_parse(std::char_traits<char>::length(kSequenceHeader), kSequenceHeader),
        sam_hdr_destroy};
    kstring_t text{0, 0, nullptr};
    const int written = sam_format1(header.get(), record.Impl().RawData(), &text);
    std::string line = written >= 0 ? std::string{text.s, text.l} : std::string{"<unformattable>"};
    free(text.s);
    return line;
}

// Everything the record stores: its core fields and its data bytes.
inline std::string RawBytes(const BamRecord& record) {
    const bam1_t* raw = record.Impl().RawData();
    std::string bytes{reinterpret_cast<const char*>(&raw->core), sizeof raw->core};
    bytes.append(reinterpret_cast<const char*>(raw->data), static_cast<std::size_t>(raw->l_data));
    return bytes;
}

// The text of the std::exception 'call' throws, empty when it throws none.
inline std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace ClipTest
