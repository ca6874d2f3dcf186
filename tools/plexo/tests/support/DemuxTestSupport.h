// Builders shared by the barcode-core tests: the tool's default settings, a context over given
// barcode bases, reads with local context flags, and hits with given per-end scores.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/BamRecordTag.h>
#include <dorvan/bam/Tag.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/Interface.h>
#include <marnel/cli2/Results.h>

#include "score/BarcodeHit.h"
#include "score/DemuxContext.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo::test {

// The settings of "plexo in.bam barcodes.fa out.bam" plus the given options.
inline PlexoSettings Settings(std::vector<std::string> options = {}) {
    static const CLI_v2::Interface interface = PlexoSettings::CreateCLI();
    options.insert(options.begin(), "plexo");
    options.insert(options.end(), {"in.bam", "barcodes.fa", "out.bam"});
    return PlexoSettings{CLI_v2::CommandLineParser{interface.Data()}.Parse(options)};
}

// A context over barcodes named bc0, bc1, ...; every barcode is active unless a mask is given.
inline DemuxContext MakeContext(const PlexoSettings& settings,
                                const std::vector<std::string>& bases,
                                std::optional<std::vector<bool>> mask = std::nullopt) {
    std::vector<Barcode> barcodes;
    for (std::size_t j = 0; j < bases.size(); ++j) {
        barcodes.emplace_back("bc" + std::to_string(j), bases[j]);
    }
    std::vector<bool> barcodeMask = mask ? *mask : std::vector<bool>(bases.size(), true);
    return DemuxContext{DemuxParameters{settings, std::move(barcodeMask), {}}, std::move(barcodes)};
}

// An unmapped read with these bases, and "cx" and "ma" when given.
inline BAM::BamRecord MakeRead(const std::string& bases, std::optional<uint8_t> cx = std::nullopt,
                               std::optional<int8_t> ma = std::nullopt) {
    BAM::BamRecord record;
    record.Impl().SetName("m1/1/ccs");
    record.Impl().SetSequenceAndQualities(bases);
    if (cx) {
        record.Impl().AddTag(BAM::BamRecordTag::CX, BAM::Tag{*cx});
    }
    if (ma) {
        record.Impl().AddTag("ma", BAM::Tag{*ma});
    }
    return record;
}

inline std::string Repeat(char base, std::size_t count) {
    return std::string(count, base);
}

inline std::string ReverseComplement(const std::string& bases) {
    std::string result;
    for (auto it = bases.rbegin(); it != bases.rend(); ++it) {
        result += ComplementTable[static_cast<unsigned char>(*it)];
    }
    return result;
}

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

}  // namespace Veltra::Plexo::test
