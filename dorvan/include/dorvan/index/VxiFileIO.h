// VxiFileIO: moving index data between '.vxi' files and VxiRawData. Load reads one index file,
// Save writes one, and LoadFromBamFiles joins the indices of several BAM files into one
// VxiRawData whose fileNumber column tells the rows' files apart. MakeVxiIndexCache loads the
// indices of a list of BAM files once, for readers to share.
//
//     VxiRawData index;                      // or simply VxiRawData index{path};
//     VxiFileIO::Load(index, "reads.bam.vxi");
//     VxiFileIO::Save(index, "copy.bam.vxi");
//     const VxiIndexCache cache = MakeVxiIndexCache(bamFiles);   // (*cache)[i] is file i's index
//
// Every failure is a std::runtime_error "[dorvan] VXI index I/O ERROR: ..." naming the file where
// one is concerned. Load never trusts the counts a file claims: columns grow as their data
// arrives, so a corrupt or truncated file fails with a read error rather than exhausting memory.
// Save writes under a temporary name unique to the call, beside the target, and renames when
// complete; a failed Save leaves neither that file nor a changed target.
//
// VxiIndexCache is built on one thread and only read afterwards; readers on different threads
// may share it and any of its indices.
#pragma once

#include <cstddef>
#include <filesystem>
#include <memory>
#include <string_view>
#include <vector>

#include <dorvan/index/VxiRawData.h>
#include <dorvan/io/BamFile.h>

namespace Veltra {
namespace BAM {

class DataSet;

// One loaded index per BAM file of a list, in list order. The outer pointer lets several readers
// hold the whole list, the inner ones let a reader keep one file's index alive.
using VxiIndexCache = std::shared_ptr<std::vector<std::shared_ptr<VxiRawData>>>;

class VxiFileIO {
  public:
    // Fills version, section flags, read count and the columns of the sections present from the
    // index file at 'filename', which must end in ".vxi" (any case). With a read count of 0
    // nothing after the 32-byte header is read. On failure 'index' may be partly filled.
    static void Load(VxiRawData& index, const std::filesystem::path& filename);

    // Writes 'index' as an index file at 'filename' (no extension check). Every column of a
    // section written must hold NumReads() entries; the mapped section carries nInsOps and
    // nDelOps exactly when the version calls for them, so the file always loads back.
    static void Save(const VxiRawData& index, const std::filesystem::path& filename);

    // Fills 'aggregate' with the indices of 'bamFiles' (BamFile::VxiFilename), in list order:
    // sections MAPPED | BARCODE, every file's rows with its position in the list as fileNumber,
    // the values of an unmapped, unbarcoded row where a file lacks those sections, and the
    // version of the first file (0x40000 for an empty list). Throws, before loading anything,
    // for more than 65535 files; then for mixed versions on both sides of 0x40000 and for more
    // rows than a 32-bit read count holds, besides every failure of Load.
    static void LoadFromBamFiles(VxiRawData& aggregate, const std::vector<BamFile>& bamFiles);
    // LoadFromBamFiles of the dataset's BAM files (DataSet::BamFiles, opened anew).
    static void LoadFromDataSet(VxiRawData& aggregate, const DataSet& dataset);

    // Throws "expected <expected> records in <field> field, but found <observed> instead" when
    // the two counts differ.
    static void CheckExpectedSize(std::string_view field, std::size_t expected,
                                  std::size_t observed);
};

// One loaded index per BAM file (BamFile::VxiFilename), in list order; the first failure
// propagates and nothing is returned.
VxiIndexCache MakeVxiIndexCache(const std::vector<BamFile>& bamFiles);
// The cache of a one-file list.
VxiIndexCache MakeVxiIndexCache(const BamFile& bamFile);
// The cache of the dataset's BAM files (DataSet::BamFiles, opened anew).
VxiIndexCache MakeVxiIndexCache(const DataSet& dataset);

}  // namespace BAM
}  // namespace Veltra
