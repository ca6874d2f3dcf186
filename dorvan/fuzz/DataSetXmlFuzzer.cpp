// Dataset XML through DataSet::FromXml and its filters through VxiFilter::FromDataSet: the values
// the tool reads of an input dataset (type, resources and their files), the filter tested against
// every row of a small index, and the document written back, which must read again.
//
// File names in the text resolve against the working directory: run the target in an empty one.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/Resources.h>
#include <dorvan/index/VxiFilter.h>
#include <dorvan/index/VxiRawData.h>

#include "support/FuzzInput.h"

namespace {

using Veltra::Fuzz::Tolerate;
namespace BAM = Veltra::BAM;

// Four rows of every section, with values on both sides of the usual filter thresholds.
BAM::VxiRawData MakeIndex() {
    BAM::VxiRawData index;
    index.SetNumReads(4);
    BAM::VxiRawBasicData& basic = index.BasicData();
    basic.rgId = {-1, 0, 1234567, -1234567};
    basic.qStart = {0, 10, 0, 500};
    basic.qEnd = {100, 1000, 0, 20000};
    basic.holeNumber = {0, 7, 100, 2147483647};
    basic.readQual = {0.0f, 0.8f, 0.99f, 1.0f};
    basic.ctxt_flag = {0, 1, 2, 3};
    basic.fileOffset = {0, 100, 200, 300};
    basic.fileNumber = {0, 0, 0, 0};
    BAM::VxiRawMappedData& mapped = index.MappedData();
    mapped.tId = {-1, 0, 1, 0};
    mapped.tStart = {0, 100, 4294967295u, 5};
    mapped.tEnd = {0, 200, 4294967295u, 500};
    mapped.aStart = {0, 0, 4294967295u, 10};
    mapped.aEnd = {0, 100, 4294967295u, 400};
    mapped.revStrand = {0, 1, 0, 1};
    mapped.nM = {0, 90, 0, 300};
    mapped.nMM = {0, 5, 0, 20};
    mapped.mapQV = {0, 60, 255, 30};
    mapped.nInsOps = {0, 2, 0, 7};
    mapped.nDelOps = {0, 3, 0, 9};
    BAM::VxiRawBarcodeData& barcodes = index.BarcodeData();
    barcodes.bc_forward = {-1, 0, 5, 32767};
    barcodes.bc_reverse = {-1, 0, 6, 32767};
    barcodes.bc_qual = {-1, 0, 50, 127};
    return index;
}

const BAM::VxiRawData kIndex = MakeIndex();

void ReadAsInput(const BAM::DataSet& dataset) {
    Tolerate([&] { (void)BAM::DataSet::TypeToName(dataset.Type()); });
    Tolerate([&] { (void)dataset.BamFilenames(); });
    Tolerate([&] { (void)dataset.FastaFiles(); });
    Tolerate([&] { (void)dataset.AllFiles(); });
    Tolerate([&] {
        for (const BAM::ExternalResource& resource : dataset.SupplementalResources()) {
            (void)dataset.ResolvePath(resource.ResourceId());
        }
    });
    Tolerate([&] {
        const BAM::VxiFilter filter = BAM::VxiFilter::FromDataSet(dataset);
        for (std::size_t row = 0; row < kIndex.NumReads(); ++row) {
            Tolerate([&] { (void)filter.Accepts(kIndex, row); });
        }
    });
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, const std::size_t size) {
    const std::string text{reinterpret_cast<const char*>(data), size};
    Tolerate([&] {
        const BAM::DataSet dataset = BAM::DataSet::FromXml(text);
        ReadAsInput(dataset);
        std::ostringstream saved;
        bool wrote = false;
        Tolerate([&] {
            dataset.SaveToStream(saved, BAM::ResourceIdMode::AS_STORED);
            wrote = true;
        });
        if (wrote) {
            // Text the library writes, it must read.
            bool reads = false;
            Tolerate([&] {
                (void)BAM::DataSet::FromXml(saved.str());
                reads = true;
            });
            Veltra::Fuzz::Require(reads, "a saved dataset document does not read again");
        }
    });
    return 0;
}
