// PairOutputs: the per-pair files of a split run (--split, --split-named), one BAM (with its index
// and, with --fastq, a gzip FASTQ beside it) or one FASTA/FASTQ file per barcode pair.
//
//     PairOutputs pairs{{settings, type, suffix, prefix, bamName, inputHeader, barcodes, ...}};
//     pairs.Write(records, {lo, hi}, combinedIndices);   // writer thread, in input order
//     pairs.Finish(commit);                              // after the last result
//
// A pair's file is opened the first time the pair is met, as long as fewer than the handle
// limit (--output-handles, lowered when the process may not open that many files) are open;
// the records of every further pair are kept in memory, in input order, and written at the end,
// one pair file at a time. Files are never closed during the run, so a buffered pair stays
// buffered and each pair file holds its records in input order. A pair file's header and
// writer are held only while it is written: a run of thousands of pair files holds the memory
// of those open.
//
// Every pair file is claimed with the run's output guard before it is opened: a pair file that
// is an input or another output stops the run. Files are written under temporary names and
// published by the run's commit; Abandon() drops them and removes the directories the run made
// for them. Writer thread only, apart from construction and Abandon(); Finish() has a few helper
// threads of its own finish the pair files (their flushes, closes and indices) at once.
#pragma once

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <htslib/hts.h>
#include <marnel/utility/FileCommit.h>
#include <nlohmann/json.hpp>

#include "align/Barcode.h"
#include "input/BioSampleInfo.h"
#include "input/FileTypes.h"
#include "output/DatasetDocuments.h"
#include "output/OutputFiles.h"
#include "output/OutputGuard.h"
#include "output/OutputNaming.h"
#include "output/PairBamOutput.h"
#include "output/PairReadGroups.h"

namespace Veltra::Plexo {

struct PairOutputSetup {
    const PlexoSettings& settings;
    OutputFileType type = OutputFileType::BAM;
    std::string suffix;          // S of a FASTA/FASTQ output
    std::string prefix;          // P
    std::string bamName;         // --bam, whose stem names the pair files
    BAM::BamHeader inputHeader;  // BAM output: the merged input header with its read groups
    std::vector<Barcode> barcodes;
    std::filesystem::path barcodeFile;
    std::string barcodeHash;
    BioSampleMap biosamples;
    OutputGuard guard;  // the run's claims so far
    // Compresses every pair file; outlives the PairOutputs.
    htsThreadPool* pool = nullptr;
};

class PairOutputs {
  public:
    explicit PairOutputs(PairOutputSetup setup);
    ~PairOutputs();
    PairOutputs(const PairOutputs&) = delete;
    PairOutputs& operator=(const PairOutputs&) = delete;

    // The most pair files (BAM writers, or FASTA/FASTQ writers) open at once; 0 buffers every
    // pair until the end. Set before the first Write().
    void SetHandleLimit(int32_t limit) { handleLimit_ = limit; }
    // The files one open pair holds: its BAM and the index being built, and the FASTQ beside it
    // (--fastq); or its FASTA/FASTQ file.
    int32_t FilesPerPair() const;

    // Writes the records of a barcoded group identified as (lo, hi). The file's pair is (lo, hi),
    // or with --keep-split-idx-order the Combined hit's two indices in their order: a BAM output
    // then keeps (i, j) and (j, i) apart, a FASTA/FASTQ output writes both to the file named
    // after the order met first. Throws the CommandLineArgsError alarm of that option when the
    // group does not have exactly two such indices, and the writers' and the guard's errors.
    void Write(std::vector<BAM::BamRecord>& records, const BarcodeIndexPair& sorted,
               const std::vector<int32_t>& combinedIndices);

    // Kelpra mode, at the first group that failed: opens the file of every biosample pair (of the
    // output's kind) that has none yet, writing the records held for it so far first; a pair
    // beyond the handle limit is held as any other and written at the end.
    void AddFakePairs();

    // With --output-missing-pairs, first opens a file for every biosample pair that has none
    // yet, as long as the handle limit allows, and holds the others as buffered pairs without
    // records; then finishes every pair file opened during the run, several at once; then writes
    // the buffered pairs, each through a file of its own opened now, in ascending pair order,
    // each finished while the next is written (as many at once as the files the finished pairs
    // freed allow); all into 'commit', the buffered pairs' before the others', each set in
    // ascending pair order. Throws the first failure: the buffered pairs' in pair order, then the
    // others'.
    void Finish(Utility::FileCommit& commit);
    // Drops every pair file and removes the directories made for them that are left empty.
    void Abandon() noexcept;

    // What WriteDocuments made: the datastore entries and the parent document's list of pairs,
    // both in ascending pair order, and the run's totals over every pair.
    struct PairDocuments {
        nlohmann::json entries = nlohmann::json::array();
        std::vector<PairDatasetInfo> pairs;
        int64_t totalLength = 0;
        int64_t numRecords = 0;
    };
    // After Finish() into the same commit, for a BAM output: the child document of every pair
    // file, in ascending pair order, each claimed with the run's guard before it is written
    // beside the names the pair's files were written under, and the pair's datastore entry (its
    // BAM's size read where 'commit' holds it). 'parentUuid' is the parent document's
    // identifier. Throws the "Internal error" alarm of --reuse-biosample-uuids for a pair
    // without a biosample, the guard's alarm, and the documents' errors.
    PairDocuments WriteDocuments(const DocumentSources& sources, const DocumentSideFiles& sideFiles,
                                 const std::string& parentUuid, Utility::FileCommit& commit);

    // Bases and records written per pair (buffered ones once written), by file pair.
    const std::map<BarcodeIndexPair, int64_t>& BaseTotals() const { return baseTotals_; }
    const std::map<BarcodeIndexPair, int64_t>& RecordTotals() const { return recordTotals_; }

  private:
    struct PairFiles {
        BarcodeIndexPair filePair;  // the indices the file is named after
        RecordFile records;         // the pair's BAM or FASTA/FASTQ file
        RecordFile fastq;           // beside a BAM, with --fastq
        // A BAM's header, which its records are written under; dropped once they all are.
        std::optional<BAM::BamHeader> header;
    };
    struct Pending {
        BarcodeIndexPair filePair;
        std::vector<BAM::BamRecord> records;
    };

    PairWriterContext WriterContext();
    // Opens the file of every biosample pair that has neither a file nor a buffer, or buffers it
    // beyond the handle limit; a BAM output logs each one.
    void AddMissingPairs();
    PairFiles Open(const BarcodeIndexPair& filePair);
    void WriteTo(PairFiles& files, const BarcodeIndexPair& key,
                 std::vector<BAM::BamRecord>& records);
    const std::string& InputBaseId(const BAM::BamRecord& record);

    PairOutputSetup setup_;
    const bool bam_;
    OutputNamingContext naming_;
    // A BAM output's: what each pair's header is made from.
    std::optional<PairHeaderSource> headerSource_;
    ReadGroupTable readGroups_;
    int32_t handleLimit_ = 500;
    // Keyed by the pair the records carry: (i, j) for a BAM output, (lo, hi) for FASTA/FASTQ.
    std::map<BarcodeIndexPair, PairFiles> open_;
    std::map<BarcodeIndexPair, Pending> pending_;
    std::map<BarcodeIndexPair, int64_t> baseTotals_;
    std::map<BarcodeIndexPair, int64_t> recordTotals_;
    std::string lastInputReadGroup_;
    std::string lastBaseId_;
    bool fakePairsAdded_ = false;
};

}  // namespace Veltra::Plexo
