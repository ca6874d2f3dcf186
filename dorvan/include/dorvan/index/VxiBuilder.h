// VxiBuilder: builds the '.vxi' index of a BAM file that already exists, from its records and
// their BGZF virtual offsets; VxiFile::CreateFrom reads a whole BAM file through it.
//
//     VxiFile::CreateFrom(BamFile{"reads.bam"}, -1, 4);    // writes reads.bam.vxi
//
// The index is written under a unique temporary name beside its target and renamed when Close()
// has succeeded; a failure leaves no index and no side file. While the records come sorted by
// reference (unmapped ones last), the index also records the row range of every reference.
#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>

#include <dorvan/index/VxiBuilderBase.h>

namespace Veltra {
namespace BAM {

class BamFile;
class BamRecord;

// The builder behind VxiBuilder: virtual offsets are written as given.
class VxiBuilderPrivate : public VxiBuilderBase {
  public:
    // Buffers 65536 bytes per column; tracks references when 'trackReferences' is set and
    // 'numReferences' is not 0. Writes to 'tempFilename'.
    VxiBuilderPrivate(std::filesystem::path tempFilename, std::size_t numReferences,
                      bool trackReferences, int level, int threads);
};

class VxiBuilder {
  public:
    // An index of 'indexFilename' without reference ranges.
    VxiBuilder(std::filesystem::path indexFilename, int level, int threads);
    // With reference ranges when 'numReferences' is not 0.
    VxiBuilder(std::filesystem::path indexFilename, std::size_t numReferences, int level,
               int threads);

    VxiBuilder(VxiBuilder&&) noexcept;
    // Destroys the builder the target held (closing it when open).
    VxiBuilder& operator=(VxiBuilder&&) noexcept;
    VxiBuilder(const VxiBuilder&) = delete;
    VxiBuilder& operator=(const VxiBuilder&) = delete;
    // Closes a builder that Close() was not called for, logging a failure at ERROR.
    ~VxiBuilder();

    // 'virtualOffset' is the record's BGZF virtual offset in its BAM file.
    void AddRecord(const BamRecord& record, int64_t virtualOffset);
    // Writes the index and renames it to its target, replacing a file there. Idempotent after
    // success; throws on any failure, after which no index and no side file remain.
    void Close();

  private:
    friend class VxiFile;
    // Closes 'builder' and renames its index to 'target'; does nothing when done before.
    static void Publish(VxiBuilderPrivate& builder, const std::filesystem::path& target);

    std::filesystem::path indexFilename_;
    std::unique_ptr<VxiBuilderPrivate> d_;
    bool closeCalled_ = false;
};

class VxiFile {
  public:
    // Builds BamFile::VxiFilename from every record of 'file' at 'level' on 'threads' threads
    // (0: one per processor). Failures of reading the BAM file and of building pass through;
    // no index is left then.
    static void CreateFrom(const BamFile& file, int level, int threads);
};

}  // namespace BAM
}  // namespace Veltra
