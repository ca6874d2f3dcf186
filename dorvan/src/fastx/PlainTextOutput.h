// The file behind the plain FASTA and FASTQ writers: a stream checked after every record, whose
// failure is reported with the writer's component name and leaves no truncated regular file.
// Written under a temporary name beside the named file that Close() publishes (or Finish() hands
// to a Utility::FileCommit), or straight into the named file.
#pragma once

#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <string_view>

#include <marnel/utility/FileCommit.h>

namespace Veltra {
namespace Fastx {
namespace internal {

class PlainTextOutput {
  public:
    // Opens a new temporary file beside 'filename' when 'useTempFile', else 'filename' itself,
    // replacing its content; throws "could not open file for writing" under 'component', naming
    // 'filename'.
    PlainTextOutput(std::string filename, std::string_view component, bool useTempFile);
    // Unless Close(), Finish() or Abandon() was called: a temporary file is abandoned, never
    // published (logged at ERROR unless an exception is about or a failure was already thrown);
    // a file written straight into its name is closed, a failure logged at ERROR.
    ~PlainTextOutput();

    PlainTextOutput(const PlainTextOutput&) = delete;
    PlainTextOutput& operator=(const PlainTextOutput&) = delete;

    // Each throws "could not write to file" once the stream has failed, now or before.
    void Write(std::string_view text);
    void Flush();
    // Throws as Write does, also for a failure seen before, or the commit's error when the
    // temporary file cannot take its name; a second call does nothing.
    void Close();
    // Closes as Close() does and hands a temporary file to 'commit' instead of renaming it.
    void Finish(Utility::FileCommit& commit);
    // Closes the stream and removes the temporary file, or without one the file if this output
    // created it (a regular file only); a file that was there before stays. Does nothing after
    // a successful Close(); later Write() and Close() throw.
    void Abandon() noexcept;

  private:
    [[noreturn]] void Fail();
    void ThrowIfClosed() const;
    // Removes what this output wrote, if it may: the temporary file, or a regular file under the
    // final name.
    void RemoveWritten() noexcept;

    std::string filename_;
    std::filesystem::path temporary_;  // empty when writing straight into filename_
    std::string component_;
    int uncaughtAtConstruction_;  // std::uncaught_exceptions() when the output was made
    std::unique_ptr<char[]> buffer_;
    std::ofstream out_;
    bool closed_ = false;       // the stream is closed
    bool closeCalled_ = false;  // Close() ran: later calls do nothing
    bool created_ = false;      // nothing had the name before the stream opened it
    bool abandoned_ = false;    // Abandon() dropped the output
    std::string failure_;       // the message of the first failure
};

}  // namespace internal
}  // namespace Fastx
}  // namespace Veltra
