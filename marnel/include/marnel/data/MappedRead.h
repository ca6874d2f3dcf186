// A read together with its alignment to a reference: reference id, strand, reference range,
// pin flags, CIGAR and mapping quality.
//
//     MappedRead mapped{std::move(read), Strand::FORWARD, 100, Cigar{"2S10=1I3D5X"}, 60};
//     mapped.TemplateEnd;                                            // 118
//     mapped.OrientedSequence(Orientation::GENOMIC, true, true);      // gapped, no soft clips
//     mapped.ClipToReference(105, 110, false);
//
// Per-base data (Seq, Qualities, PulseWidth, IPD) are held in NATIVE order whatever the
// strand; the Oriented* views bring them into GENOMIC order on request. Query positions are
// native and half-open, reference positions 0-based and half-open; -1 marks an unknown one.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <optional>
#include <stdexcept>
#include <string>

#include <marnel/data/Cigar.h>
#include <marnel/data/Frames.h>
#include <marnel/data/QualityValues.h>
#include <marnel/data/Read.h>
#include <marnel/data/Strand.h>

namespace Veltra {
namespace Data {

// "[marnel] mapped read ERROR: <reason>"
class InvalidMappedReadException : public std::runtime_error {
  public:
    explicit InvalidMappedReadException(const std::string& reason);
    ~InvalidMappedReadException() override;
};

struct MappedRead : public Read {
    // Unmapped: strand UNMAPPED, template range -1/-1, no CIGAR, map quality 0.
    explicit MappedRead(Read read);
    // No CIGAR, map quality 0.
    MappedRead(Read read, Data::Strand strand, int32_t templateStart, int32_t templateEnd,
               bool pinStart, bool pinEnd);
    MappedRead(Read read, Data::Strand strand, int32_t templateStart, int32_t templateEnd,
               Data::Cigar cigar, uint8_t mapQuality);
    // The template end is the start plus the CIGAR's reference span; it stays -1 for an empty
    // CIGAR or an unknown start. Throws for a 'B' or unknown operation and for an end beyond
    // the 32-bit range.
    MappedRead(Read read, Data::Strand strand, int32_t templateStart, Data::Cigar cigar,
               uint8_t mapQuality);

    // The stored value; throws for -1.
    int32_t CheckedTemplateStart() const;
    int32_t CheckedTemplateEnd() const;

    // The native query positions where the aligned part begins and ends, soft clips left out.
    // A hard clip inside the read gives -1. Throws for an unknown query position (checked
    // first), an UNMAPPED strand, or a position beyond the 32-bit range.
    int32_t AlignedStart() const;
    int32_t AlignedEnd() const;

    // Sum of the 'X' lengths.
    uint32_t NumMismatches() const;

    // The per-base data in the requested order; 'aligned' writes gaps at deletions ('-' or 0)
    // and paddings ('*' or 0), 'exciseSoftClips' leaves the soft-clipped bases out. Without an
    // alignment the data come back as stored. Empty data stay empty and absent frames absent.
    // Throws when the data hold fewer values than the CIGAR's query bases, for a 'B' or
    // unknown operation, and (bases) for a character without a complement.
    std::string OrientedSequence(Orientation orientation, bool aligned = false,
                                 bool exciseSoftClips = false) const;
    QualityValues OrientedQualities(Orientation orientation, bool aligned = false,
                                    bool exciseSoftClips = false) const;
    std::optional<Frames> OrientedPulseWidth(Orientation orientation, bool aligned = false,
                                             bool exciseSoftClips = false) const;
    std::optional<Frames> OrientedIPD(Orientation orientation, bool aligned = false,
                                      bool exciseSoftClips = false) const;

    // Cut the read to a native query window or a reference window (see Clipping.h), keeping
    // CIGAR, template range, query range and per-base data in step. A clip that throws leaves
    // the read as it was. A reference clip of a read without alignment (UNMAPPED, no CIGAR or
    // an unknown template range) changes nothing; one that misses the alignment empties the
    // read and sets the map quality to 255.
    void ClipToQuery(int32_t start, int32_t end);
    void ClipToReference(int32_t start, int32_t end, bool exciseFlankingInserts);

    int32_t RefId = 0;
    Data::Strand Strand = Data::Strand::UNMAPPED;
    int32_t TemplateStart = -1;
    int32_t TemplateEnd = -1;
    bool PinStart = false;
    bool PinEnd = false;
    Data::Cigar Cigar;
    uint8_t MapQuality = 0;
};

// "MappedRead(Read(...), RefId=0, Strand=FORWARD, TemplateStart=100, ..., MapQuality=60)";
// throws for a strand value outside 0..2.
std::ostream& operator<<(std::ostream& os, const MappedRead& read);

}  // namespace Data
}  // namespace Veltra
