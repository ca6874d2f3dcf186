#include <dorvan/fastx/FastqWriter.h>

#include "fastx/PlainTextOutput.h"

namespace Veltra {
namespace Fastx {
namespace {

constexpr char kComponent[] = "FASTQ writer";

}  // namespace

struct FastqWriter::Private {
    internal::PlainTextOutput out;

    explicit Private(const std::string& filename) : out{filename, kComponent} {}
};

FastqWriter::FastqWriter(const std::string& filename)
    : FastqTextWriter{filename, kComponent}, d_{std::make_unique<Private>(filename)} {}

FastqWriter::~FastqWriter() = default;
FastqWriter::FastqWriter(FastqWriter&&) noexcept = default;
FastqWriter& FastqWriter::operator=(FastqWriter&&) noexcept = default;

void FastqWriter::WriteText(const std::string_view text) {
    d_->out.Write(text);
}

void FastqWriter::TryFlush() {
    d_->out.Flush();
}

void FastqWriter::Close() {
    // A writer whose file was moved away has nothing to close.
    if (d_)
        d_->out.Close();
}

void FastqWriter::Abandon() noexcept {
    if (d_)
        d_->out.Abandon();
}

}  // namespace Fastx
}  // namespace Veltra
