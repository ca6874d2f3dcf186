// Gives an output a temporary name while it is written and moves it to its target name once it is
// complete, so that a failed run never leaves a final-looking file:
//     FileProducer producer{"out.fa.gz"};           // write to producer.TempFilename()
//     ...                                           // out.fa.gz.1234-7-9f3ac1d2.tmp
//     producer.Close();                             // renamed to out.fa.gz, or throws
// The target "-" (standard output) is written as it is and never moved.
#pragma once

#include <filesystem>

#include <marnel/utility/FileCommit.h>

namespace Veltra {
namespace BAM {

class FileProducer {
  public:
    // The temporary name is unique to this producer, beside the target (Utility::UniqueSiblingName
    // with ".tmp": out.fa.gz.1234-7-9f3ac1d2.tmp), so that two producers never share one.
    explicit FileProducer(const std::filesystem::path& targetFilename);
    // Throws std::runtime_error for an empty target name.
    FileProducer(std::filesystem::path targetFilename, std::filesystem::path tempFilename);

    // Publishes the file unless Close() or Abandon() was called before, an exception is unwinding
    // the stack that was not already in flight when the producer was made, or an exception is
    // being handled; in those cases the file stays under its temporary name. A failed rename is
    // logged at ERROR, never thrown.
    virtual ~FileProducer();

    FileProducer(const FileProducer&) = delete;
    FileProducer& operator=(const FileProducer&) = delete;

    const std::filesystem::path& TargetFilename() const noexcept { return targetFilename_; }
    const std::filesystem::path& TempFilename() const noexcept { return tempFilename_; }

    // Moves the temporary file to the target name, replacing a file there. Idempotent; does
    // nothing after Abandon(). Throws std::runtime_error naming the temporary file when the rename
    // fails (the file then stays under its temporary name).
    void Close();

    // Keeps the file under its temporary name for good: the output it holds is not complete.
    void Abandon() noexcept;

    // Hands the complete file to 'commit', which publishes it with the rest of its set or removes
    // it; the producer then does nothing more. Does nothing after Close(), Abandon() or
    // Discard(), and for standard output.
    void HandOver(Utility::FileCommit& commit);

    // Drops the output: removes the temporary file (never the target, never standard output)
    // and publishes nothing. Idempotent; does nothing after a successful Close().
    void Discard() noexcept;

  private:
    std::filesystem::path targetFilename_;
    std::filesystem::path tempFilename_;
    int uncaughtAtConstruction_;
    bool done_ = false;
    bool published_ = false;  // the file was moved to its target
};

}  // namespace BAM
}  // namespace Veltra
