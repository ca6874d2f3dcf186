#include <dorvan/fastx/FastqWriter.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RawBamRecord.h>
#include <dorvan/io/FileUtils.h>

#include "fastx/PlainTextOutput.h"
#include "fastx/RecordText.h"
#include "utility/DorvanErrors.h"

namespace Veltra {
namespace Fastx {
namespace {

constexpr char kComponent[] = "FASTQ writer";

}  // namespace

struct FastqWriter::Private {
    internal::PlainTextOutput out;
    std::string text;  // the record being written, reused

    explicit Private(const std::string& filename) : out{filename, kComponent} {}
};

FastqWriter::FastqWriter(const std::string& filename) {
    if (!BAM::IsFastqFilename(filename)) {
        BAM::internal::ThrowError(kComponent, "not a recognized FASTQ extension:\n  file: " +
                                                  BAM::internal::QuotedPath(filename));
    }
    d_ = std::make_unique<Private>(filename);
}

FastqWriter::~FastqWriter() = default;
FastqWriter::FastqWriter(FastqWriter&&) noexcept = default;
FastqWriter& FastqWriter::operator=(FastqWriter&&) noexcept = default;

void FastqWriter::Write(const BAM::BamRecord& record) {
    Write(record.FullName(), record.Sequence(Data::Orientation::NATIVE, false, false),
          record.Qualities(Data::Orientation::NATIVE, false, false).Fastq());
}

void FastqWriter::Write(const BAM::RawBamRecord& record) {
    Write(record.Name(), record.Sequence(), record.Qualities().Fastq());
}

void FastqWriter::Write(const FastqSequence& fastq) {
    Write(fastq.Name(), fastq.Bases(), fastq.Qualities());
}

void FastqWriter::Write(const std::string& name, const std::string& bases,
                        const Data::QualityValues& qualities) {
    internal::FastqRecordText(d_->text, name, bases, qualities);
    d_->out.Write(d_->text);
}

void FastqWriter::Write(const std::string& name, const std::string& bases,
                        const std::string& qualities) {
    internal::FastqRecordText(d_->text, name, bases, qualities);
    d_->out.Write(d_->text);
}

void FastqWriter::TryFlush() {
    d_->out.Flush();
}

void FastqWriter::Close() {
    // A writer whose file was moved away has nothing to close.
    if (d_)
        d_->out.Close();
}

}  // namespace Fastx
}  // namespace Veltra
