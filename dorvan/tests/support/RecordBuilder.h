// Fixtures for record tests: a header with given read groups and sequences, and a record built
// field by field so that a test reads as the case it checks:
//     const BamRecord record = RecordBuilder{}
//                                  .ReadGroup(ReadGroupInfo{"m1", "SUBREAD"})
//                                  .Name("m1/7/0_4")
//                                  .Sequence("ACGT", "IIII")
//                                  .Tag("zm", int32_t{7})
//                                  .Build();
// Mapped() writes the alignment fields as stored: SEQ and QUAL are given in GENOMIC order.
// The clipping and record-tag tests add a header with one reference and a read group whose frame
// codecs they pick, a record from a tag map, and the record's SAM line and raw bytes to compare.
// A thrown message is read with Veltra::TestSupport::ThrownMessage.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <htslib/kstring.h>
#include <htslib/sam.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <marnel/data/Frames.h>
#include <marnel/data/Strand.h>

namespace Veltra {
namespace BAM {
namespace test {

// A new header holding these read groups and reference sequences (name, length).
inline BamHeader HeaderWith(
    const std::vector<ReadGroupInfo>& readGroups,
    const std::vector<std::pair<std::string, std::string>>& sequences = {}) {
    BamHeader header;
    for (const ReadGroupInfo& readGroup : readGroups) {
        header.AddReadGroup(readGroup);
    }
    for (const auto& [name, length] : sequences) {
        header.AddSequence(ReferenceSequenceInfo{name, length});
    }
    return header;
}

class RecordBuilder {
  public:
    RecordBuilder() = default;
    explicit RecordBuilder(BamHeader header) : header_{std::move(header)} {}

    // Adds the read group to the header (unless present) and sets 'RG' to its ID.
    RecordBuilder& ReadGroup(const ReadGroupInfo& readGroup) {
        header_.AddReadGroup(readGroup);
        return Tag("RG", readGroup.Id());
    }
    RecordBuilder& Name(std::string name) {
        name_ = std::move(name);
        return *this;
    }
    // SEQ and QUAL as stored; 'qualities' is FASTQ text, empty for none.
    RecordBuilder& Sequence(std::string bases, std::string qualities = {}) {
        bases_ = std::move(bases);
        qualities_ = std::move(qualities);
        return *this;
    }
    RecordBuilder& Tag(std::string label, BAM::Tag value) {
        tags_.emplace_back(std::move(label), std::move(value));
        return *this;
    }
    // Each tag of the map, in the map's order.
    RecordBuilder& Tags(const TagMap& tags) {
        for (const auto& [label, value] : tags) {
            Tag(label, value);
        }
        return *this;
    }
    RecordBuilder& Mapped(int32_t referenceId, int32_t position, std::string cigar,
                          Data::Strand strand = Data::Strand::FORWARD) {
        mapping_ = Mapping{referenceId, position, std::move(cigar), strand};
        return *this;
    }

    BamRecord Build() const {
        BamRecord record{header_};
        RawBamRecord& raw = record.Impl();
        raw.SetName(name_);
        raw.SetSequenceAndQualities(bases_, qualities_);
        if (mapping_) {
            raw.SetReferenceId(mapping_->referenceId);
            raw.SetPosition(mapping_->position);
            raw.SetCigar(mapping_->cigar);
            raw.SetMapQuality(60);
            raw.SetMapped(true);
            raw.SetReverseStrand(mapping_->strand == Data::Strand::REVERSE);
        }
        for (const auto& [label, value] : tags_) {
            if (!raw.AddTag(label, value)) {
                throw std::logic_error{"fixture adds tag " + label + " twice"};
            }
        }
        return record;
    }

    const BamHeader& Header() const { return header_; }

  private:
    struct Mapping {
        int32_t referenceId;
        int32_t position;
        std::string cigar;
        Data::Strand strand;
    };

    BamHeader header_;
    std::string name_;
    std::string bases_;
    std::string qualities_;
    std::vector<std::pair<std::string, BAM::Tag>> tags_;
    std::optional<Mapping> mapping_;
};

// --- records of the clipping and record-tag tests ----------------------------------------------

inline constexpr const char* kSequenceHeader = "@SQ\tSN:chr1\tLN:1000\n";

// Read group of movie "m1"; a CodecV2 feature gets the encoder "CodecV2/2/6" (base 64: frames
// below 64 are exact, then steps of 2).
inline ReadGroupInfo MakeReadGroup(const std::string& readType, const FrameCodecKind ipd,
                                   const FrameCodecKind pulseWidth) {
    ReadGroupInfo readGroup{"m1", readType};
    readGroup.SetIpdCodec(ipd).SetPulseWidthCodec(pulseWidth);
    if (ipd == FrameCodecKind::CodecV2) {
        readGroup.SetIpdFrameEncoder(Data::FrameEncoder{Data::V2FrameEncoder{2, 6}});
    }
    if (pulseWidth == FrameCodecKind::CodecV2) {
        readGroup.SetPulseWidthFrameEncoder(Data::FrameEncoder{Data::V2FrameEncoder{2, 6}});
    }
    return readGroup;
}

// A header with the reference of kSequenceHeader and the read group.
inline BamHeader MakeHeader(const ReadGroupInfo& readGroup) {
    BamHeader header{kSequenceHeader};
    header.AddReadGroup(readGroup);
    return header;
}

// A RecordBuilder record of 'header' with the stored (genomic) bases and FASTQ qualities and the
// tags in label order, among them 'RG' naming 'readGroupId' unless that is empty.
inline BamRecord MakeRecord(const BamHeader& header, const std::string& readGroupId,
                            const std::string& name, const std::string& bases,
                            const std::string& qualities, TagMap tags) {
    if (!readGroupId.empty()) {
        tags["RG"] = BAM::Tag{readGroupId};
    }
    return RecordBuilder{header}.Name(name).Sequence(bases, qualities).Tags(tags).Build();
}

// The record as one SAM line, formatted by htslib against kSequenceHeader.
inline std::string SamLine(const BamRecord& record) {
    const std::unique_ptr<sam_hdr_t, BAM::HtslibHeaderDeleter> header{
        sam_hdr_parse(std::char_traits<char>::length(kSequenceHeader), kSequenceHeader)};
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

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
