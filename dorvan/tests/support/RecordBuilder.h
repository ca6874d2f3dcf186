// Fixtures for record tests: a header with given read groups and sequences, and a record built
// field by field so that a test reads as the case it checks:
//     const BamRecord record = RecordBuilder{}
//                                  .ReadGroup(ReadGroupInfo{"m1", "SUBREAD"})
//                                  .Name("m1/7/0_4")
//                                  .Sequence("ACGT", "IIII")
//                                  .Tag("zm", int32_t{7})
//                                  .Build();
// Mapped() writes the alignment fields as stored: SEQ and QUAL are given in GENOMIC order.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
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

// The message of the exception 'call' throws, "" when it throws none.
inline std::string ErrorOf(const std::function<void()>& call) {
    try {
        call();
    } catch (const std::exception& e) {
        return e.what();
    }
    return {};
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
