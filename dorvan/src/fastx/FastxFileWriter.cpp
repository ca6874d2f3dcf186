/*
 * Implements the file side shared by the FASTA and FASTQ writers. The text writer base checks the
 * filename and formats records, and each formatted text reaches WriteText, which sends it to a
 * plain text output or a BGZF writer held in a variant. Which of the two is used is fixed by the
 * config type passed to the constructor. Close, Finish and Abandon forward to whichever output is
 * held, while TryFlush acts only on plain output and Complete only on BGZF output. TryFlush,
 * Close, Finish, Complete and Abandon do nothing once the output pointer is empty, as after a
 * move.
 */
#include <dorvan/fastx/FastxFileWriter.h>

#include <type_traits>
#include <variant>

#include "fastx/PlainTextOutput.h"

namespace Veltra {
namespace Fastx {
namespace internal {
namespace {

// "FASTA writer", "bgzipped FASTQ writer", ...: the component of the writer's messages.
template <typename TextWriter>
std::string Component(const bool bgzip) {
    std::string component{bgzip ? "bgzipped " : ""};
    component.append(TextWriter::kFormatName).append(" writer");
    return component;
}

}  // namespace

template <typename TextWriter>
struct FastxFileWriter<TextWriter>::Output {
    // The alternative held is chosen by the constructor that was called and is never switched
    // afterwards.
    std::variant<PlainTextOutput, BAM::BgzipWriter> file;

    Output(const std::string& filename, const std::string& component, const bool useTempFile)
        : file{std::in_place_type<PlainTextOutput>, filename, component, useTempFile} {}
    Output(const std::string& filename, const BAM::BgzipWriterConfig& config)
        : file{std::in_place_type<BAM::BgzipWriter>, filename, config} {}
};

// The component name is built twice: once for the base's extension check and once for the plain
// output's own error messages.
template <typename TextWriter>
FastxFileWriter<TextWriter>::FastxFileWriter(const std::string& filename,
                                             const PlainWriterConfig& config)
    : TextWriter{filename, Component<TextWriter>(false)},
      out_{std::make_unique<Output>(filename, Component<TextWriter>(false), config.UseTempFile)} {}

// The BGZF output is given the filename and config but not the component name, which here serves
// only the base's extension check.
template <typename TextWriter>
FastxFileWriter<TextWriter>::FastxFileWriter(const std::string& filename,
                                             const BAM::BgzipWriterConfig& config)
    : TextWriter{filename, Component<TextWriter>(true)},
      out_{std::make_unique<Output>(filename, config)} {}

template <typename TextWriter>
FastxFileWriter<TextWriter>::~FastxFileWriter() = default;
template <typename TextWriter>
FastxFileWriter<TextWriter>::FastxFileWriter(FastxFileWriter&&) noexcept = default;
template <typename TextWriter>
FastxFileWriter<TextWriter>& FastxFileWriter<TextWriter>::operator=(FastxFileWriter&&) noexcept =
    default;

template <typename TextWriter>
void FastxFileWriter<TextWriter>::WriteText(const std::string_view text) {
    std::visit(
        [text](auto& file) {
            // The plain output takes a string_view, while the BGZF writer takes a pointer and a
            // length.
            if constexpr (std::is_same_v<std::decay_t<decltype(file)>, PlainTextOutput>)
                file.Write(text);
            else
                file.Write(text.data(), text.size());
        },
        out_->file);
}

template <typename TextWriter>
void FastxFileWriter<TextWriter>::TryFlush() {
    if (!out_)
        return;
    if (auto* plain = std::get_if<PlainTextOutput>(&out_->file))
        plain->Flush();
}

template <typename TextWriter>
void FastxFileWriter<TextWriter>::Close() {
    // A writer whose file was moved away has nothing to close.
    if (out_)
        std::visit([](auto& file) { file.Close(); }, out_->file);
}

template <typename TextWriter>
void FastxFileWriter<TextWriter>::Finish(Utility::FileCommit& commit) {
    if (out_)
        std::visit([&commit](auto& file) { file.Finish(commit); }, out_->file);
}

template <typename TextWriter>
void FastxFileWriter<TextWriter>::Complete() {
    if (!out_)
        return;
    if (auto* bgzip = std::get_if<BAM::BgzipWriter>(&out_->file))
        bgzip->Complete();
}

template <typename TextWriter>
void FastxFileWriter<TextWriter>::Abandon() noexcept {
    if (out_)
        std::visit([](auto& file) { file.Abandon(); }, out_->file);
}

// These two explicit instantiations are the ones other files can link against, since the member
// definitions are in this file.
template class FastxFileWriter<FastaTextWriter>;
template class FastxFileWriter<FastqTextWriter>;

}  // namespace internal
}  // namespace Fastx
}  // namespace Veltra
