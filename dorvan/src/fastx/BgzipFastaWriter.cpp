#include <dorvan/fastx/BgzipFastaWriter.h>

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
    if (!BAM::IsFastaFilename(filename)) {
        BAM::internal::ThrowError(
            "bgzipped FASTA writer",
            "not a recognized FASTA extension:\n  file: " + BAM::internal::QuotedPath(filename));
    }
    return filename;
}

}  // namespace

BgzipFastaWriter::BgzipFastaWriter(const std::string& filename,
                                   const BAM::BgzipWriterConfig& config)
    : writer_{CheckedName(filename), config} {}

BgzipFastaWriter::~BgzipFastaWriter() = default;
BgzipFastaWriter::BgzipFastaWriter(BgzipFastaWriter&&) noexcept = default;
BgzipFastaWriter& BgzipFastaWriter::operator=(BgzipFastaWriter&&) noexcept = default;

void BgzipFastaWriter::Write(const BAM::BamRecord& record) {
    Write(record.FullName(), record.Sequence(Data::Orientation::NATIVE, false, false));
}

void BgzipFastaWriter::Write(const BAM::RawBamRecord& record) {
    Write(record.Name(), record.Sequence());
}

void BgzipFastaWriter::Write(const FastaSequence& fasta) {
    Write(fasta.Name(), fasta.Bases());
}

void BgzipFastaWriter::Write(const std::string_view name, const std::string_view bases) {
    internal::FastaRecordText(buffer_, name, bases);
    writer_.Write(buffer_);
}

void BgzipFastaWriter::Close() {
    writer_.Close();
}

}  // namespace Fastx
}  // namespace Veltra
