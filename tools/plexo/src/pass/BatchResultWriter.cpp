#include "pass/BatchResultWriter.h"

#include <sys/stat.h>
#include <unistd.h>
#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <sstream>
#include <system_error>

#include <marnel/alarms/AlarmException.h>
#include <marnel/logging/Logging.h>

#include "score/Summary.h"
#include "settings/PlexoSettings.h"
#include "score/TaskResult.h"

namespace Veltra::Plexo {
namespace {

// A path as messages show it: in double quotes, '"' and '\' escaped by a backslash.
std::string Quoted(const std::filesystem::path& path) {
    std::string quoted = "\"";
    for (const char c : path.string()) {
        if (c == '"' || c == '\\') {
            quoted += '\\';
        }
        quoted += c;
    }
    return quoted + '"';
}

Utility::AlarmException PathError(std::string message, const char* function) {
    return Utility::AlarmException{__FILE__,           function, __LINE__, "PathError",
                                   std::move(message), "FATAL",  "",       ""};
}

void RemoveQuietly(const std::filesystem::path& path) noexcept {
    std::error_code ignored;
    std::filesystem::remove(path, ignored);
}

}  // namespace

// --- RecordFile ----------------------------------------------------------------------------

void RecordFile::Close() {
    if (writer_) {
        writer_->Close();
    }
}

std::vector<std::optional<RecordFile::Stamp>> RecordFile::Stamps(
    const std::vector<std::filesystem::path>& paths) {
    std::vector<std::optional<Stamp>> stamps;
    for (const auto& path : paths) {
        struct stat info {};
        if (::stat(path.c_str(), &info) == 0) {
            stamps.push_back(Stamp{
                static_cast<uint64_t>(info.st_dev), static_cast<uint64_t>(info.st_ino),
                static_cast<int64_t>(info.st_mtim.tv_sec) * 1'000'000'000 + info.st_mtim.tv_nsec});
        } else {
            stamps.emplace_back();
        }
    }
    return stamps;
}

void RecordFile::Abandon() noexcept {
    // Destroying an unclosed writer would finish and publish its output first; abandoned, it
    // removes its temporaries and publishes nothing.
    if (writer_) {
        writer_->Abandon();
    }
    try {
        const auto after = Stamps(published_);
        for (std::size_t i = 0; i < published_.size(); ++i) {
            if (after[i] && after[i] != before_[i]) {
                RemoveQuietly(published_[i]);
            }
        }
    } catch (...) {
        // nothing more can be done for these files
    }
}

// --- TextFile ------------------------------------------------------------------------------

TextFile::TextFile(std::filesystem::path target)
    : target_{std::move(target)},
      temporary_{target_.string() + ".tmp." + std::to_string(::getpid())} {
    stream_.open(temporary_, std::ios::out | std::ios::trunc);
    if (!stream_) {
        throw PathError("Could not create file " + Quoted(target_), "TextFile");
    }
}

void TextFile::Close() {
    if (published_) {
        return;
    }
    stream_.flush();
    const bool written = static_cast<bool>(stream_);
    stream_.close();
    if (!written || stream_.fail()) {
        RemoveQuietly(temporary_);
        throw PathError("Could not write file " + Quoted(target_), "Close");
    }
    std::error_code error;
    std::filesystem::rename(temporary_, target_, error);
    if (error) {
        RemoveQuietly(temporary_);
        throw PathError("Could not write file " + Quoted(target_) + ": " + error.message(),
                        "Close");
    }
    published_ = true;
}

void TextFile::Abandon() noexcept {
    if (stream_.is_open()) {
        stream_.close();
    }
    RemoveQuietly(published_ ? target_ : temporary_);
}

// --- report --------------------------------------------------------------------------------

const std::string& ReportHeader() {
    static const std::string header = [] {
        const char* const names[] = {"ZMW",
                                     "IdxFirst",
                                     "IdxCombined",
                                     "IdxSecondCandidate",
                                     "IdxFirstAlt",
                                     "IdxSecondAlt",
                                     "ScoreFirst",
                                     "ScoreCombined",
                                     "ScoreSecondCandidate",
                                     "ScoreFirstAlt",
                                     "ScoreSecondAlt",
                                     "ScoreCombinedFirst",
                                     "ScoreCombinedSecond",
                                     "ScoresFirst",
                                     "ScoresCombined",
                                     "ScoresSecondCandidate",
                                     "ScoresFirstAlt",
                                     "ScoresSecondAlt",
                                     "ReadLengths",
                                     "IdxsCombined",
                                     "ClipsFirst",
                                     "ClipsCombined",
                                     "ClipsSecondCandidate",
                                     "ClipsFirstAlt",
                                     "ClipsSecondAlt",
                                     "ScoreLead",
                                     "SignalIncrease",
                                     "NumPasses",
                                     "NumAdapters",
                                     "NumBadAdapters",
                                     "NumBadAdapterRatio",
                                     "NumScoredAdapters",
                                     "NumBarcodedRegions",
                                     "NumBarcodedRegionsPassed",
                                     "PassedFilters",
                                     "IdxFirstNamed",
                                     "IdxCombinedNamed",
                                     "IdxSecondCandidateNamed",
                                     "IdxFirstAltNamed",
                                     "IdxSecondAltNamed",
                                     "IdxLowest",
                                     "IdxHighest",
                                     "IdxLowestNamed",
                                     "IdxHighestNamed"};
        std::string text;
        for (const char* name : names) {
            text += (text.empty() ? "" : "\t") + std::string{name};
        }
        return text;
    }();
    return header;
}

// --- BatchResultWriter ---------------------------------------------------------------------

BatchResultWriter::BatchResultWriter(const PlexoSettings& settings, Summary& summary,
                                     const std::vector<Barcode>& barcodes,
                                     const std::vector<std::pair<int32_t, int32_t>>& barcodePairs,
                                     ReadGroupIdOf readGroupId, PassOutputs outputs)
    : settings_{settings},
      summary_{summary},
      barcodes_{barcodes},
      barcodePairs_{barcodePairs},
      readGroupId_{std::move(readGroupId)},
      outputs_{std::move(outputs)} {
    try {
        if (!outputs_.reportFile.empty()) {
            report_ = std::make_unique<TextFile>(outputs_.reportFile);
            report_->Stream() << ReportHeader() << '\n';
        }
        if (!outputs_.clipsFile.empty()) {
            clips_ = std::make_unique<TextFile>(outputs_.clipsFile);
        }
    } catch (...) {
        Abandon();
        throw;
    }
}

BatchResultWriter::~BatchResultWriter() = default;

void BatchResultWriter::WriteBatch(std::vector<TaskResult>& results) {
    for (TaskResult& result : results) {
        WriteResult(result);
    }
}

void BatchResultWriter::WriteResult(TaskResult& result) {
    const BarcodeHitPair& pair = result.HitPair;
    const int32_t a = pair.First.Index;
    const int32_t b = pair.Mixed.Index;
    const int32_t lo = std::min(a, b);
    const int32_t hi = std::max(a, b);
    const bool passed = result.PassedFilters;
    const bool same = settings_.KeepSymmetric;
    const bool different = settings_.KeepDifferent;

    bool kept = true;
    if (same && a == b) {
        kept = true;
    } else if (same && !different) {
        kept = false;
        ++summary_.UndesiredDiffPairs;
    } else if (!same && different && a == b) {
        kept = false;
        if (passed) {
            ++summary_.UndesiredSamePairs;
        }
    } else if (different && a != b && settings_.GuessEnabled &&
               std::find(barcodePairs_.begin(), barcodePairs_.end(), std::pair{a, b}) ==
                   barcodePairs_.end()) {
        kept = false;
        ++summary_.UndesiredHybrids;
    }

    Route route = Route::Failed;
    if (passed) {
        route = kept && (!settings_.PerRead || pair.ScoreCombined > 0) ? Route::Barcoded
                                                                       : Route::SetAside;
    }
    const bool storeUnbarcoded = !settings_.NoBam && outputs_.unbarcoded;

    switch (route) {
        case Route::Barcoded:
            if (clips_) {
                for (const auto& [name, bases] : result.Clips) {
                    clips_->Stream() << '>' << name << '\n' << bases << '\n';
                }
            }
            if (lo == hi) {
                ++summary_.WithSamePair;
            } else {
                ++summary_.WithDifferentPair;
            }
            ++summary_.AboveThresholds;
            if (!settings_.NoBam) {
                WriteMain(result.Records, lo, hi);
            }
            break;
        case Route::SetAside:
            if (storeUnbarcoded) {
                WriteUnbarcoded(result.Records);
            }
            break;
        case Route::Failed:
            if (storeUnbarcoded) {
                WriteUnbarcoded(result.Records);
                WriteUnbarcoded(result.UnbarcodedRecords);
            }
            break;
    }
    if (route != Route::Failed && storeUnbarcoded) {
        WriteUnbarcoded(result.UnbarcodedRecords);
    }
    if (report_) {
        WriteReportLine(result, route == Route::Barcoded, lo, hi);
    }
}

void BatchResultWriter::WriteMain(std::vector<BAM::BamRecord>& records, int32_t lo, int32_t hi) {
    for (BAM::BamRecord& record : records) {
        if (!outputs_.fastxOutput) {
            std::string inputReadGroup = record.ReadGroupId();
            if (lastBaseId_.empty() || inputReadGroup != lastInputReadGroup_) {
                lastBaseId_ = record.ReadGroupBaseId();
                lastInputReadGroup_ = std::move(inputReadGroup);
            }
            record.SetReadGroupId(readGroupId_(lo, hi, lastBaseId_));
        }
        outputs_.main.Write(record);
        if (outputs_.fastqCompanion) {
            outputs_.fastqCompanion.Write(record);
        }
    }
}

void BatchResultWriter::WriteUnbarcoded(const std::vector<BAM::BamRecord>& records) {
    for (const BAM::BamRecord& record : records) {
        outputs_.unbarcoded.Write(record);
    }
}

void BatchResultWriter::WriteReportLine(const TaskResult& result, bool barcoded, int32_t lo,
                                        int32_t hi) {
    const BarcodeHitPair& pair = result.HitPair;
    const auto name = [this](const BarcodeHit& hit, int32_t index) -> std::string {
        return hit.IsEmpty() ? "-1" : barcodes_.at(static_cast<std::size_t>(index)).Name;
    };
    std::ostream& out = report_->Stream();
    out << result.ReportLine << '\t' << result.NumPasses << '\t' << result.NumAdapters << '\t'
        << result.NumBadAdapters << '\t' << result.NumBadAdapterRatio << '\t'
        << result.NumScoredAdapters << '\t' << result.NumBarcodedRegions << '\t'
        << result.NumBarcodedRegionsPassed << '\t' << (barcoded ? 1 : 0) << '\t'
        << name(pair.First, pair.First.Index) << '\t' << name(pair.Mixed, pair.Mixed.Index) << '\t'
        << name(pair.First, pair.Second.Index) << '\t' << name(pair.FirstAlt, pair.FirstAlt.Index)
        << '\t' << name(pair.SecondAlt, pair.SecondAlt.Index) << '\t'
        << (pair.First.IsEmpty() ? -1 : lo) << '\t' << (pair.Mixed.IsEmpty() ? -1 : hi) << '\t'
        << name(pair.First, lo) << '\t' << name(pair.Mixed, hi) << '\n';
}

void BatchResultWriter::Finish() {
    // Each output is closed explicitly, so that a failed BAM, index or compressed finish fails
    // the pass instead of being lost in a destructor.
    outputs_.unbarcoded.Close();
    outputs_.main.Close();
    outputs_.fastqCompanion.Close();
    if (report_) {
        report_->Close();
    }
    if (clips_) {
        clips_->Close();
    }
}

void BatchResultWriter::Abandon() noexcept {
    outputs_.main.Abandon();
    outputs_.fastqCompanion.Abandon();
    outputs_.unbarcoded.Abandon();
    if (report_) {
        report_->Abandon();
    }
    if (clips_) {
        clips_->Abandon();
    }
}

}  // namespace Veltra::Plexo
