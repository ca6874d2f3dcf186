// Barcode filters over both barcode columns of an index:
//
//     VxiBarcodeFilter{4, Compare::EQUAL}                            // forward or reverse is 4
//     VxiBarcodesFilter{std::pair<int16_t, int16_t>{4, 5}, Compare::EQUAL}   // forward 4, reverse
//     5
//
// VxiBarcodeFilter accepts a row whose forward or reverse barcode passes the comparison (the
// reverse side asked only when the forward side fails); VxiBarcodesFilter one whose forward
// barcode passes against the first index and whose reverse barcode passes against the second (the
// reverse side asked only when the forward side passes). Comparisons are those of
// VxiBarcodeForwardFilter and VxiBarcodeReverseFilter (VxiCompareFilter.h), errors included.
#pragma once

#include <cstddef>
#include <cstdint>
#include <utility>

#include <dorvan/bam/Compare.h>
#include <dorvan/index/VxiFilter.h>

namespace Veltra {
namespace BAM {

class VxiBarcodeFilter {
  public:
    VxiBarcodeFilter(int16_t barcode, Compare::Type compareType);
    bool Accepts(const VxiRawData& index, std::size_t row) const {
        return filter_.Accepts(index, row);
    }

  private:
    VxiFilter filter_;
};

class VxiBarcodesFilter {
  public:
    VxiBarcodesFilter(std::pair<int16_t, int16_t> barcodes, Compare::Type compareType);
    bool Accepts(const VxiRawData& index, std::size_t row) const {
        return filter_.Accepts(index, row);
    }

  private:
    VxiFilter filter_;
};

}  // namespace BAM
}  // namespace Veltra
