/*
 * Internal helpers of filtering: the insert-length rule, the CX tag read as an 8-bit flag set, and
 * the fatal "Internal error" alarm built from a caller's message, function label and source
 * location.
 */
#include "demux/Filter.h"

#include <cstdint>
#include <string>
#include <utility>

#include <dorvan/bam/BamRecord.h>

namespace Veltra::Plexo {
namespace internal {

bool IsAboveMinLength(const int32_t left, const int32_t right, const int32_t minLength) {
    // The difference is taken in 64 bits, so extreme int32 clips such as -2^31 and 2^31 - 1 cannot
    // overflow.
    return right > left && static_cast<int64_t>(right) - left > minLength;
}

uint8_t LocalContextFlags(const BAM::BamRecord& record) {
    return record.Impl().TagValue(BAM::BamRecordTag::CX).ToUInt8();
}

Utility::AlarmException InternalError(std::string message, const char* function,
                                      const std::source_location where) {
    return Utility::AlarmException{where.file_name(),
                                   function,
                                   static_cast<int32_t>(where.line()),
                                   "Internal error",
                                   std::move(message),
                                   "FATAL",
                                   "",
                                   ""};
}

}  // namespace internal
}  // namespace Veltra::Plexo
