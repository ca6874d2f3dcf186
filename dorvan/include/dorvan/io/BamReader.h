// BamReader: the records of one BAM file (or of standard input, named "-") in file order, each
// filled into the caller's record and attached to the reader's one header:
//     BamReader reader{"reads.bam"};
//     BamRecord record;
//     while (reader.GetNext(record)) { ... }
//
// BGZF decompression runs on a pool of htslib threads when the environment variable
// VX_BAMREADER_THREADS holds a positive number when the reader opens; each such reader owns
// its pool. Readers of one query may instead share a pool the caller owns (the form taking an
// htsThreadPool), which must then outlive every reader attached to it.
//
// Errors are std::runtime_error texts "[dorvan] BAM reader ERROR: <reason>:" followed by
// " stdin" or "\n  file: <quoted name>". A seekable input must end with its BGZF end-of-file
// block; standard input from a pipe is read as it comes.
//
// Derived readers choose which record bytes are read by overriding ReadRawData; GetNext always
// reads through it. A reader is used by one thread at a time.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>

#include <htslib/bgzf.h>
#include <htslib/hts.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/QueryBase.h>

struct bam1_t;

namespace Veltra {
namespace BAM {

class BamReader : public QueryBase<BamRecord> {
  public:
    // Standard input.
    BamReader();
    // Opens the file (a BamFile's name is opened again; its header object is not used).
    // Throws "could not open for reading" (with the system's reason as "reason:" when there is
    // one), the VX_BAMREADER_THREADS errors ("is not a number", "is not a positive, non-negative
    // number"), "could not initialize decompression thread pool", "could not read from empty
    // input" (anything but BAM), "missing EOF block" or "could not read header from". Nothing
    // stays open after a failure.
    explicit BamReader(std::filesystem::path filename);
    explicit BamReader(const BamFile& file);
    // Decompresses on 'sharedPool' instead; VX_BAMREADER_THREADS is not read.
    BamReader(std::filesystem::path filename, htsThreadPool& sharedPool);
    BamReader(const BamFile& file, htsThreadPool& sharedPool);

    BamReader(BamReader&& other) noexcept;
    BamReader& operator=(BamReader&& other) noexcept;
    BamReader(const BamReader&) = delete;
    BamReader& operator=(const BamReader&) = delete;
    ~BamReader() override;

    // Fills 'record' with the next record (its storage is reused, its header shared with the
    // reader) and returns true; false at the end of the input. Throws "cannot read from
    // corrupted file" for a record cut short or malformed ('record' is then left empty), for a
    // read error of the data met before its end (with "offset:", the compressed offset of the
    // block that cannot be read, where the file can be read again to find it), for data of a
    // file that end without the EOF block seen at opening (the file was cut while read), and
    // for a record whose reference or mate reference id is not in the header's @SQ list (with
    // "record:"). Throws "invalid tag value" (file, record, tag, value and the conversion's
    // text as "reason:") for a record whose zm, np, qs, qe, cx, rq or RG tag does not convert
    // to the type its accessor returns.
    bool GetNext(BamRecord& record) override;

    std::filesystem::path Filename() const;
    const BamHeader& Header() const;

    // The BGZF virtual offset of the stream; between GetNext calls, that of the next record.
    int64_t VirtualTell() const;
    // Moves the stream to a virtual offset VirtualTell gave. Throws "failed to seek" (with the
    // system's reason as "reason:" when there is one, such as a file that cannot be opened anew).
    void VirtualSeek(int64_t virtualOffset);

  protected:
    // Reads the next record's bytes into 'record' with the status convention of htslib's
    // bam_read1: 0 or more for a record, -1 at the end, below -1 for corrupt data.
    virtual int32_t ReadRawData(htsFile* file, bam1_t* record);
    // The stream the records are read from. A seek may replace it (see SeekStream).
    BGZF* Bgzf() const;
    // Moves the stream to a virtual offset VirtualTell gave; false when it cannot (a negative
    // offset included). With decompression threads the file is opened anew at the offset, so
    // BGZF and htsFile pointers taken before the call no longer hold.
    bool SeekStream(int64_t virtualOffset);

  private:
    struct BamReaderPrivate;
    std::unique_ptr<BamReaderPrivate> d_;
};

}  // namespace BAM
}  // namespace Veltra
