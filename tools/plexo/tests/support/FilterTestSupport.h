// Builders shared by the filter and clipping tests: records with the tags a case needs, and a
// logger that captures the warnings logged meanwhile.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/Tag.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <marnel/cli2/CommandLineParser.h>
#include <marnel/cli2/Interface.h>
#include <marnel/logging/Logging.h>

#include "align/Barcode.h"
#include "score/DemuxContext.h"
#include "score/DemuxParameters.h"
#include "output/Summary.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo::test {

// A context with the tool's defaults for these arguments (the three positional arguments are
// added) and 'numBarcodes' distinct barcodes of 'length' bases, every one active. Filter and
// clipping fields of Params may be changed afterwards.
inline DemuxContext MakeContext(std::vector<std::string> arguments = {}, int numBarcodes = 4,
                                std::size_t length = 16) {
    static const CLI_v2::Interface interface = PlexoSettings::CreateCLI();
    arguments.insert(arguments.begin(), "plexo");
    arguments.insert(arguments.end(), {"in.bam", "barcodes.fa", "out.bam"});
    const CLI_v2::Results results = CLI_v2::CommandLineParser{interface.Data()}.Parse(arguments);
    const PlexoSettings settings{results};

    static constexpr char kBases[] = "ACGT";
    std::vector<Barcode> barcodes;
    for (int j = 0; j < numBarcodes; ++j) {
        std::string bases;
        for (std::size_t k = 0; k < length; ++k) {
            bases += kBases[(j + (j + 1) * k / 3 + k * k) % 4];
        }
        barcodes.emplace_back("bc" + std::to_string(j), bases);
    }
    std::vector<bool> mask(static_cast<std::size_t>(numBarcodes), true);
    return DemuxContext{DemuxParameters{settings, std::move(mask), {}}, std::move(barcodes)};
}

// A record of movie "m54" and this hole, whose read group has this read type ("CCS", "SUBREAD",
// ...); with a query start, 'qs' and 'qe' span the bases from there. Named as the sequencer names
// it. The header is the record's own unless one that already holds the read group is given.
inline BAM::BamRecord MakeZmwRecord(const std::string& readType, int32_t hole,
                                    const std::string& bases, const std::string& qualities = {},
                                    std::optional<int32_t> queryStart = std::nullopt,
                                    std::optional<BAM::BamHeader> sharedHeader = std::nullopt) {
    const BAM::ReadGroupInfo readGroup{"m54", readType};
    BAM::BamHeader header = sharedHeader ? *sharedHeader : BAM::BamHeader{};
    if (!sharedHeader) {
        header.AddReadGroup(readGroup);
    }
    BAM::BamRecord record{header};
    record.Impl().SetSequenceAndQualities(bases, qualities);
    record.SetReadGroup(readGroup).SetHoleNumber(hole);
    if (queryStart) {
        record.SetQueryStart(*queryStart);
        record.SetQueryEnd(*queryStart + static_cast<int32_t>(bases.size()));
    }
    record.UpdateName();
    return record;
}

// An unmapped record named 'name' with these bases and qualities (FASTQ text, may be empty).
inline BAM::BamRecord MakeRecord(const std::string& name, const std::string& bases,
                                 const std::string& qualities = {}) {
    BAM::BamRecord record;
    record.Impl().SetName(name);
    record.Impl().SetSequenceAndQualities(bases, qualities);
    return record;
}

inline BAM::BamRecord& WithTag(BAM::BamRecord& record, const char* name, BAM::Tag value) {
    if (!record.Impl().EditTag(name, value)) {
        record.Impl().AddTag(name, value);
    }
    return record;
}

// Makes itself the current logger (WARN and above, or from 'level' on) until Text() or
// destruction.
class CapturedLog {
  public:
    explicit CapturedLog(Logging::LogLevel level = Logging::LogLevel::WARN)
        : previous_{Logging::CurrentLogger()},
          logger_{std::make_unique<Logging::Logger>(out_, level)} {
        Logging::CurrentLogger(logger_.get());
    }
    ~CapturedLog() { Stop(); }
    CapturedLog(const CapturedLog&) = delete;
    CapturedLog& operator=(const CapturedLog&) = delete;

    // Everything logged so far; logging returns to the previous logger.
    std::string Text() {
        Stop();
        return out_.str();
    }

  private:
    void Stop() {
        if (logger_) {
            Logging::CurrentLogger(previous_);
            logger_.reset();  // writes every queued line
        }
    }

    std::ostringstream out_;
    Logging::Logger* previous_;
    std::unique_ptr<Logging::Logger> logger_;
};

using Counters = std::map<std::string, int64_t>;

// Every counter of the summary by its field name.
inline Counters Snapshot(const Summary& s) {
    return {{"Input", s.Input},
            {"BelowMinPasses", s.BelowMinPasses},
            {"BelowMinLength", s.BelowMinLength},
            {"BelowMinScore", s.BelowMinScore},
            {"BelowMinEndScore", s.BelowMinEndScore},
            {"BelowMinRefSpan", s.BelowMinRefSpan},
            {"AboveThresholds", s.AboveThresholds},
            {"ReadsBelowLength", s.ReadsBelowLength},
            {"ReadsAboveLength", s.ReadsAboveLength},
            {"BelowMinScoreLead", s.BelowMinScoreLead},
            {"WithoutAdapter", s.WithoutAdapter},
            {"AllowSamePair", s.AllowSamePair},
            {"AllowDiffPair", s.AllowDiffPair},
            {"UndesiredHybrids", s.UndesiredHybrids},
            {"UndesiredSamePairs", s.UndesiredSamePairs},
            {"UndesiredDiffPairs", s.UndesiredDiffPairs},
            {"Undesired5p5pPairs", s.Undesired5p5pPairs},
            {"Undesired3p3pPairs", s.Undesired3p3pPairs},
            {"UndesiredSingleSide", s.UndesiredSingleSide},
            {"UndesiredNoHit", s.UndesiredNoHit},
            {"WithBadAdapter", s.WithBadAdapter},
            {"BadAdapterYieldLoss", s.BadAdapterYieldLoss},
            {"NotDirectNeighbors", s.NotDirectNeighbors},
            {"ScoreTotal", s.ScoreTotal}};
}

inline std::size_t CountOf(std::string_view text, std::string_view part) {
    std::size_t count = 0;
    for (auto at = text.find(part); at != std::string_view::npos; at = text.find(part, at + 1)) {
        ++count;
    }
    return count;
}

}  // namespace Veltra::Plexo::test
