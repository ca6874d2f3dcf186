// Fixtures of the barcode-core tests: the tool's settings for given options, a demultiplexing
// context over given barcodes, hits with given per-end scores, and records as the sequencer
// writes them, all records made with dorvan's RecordBuilder.
//
//     const DemuxContext context = test::MakeContext({"--single-side"}, 1);
//     BAM::BamRecord read = test::MakeZmwRecord("CCS", 7, context.Barcodes[0].Bases + insert);
//
// Link plexo_test_support.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/Interface.h>
#include <marnel/cli2/Results.h>
#include <marnel/data/Sequence.h>
#include <support/RecordBuilder.h>

#include "align/Barcode.h"
#include "score/BarcodeHit.h"
#include "score/DemuxContext.h"
#include "score/DemuxParameters.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo::test {

using BAM::test::RecordBuilder;
using Data::ReverseComplement;

// --- settings and contexts ---

// The settings of "plexo in.bam barcodes.fa out.bam" plus the given options.
inline PlexoSettings Settings(std::vector<std::string> options = {}) {
    static const CLI_v2::Interface interface = PlexoSettings::CreateCLI();
    options.insert(options.begin(), "plexo");
    options.insert(options.end(), {"in.bam", "barcodes.fa", "out.bam"});
    return PlexoSettings{CLI_v2::CommandLineParser{interface.Data()}.Parse(options)};
}

// 'count' distinct barcodes of 'length' bases each.
inline std::vector<std::string> DistinctBarcodes(int count, std::size_t length = 16) {
    static constexpr char kBases[] = "ACGT";
    std::vector<std::string> barcodes;
    for (std::size_t j = 0; j < static_cast<std::size_t>(count); ++j) {
        std::string bases;
        for (std::size_t k = 0; k < length; ++k) {
            bases += kBases[(j + (j + 1) * k / 3 + k * k) % 4];
        }
        barcodes.push_back(std::move(bases));
    }
    return barcodes;
}

// A context over barcodes named bc0, bc1, ...; every barcode is active unless a mask is given.
inline DemuxContext MakeContext(const PlexoSettings& settings,
                                const std::vector<std::string>& bases,
                                std::optional<std::vector<bool>> mask = std::nullopt,
                                const InputFacts& facts = {}) {
    std::vector<Barcode> barcodes;
    for (std::size_t j = 0; j < bases.size(); ++j) {
        barcodes.emplace_back("bc" + std::to_string(j), bases[j]);
    }
    std::vector<bool> barcodeMask = mask ? *mask : std::vector<bool>(bases.size(), true);
    return DemuxContext{DemuxParameters{settings, std::move(barcodeMask), {}, facts},
                        std::move(barcodes)};
}

// A context with the tool's defaults for these options and 'numBarcodes' distinct, active
// barcodes of 'length' bases. Filter and clipping fields of Params may be changed afterwards.
inline DemuxContext MakeContext(std::vector<std::string> options = {}, int numBarcodes = 4,
                                std::size_t length = 16) {
    return MakeContext(Settings(std::move(options)), DistinctBarcodes(numBarcodes, length));
}

// --- hits ---

// A hit of barcode `index` with these scores, all counted when not -1, with factor 100 and clips
// 10 * (end + 1).
inline BarcodeHit MakeHit(uint16_t index, const std::vector<int32_t>& scores) {
    BarcodeHit hit{scores.size()};
    hit.Index = index;
    for (std::size_t e = 0; e < scores.size(); ++e) {
        hit.AddCountedScore(scores[e], static_cast<int32_t>(10 * (e + 1)), 100);
    }
    return hit;
}

// --- records ---

inline std::string Repeat(char base, std::size_t count) {
    return std::string(count, base);
}

// An unmapped record named 'name' with these bases and qualities (FASTQ text, may be empty).
inline BAM::BamRecord MakeRecord(const std::string& name, const std::string& bases,
                                 const std::string& qualities = {}) {
    return RecordBuilder{}.Name(name).Sequence(bases, qualities).Build();
}

// An unmapped read "m1/1/ccs" with these bases, and "cx" and "ma" when given.
inline BAM::BamRecord MakeRead(const std::string& bases, std::optional<uint8_t> cx = std::nullopt,
                               std::optional<int8_t> ma = std::nullopt) {
    RecordBuilder builder;
    builder.Name("m1/1/ccs").Sequence(bases);
    if (cx) {
        builder.Tag("cx", BAM::Tag{*cx});
    }
    if (ma) {
        builder.Tag("ma", BAM::Tag{*ma});
    }
    return builder.Build();
}

// A record of movie "m54" and this hole, whose read group has this read type ("CCS", "SUBREAD",
// ...); with a query start, 'qs' and 'qe' span the bases from there. Named as the sequencer names
// it. The header is the record's own unless one that already holds the read group is given.
inline BAM::BamRecord MakeZmwRecord(const std::string& readType, int32_t hole,
                                    const std::string& bases, const std::string& qualities = {},
                                    std::optional<int32_t> queryStart = std::nullopt,
                                    std::optional<BAM::BamHeader> sharedHeader = std::nullopt) {
    const BAM::ReadGroupInfo readGroup{"m54", readType};
    RecordBuilder builder{sharedHeader ? *sharedHeader : BAM::BamHeader{}};
    BAM::BamRecord record = builder.ReadGroup(readGroup).Sequence(bases, qualities).Build();
    record.SetHoleNumber(hole);
    if (queryStart) {
        record.SetQueryStart(*queryStart);
        record.SetQueryEnd(*queryStart + static_cast<int32_t>(bases.size()));
    }
    record.UpdateName();
    return record;
}

// Sets the tag, adding it when the record has none of that name.
inline BAM::BamRecord& WithTag(BAM::BamRecord& record, const char* name, BAM::Tag value) {
    if (!record.Impl().EditTag(name, value)) {
        record.Impl().AddTag(name, value);
    }
    return record;
}

}  // namespace Veltra::Plexo::test
