// The one implementation behind FastaWriter, FastqWriter, BgzipFastaWriter and BgzipFastqWriter:
// the record text of a FASTA or FASTQ text writer goes into a file, as plain text or through a
// BgzipWriter, by default under a unique temporary name beside the target until Close() succeeds
// (or Finish() hands it to a commit), so that an earlier file under the name stays whole until
// the new one is complete. The public writers only choose the record kind and the compression.
#pragma once

#include <memory>
#include <string>
#include <string_view>

#include <dorvan/fastx/FastxTextWriter.h>
#include <dorvan/io/BgzipWriter.h>
#include <marnel/utility/FileCommit.h>

namespace Veltra {
namespace Fastx {

// How a plain FASTA or FASTQ writer reaches its file.
struct PlainWriterConfig {
    // Write under a temporary name unique to the writer, beside the target, that Close()
    // renames (or Finish() hands to a commit); false writes straight into the named file,
    // replacing its content as it opens.
    bool UseTempFile = true;
};

namespace internal {

// 'TextWriter' is FastaTextWriter or FastqTextWriter.
template <typename TextWriter>
class FastxFileWriter : public TextWriter {
  public:
    // Unless Close(), Finish() or Abandon() was called: a plain temporary file is removed, never
    // published (an ERROR line says so unless an exception is about); a plain file written
    // straight into its name is closed; a bgzip stream is finished as BgzipWriter's destructor
    // does (one that Complete() finished is dropped). A failure is logged at ERROR.
    ~FastxFileWriter() override;

    FastxFileWriter(FastxFileWriter&&) noexcept;
    // Takes over the other writer's file, then ends the one held before as the destructor does.
    FastxFileWriter& operator=(FastxFileWriter&&) noexcept;

    // Puts every record written so far into a plain file (the temporary one, when there is one);
    // does nothing for a bgzip stream.
    void TryFlush() override;
    // Idempotent; throws when the file could not be written completely (for a bgzip stream as
    // BgzipWriter::Close does) or a temporary file could not take its name. Does nothing on a
    // writer that was moved from.
    void Close() override;
    // Closes as Close() does and hands a temporary file to 'commit' instead of renaming it; a
    // plain file written straight into its name is only closed.
    void Finish(Utility::FileCommit& commit) override;
    // A bgzip stream is finished under its temporary name as BgzipWriter::Complete does, so
    // that a later Finish() only hands it over; a plain file does nothing here and all of it in
    // Finish(). Throws as Close() does.
    void Complete() override;
    // A temporary file is removed; a plain file written straight into its name is removed if
    // this writer created it, and a file it replaced the content of stays (its old content is
    // gone). A bgzip stream drops its temporary file and publishes nothing (see
    // BgzipWriter::Abandon). Later Write() and Close() throw.
    void Abandon() noexcept override;

  protected:
    // Plain text under a temporary name beside 'filename', or straight into it (replacing any
    // content), as 'config' says. Throws std::runtime_error under the writer's component ("FASTA
    // writer", "FASTQ writer") for a name of the wrong kind (nothing is created) and for a file
    // that cannot be opened.
    FastxFileWriter(const std::string& filename, const PlainWriterConfig& config);
    // Bgzip-compressed as 'config' says. Throws under "bgzipped FASTA writer" or "bgzipped FASTQ
    // writer" for a name of the wrong kind (nothing is created) and as BgzipWriter's constructor
    // does.
    FastxFileWriter(const std::string& filename, const BAM::BgzipWriterConfig& config);

  private:
    // Plain: throws std::runtime_error naming the file once writing has failed, and a file that
    // failed is removed (unless it is not a regular file, such as a device). Bgzip: one
    // compressed write per record, throwing as BgzipWriter::Write does.
    void WriteText(std::string_view text) override;

    struct Output;
    std::unique_ptr<Output> out_;
};

extern template class FastxFileWriter<FastaTextWriter>;
extern template class FastxFileWriter<FastqTextWriter>;

}  // namespace internal
}  // namespace Fastx
}  // namespace Veltra
