/*
 * Builds composite VXI filters from forward and reverse barcode filters. One barcode matches
 * through a union, so either end may match. A barcode pair needs both through an intersection:
 * forward against the first and reverse against the second.
 */
#include <dorvan/index/VxiBarcodeFilter.h>

#include <vector>

#include <dorvan/index/VxiCompareFilter.h>

namespace Veltra {
namespace BAM {

VxiBarcodeFilter::VxiBarcodeFilter(const int16_t barcode, const Compare::Type compareType)
    : filter_{VxiFilter::Union({VxiFilter{VxiBarcodeForwardFilter{barcode, compareType}},
                                VxiFilter{VxiBarcodeReverseFilter{barcode, compareType}}})} {}

VxiBarcodesFilter::VxiBarcodesFilter(const std::pair<int16_t, int16_t> barcodes,
                                     const Compare::Type compareType)
    : filter_{VxiFilter::Intersection(
          {VxiFilter{VxiBarcodeForwardFilter{barcodes.first, compareType}},
           VxiFilter{VxiBarcodeReverseFilter{barcodes.second, compareType}}})} {}

}  // namespace BAM
}  // namespace Veltra
