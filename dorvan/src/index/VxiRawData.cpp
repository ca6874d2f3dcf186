#include <dorvan/index/VxiRawData.h>

#include <string>

#include <boost/numeric/conversion/cast.hpp>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/bam/RecordType.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/index/VxiFileIO.h>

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
    if (readGroupId.empty()) {
        readGroupId = MakeReadGroupId(record.MovieName(), RecordTypeName(type));
    }
    // The 32-bit pattern of the hex ID: ffffffff is stored as -1.
    const auto numericId =
        static_cast<int32_t>(static_cast<uint32_t>(std::stoul(readGroupId, nullptr, 16)));

    int32_t start = 0;
    int32_t end = 0;
    if (IsCcsOrTranscript(type)) {
        end = record.Impl().SequenceLength();
    } else {
        start = record.QueryStart();
        end = record.QueryEnd();
    }
    const int32_t hole = record.HasHoleNumber() ? record.HoleNumber() : 0;
    const float accuracy = record.HasReadAccuracy() ? float{record.ReadAccuracy()} : 0.0F;
    const uint8_t flags = record.HasLocalContextFlags() ? record.ContextFlags() : 0;

    rgId.push_back(numericId);
    qStart.push_back(start);
    qEnd.push_back(end);
    holeNumber.push_back(hole);
    readQual.push_back(accuracy);
    ctxt_flag.push_back(flags);
    fileOffset.push_back(offset);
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
    const int32_t referenceId = record.ReferenceId();
    const auto referenceStart = static_cast<uint32_t>(record.ReferenceStart());
    const auto referenceEnd = static_cast<uint32_t>(record.ReferenceEnd());
    const auto alignedStart = static_cast<uint32_t>(record.AlignedStart());
    const auto alignedEnd = static_cast<uint32_t>(record.AlignedEnd());
    const uint8_t reverse = record.AlignedStrand() == Data::Strand::REVERSE ? 1 : 0;
    const uint8_t mapQuality = record.MapQuality();
    const auto [matches, mismatches] = record.NumMatchesAndMismatches();
    const auto [insertions, deletions] = record.NumInsertionAndDeletionOperations();

    tId.push_back(referenceId);
    tStart.push_back(referenceStart);
    tEnd.push_back(referenceEnd);
    aStart.push_back(alignedStart);
    aEnd.push_back(alignedEnd);
    revStrand.push_back(reverse);
    nM.push_back(static_cast<uint32_t>(matches));
    nMM.push_back(static_cast<uint32_t>(mismatches));
    mapQV.push_back(mapQuality);
    if (hasIndelOps) {
        nInsOps.push_back(static_cast<uint32_t>(insertions));
        nDelOps.push_back(static_cast<uint32_t>(deletions));
    }
}

std::pair<uint32_t, uint32_t> VxiRawMappedData::NumDeletedAndInsertedBasesAt(
    const std::size_t row) const {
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
        const auto barcodeQuality = boost::numeric_cast<int8_t>(record.BarcodeQuality());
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
    VxiFileIO::Load(*this, filename_);
}

}  // namespace BAM
}  // namespace Veltra
