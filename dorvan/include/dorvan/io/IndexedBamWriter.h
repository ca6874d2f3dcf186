// IndexedBamWriter: writes one BAM file record by record and builds its '.vxi' index at the same
// time, so that the index is complete the moment the BAM is.
//
//     IndexedBamWriter writer{"out.bam", header, -1, 4, -1, 4, 0, 65536};
//     for (...) writer.Write(record);
//     writer.Close();            // out.bam and out.bam.vxi appear only now; throws on failure
//     writer.Abandon();          // or, on a failed run: every temporary goes, nothing appears
//
// While writing, the BAM, its index and their side files (the index's spilled columns, the BGZF
// block map) live under unique temporary names beside the target. Per record the writer adds the
// index row (with the record's position in the uncompressed stream), recomputes the record's bin
// and writes it; at Close() the block map turns every position into a BGZF virtual offset.
// Close() publishes the files only when every step succeeded, through a Utility::FileCommit: the
// target and its older index move aside, the BAM and then the index take their names, and a
// failure puts the older pair back. Finish() hands the two files to the caller's commit instead.
// Any failure (a record that cannot be written, a failed flush, close or index write) makes the
// writer failed: Close() throws, later writes throw, and no final-named file and no side file
// remain.
//
// Errors are "[dorvan] indexed BAM writer ERROR: <reason>:\n  file: <quoted name>" (the BAM as
// the caller named it) plus the system's reason, or the index builder's own messages.
//
// A writer is used by one thread at a time, not necessarily the one that made it: several writers
// may be completed at once, each on a thread of its own, and then handed to one commit. Several
// writers may compress on one htslib thread pool that the caller owns and keeps alive until they
// are closed.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include <htslib/hts.h>

#include <dorvan/header/BamHeader.h>
#include <dorvan/index/VxiBuilderBase.h>
#include <dorvan/io/IRecordWriter.h>

namespace Veltra {
namespace BAM {

// "[dorvan] indexed BAM writer ERROR: <reason>:\n  file: <quoted name>" plus the system's reason.
class IndexedBamWriterException : public std::exception {
  public:
    IndexedBamWriterException(const std::filesystem::path& filename, const std::string& reason);
    const char* what() const noexcept override { return text_.c_str(); }

  private:
    std::string text_;
};

// The entries of the BGZF block map "<bamFilename>.gzi" (compressed offset, uncompressed offset)
// in file order; the first block, at (0, 0), is not listed. Throws IndexedBamWriterException
// "could not open *.gzi file" or "could not read from *.gzi file", and "empty GZI index" for a
// map without entries.
std::vector<std::pair<uint64_t, uint64_t>> ReadGziIndex(const std::filesystem::path& bamFilename);
// The same for a block map under any name.
std::vector<std::pair<uint64_t, uint64_t>> ReadGziFile(const std::filesystem::path& gziFilename);

// Where the offsets of a block map count from.
enum class GziMapStart {
    FileStart,    // the start of the BAM: the map lists every block after the first
    FirstRecord,  // the block of the first record: the map lists the blocks after that one
};

// The writer's index builder: it is given each record's position in the uncompressed BAM stream
// counted from the first record, and at Close() maps it to a virtual offset through the block map
// of the finished BAM. The first record starts the block at compressed offset
// 'firstRecordBlock'; a map from the file's start gives that block's uncompressed offset. The map
// is read from 'gziFilename', by default the BAM's name with ".gzi" appended.
class VxiBuilder2 : public VxiBuilderBase {
  public:
    VxiBuilder2(std::filesystem::path bamFilename, std::filesystem::path indexFilename,
                int64_t firstRecordBlock, int level, int threads, std::size_t bufferBytes,
                htsThreadPool* sharedPool = nullptr, std::filesystem::path gziFilename = {},
                GziMapStart mapStart = GziMapStart::FileStart);
    // An unclosed builder is abandoned: its stored positions are no virtual offsets.
    ~VxiBuilder2() override;

  protected:
    void WriteFileOffsets() override;

  private:
    std::filesystem::path gziFilename_;
    int64_t firstRecordBlock_;
    GziMapStart mapStart_;
};

class IndexedBamWriter : public IRecordWriter {
  public:
    // Opens 'filename' (under a temporary name) and writes the header. BAM compression at
    // 'bamLevel' (-1 compresses at level 1) on 'bamThreads' threads (0: one per processor), the
    // index at 'indexLevel' on 'indexThreads'; 'reserved' is not used. Each index column buffers
    // 'bufferBytes' bytes, a multiple of 8, checked before any file is made.
    IndexedBamWriter(const std::filesystem::path& filename, const BamHeader& header, int bamLevel,
                     int bamThreads, int indexLevel, int indexThreads, int reserved,
                     std::size_t bufferBytes);
    // The same, compressing the BAM on the caller's pool and the index on the thread that
    // finishes the writer (Close(), Finish() or Complete()).
    IndexedBamWriter(const std::filesystem::path& filename, const BamHeader& header, int bamLevel,
                     htsThreadPool& sharedPool, int indexLevel, std::size_t bufferBytes);

    IndexedBamWriter(IndexedBamWriter&& other) noexcept;
    // Closes the target's output first, as the destructor does.
    IndexedBamWriter& operator=(IndexedBamWriter&& other) noexcept;
    IndexedBamWriter(const IndexedBamWriter&) = delete;
    IndexedBamWriter& operator=(const IndexedBamWriter&) = delete;
    // Closes an output that neither Close(), Finish() nor Complete() was called for, logging a
    // failure at ERROR; drops one that was completed and not handed over.
    ~IndexedBamWriter() override;

    // Adds the record's index row, recomputes its bin (stored into the record) and writes it.
    // An index row that cannot be made (the record's accessors throw) writes nothing and keeps
    // the writer usable; a failed write makes the writer failed.
    void Write(const BamRecord& record) override;
    // With the record's index row made beforehand, on any thread (MakeVxiRow).
    void Write(const BamRecord& record, const VxiRow& row) override;
    // The same on a copy: the caller's record keeps its bin.
    void Write(const RawBamRecord& record) override;

    void Close() override;
    // Flushes and closes the BAM and writes its index, under the temporary names.
    void Complete() override;
    // Hands the BAM and then its index to 'commit'.
    void Finish(Utility::FileCommit& commit) override;
    // Removes the temporary BAM, index, block map and spilled columns; the target and its older
    // index stay as they were. Later writes and Close() throw "output abandoned".
    void Abandon() noexcept override;

  private:
    struct IndexedBamWriterPrivate;
    std::unique_ptr<IndexedBamWriterPrivate> d_;
};

}  // namespace BAM
}  // namespace Veltra
