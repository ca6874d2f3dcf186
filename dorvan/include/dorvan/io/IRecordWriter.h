// The interface of every record writer: the indexed BAM writer and the FASTA and FASTQ writers.
// A writer takes records one by one and publishes its output only when Close() succeeds, or
// hands it complete to a Utility::FileCommit (Finish) that publishes several outputs together.
#pragma once

#include <marnel/utility/FileCommit.h>

namespace Veltra {
namespace BAM {

class BamRecord;
class RawBamRecord;
struct VxiRow;

class IRecordWriter {
  public:
    virtual ~IRecordWriter() = default;

    // Pushes buffered output towards the file where the writer can do so cheaply; may do nothing.
    virtual void TryFlush() {}

    virtual void Write(const BamRecord& record) = 0;
    virtual void Write(const RawBamRecord& record) = 0;
    // The same with the record's index row made beforehand (MakeVxiRow, VxiBuilderBase.h) from
    // the record as written; a writer without an index ignores it.
    virtual void Write(const BamRecord& record, const VxiRow& row) {
        static_cast<void>(row);
        Write(record);
    }

    // Finishes the output and publishes it under its final name. Idempotent: a second call does
    // nothing. Throws when any part of finishing fails; the output is then not published and the
    // writer accepts nothing more. A writer destroyed without Close() never throws: it closes
    // itself, logging a failure at ERROR, or, where it says so (the plain FASTA and FASTQ
    // writers), drops an output it cannot know to be complete.
    virtual void Close() = 0;

    // Finishes the output as Close() does, every part written, closed and checked under its
    // temporary name, but publishes nothing: each file is handed to 'commit' with its final
    // name, in the order in which they are to appear (a BAM file before its index). The commit
    // then publishes them or removes them; the writer is closed and does nothing more. Throws as
    // Close() does, and the output is then dropped. A writer that writes its final name directly
    // hands nothing over.
    virtual void Finish(Utility::FileCommit& commit) = 0;

    // Does the work of Finish() that precedes the hand-over: every part written, closed and
    // checked under its temporary name, so that a later Finish() only hands the files to its
    // commit. Lets the slow part of finishing several outputs (flushes, closes, indices) run on
    // threads of their own, one output per thread at a time, while one thread holds the commit.
    // Throws as Finish() does, and the output is then dropped. A completed output that is never
    // handed over is dropped like an abandoned one (Abandon(), or destroying the writer). Writers
    // that cannot part the two steps do nothing here and all of it in Finish().
    virtual void Complete() {}

    // Drops the output of a run that will not complete: removes every temporary and side file
    // the writer made and publishes nothing; a file under the final name is never touched (a
    // writer that writes its final name directly removes only a file it created). Idempotent.
    // Afterwards Write() and Close() throw, and destroying the writer does nothing more. After a
    // successful Close() it does nothing: the published output is the caller's.
    virtual void Abandon() noexcept = 0;

  protected:
    IRecordWriter() = default;
    IRecordWriter(const IRecordWriter&) = default;
    IRecordWriter& operator=(const IRecordWriter&) = default;
    IRecordWriter(IRecordWriter&&) = default;
    IRecordWriter& operator=(IRecordWriter&&) = default;
};

}  // namespace BAM
}  // namespace Veltra
