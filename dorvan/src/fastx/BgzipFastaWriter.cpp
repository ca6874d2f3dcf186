#include <dorvan/fastx/BgzipFastaWriter.h>

namespace Veltra {
namespace Fastx {

BgzipFastaWriter::BgzipFastaWriter(const std::string& filename,
                                   const BAM::BgzipWriterConfig& config)
    : FastaTextWriter{filename, "bgzipped FASTA writer"}, writer_{filename, config} {}

BgzipFastaWriter::~BgzipFastaWriter() = default;
BgzipFastaWriter::BgzipFastaWriter(BgzipFastaWriter&&) noexcept = default;
BgzipFastaWriter& BgzipFastaWriter::operator=(BgzipFastaWriter&&) noexcept = default;

void BgzipFastaWriter::WriteText(const std::string_view text) {
    writer_.Write(text.data(), text.size());
}

void BgzipFastaWriter::Close() {
    writer_.Close();
}

void BgzipFastaWriter::Abandon() noexcept {
    writer_.Abandon();
}

}  // namespace Fastx
}  // namespace Veltra
