/*
 * Converts a BamRecord into the Data::Read and Data::MappedRead values, copying sequence,
 * qualities, signal-to-noise, accuracy and optional kinetics in native orientation.
 * BamRecordToMappedRead builds on BamRecordToRead and adds alignment fields shifted by a reference
 * offset. Missing required tags surface as record errors, either from the getters or from the
 * checks here, labelled with the record's full name.
 */
#include <dorvan/bam/BamRecordToRead.h>

#include <utility>

#include "BamErrors.h"

namespace Veltra {
namespace BAM {
namespace {

[[noreturn]] void ThrowRecordError(const std::string& name, const std::string& reason) {
    internal::ThrowError(internal::kRecordComponent, "'" + name + "' " + reason);
}

}  // namespace

Data::Read BamRecordToRead(const BamRecord& record, std::string model) {
    const RecordType type = record.Type();
    const std::string name = record.FullName();
    const bool ccs = type == RecordType::CCS;

    std::string seq = record.Sequence(Data::Orientation::NATIVE, false, false);
    Data::QualityValues qualities = record.Qualities(Data::Orientation::NATIVE, false, false);
    // Snr throws when sn is absent, so every converted record must carry it.
    const Data::SNR snr = record.Snr();
    // CCS records get -1 for both query ends instead of reading a query range.
    const int32_t queryStart = ccs ? -1 : record.QueryStart();
    const int32_t queryEnd = ccs ? -1 : record.QueryEnd();

    Data::Read read{name, std::move(seq), std::move(qualities), snr, queryStart, queryEnd};
    read.Model = std::move(model);
    read.ReadAccuracy = record.ReadAccuracy();

    if (record.HasLocalContextFlags()) {
        read.Flags = record.ContextFlags();
        // Full length needs both low flag bits set: flags 3 or 7 give true, while 1 or 2 give
        // false.
        read.FullLength = (read.Flags & 3) == 3;
    } else if (!ccs) {
        ThrowRecordError(name, "is missing local context flags (SAM tag 'cx')");
    }

    if (record.HasPulseWidth())
        read.PulseWidth = record.PulseWidth(Data::Orientation::NATIVE, false, false);
    if (record.HasIpd())
        read.IPD = record.Ipd(Data::Orientation::NATIVE, false, false);

    if (record.HasWs())
        read.WsValue = record.Ws();
    if (record.HasWe())
        read.WeValue = record.We();
    return read;
}

Data::MappedRead BamRecordToMappedRead(const BamRecord& record, std::string model,
                                       int32_t referenceOffset, bool pinStart, bool pinEnd) {
    if (!record.IsMapped())
        ThrowRecordError(record.FullName(),
                         "cannot be converted to MappedRead because it is not mapped");
    const int32_t referenceStart = record.ReferenceStart();
    // Coordinates are shifted down by the offset, so start 1000, end 1500 and offset 200 give 800
    // and 1300. An offset beyond the start would make the start negative, so it is rejected.
    if (referenceOffset < 0 || referenceOffset > referenceStart) {
        ThrowRecordError(record.FullName(),
                         "cannot be converted to MappedRead with reference offset " +
                             std::to_string(referenceOffset) + ": it lies outside [0, " +
                             std::to_string(referenceStart) + "], the record's reference start");
    }

    Data::MappedRead mapped{BamRecordToRead(record, std::move(model)),
                            record.AlignedStrand(),
                            referenceStart - referenceOffset,
                            record.ReferenceEnd() - referenceOffset,
                            record.CigarData(),
                            record.MapQuality()};
    mapped.RefId = record.ReferenceId();
    mapped.PinStart = pinStart;
    mapped.PinEnd = pinEnd;
    return mapped;
}

}  // namespace BAM
}  // namespace Veltra
