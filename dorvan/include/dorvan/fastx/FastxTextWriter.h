// The record handling shared by the plain and bgzip FASTA and FASTQ writers: the file name check
// and the conversion of every kind of record into its text, which a writer receives whole, one
// record at a time, through WriteText. A writer only decides where that text goes.
#pragma once

#include <string>
#include <string_view>

#include <dorvan/fastx/IFastaWriter.h>
#include <dorvan/fastx/IFastqWriter.h>

namespace Veltra {
namespace Fastx {
namespace internal {

class FastaTextWriter : public IFastaWriter {
  public:
    // The record kind as messages name it.
    static constexpr std::string_view kFormatName{"FASTA"};

    // Each throws as the writer's WriteText does.
    void Write(const BAM::BamRecord& record) final;
    void Write(const BAM::RawBamRecord& record) final;
    void Write(const FastaSequence& fasta) final;
    void Write(std::string_view name, std::string_view bases) final;

  protected:
    // Throws std::runtime_error under 'component' for a name that fails IsFastaFilename; being
    // the base, it does so before the writer creates anything.
    FastaTextWriter(const std::string& filename, std::string_view component);

    FastaTextWriter(FastaTextWriter&&) noexcept = default;
    FastaTextWriter& operator=(FastaTextWriter&&) noexcept = default;

  private:
    // Writes the whole text of one record.
    virtual void WriteText(std::string_view text) = 0;

    std::string text_;  // the record being written, reused
};

class FastqTextWriter : public IFastqWriter {
  public:
    // The record kind as messages name it.
    static constexpr std::string_view kFormatName{"FASTQ"};

    // Each throws as the writer's WriteText does.
    void Write(const BAM::BamRecord& record) final;
    void Write(const BAM::RawBamRecord& record) final;
    void Write(const FastqSequence& fastq) final;
    void Write(const std::string& name, const std::string& bases,
               const Data::QualityValues& qualities) final;
    void Write(const std::string& name, const std::string& bases,
               const std::string& qualities) final;

  protected:
    // Throws std::runtime_error under 'component' for a name that fails IsFastqFilename; being
    // the base, it does so before the writer creates anything.
    FastqTextWriter(const std::string& filename, std::string_view component);

    FastqTextWriter(FastqTextWriter&&) noexcept = default;
    FastqTextWriter& operator=(FastqTextWriter&&) noexcept = default;

  private:
    // Writes the whole text of one record.
    virtual void WriteText(std::string_view text) = 0;

    std::string text_;  // the record being written, reused
};

}  // namespace internal
}  // namespace Fastx
}  // namespace Veltra
