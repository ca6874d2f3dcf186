// FastxWriter: the tool's FASTA/FASTQ output of demultiplexed records. Each entry's header line
// carries the read's name and its tags (BuildFastxHeader), so the barcode calls and other
// per-read values survive the conversion from BAM records.
//
// A record writer (IRecordWriter) like the indexed BAM writer, so the run holds every output the
// same way. One writer per open output file, used by one thread at a time (the writer thread).
// Every writer MakeFastxWriter makes writes under a temporary name beside its target: Close()
// completes the file, reports failure and only then gives the file its final name, or Finish()
// hands it to the run's commit. Destroying an unclosed writer closes it and logs a failure at
// ERROR; Abandon() drops the output of a failed run instead.
#pragma once

#include <memory>
#include <string>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/fastx/BgzipFastaWriter.h>
#include <dorvan/fastx/BgzipFastqWriter.h>
#include <dorvan/fastx/FastaWriter.h>
#include <dorvan/fastx/FastqWriter.h>
#include <dorvan/io/IRecordWriter.h>

#include "input/FileTypes.h"

namespace Veltra::Plexo {

class FastxWriter : public BAM::IRecordWriter {
  public:
    // The record's bases (and qualities for FASTQ) as stored, under BuildFastxHeader's header.
    void Write(const BAM::BamRecord& record) override = 0;
    // A raw record is written as a record without header: its name and tags are its own.
    void Write(const BAM::RawBamRecord& record) override;
    // Close() is idempotent and throws std::runtime_error when the file could not be written
    // completely. Complete() finishes a compressed file under its temporary name (a plain one
    // waits for Finish()). Abandon() drops the output of a failed run: the temporary file goes
    // and nothing is published; later Write() and Close() throw; it does nothing after a
    // successful Close() or Finish().
};

// The header line without its '>' or '@': the "za" tag's text (the name a FASTA/FASTQ input
// entry had) or else the record's name, then " <tag>=<value>" for every tag in tag-name order
// except za, RG, zm, ls, ds, ML and MM (and ql, qt in FASTA). Array elements are joined by ','.
std::string BuildFastxHeader(const BAM::BamRecord& record, bool fastq);
// BuildFastxHeader appending to 'out', for writers that reuse one buffer.
void AppendFastxHeader(const BAM::BamRecord& record, bool fastq, std::string& out);

namespace internal {

// A FASTA output over one of dorvan's FASTA file writers.
template <typename FileWriter>
class FastaOutput final : public FastxWriter {
  public:
    // 'config' goes to the file writer as it is (a plain writer's PlainWriterConfig).
    template <typename... Config>
    explicit FastaOutput(const std::string& filename, const Config&... config)
        : file_{filename, config...} {}
    using FastxWriter::Write;
    void Write(const BAM::BamRecord& record) override;
    void Close() override { file_.Close(); }
    void Finish(Utility::FileCommit& commit) override { file_.Finish(commit); }
    void Complete() override { file_.Complete(); }
    void Abandon() noexcept override { file_.Abandon(); }

  private:
    FileWriter file_;
    std::string header_;  // reused for every record
};

// A FASTQ output over one of dorvan's FASTQ file writers.
template <typename FileWriter>
class FastqOutput final : public FastxWriter {
  public:
    // 'config' goes to the file writer as it is (a plain writer's PlainWriterConfig).
    template <typename... Config>
    explicit FastqOutput(const std::string& filename, const Config&... config)
        : file_{filename, config...} {}
    using FastxWriter::Write;
    void Write(const BAM::BamRecord& record) override;
    void Close() override { file_.Close(); }
    void Finish(Utility::FileCommit& commit) override { file_.Finish(commit); }
    void Complete() override { file_.Complete(); }
    void Abandon() noexcept override { file_.Abandon(); }

  private:
    FileWriter file_;
    std::string header_;  // reused for every record
};

}  // namespace internal

// The constructors open the file (under a temporary name, for the plain writers when given
// Fastx::PlainWriterConfig{true}) and throw std::runtime_error for a name without a FASTA or FASTQ
// ending or a file that cannot be opened.
using CustomFastaWriter = internal::FastaOutput<Fastx::FastaWriter>;
using CustomFastqWriter = internal::FastqOutput<Fastx::FastqWriter>;
using CustomBgzipFastaWriter = internal::FastaOutput<Fastx::BgzipFastaWriter>;
using CustomBgzipFastqWriter = internal::FastqOutput<Fastx::BgzipFastqWriter>;

// The FASTA/FASTQ writer of an output kind; a compressed one compresses on 'pool' when given
// (which must outlive the writer), else on threads of its own. Throws a FileFormatError alarm
// "Requested unknown fastx writer" for BAM or any other kind, and std::runtime_error for a name
// without a FASTA or FASTQ ending or a file that cannot be opened.
std::unique_ptr<FastxWriter> MakeFastxWriter(OutputFileType type, const std::string& filename,
                                             htsThreadPool* pool = nullptr);

}  // namespace Veltra::Plexo
