/*
 * Turns each batch of demultiplexed results into writes on the pass's outputs and into counts.
 * Prepare, which is const and runs on a worker, fixes each result's verdict, route, record
 * statistics and report row. For an unsplit BAM output it also sets each barcoded record's header,
 * read group and index row. WriteBatch, on the writer thread, then writes records, clips and
 * report rows in batch order and adds to the Summary, to the per-pair counts through adder_ and to
 * the inference tally. Finish finishes every output into one FileCommit, writes the documents,
 * guess files, counts, summary and preview, and commits them together; Abandon drops every output.
 */
#include "pass/BatchResultWriter.h"

#include <algorithm>
#include <utility>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/EntityTypes.h>
#include <marnel/utility/FileCommit.h>
#include <marnel/utility/StringUtils.h>
#include <nlohmann/json.hpp>

#include "alarms/Alarms.h"
#include "output/DataStore.h"
#include "output/GuessOutputs.h"
#include "output/PreviewReport.h"
#include "output/SummaryReport.h"
#include "pass/Interrupts.h"
#include "score/Summary.h"
#include "score/TaskResult.h"
#include "score/ZmwReport.h"
#include "settings/PlexoSettings.h"

namespace Veltra::Plexo {

BatchResultWriter::BatchResultWriter(ResultRules rules, const ReadGroupTable& readGroups,
                                     BAM::BamHeader header, PassOutputs outputs)
    : rules_{rules},
      readGroups_{readGroups},
      header_{std::move(header)},
      outputs_{std::move(outputs)} {
    // If opening one text file throws, every output already held is abandoned before the exception
    // leaves, since no destructor will do it for a half-built writer.
    try {
        if (!outputs_.reportFile.empty()) {
            report_ = std::make_unique<TextFile>(outputs_.reportFile);
            // The header goes in first, so the rows WriteResult appends follow it.
            report_->Stream() << ZmwReportHeader() << '\n';
        }
        if (!outputs_.clipsFile.empty()) {
            clips_ = std::make_unique<TextFile>(outputs_.clipsFile);
        }
        if (!outputs_.countsFile.empty()) {
            countsTable_ = std::make_unique<TextFile>(outputs_.countsFile);
        }
        if (!outputs_.summaryFile.empty()) {
            summaryText_ = std::make_unique<TextFile>(outputs_.summaryFile);
        }
    } catch (...) {
        Abandon();
        throw;
    }
}

BatchResultWriter::~BatchResultWriter() = default;

void BatchResultWriter::Prepare(BatchResults& batch) const {
    // After this, prepared has exactly one entry per result, because WriteBatch indexes both
    // vectors with the same i.
    batch.prepared.resize(batch.results.size());
    // Records of one input read group follow each other: its base identifier is worked out once
    // per run of them.
    InputReadGroupCache inputReadGroups;
    for (std::size_t i = 0; i < batch.results.size(); ++i) {
        PrepareResult(batch.results[i], batch.prepared[i], inputReadGroups);
    }
    // WriteBatch checks this flag to skip a second preparation; BatchResultsPool::Give clears it
    // when the batch is reused.
    batch.isPrepared = true;
}

void BatchResultWriter::PrepareResult(TaskResult& result, PreparedResult& prepared,
                                      InputReadGroupCache& inputReadGroups) const {
    const BarcodeHitPair& pair = result.HitPair;
    const int32_t a = pair.First.Index;
    const int32_t b = pair.Mixed.Index;
    // The verdict is taken whether or not the result passed, because WriteResult counts most
    // undesired verdicts even for failed results.
    prepared.verdict = rules_.policy.Judge(a, b);
    // Only a result that passed the filters can become Barcoded or SetAside.
    prepared.route = ResultRoute::Failed;
    if (result.PassedFilters) {
        const bool kept = prepared.verdict == PairPolicy::Verdict::Kept;
        // Example: with perRead, a kept pair with ScoreCombined 0 is SetAside; without perRead, a
        // kept pair is Barcoded whatever its score.
        prepared.route = kept && (!rules_.perRead || pair.ScoreCombined > 0)
                             ? ResultRoute::Barcoded
                             : ResultRoute::SetAside;
    }
    // Measured only where the counts take them: a failed group counts with the unbarcoded
    // output alone.
    const bool storeUnbarcoded = !rules_.settings.NoBam && outputs_.unbarcoded;
    const bool failed = prepared.route == ResultRoute::Failed;
    // This follows WriteResult: non-failed routes add the Records statistics, while a failed
    // result adds both lists only when the unbarcoded output is stored. Otherwise both stay empty.
    prepared.records =
        !failed || storeUnbarcoded ? MeasureGroup(result.Records) : GroupStatistics{};
    prepared.unbarcodedRecords =
        failed && storeUnbarcoded ? MeasureGroup(result.UnbarcodedRecords) : GroupStatistics{};
    // Pooled batches still hold the last batch's rows and index rows, so both are cleared before
    // any early return.
    prepared.reportRow.clear();
    // The row is built here only when the report is open, and WriteResult appends it under the
    // same check.
    if (report_) {
        AppendZmwReportRow(prepared.reportRow, result, rules_.barcodes,
                           prepared.route == ResultRoute::Barcoded);
    }

    // The records of an unsplit BAM output take the output header and the read group of the
    // pair their "bc" tag names: (lo, hi), or the pair in its tag order when the order of the
    // barcodes is kept; then their index rows are made as the records will be written.
    prepared.indexRows.clear();
    // Index rows and read groups are made only for barcoded records bound for the unsplit BAM.
    // Split, FASTX and NoBam runs leave the records as they came.
    if (prepared.route != ResultRoute::Barcoded || rules_.settings.NoBam || outputs_.pairs ||
        outputs_.fastxOutput) {
        return;
    }
    const BarcodeIndexPair sorted{std::min(a, b), std::max(a, b)};
    const bool indexOrder = rules_.settings.NoTagSort;
    for (BAM::BamRecord& record : result.Records) {
        BarcodeIndexPair key = sorted;
        // With NoTagSort, each record's own tag order picks the read group, so (5,2) and (2,5) can
        // map to different groups.
        if (indexOrder) {
            const auto [first, second] = record.Barcodes();
            key = {first, second};
        }
        // The base identifier must be read before SetReadGroupId replaces the record's input read
        // group.
        const std::string& baseId = inputReadGroups.BaseId(record);
        record.SetHeader(header_);
        record.SetReadGroupId(readGroups_.Id(key, baseId));
        // The row is made after the header and read group are set, so it describes the record as
        // it will be written.
        prepared.indexRows.push_back(BAM::MakeVxiRow(record));
    }
}

// The base identifier is recomputed only when the read group differs from the last one or none is
// cached. The returned reference stays valid until the next call that recomputes it.
const std::string& BatchResultWriter::InputReadGroupCache::BaseId(const BAM::BamRecord& record) {
    std::string inputReadGroup = record.ReadGroupId();
    if (baseId.empty() || inputReadGroup != readGroup) {
        baseId = record.ReadGroupBaseId();
        readGroup = std::move(inputReadGroup);
    }
    return baseId;
}

void BatchResultWriter::WriteBatch(BatchResults& batch) {
    // Covers batches that reach the writer without a worker having prepared them.
    if (!batch.isPrepared) {
        Prepare(batch);
    }
    for (std::size_t i = 0; i < batch.results.size(); ++i) {
        WriteResult(batch.results[i], batch.prepared[i]);
        // results_ counts every result, including failed ones; it is passed to the guess files and
        // the preview report.
        ++results_;
    }
}

void BatchResultWriter::WriteResult(TaskResult& result, const PreparedResult& prepared) {
    const PlexoSettings& settings = rules_.settings;
    Summary& summary = rules_.summary;
    const BarcodeHitPair& pair = result.HitPair;
    const int32_t a = pair.First.Index;
    const int32_t b = pair.Mixed.Index;
    const bool passed = result.PassedFilters;
    // Only passing results with both hits are tallied, under (lo, hi), so (3,1) and (1,3) add to
    // the same pair.
    if (outputs_.guess && passed && !pair.First.IsEmpty() && !pair.Mixed.IsEmpty()) {
        tally_.Add(std::min(a, b), std::max(a, b), pair.ScoreCombined);
    }

    // UndesiredSamePair is counted only for passing results; the other undesired verdicts are
    // counted whether the result passed or failed.
    switch (prepared.verdict) {
        case PairPolicy::Verdict::Kept:
            break;
        case PairPolicy::Verdict::UndesiredDiffPair:
            ++summary.UndesiredDiffPairs;
            break;
        case PairPolicy::Verdict::UndesiredSamePair:
            if (passed) {
                ++summary.UndesiredSamePairs;
            }
            break;
        case PairPolicy::Verdict::UndesiredHybrid:
            ++summary.UndesiredHybrids;
            break;
    }

    const ResultRoute route = prepared.route;
    // This is the same rule PrepareResult used, so the statistics it measured are exactly the ones
    // added below.
    const bool storeUnbarcoded = !settings.NoBam && outputs_.unbarcoded;
    const int64_t score = pair.ScoreCombined;

    switch (route) {
        case ResultRoute::Barcoded: {
            if (clips_) {
                // Clips are written only for barcoded results, as FASTA entries.
                for (const auto& [name, bases] : result.Clips) {
                    clips_->Stream() << '>' << name << '\n' << bases << '\n';
                }
            }
            const BarcodeIndexPair sorted{std::min(a, b), std::max(a, b)};
            // Example: hits (2,2) count WithSamePair, while (5,2) becomes (2,5) and counts
            // WithDifferentPair.
            if (sorted.first == sorted.second) {
                ++summary.WithSamePair;
            } else {
                ++summary.WithDifferentPair;
            }
            ++summary.AboveThresholds;
            if (!settings.NoBam) {
                // Split output receives the sorted pair and the mixed hit's Idxs; the unsplit
                // output gets the index rows prepared on the worker.
                if (outputs_.pairs) {
                    outputs_.pairs->Write(result.Records, sorted, pair.Mixed.Idxs);
                } else {
                    WriteMain(result.Records, prepared.indexRows);
                }
            }
            // The counts take the group under its pair even with NoBam, when no record is written.
            adder_.AddGroup(sorted.first, sorted.second, score, prepared.records);
            break;
        }
        case ResultRoute::SetAside:
            if (storeUnbarcoded) {
                WriteUnbarcoded(result.Records);
            }
            // Set-aside groups are counted under (-1, -1) whether or not their records are stored.
            adder_.AddGroup(-1, -1, score, prepared.records);
            break;
        case ResultRoute::Failed:
            // This happens only in KelpraMode with BAM pair output.
            if (settings.KelpraMode && !settings.NoBam && outputs_.pairs) {
                outputs_.pairs->AddFakePairs();
            }
            if (storeUnbarcoded) {
                WriteUnbarcoded(result.Records);
                WriteUnbarcoded(result.UnbarcodedRecords);
                // One group, counted once, with the means of each of its two lists.
                if (!result.Records.empty() || !result.UnbarcodedRecords.empty()) {
                    // The group is counted once if either list has records; its score and both
                    // lists' statistics are still added when both lists are empty.
                    ++adder_.Count(-1, -1);
                }
                adder_.ScoreSum(-1, -1) += score;
                adder_.AddStatistics(-1, -1, prepared.records);
                adder_.AddStatistics(-1, -1, prepared.unbarcodedRecords);
            }
            break;
    }
    // The records of a barcoded or set-aside group that got no pair.
    if (route != ResultRoute::Failed && storeUnbarcoded && !result.UnbarcodedRecords.empty()) {
        WriteUnbarcoded(result.UnbarcodedRecords);
        adder_.AddGroup(-1, -1, score, prepared.records);
    }
    if (report_) {
        // Rows follow batch order, one per result, whatever its route.
        report_->Stream() << prepared.reportRow;
    }
}

void BatchResultWriter::WriteMain(const std::vector<BAM::BamRecord>& records,
                                  const std::vector<BAM::VxiRow>& indexRows) {
    for (std::size_t i = 0; i < records.size(); ++i) {
        const BAM::BamRecord& record = records[i];
        // indexRows is empty when the worker made none, for example for FASTX output. Those
        // records are written without a row.
        if (i < indexRows.size()) {
            outputs_.main.Write(record, indexRows[i]);
        } else {
            outputs_.main.Write(record);
        }
        // These totals feed the unsplit BAM's dataset document.
        mainBases_ += record.Impl().SequenceLength();
        ++mainRecords_;
        // An empty RecordFile means no FASTQ companion is written.
        if (outputs_.fastqCompanion) {
            outputs_.fastqCompanion.Write(record);
        }
    }
}

void BatchResultWriter::WriteUnbarcoded(const std::vector<BAM::BamRecord>& records) {
    for (const BAM::BamRecord& record : records) {
        outputs_.unbarcoded.Write(record);
        // These totals feed the unbarcoded BAM's dataset document.
        unbarcodedBases_ += record.Impl().SequenceLength();
        ++unbarcodedRecords_;
    }
}

void BatchResultWriter::Finish() {
    // Each output is finished explicitly, so that a failed BAM, index or compressed finish fails
    // the pass instead of being lost in a destructor; a throw leaves the files finished so far to
    // the commit, which removes them.
    Utility::FileCommit commit;
    outputs_.unbarcoded.Finish(commit);
    outputs_.main.Finish(commit);
    outputs_.fastqCompanion.Finish(commit);
    if (outputs_.pairs) {
        outputs_.pairs->Finish(commit);
    }
    // Every BAM is complete (and its size known) before a document describes it.
    if (outputs_.documents) {
        WriteDocuments(commit);
    }
    if (outputs_.guess) {
        // The pick is kept so that Pick() returns it after Finish.
        pick_ =
            PickGuessedBarcodes(tally_, GuessRule::From(rules_.settings), rules_.barcodes.size());
        WriteGuessFiles(*pick_, rules_.barcodes, results_, outputs_.guessTxt, outputs_.guessJson,
                        commit);
    }
    if (countsTable_) {
        // The counts table is filled here from counts_, which every WriteResult has added to.
        WriteCounts(counts_, countsTable_->Stream(), rules_.barcodes);
        countsTable_->Finish(commit);
    }
    if (summaryText_) {
        // The summary takes the first value of the mean/CV pair computed from the counts.
        rules_.summary.CoefficientOfVariation = ComputeCountsMeanCv(counts_).first;
        summaryText_->Stream() << rules_.summary;
        summaryText_->Finish(commit);
    }
    if (!outputs_.previewFile.empty()) {
        WriteJsonReport(counts_, outputs_.previewFile, rules_.barcodes, results_, commit);
    }
    if (report_) {
        report_->Finish(commit);
    }
    if (clips_) {
        clips_->Finish(commit);
    }
    // The last moment a signal can stop the run: from here on it completes.
    ThrowIfInterrupted();
    try {
        commit.Commit();
    } catch (const Utility::FileCommitError& e) {
        throw internal::PathError(
            "Could not write file " + Utility::QuotedPath(e.Target().string()) + ": " + e.Reason(),
            "Finish");
    }
}

DocumentSideFiles BatchResultWriter::SideFiles() const {
    DocumentSideFiles files;
    if (outputs_.documents) {
        const RunDocuments& documents = *outputs_.documents;
        files.guessTxt = documents.guessTxt;
        files.guessJson = documents.guessJson;
        files.unbarcodedBam = documents.unbarcodedBam;
        files.unbarcodedDocument = documents.unbarcodedDocument;
    }
    // These paths are empty when the file is not written, for example with --no-reports.
    files.counts = outputs_.countsFile;
    files.report = outputs_.reportFile;
    files.summary = outputs_.summaryFile;
    return files;
}

void BatchResultWriter::WriteDocuments(Utility::FileCommit& commit) {
    const RunDocuments& documents = *outputs_.documents;
    const DocumentSources& sources = documents.sources;
    const PlexoSettings& settings = rules_.settings;
    const DocumentSideFiles sideFiles = SideFiles();

    // A document for the unbarcoded BAM is written only when that path is set. CreateDatasetChild
    // fills uuid, and the datastore entry then reuses it.
    if (!documents.unbarcodedBam.empty()) {
        std::string uuid;
        CreateDatasetChild(sources, settings,
                           ChildDocument{documents.unbarcodedDocument,
                                         documents.unbarcodedBam,
                                         {},
                                         unbarcodedRecords_,
                                         unbarcodedBases_,
                                         {},
                                         {},
                                         {},
                                         {}},
                           sideFiles, uuid, commit);
        nlohmann::json files = nlohmann::json::array();
        files.push_back(CreateDataStore(documents.unbarcodedBam, "Barcodes unassigned",
                                        documents.unbarcodedDocument, 1, sources.inputType, uuid,
                                        commit.Staged(documents.unbarcodedBam)));
        WriteDataStore(std::move(files), documents.unbarcodedDatastore, commit);
    }

    // Unsplit output gets a single child document and no datastore.
    if (!outputs_.pairs) {
        std::string uuid;
        CreateDatasetChild(sources, settings,
                           ChildDocument{documents.document,
                                         documents.bam,
                                         documents.fastq,
                                         mainRecords_,
                                         mainBases_,
                                         {},
                                         {},
                                         {},
                                         {}},
                           sideFiles, uuid, commit);
        return;
    }

    // The parent's identifier goes into every child before the parent is written.
    std::string parentUuid;
    // With ReuseSourceUuid the parent keeps the input dataset's identifier; an empty result falls
    // back to a generated one.
    if (settings.ReuseSourceUuid) {
        parentUuid = BAM::DataSet{sources.input}.UniqueId();
    }
    if (parentUuid.empty()) {
        parentUuid = BAM::internal::GenerateUuid();
    }
    // The pair documents are written with the parent's identifier, then the datastore lists them,
    // and the parent takes their total length and record count.
    PairOutputs::PairDocuments pairs =
        outputs_.pairs->WriteDocuments(sources, sideFiles, parentUuid, commit);
    WriteDataStore(std::move(pairs.entries), documents.datastore, commit);
    CreateDatasetParent(sources, settings, documents.document, pairs.totalLength, pairs.numRecords,
                        parentUuid, pairs.pairs, sideFiles, commit);
}

// The record outputs are abandoned first, then each text file that was opened; null pointers are
// skipped.
void BatchResultWriter::Abandon() noexcept {
    outputs_.main.Abandon();
    outputs_.fastqCompanion.Abandon();
    outputs_.unbarcoded.Abandon();
    if (outputs_.pairs) {
        outputs_.pairs->Abandon();
    }
    for (const auto* text : {&report_, &clips_, &countsTable_, &summaryText_}) {
        if (*text) {
            (*text)->Abandon();
        }
    }
}

}  // namespace Veltra::Plexo
