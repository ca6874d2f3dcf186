#include <dorvan/fastx/BgzipFastqWriter.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RawBamRecord.h>
#include <dorvan/io/FileUtils.h>

#include "fastx/RecordText.h"
#include "utility/DorvanErrors.h"

namespace Veltra {
namespace Fastx {
namespace {

// Refuses a name before BgzipWriter creates anything.
const std::string& CheckedName(const std::string& filename) {
    if (!BAM::IsFastqFilename(filename)) {
        BAM::internal::ThrowError(
            "bgzipped FASTQ writer",
            "not a recognized FASTQ extension:\n  file: " + BAM::internal::QuotedPath(filename));
    }
    return filename;
}

}  // namespace

BgzipFastqWriter::BgzipFastqWriter(const std::string& filename,
                                   const BAM::BgzipWriterConfig& config)
    : writer_{CheckedName(filename), config} {}

BgzipFastqWriter::~BgzipFastqWriter() = default;
BgzipFastqWriter::BgzipFastqWriter(BgzipFastqWriter&&) noexcept = default;
BgzipFastqWriter& BgzipFastqWriter::operator=(BgzipFastqWriter&&) noexcept = default;

void BgzipFastqWriter::Write(const BAM::BamRecord& record) {
    Write(record.FullName(), record.Sequence(Data::Orientation::NATIVE, false, false),
          record.Qualities(Data::Orientation::NATIVE, false, false).Fastq());
}

void BgzipFastqWriter::Write(const BAM::RawBamRecord& record) {
    Write(record.Name(), record.Sequence(), record.Qualities().Fastq());
}

void BgzipFastqWriter::Write(const FastqSequence& fastq) {
    Write(fastq.Name(), fastq.Bases(), fastq.Qualities());
}

void BgzipFastqWriter::Write(const std::string& name, const std::string& bases,
                             const Data::QualityValues& qualities) {
    internal::FastqRecordText(buffer_, name, bases, qualities);
    writer_.Write(buffer_);
}

void BgzipFastqWriter::Write(const std::string& name, const std::string& bases,
                             const std::string& qualities) {
    internal::FastqRecordText(buffer_, name, bases, qualities);
    writer_.Write(buffer_);
}

void BgzipFastqWriter::Close() {
    writer_.Close();
}

}  // namespace Fastx
}  // namespace Veltra
