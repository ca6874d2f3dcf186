#include <dorvan/fastx/FastaWriter.h>

#include "fastx/PlainTextOutput.h"

namespace Veltra {
namespace Fastx {
namespace {

constexpr char kComponent[] = "FASTA writer";

}  // namespace

struct FastaWriter::Private {
    internal::PlainTextOutput out;

    explicit Private(const std::string& filename) : out{filename, kComponent} {}
};

FastaWriter::FastaWriter(const std::string& filename)
    : FastaTextWriter{filename, kComponent}, d_{std::make_unique<Private>(filename)} {}

FastaWriter::~FastaWriter() = default;
FastaWriter::FastaWriter(FastaWriter&&) noexcept = default;
FastaWriter& FastaWriter::operator=(FastaWriter&&) noexcept = default;

void FastaWriter::WriteText(const std::string_view text) {
    d_->out.Write(text);
}

void FastaWriter::TryFlush() {
    d_->out.Flush();
}

void FastaWriter::Close() {
    // A writer whose file was moved away has nothing to close.
    if (d_)
        d_->out.Close();
}

void FastaWriter::Abandon() noexcept {
    if (d_)
        d_->out.Abandon();
}

}  // namespace Fastx
}  // namespace Veltra
