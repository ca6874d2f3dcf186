#include <dorvan/fastx/FastaWriter.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RawBamRecord.h>
#include <dorvan/io/FileUtils.h>

#include "fastx/PlainTextOutput.h"
#include "fastx/RecordText.h"
#include "utility/DorvanErrors.h"

namespace Veltra {
namespace Fastx {
namespace {

constexpr char kComponent[] = "FASTA writer";

}  // namespace

struct FastaWriter::Private {
    internal::PlainTextOutput out;
    std::string text;  // the record being written, reused

    explicit Private(const std::string& filename) : out{filename, kComponent} {}
};

FastaWriter::FastaWriter(const std::string& filename) {
    if (!BAM::IsFastaFilename(filename)) {
        BAM::internal::ThrowError(kComponent, "not a recognized FASTA extension:\n  file: " +
                                                  BAM::internal::QuotedPath(filename));
    }
    d_ = std::make_unique<Private>(filename);
}

FastaWriter::~FastaWriter() = default;
FastaWriter::FastaWriter(FastaWriter&&) noexcept = default;
FastaWriter& FastaWriter::operator=(FastaWriter&&) noexcept = default;

void FastaWriter::Write(const BAM::BamRecord& record) {
    Write(record.FullName(), record.Sequence(Data::Orientation::NATIVE, false, false));
}

void FastaWriter::Write(const BAM::RawBamRecord& record) {
    Write(record.Name(), record.Sequence());
}

void FastaWriter::Write(const FastaSequence& fasta) {
    Write(fasta.Name(), fasta.Bases());
}

void FastaWriter::Write(const std::string_view name, const std::string_view bases) {
    internal::FastaRecordText(d_->text, name, bases);
    d_->out.Write(d_->text);
}

void FastaWriter::TryFlush() {
    d_->out.Flush();
}

void FastaWriter::Close() {
    // A writer whose file was moved away has nothing to close.
    if (d_)
        d_->out.Close();
}

}  // namespace Fastx
}  // namespace Veltra
