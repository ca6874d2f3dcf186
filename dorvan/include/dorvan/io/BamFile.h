// BamFile: one BAM file on disk, checked and with its header read once. Construction proves that
// the file opens, is BAM and ends with its BGZF end-of-file block, and reads the header; no file
// handle is kept afterwards. Readers made from a BamFile open the file again, and so does every
// copy (pass files around by move where a copy is not needed).
//
//     const BamFile file{"reads.bam"};
//     if (!file.VxiExists()) { ... }          // reads.bam.vxi
//     const int32_t id = file.ReferenceId("chr1");
//
// The name "-" means standard input: construction then reads the header from it.
//
// Errors are std::runtime_error texts "[dorvan] BAM file ERROR: <reason>:\n  file: <quoted name>"
// (plus the system's reason where a system call failed). Header lookups pass the header's own
// errors through. The existence and age tests raise std::filesystem::filesystem_error for any
// failure but a missing file (a missing file makes the age tests fail as well).
//
// A BamFile holds no mutable state: one object may be read from several threads.
#pragma once

#include <cstdint>
#include <filesystem>
#include <memory>
#include <string>

#include <dorvan/header/BamHeader.h>

namespace Veltra {
namespace BAM {

class BamFile {
  public:
    // Opens, checks and reads the file. Throws "could not open" (with the system's reason),
    // "expected BAM, encountered different format" (SAM, CRAM, an empty file, ...), "missing
    // EOF block" (a file cut short), "unknown error encountered while checking EOF", or the
    // header's "null BAM header". Nothing stays open after a failure.
    explicit BamFile(std::filesystem::path filename);

    // Copies open, check and read the file again; the copy's header is a new object with equal
    // content. A failed copy assignment leaves the target as it was.
    BamFile(const BamFile& other);
    BamFile& operator=(const BamFile& other);
    // Moves reopen nothing; the source may then only be destroyed or assigned to.
    BamFile(BamFile&& other) noexcept;
    BamFile& operator=(BamFile&& other) noexcept;
    ~BamFile();

    // The name as the caller gave it (not made absolute).
    std::filesystem::path Filename() const;
    const BamHeader& Header() const;
    // True when the @HD line carries a profile version ('vx').
    bool IsVxiBAM() const;

    bool HasReference(const std::string& name) const;
    int32_t ReferenceId(const std::string& name) const;
    std::string ReferenceName(int32_t id) const;
    // The @SQ LN value cut to its low 32 bits; LN text without digits throws
    // std::invalid_argument, a value beyond 64 bits std::out_of_range.
    uint32_t ReferenceLength(int32_t id) const;
    uint32_t ReferenceLength(const std::string& name) const;

    // The index names append to the whole file name: reads.bam gives reads.bam.vxi.
    std::filesystem::path VxiFilename() const;
    bool VxiExists() const;
    // True when the .vxi file was last written at the same time as the BAM file or later.
    bool VxiIsNewer() const;
    std::filesystem::path BaiFilename() const;
    bool BaiExists() const;
    bool BaiIsNewer() const;

    // Opens the file again and tells whether its BGZF end-of-file block is present; false for
    // standard input, which is not touched. Opening fails as construction does.
    bool CheckEof() const;

    // Builds the '.vxi' index (VxiFilename) with VxiFile::CreateFrom when none exists, whatever
    // the age of an existing one.
    void EnsureVxiExists() const;
    // Builds the standard BAM index (BaiFilename) when it does not exist.
    void EnsureBaiExists() const;
    // Builds the standard BAM index beside the file. Throws "could not create *.bai index".
    void CreateBaiIndex() const;

  private:
    struct BamFilePrivate;
    std::unique_ptr<BamFilePrivate> d_;
};

}  // namespace BAM
}  // namespace Veltra
