/*
 * Checks, measures and rewrites CIGARs against the sequences they align. CigarStatistics turns
 * base and event counts into identity figures. ValidateCigar replays a CIGAR over reference and
 * query text, and CigarToAlignment expands one into two gapped strings. RightAlignIndels moves
 * insertions and deletions as far right as matching bases allow. It does this with a stack of
 * pending operations and counters of bases owed by a moved gap, writing through CigarBuilder,
 * which merges neighbouring ops and splits lengths that are too long for one CigarOp.
 */
#include <marnel/data/CigarAlignment.h>

#include <limits>
#include <stdexcept>
#include <vector>

#include <marnel/data/Sequence.h>

#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Data {
namespace {

constexpr std::string_view kConversionComponent = "CIGAR conversion";
constexpr std::string_view kAlignmentComponent = "CIGAR alignment";
// The largest length a CigarOp can hold, since its 32-bit word keeps the low 4 bits for the type.
constexpr uint64_t kMaxOpLength = 0x0FFFFFFFu;

std::runtime_error UnsupportedOp(const CigarOp& op) {
    return std::runtime_error{Utility::internal::ErrorText(
        kConversionComponent, std::string{"unsupported op: '"} + op.Char() + "'")};
}

// A zero denominator gives NaN, so an empty CIGAR yields NaN identities rather than a division by
// zero.
double Percent(int64_t part, int64_t whole) {
    if (whole == 0)
        return std::numeric_limits<double>::quiet_NaN();
    return 100.0 * static_cast<double>(part) / static_cast<double>(whole);
}

// Windows are half-open [start, end), so start == end is an empty but accepted window.
void CheckWindow(std::size_t start, std::size_t end, std::size_t length, const char* text) {
    if (start > end || end > length) {
        throw std::out_of_range{Utility::internal::ErrorText(
            kConversionComponent, std::string{text} + " window [" + std::to_string(start) + ", " +
                                      std::to_string(end) + ") is outside the " + text + " of " +
                                      std::to_string(length) + " bases")};
    }
}

// The text may be longer than the span but not shorter.
void CheckSpan(uint64_t span, std::size_t length, const char* text) {
    if (length < span) {
        throw std::invalid_argument{Utility::internal::ErrorText(
            kAlignmentComponent, std::string{text} + " of " + std::to_string(length) +
                                     " bases is shorter than the CIGAR's span of " +
                                     std::to_string(span))};
    }
}

// An operation waiting on the right-alignment stack; lengths may exceed what a CigarOp holds.
struct Pending {
    CigarOpType type;
    uint64_t length;
};

// Builds the right-aligned CIGAR: neighbouring '=', 'X', 'I' or 'D' operations merge.
class CigarBuilder {
  public:
    // Used for clips and 'N', which Merges excludes, so these always stay separate ops.
    void AppendUnmerged(const CigarOp& op) { cigar_.push_back(op); }

    // Extends the last op when it has the same mergeable type and the sum still fits. Otherwise it
    // writes full kMaxOpLength chunks and then the remainder. Example: 0x0FFFFFFF + 5 '=' bases
    // into an empty builder give one full op and one of length 5.
    void Append(CigarOpType type, uint64_t length) {
        if (!cigar_.empty() && cigar_.back().Type() == type && Merges(type) &&
            cigar_.back().Length() + length <= kMaxOpLength) {
            cigar_.back() = CigarOp{type, static_cast<uint32_t>(cigar_.back().Length() + length)};
            return;
        }
        while (length > kMaxOpLength) {
            cigar_.emplace_back(type, static_cast<uint32_t>(kMaxOpLength));
            length -= kMaxOpLength;
        }
        cigar_.emplace_back(type, static_cast<uint32_t>(length));
    }

    // Rvalue-qualified, so the builder has to be moved from to hand over its CIGAR.
    Cigar Take() && { return std::move(cigar_); }

  private:
    static bool Merges(CigarOpType type) {
        return type == CigarOpType::SEQUENCE_MATCH || type == CigarOpType::SEQUENCE_MISMATCH ||
               type == CigarOpType::INSERTION || type == CigarOpType::DELETION;
    }

    Cigar cigar_;
};

// Where the bases of one stretch between 'N' operations end: an indel is never shifted past
// them. The last stretch ends with the texts.
struct StretchEnd {
    std::size_t reference;
    std::size_t query;
};

// Adds up the reference and query bases from op index from until the next 'N', skipping soft
// clips, and returns r and q plus those sums. If no 'N' follows, the stretch ends at the full
// reference and at queryEnd. Example: 3= 2I N from r = 0 and q = 0 gives {3, 5}.
StretchEnd FindStretchEnd(const Cigar& cigar, std::size_t from, std::size_t r, std::size_t q,
                          std::size_t referenceLength, std::size_t queryEnd) {
    uint64_t referenceBases = 0;
    uint64_t queryBases = 0;
    for (std::size_t i = from; i < cigar.size(); ++i) {
        const CigarOpType type = cigar[i].Type();
        if (type == CigarOpType::REFERENCE_SKIP)
            return {r + referenceBases, q + queryBases};
        if (type == CigarOpType::SOFT_CLIP)
            continue;
        if (ConsumesReference(type))
            referenceBases += cigar[i].Length();
        if (ConsumesQuery(type))
            queryBases += cigar[i].Length();
    }
    return {referenceLength, queryEnd};
}

}  // namespace

// Each op adds its length to one base total and one to the matching event count, with 'M' counted
// as a match. Skips, clips and padding are ignored, and any other type throws.
CigarStatistics::CigarStatistics(const Cigar& cigar) {
    for (const CigarOp& op : cigar) {
        const int64_t length = op.Length();
        switch (op.Type()) {
            case CigarOpType::ALIGNMENT_MATCH:
            case CigarOpType::SEQUENCE_MATCH:
                MatchBases += length;
                ++MatchEvents;
                break;
            case CigarOpType::SEQUENCE_MISMATCH:
                MismatchBases += length;
                ++MismatchEvents;
                break;
            case CigarOpType::INSERTION:
                InsertionBases += length;
                ++InsertionEvents;
                break;
            case CigarOpType::DELETION:
                DeletionBases += length;
                ++DeletionEvents;
                break;
            case CigarOpType::REFERENCE_SKIP:
            case CigarOpType::SOFT_CLIP:
            case CigarOpType::HARD_CLIP:
            case CigarOpType::PADDING:
                break;
            default:
                throw std::runtime_error{"UNKNOWN CIGAR OPERATION"};
        }
    }
    // Deletions are left out because they take no query bases.
    AlignedQueryBases = static_cast<uint64_t>(MatchBases + MismatchBases + InsertionBases);
    // Counts each indel once, however long it is. Example: 90= 5X, a 3-base insertion and a 2-base
    // deletion give 90/(90+5+1+1), about 92.8%.
    GapCompressedIdentity =
        Percent(MatchBases, MatchBases + MismatchBases + InsertionEvents + DeletionEvents);
    // The same example gives 90/(90+5+3+2) = 90%.
    Identity = Percent(MatchBases, MatchBases + MismatchBases + InsertionBases + DeletionBases);
}

// True only if the CIGAR consumes both texts exactly and every '=' or 'X' base really matches or
// differs.
bool ValidateCigar(const Cigar& cigar, std::string_view reference, std::string_view query) {
    // An empty CIGAR fits only two empty texts.
    if (cigar.empty())
        return reference.empty() && query.empty();

    const std::size_t last = cigar.size() - 1;
    const auto isHardClip = [&cigar](std::size_t i) {
        return cigar[i].Type() == CigarOpType::HARD_CLIP;
    };
    uint64_t r = 0;
    uint64_t q = 0;
    for (std::size_t i = 0; i <= last; ++i) {
        const CigarOpType type = cigar[i].Type();
        const uint64_t length = cigar[i].Length();
        // Two neighbouring ops of the same type make the CIGAR invalid.
        if (i > 0 && cigar[i - 1].Type() == type)
            return false;
        switch (type) {
            case CigarOpType::INSERTION:
                q += length;
                break;
            case CigarOpType::DELETION:
            case CigarOpType::REFERENCE_SKIP:
                r += length;
                break;
            case CigarOpType::PADDING:
                break;
            case CigarOpType::SOFT_CLIP:
                // A soft clip must sit at an end or next to a hard clip, and that hard clip is
                // itself held to the ends below. Its bases are counted but not compared.
                if (i != 0 && i != last && !isHardClip(i - 1) && !isHardClip(i + 1))
                    return false;
                q += length;
                break;
            case CigarOpType::HARD_CLIP:
                if (i != 0 && i != last)
                    return false;
                break;
            case CigarOpType::SEQUENCE_MATCH:
            case CigarOpType::SEQUENCE_MISMATCH:
                // Both positions are bounds-checked before indexing, so an op that is too long
                // returns false instead of reading past either text.
                for (uint64_t k = 0; k < length; ++k, ++r, ++q) {
                    if (r >= reference.size() || q >= query.size())
                        return false;
                    const bool equal = reference[r] == query[q];
                    if (equal != (type == CigarOpType::SEQUENCE_MATCH))
                        return false;
                }
                break;
            // 'M' is rejected here along with unknown types.
            default:
                return false;
        }
    }
    return r == reference.size() && q == query.size();
}

// Clears both outputs first, so a false return leaves them empty. Returns false for an empty CIGAR
// or when the CIGAR's query or reference total differs from its window width. Any type other than
// M, =, X, I, S, D or N, including hard clips and padding, throws.
bool CigarToAlignment(std::string_view reference, std::size_t refStart, std::size_t refEnd,
                      std::string_view query, std::size_t queryStart, std::size_t queryEnd,
                      bool reverseComplement, const Cigar& cigar, std::string& alignedReference,
                      std::string& alignedQuery) {
    alignedReference.clear();
    alignedQuery.clear();
    CheckWindow(refStart, refEnd, reference.size(), "reference");
    CheckWindow(queryStart, queryEnd, query.size(), "query");
    if (cigar.empty())
        return false;

    uint64_t queryBases = 0;
    uint64_t referenceBases = 0;
    for (const CigarOp& op : cigar) {
        switch (op.Type()) {
            case CigarOpType::ALIGNMENT_MATCH:
            case CigarOpType::SEQUENCE_MATCH:
            case CigarOpType::SEQUENCE_MISMATCH:
                queryBases += op.Length();
                referenceBases += op.Length();
                break;
            case CigarOpType::INSERTION:
            // Soft-clipped bases count toward the query total, so the query window has to include
            // them.
            case CigarOpType::SOFT_CLIP:
                queryBases += op.Length();
                break;
            case CigarOpType::DELETION:
            case CigarOpType::REFERENCE_SKIP:
                referenceBases += op.Length();
                break;
            default:
                throw UnsupportedOp(op);
        }
    }
    if (queryBases != queryEnd - queryStart || referenceBases != refEnd - refStart)
        return false;

    // Only the window is reverse-complemented, and the CIGAR then walks that complemented segment
    // from its start.
    std::string segment{query.substr(queryStart, queryEnd - queryStart)};
    if (reverseComplement)
        segment = ReverseComplement(segment);

    std::string outReference;
    std::string outQuery;
    std::size_t q = 0;
    std::size_t r = refStart;
    for (const CigarOp& op : cigar) {
        const std::size_t length = op.Length();
        const CigarOpType type = op.Type();
        // Ops that use both texts copy bases side by side, query-only ops pair query bases with
        // '-', and the rest pair '-' with reference bases. Example: 2= 1I 1D over reference ACG
        // and query ACT gives AC-G and ACT-.
        if (ConsumesQuery(type) && ConsumesReference(type)) {
            outQuery.append(segment, q, length);
            outReference.append(reference.substr(r, length));
            q += length;
            r += length;
        } else if (ConsumesQuery(type)) {
            outQuery.append(segment, q, length);
            outReference.append(length, '-');
            q += length;
        } else {
            outQuery.append(length, '-');
            outReference.append(reference.substr(r, length));
            r += length;
        }
    }
    // The outputs are replaced only once the whole alignment has been built.
    alignedReference = std::move(outReference);
    alignedQuery = std::move(outQuery);
    return true;
}

bool CigarToAlignment(std::string_view reference, std::string_view query, bool reverseComplement,
                      const Cigar& cigar, std::string& alignedReference,
                      std::string& alignedQuery) {
    return CigarToAlignment(reference, 0, reference.size(), query, 0, query.size(),
                            reverseComplement, cigar, alignedReference, alignedQuery);
}

// Throws for 'M', for any type past 'X', and for texts shorter than the CIGAR's spans. With
// splitMismatches, each 'X' base becomes a 1-base insertion and a 1-base deletion before shifting.
// Worked case: reference AC, query ACC and 1= 1I 1= become 2= 1I.
Cigar RightAlignIndels(const Cigar& cigar, std::string_view reference, std::string_view query,
                       bool splitMismatches) {
    uint64_t referenceSpan = 0;
    uint64_t querySpan = 0;
    for (const CigarOp& op : cigar) {
        const CigarOpType type = op.Type();
        if (type == CigarOpType::ALIGNMENT_MATCH || type > CigarOpType::SEQUENCE_MISMATCH)
            throw UnsupportedOp(op);
        if (ConsumesReference(type))
            referenceSpan += op.Length();
        if (ConsumesQuery(type))
            querySpan += op.Length();
    }
    CheckSpan(referenceSpan, reference.size(), "reference");
    CheckSpan(querySpan, query.size(), "query");

    // The query bases between the soft clips, which stand inside any hard clips.
    const std::size_t n = cigar.size();
    std::size_t first = 0;
    while (first < n && cigar[first].Type() == CigarOpType::HARD_CLIP)
        ++first;
    std::size_t last = n;
    while (last > first && cigar[last - 1].Type() == CigarOpType::HARD_CLIP)
        --last;
    std::size_t q = 0;
    std::size_t queryEnd = query.size();
    // The soft clips are looked for inside the hard clips at each end. Example: 5H 3S 10= 2S gives
    // q = 3 and queryEnd = query.size() - 2. The first + 1 test stops a lone soft clip from being
    // taken as both leading and trailing.
    if (first < last && cigar[first].Type() == CigarOpType::SOFT_CLIP)
        q = cigar[first].Length();
    if (last > first + 1 && cigar[last - 1].Type() == CigarOpType::SOFT_CLIP)
        queryEnd -= cigar[last - 1].Length();

    std::size_t r = 0;
    // Bases of the reference (R) or query (Q) taken ahead by a shifted indel, which the
    // operations after it pay back. Never both at once.
    uint64_t owedReference = 0;
    uint64_t owedQuery = 0;
    // Recomputed at each 'N', this bounds how far a gap in the current stretch may move.
    StretchEnd end = FindStretchEnd(cigar, 0, r, q, reference.size(), queryEnd);
    std::vector<Pending> stack;
    CigarBuilder out;

    for (std::size_t i = 0; i < n; ++i) {
        const CigarOp& op = cigar[i];
        const CigarOpType type = op.Type();
        const uint64_t length = op.Length();
        switch (type) {
            // Padding is dropped from the output.
            case CigarOpType::PADDING:
                continue;
            case CigarOpType::SOFT_CLIP:
            case CigarOpType::HARD_CLIP:
                out.AppendUnmerged(op);
                continue;
            case CigarOpType::REFERENCE_SKIP:
                // Each stretch pays its own debts before its end, so none is carried across.
                out.AppendUnmerged(op);
                r += length;
                end = FindStretchEnd(cigar, i + 1, r, q, reference.size(), queryEnd);
                continue;
            case CigarOpType::SEQUENCE_MISMATCH:
                if (splitMismatches) {
                    for (uint64_t k = 0; k < length; ++k) {
                        // The 'I' is pushed before the 'D', so the deletion pops first and the
                        // insertion after it.
                        stack.push_back({CigarOpType::INSERTION, 1});
                        stack.push_back({CigarOpType::DELETION, 1});
                    }
                    break;
                }
                stack.push_back({type, length});
                break;
            default:
                stack.push_back({type, length});
                break;
        }

        // Every pushed op, and every piece it is split into, is popped and either emitted or spent
        // on a debt. Pieces pushed back are popped within this same loop, so the stack is empty
        // before the next input op.
        while (!stack.empty()) {
            const Pending top = stack.back();
            stack.pop_back();
            // An op may be emitted when nothing is owed, when it is an 'I' and only reference is
            // owed, or when it is a 'D' and only query is owed.
            const bool emit = (owedReference == 0 && owedQuery == 0) ||
                              (owedQuery == 0 && top.type == CigarOpType::INSERTION) ||
                              (owedReference == 0 && top.type == CigarOpType::DELETION);
            if (emit) {
                switch (top.type) {
                    case CigarOpType::SEQUENCE_MATCH:
                    case CigarOpType::SEQUENCE_MISMATCH:
                        out.Append(top.type, top.length);
                        r += top.length;
                        q += top.length;
                        break;
                    case CigarOpType::INSERTION:
                        // Each inserted base that equals the next reference base inside the
                        // stretch becomes a match, which moves the insertion one base right and
                        // owes one reference base. In the AC/ACC case, 1I at r = 1 matches C,
                        // giving 2= and an owed reference base.
                        for (uint64_t k = 0; k < top.length; ++k, ++q) {
                            if (r < end.reference && q < query.size() && reference[r] == query[q]) {
                                out.Append(CigarOpType::SEQUENCE_MATCH, 1);
                                ++r;
                                ++owedReference;
                            } else {
                                out.Append(CigarOpType::INSERTION, 1);
                            }
                        }
                        break;
                    default:  // DELETION
                        // The mirror of the insertion case: a deleted reference base that equals
                        // the next query base inside the stretch becomes a match and owes one
                        // query base.
                        for (uint64_t k = 0; k < top.length; ++k, ++r) {
                            if (q < end.query && r < reference.size() && query[q] == reference[r]) {
                                out.Append(CigarOpType::SEQUENCE_MATCH, 1);
                                ++q;
                                ++owedQuery;
                            } else {
                                out.Append(CigarOpType::DELETION, 1);
                            }
                        }
                        break;
                }
                continue;
            }

            // The popped operation pays the debt with its own bases.
            uint64_t& owed = owedQuery > 0 ? owedQuery : owedReference;
            const CigarOpType gap = owedQuery > 0 ? CigarOpType::DELETION : CigarOpType::INSERTION;
            // A match or mismatch is traded for the gap it pays for. In the AC/ACC case the last
            // 1= becomes a 1-base insertion, which then fails the r < end.reference test and is
            // emitted as 'I'. A longer op has its remainder pushed first, so the gap pops ahead of
            // it.
            if (top.type == CigarOpType::SEQUENCE_MATCH ||
                top.type == CigarOpType::SEQUENCE_MISMATCH) {
                if (owed < top.length) {
                    stack.push_back({top.type, top.length - owed});
                    stack.push_back({gap, owed});
                    owed = 0;
                } else {
                    stack.push_back({gap, top.length});
                    owed -= top.length;
                }
            } else if (owed < top.length) {  // an 'I' paying query, or a 'D' paying reference
                stack.push_back({top.type, top.length - owed});
                owed = 0;
            } else {
                owed -= top.length;
            }
        }
    }
    return std::move(out).Take();
}

}  // namespace Data
}  // namespace Veltra
