// BamRecordTag names every sequencer tag the record model knows; BamRecordTagTable maps each
// one to its two-character label and to whether its data run over pulses rather than bases.
// QUAL and SEQ are pseudo-entries (label of two blanks) that stand for the record's own
// fields. The table is a compile-time constant: any thread may read it.
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace Veltra {
namespace BAM {

enum class BamRecordTag : int {
    PV = 0,
    PT,
    BQ,
    BC,
    CX,
    DL,
    DR,
    DI,
    DS,
    DQ,
    DT,
    ZM,
    FI,
    FP,
    IQ,
    IP,
    PQ,
    CG,
    MQ,
    NP,
    EC,
    PA,
    PS,
    PM,
    PI,
    PD,
    PC,
    PX,
    PE,
    PG,
    PW,
    QE,
    WE,
    QS,
    WS,
    RQ,
    RG,
    RI,
    RP,
    SC,
    SZ,
    SN,
    SF,
    SQ,
    ST,
    MM,
    ML,
    FF,
    QUAL,
    SEQ
};

struct BamRecordTagData {
    std::string_view label;  // exactly two characters
    bool isPulse;            // one element per pulse instead of per base
};

class BamRecordTagTable {
  public:
    static constexpr std::size_t kSize = 50;

    // The entry of 'tag'; std::out_of_range for a value outside the enumeration.
    static const BamRecordTagData& At(BamRecordTag tag);
};

// A copy of the label of 'tag'; std::out_of_range for a value outside the enumeration.
std::string BamRecordTagLabel(BamRecordTag tag);

}  // namespace BAM
}  // namespace Veltra
