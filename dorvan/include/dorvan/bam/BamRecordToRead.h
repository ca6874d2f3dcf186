// Records as the utility library's plain read values: BamRecordToRead gathers a record's name,
// bases, qualities, kinetics, query range, context flags, accuracy, signal-to-noise ratios and
// its 'ws'/'we' values into a Data::Read; BamRecordToMappedRead adds, for a mapped record, its
// reference id, strand, reference range, CIGAR and mapping quality.
//
//     const Data::MappedRead read = BamRecordToMappedRead(record, "model", 0, false, false);
//
// Every per-base field is taken in NATIVE order, also on the reverse strand, so the read's
// Oriented* views and clips see bases, qualities and kinetics alike. Nothing is changed on the
// record.
#pragma once

#include <cstdint>
#include <string>

#include <dorvan/bam/BamRecord.h>
#include <marnel/data/MappedRead.h>
#include <marnel/data/Read.h>

namespace Veltra {
namespace BAM {

// A CCS record gets the query range -1/-1 and may lack 'cx'; any other record without 'cx'
// throws std::runtime_error naming its QNAME. The accessors' own errors pass through (no 'sn',
// no 'rq', a TRANSCRIPT without 'qs'/'qe', a QNAME that is no read id). An absent 'ws' or 'we'
// gives -1.
Data::Read BamRecordToRead(const BamRecord& record, std::string model);

// The template range is the record's reference range less 'referenceOffset'. Throws
// std::runtime_error naming the QNAME for an unmapped record, and for an offset that is
// negative or beyond the record's reference start.
Data::MappedRead BamRecordToMappedRead(const BamRecord& record, std::string model,
                                       int32_t referenceOffset, bool pinStart, bool pinEnd);

}  // namespace BAM
}  // namespace Veltra
