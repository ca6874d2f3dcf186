// A CIGAR together with the texts it aligns: alignment statistics, a consistency check of a
// CIGAR against its reference and query, the expansion into two gapped strings of equal length,
// and the shifting of insertions and deletions to their right-most equivalent place.
//
//     std::string ref, query;
//     CigarToAlignment("ACGTA", "ACTTA", false, Cigar{"2=1I1D2="}, ref, query);
//     // ref == "AC-GTA", query == "ACT-TA"
//     RightAlignIndels(Cigar{"2=1I3="}, "ACGTC", "ACGGTC", false);  // 3=1I2=
//
// The functions keep no state and may be called from several threads on distinct arguments.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include <marnel/data/Cigar.h>

namespace Veltra {
namespace Data {

// Counts over one CIGAR: 'M' and '=' are matches, 'X' mismatches; 'N', 'S', 'H' and 'P' are
// not counted. A percentage whose denominator is 0 is NaN.
struct CigarStatistics {
    // Throws std::runtime_error "UNKNOWN CIGAR OPERATION" for a 'B' or an unknown type.
    explicit CigarStatistics(const Cigar& cigar);

    int64_t DeletionBases = 0;
    int64_t DeletionEvents = 0;
    int64_t InsertionBases = 0;
    int64_t InsertionEvents = 0;
    int64_t MatchBases = 0;
    int64_t MatchEvents = 0;
    int64_t MismatchBases = 0;
    int64_t MismatchEvents = 0;
    uint64_t AlignedQueryBases = 0;  // matches + mismatches + inserted bases
    // 100 * matches / (matches + mismatches + insertion events + deletion events)
    double GapCompressedIdentity = 0.0;
    // 100 * matches / (matches + mismatches + inserted bases + deleted bases)
    double Identity = 0.0;
};

// Whether the CIGAR aligns all of 'query' to all of 'reference': '=' bases equal, 'X' bases
// differ, no two neighbouring operations of one type, soft clips only at the ends (inside hard
// clips), hard clips only at the ends, no 'M', 'B' or unknown type. Never throws.
bool ValidateCigar(const Cigar& cigar, std::string_view reference, std::string_view query);

// Expands the alignment of query[queryStart, queryEnd) to reference[refStart, refEnd) into two
// strings of equal length, '-' standing for the gaps; with 'reverseComplement' the query window
// is reverse-complemented first. Returns false (outputs empty) for an empty CIGAR or one whose
// spans differ from the windows. Throws std::out_of_range for a window outside its text,
// std::runtime_error "[marnel] CIGAR conversion ERROR: unsupported op: '<c>'" for 'H', 'P',
// 'B' or an unknown type, std::invalid_argument for a base without a complement. The outputs
// are empty whenever it throws.
bool CigarToAlignment(std::string_view reference, std::size_t refStart, std::size_t refEnd,
                      std::string_view query, std::size_t queryStart, std::size_t queryEnd,
                      bool reverseComplement, const Cigar& cigar, std::string& alignedReference,
                      std::string& alignedQuery);
// The windows are the whole texts.
bool CigarToAlignment(std::string_view reference, std::string_view query, bool reverseComplement,
                      const Cigar& cigar, std::string& alignedReference, std::string& alignedQuery);

// The same alignment with every insertion and deletion moved as far towards its end as the
// bases allow; 'splitMismatches' turns each 'X' base into a deletion and an insertion first.
// 'reference' starts at the alignment's first reference base; 'query' is the whole read, soft
// clips included. Nothing moves across an 'N', which stays as it is; 'P' is dropped. Throws
// std::runtime_error "[marnel] CIGAR conversion ERROR: unsupported op: '<c>'" for 'M', 'B' or
// an unknown type, std::invalid_argument when a text is shorter than the CIGAR's span of it.
Cigar RightAlignIndels(const Cigar& cigar, std::string_view reference, std::string_view query,
                       bool splitMismatches);

}  // namespace Data
}  // namespace Veltra
