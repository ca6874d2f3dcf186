// Fixtures of the filter tests: an index built in memory from a list of rows, each row naming only
// the columns a case cares about, and filters with fixed answers for testing the composites.
//     const VxiRawData index = IndexOf({{.holeNumber = 5}, {.holeNumber = 7, .qStart = 100}});
#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <vector>

#include <dorvan/index/VxiRawData.h>

namespace Veltra {
namespace BAM {
namespace test {

struct IndexRow {
    int32_t holeNumber = 0;
    int32_t rgId = 0;
    int32_t qStart = 0;
    int32_t qEnd = 1000;
    float readQual = 0.9f;
    uint8_t ctxt = 0;
    int32_t tId = -1;
    uint32_t tStart = 0;
    uint32_t tEnd = 0;
    uint32_t aStart = 0;
    uint32_t aEnd = 0;
    uint32_t nM = 0;
    uint32_t nMM = 0;
    uint8_t mapQV = 0;
    int16_t bcForward = -1;
    int16_t bcReverse = -1;
    int8_t bcQual = -1;
};

// An index of these rows; the mapped and barcode sections are present unless left out by
// 'sections', in which case their columns stay empty.
inline VxiRawData IndexOf(const std::vector<IndexRow>& rows,
                          const uint16_t sections = VxiFileSections::MAPPED |
                                                    VxiFileSections::BARCODE) {
    VxiRawData index;
    index.SetFileSections(sections);
    index.SetNumReads(static_cast<uint32_t>(rows.size()));
    VxiRawBasicData& basic = index.BasicData();
    VxiRawMappedData& mapped = index.MappedData();
    VxiRawBarcodeData& barcodes = index.BarcodeData();
    int64_t offset = 0;
    for (const IndexRow& row : rows) {
        basic.rgId.push_back(row.rgId);
        basic.qStart.push_back(row.qStart);
        basic.qEnd.push_back(row.qEnd);
        basic.holeNumber.push_back(row.holeNumber);
        basic.readQual.push_back(row.readQual);
        basic.ctxt_flag.push_back(row.ctxt);
        basic.fileOffset.push_back(offset);
        offset += 1 << 16;
        if (index.HasMappedData()) {
            mapped.tId.push_back(row.tId);
            mapped.tStart.push_back(row.tStart);
            mapped.tEnd.push_back(row.tEnd);
            mapped.aStart.push_back(row.aStart);
            mapped.aEnd.push_back(row.aEnd);
            mapped.revStrand.push_back(0);
            mapped.nM.push_back(row.nM);
            mapped.nMM.push_back(row.nMM);
            mapped.mapQV.push_back(row.mapQV);
            mapped.nInsOps.push_back(0);
            mapped.nDelOps.push_back(0);
        }
        if (index.HasBarcodeData()) {
            barcodes.bc_forward.push_back(row.bcForward);
            barcodes.bc_reverse.push_back(row.bcReverse);
            barcodes.bc_qual.push_back(row.bcQual);
        }
    }
    return index;
}

// An index whose rows carry these hole numbers and nothing else of interest.
inline VxiRawData IndexOfHoles(const std::vector<int32_t>& holeNumbers) {
    std::vector<IndexRow> rows;
    for (const int32_t hole : holeNumbers) {
        rows.push_back({.holeNumber = hole});
    }
    return IndexOf(rows);
}

// The rows of 'index' that 'filter' accepts, in order.
template <typename Filter>
std::vector<std::size_t> AcceptedRows(const Filter& filter, const VxiRawData& index) {
    std::vector<std::size_t> rows;
    for (std::size_t row = 0; row < index.NumReads(); ++row) {
        if (filter.Accepts(index, row))
            rows.push_back(row);
    }
    return rows;
}

// The hole numbers of the rows 'filter' accepts, in row order.
template <typename Filter>
std::vector<int32_t> AcceptedHoles(const Filter& filter, const VxiRawData& index) {
    std::vector<int32_t> holes;
    for (const std::size_t row : AcceptedRows(filter, index)) {
        holes.push_back(index.BasicData().holeNumber[row]);
    }
    return holes;
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
