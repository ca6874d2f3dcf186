/*
 * Builds and loads the in-memory index as parallel column vectors. The per-section constructors
 * only reserve capacity. Each AddRecord appends to the columns of its section, so a row number
 * indexes the same record across the basic, mapped and barcode data. The path constructor marks
 * the mapped, reference and barcode sections as present and hands itself to VxiFileIO::Load to
 * fill them.
 */
#include <dorvan/index/VxiRawData.h>

#include <string>

#include <boost/numeric/conversion/cast.hpp>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RecordType.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/index/VxiFileIO.h>

#include "index/VxiRowValues.h"
#include "io/HtslibLog.h"

namespace Veltra {
namespace BAM {

VxiRawBasicData::VxiRawBasicData(const uint32_t numReads) {
    rgId.reserve(numReads);
    qStart.reserve(numReads);
    qEnd.reserve(numReads);
    holeNumber.reserve(numReads);
    readQual.reserve(numReads);
    ctxt_flag.reserve(numReads);
    fileOffset.reserve(numReads);
    fileNumber.reserve(numReads);
}

void VxiRawBasicData::AddRecord(const BamRecord& record, const int64_t offset) {
    // Every value is computed before the first append, so a failing record leaves no partial row.
    const RecordType type = record.Type();
    std::string readGroupId = record.ReadGroupBaseId();
    // A record without a read-group base ID gets one derived from its movie name and record type,
    // so every row still receives a numeric read group.
    if (readGroupId.empty()) {
        readGroupId = MakeReadGroupId(record.MovieName(), RecordTypeName(type));
    }
    const int32_t numericId = internal::IndexReadGroupNumber(readGroupId);
    const internal::VxiBasicValues values = internal::BasicIndexValues(record, type);

    rgId.push_back(numericId);
    qStart.push_back(values.queryStart);
    qEnd.push_back(values.queryEnd);
    holeNumber.push_back(values.holeNumber);
    readQual.push_back(values.readAccuracy);
    ctxt_flag.push_back(values.contextFlags);
    fileOffset.push_back(offset);
    // Rows added here are always attributed to file number 0.
    fileNumber.push_back(0);
}

VxiRawMappedData::VxiRawMappedData(const uint32_t numReads) {
    tId.reserve(numReads);
    tStart.reserve(numReads);
    tEnd.reserve(numReads);
    aStart.reserve(numReads);
    aEnd.reserve(numReads);
    revStrand.reserve(numReads);
    nM.reserve(numReads);
    nMM.reserve(numReads);
    mapQV.reserve(numReads);
    nInsOps.reserve(numReads);
    nDelOps.reserve(numReads);
}

void VxiRawMappedData::AddRecord(const BamRecord& record) {
    const internal::VxiMappedValues values = internal::MappedIndexValues(record);
    tId.push_back(values.referenceId);
    tStart.push_back(values.referenceStart);
    tEnd.push_back(values.referenceEnd);
    aStart.push_back(values.alignedStart);
    aEnd.push_back(values.alignedEnd);
    revStrand.push_back(values.reverse);
    nM.push_back(values.matches);
    nMM.push_back(values.mismatches);
    mapQV.push_back(values.mapQuality);
    // Without indel counts the two op columns stay empty while the other columns grow, so their
    // length differs from the row count.
    if (hasIndelOps) {
        nInsOps.push_back(values.insertionOps);
        nDelOps.push_back(values.deletionOps);
    }
}

std::pair<uint32_t, uint32_t> VxiRawMappedData::NumDeletedAndInsertedBasesAt(
    const std::size_t row) const {
    // Deleted bases are the reference span left after the aligned bases; inserted bases are the
    // query span left after them. Example: tStart 100, tEnd 150, aStart 10, aEnd 58, nM 40 and nMM
    // 5 give aligned 45, deleted 5 and inserted 3.
    const uint32_t aligned = nM.at(row) + nMM.at(row);
    const uint32_t deleted = tEnd.at(row) - tStart.at(row) - aligned;
    const uint32_t inserted = aEnd.at(row) - aStart.at(row) - aligned;
    return {deleted, inserted};
}

uint32_t VxiRawMappedData::NumDeletedBasesAt(const std::size_t row) const {
    return NumDeletedAndInsertedBasesAt(row).first;
}

uint32_t VxiRawMappedData::NumInsertedBasesAt(const std::size_t row) const {
    return NumDeletedAndInsertedBasesAt(row).second;
}

VxiRawReferenceData::VxiRawReferenceData(const uint32_t numEntries) {
    entries.reserve(numEntries);
}

VxiRawBarcodeData::VxiRawBarcodeData(const uint32_t numReads) {
    bc_forward.reserve(numReads);
    bc_reverse.reserve(numReads);
    bc_qual.reserve(numReads);
}

void VxiRawBarcodeData::AddRecord(const BamRecord& record) {
    int16_t forward = -1;
    int16_t reverse = -1;
    int8_t quality = -1;
    if (record.HasBarcodes() && record.HasBarcodeQuality()) {
        const auto [first, second] = record.Barcodes();
        // The cast throws when the quality does not fit in int8_t, and it does so before any
        // column grows.
        const auto barcodeQuality = boost::numeric_cast<int8_t>(record.BarcodeQuality());
        // A negative barcode index on either end leaves all three values at -1, the marker used
        // for no barcode.
        if (first >= 0 && second >= 0) {
            forward = first;
            reverse = second;
            quality = barcodeQuality;
        }
    }
    bc_forward.push_back(forward);
    bc_reverse.push_back(reverse);
    bc_qual.push_back(quality);
}

VxiRawData::VxiRawData() = default;

VxiRawData::VxiRawData(std::filesystem::path filename)
    : filename_{std::move(filename)},
      sections_{VxiFileSections::MAPPED | VxiFileSections::REFERENCE | VxiFileSections::BARCODE} {
    internal::SilenceHtslibLog();
    // Load fills the sections just marked present, reading from the path already stored in
    // filename_.
    VxiFileIO::Load(*this, filename_);
}

}  // namespace BAM
}  // namespace Veltra
