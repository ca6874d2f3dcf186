#include <dorvan/fastx/BgzipFastqWriter.h>

namespace Veltra {
namespace Fastx {

BgzipFastqWriter::BgzipFastqWriter(const std::string& filename,
                                   const BAM::BgzipWriterConfig& config)
    : FastqTextWriter{filename, "bgzipped FASTQ writer"}, writer_{filename, config} {}

BgzipFastqWriter::~BgzipFastqWriter() = default;
BgzipFastqWriter::BgzipFastqWriter(BgzipFastqWriter&&) noexcept = default;
BgzipFastqWriter& BgzipFastqWriter::operator=(BgzipFastqWriter&&) noexcept = default;

void BgzipFastqWriter::WriteText(const std::string_view text) {
    writer_.Write(text.data(), text.size());
}

void BgzipFastqWriter::Close() {
    writer_.Close();
}

void BgzipFastqWriter::Abandon() noexcept {
    writer_.Abandon();
}

}  // namespace Fastx
}  // namespace Veltra
