// '.vxi' index files through VxiFileIO::Load. A loaded index must keep the promise its readers and
// filters rely on: every column of a present section holds NumReads() entries.
//
// The first byte chooses how the rest is stored: as the file itself, or as the uncompressed index
// that the target compresses into BGZF blocks.
#include <cstddef>
#include <cstdint>
#include <initializer_list>

#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiRawData.h>

#include "support/FuzzInput.h"

namespace {

using Veltra::Fuzz::Require;
namespace BAM = Veltra::BAM;

void CheckColumns(const BAM::VxiRawData& index) {
    const std::size_t rows = index.NumReads();
    const BAM::VxiRawBasicData& basic = index.BasicData();
    for (const std::size_t size :
         {basic.rgId.size(), basic.qStart.size(), basic.qEnd.size(), basic.holeNumber.size(),
          basic.readQual.size(), basic.ctxt_flag.size(), basic.fileOffset.size()}) {
        Require(size == rows, "a basic column of a loaded index is not NumReads() long");
    }
    if (index.HasMappedData()) {
        const BAM::VxiRawMappedData& mapped = index.MappedData();
        for (const std::size_t size :
             {mapped.tId.size(), mapped.tStart.size(), mapped.tEnd.size(), mapped.aStart.size(),
              mapped.aEnd.size(), mapped.revStrand.size(), mapped.nM.size(), mapped.nMM.size(),
              mapped.mapQV.size()}) {
            Require(size == rows, "a mapped column of a loaded index is not NumReads() long");
        }
        if (mapped.hasIndelOps) {
            Require(mapped.nInsOps.size() == rows && mapped.nDelOps.size() == rows,
                    "an indel column of a loaded index is not NumReads() long");
        }
    }
    if (index.HasBarcodeData()) {
        const BAM::VxiRawBarcodeData& barcodes = index.BarcodeData();
        for (const std::size_t size :
             {barcodes.bc_forward.size(), barcodes.bc_reverse.size(), barcodes.bc_qual.size()}) {
            Require(size == rows, "a barcode column of a loaded index is not NumReads() long");
        }
    }
}

Veltra::Fuzz::ScratchFile scratch{".bam.vxi"};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    const auto [packing, bytes] = Veltra::Fuzz::SplitPacking(data, size, Veltra::Fuzz::kBgzfFile);
    const std::string& path = scratch.Write(bytes, packing);
    Veltra::Fuzz::Tolerate([&] {
        BAM::VxiRawData index;
        BAM::VxiFileIO::Load(index, path);
        CheckColumns(index);
    });
    return 0;
}
