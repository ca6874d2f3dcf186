/*
 * Adds alignment to a Read: strand, template range, CIGAR and mapping quality, with -1 marking
 * unknown positions. Per-base views walk the CIGAR over bases, qualities or frame data kept in
 * native read order, optionally inserting gaps and excising soft clips, then orient the result.
 * ClipToQuery and ClipToReference build a request for the Clipping functions and hand the result
 * to CommitClip. Problems are reported as InvalidMappedReadException.
 */
#include <marnel/data/MappedRead.h>

#include <algorithm>
#include <limits>
#include <ostream>
#include <sstream>
#include <utility>
#include <vector>

#include <marnel/data/Clipping.h>
#include <marnel/data/Sequence.h>

#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Data {
namespace {

constexpr const char* kUnrecognizedOp = "encountered unrecognized CIGAR operation";

// Relies on enum order: any type declared after SEQUENCE_MISMATCH is refused.
bool IsRecognized(CigarOpType type) {
    return type <= CigarOpType::SEQUENCE_MISMATCH;
}

// A position worked out in 64 bits, refused when it leaves the 32-bit range.
int32_t Narrow(int64_t position, const char* what) {
    if (position < std::numeric_limits<int32_t>::min() ||
        position > std::numeric_limits<int32_t>::max()) {
        throw InvalidMappedReadException{std::string{what} + ' ' + std::to_string(position) +
                                         " does not fit in 32 bits"};
    }
    return static_cast<int32_t>(position);
}

int32_t TemplateEndFromCigar(int32_t templateStart, const Cigar& cigar) {
    if (cigar.empty())
        return -1;
    int64_t end = templateStart;
    for (const CigarOp& op : cigar) {
        if (!IsRecognized(op.Type()))
            throw InvalidMappedReadException{kUnrecognizedOp};
        if (ConsumesReference(op.Type()))
            end += op.Length();
    }
    return templateStart == -1 ? -1 : Narrow(end, "template end");
}

std::string ReverseBases(const std::string& bases) {
    return ReverseComplement(bases);
}

template <typename Values>
Values Reversed(const Values& values) {
    return Values(values.rbegin(), values.rend());
}

// One kind of per-base data as its view asks: see OrientedSequence.
template <typename Values, typename Reverse>
Values OrientedView(const Values& data, const MappedRead& read, Orientation orientation,
                    bool aligned, bool exciseSoftClips, typename Values::value_type gap,
                    typename Values::value_type pad, Reverse reverse, const char* what) {
    // Unmapped reads and reads with no CIGAR get their data back unchanged, whatever the
    // orientation.
    if (read.Strand == Strand::UNMAPPED || read.Cigar.empty())
        return data;
    const bool reverseStrand = read.Strand == Strand::REVERSE;
    // Without alignment or excision the data only need orienting: they are kept in native order,
    // so only a genomic view of a reverse read is reversed.
    if (!aligned && !exciseSoftClips) {
        return orientation == Orientation::GENOMIC && reverseStrand ? reverse(data) : data;
    }
    // Empty data count as absent and stay empty rather than failing the length check.
    if (data.empty())
        return data;

    uint64_t queryBases = 0;
    for (const CigarOp& op : read.Cigar) {
        if (!IsRecognized(op.Type()))
            throw InvalidMappedReadException{kUnrecognizedOp};
        if (ConsumesQuery(op.Type()))
            queryBases += op.Length();
    }
    // Data longer than the CIGAR's query bases are allowed; the values past them are never read.
    if (data.size() < queryBases) {
        throw InvalidMappedReadException{std::string{what} + " hold " +
                                         std::to_string(data.size()) + " values, fewer than the " +
                                         std::to_string(queryBases) + " query bases of the CIGAR"};
    }

    // The walk follows the CIGAR, which is in genomic order, so reverse-strand data are flipped
    // first.
    const Values source = reverseStrand ? reverse(data) : data;
    Values result;
    auto from = source.begin();
    const auto copy = [&result, &from](std::size_t length) {
        result.insert(result.end(), from, from + static_cast<std::ptrdiff_t>(length));
    };
    // Example, forward read ACGTAC with 1S3M1D2M and aligned set: A from the soft clip, CGT, a
    // gap, then AC gives ACGT-AC; excising soft clips gives CGT-AC.
    for (const CigarOp& op : read.Cigar) {
        const std::size_t length = op.Length();
        switch (op.Type()) {
            // Skips and hard clips neither produce values nor consume data.
            case CigarOpType::REFERENCE_SKIP:
            case CigarOpType::HARD_CLIP:
                break;
            case CigarOpType::SOFT_CLIP:
                if (!exciseSoftClips)
                    copy(length);
                from += static_cast<std::ptrdiff_t>(length);
                break;
            case CigarOpType::DELETION:
                if (aligned)
                    result.insert(result.end(), length, gap);
                break;
            case CigarOpType::PADDING:
                if (aligned)
                    result.insert(result.end(), length, pad);
                break;
            default:  // M, I, =, X
                copy(length);
                from += static_cast<std::ptrdiff_t>(length);
                break;
        }
    }
    // Native views of reverse reads are flipped back after the walk.
    if (orientation == Orientation::NATIVE && reverseStrand)
        return reverse(result);
    return result;
}

std::optional<Frames> OrientedFrames(const std::optional<Frames>& frames, const MappedRead& read,
                                     Orientation orientation, bool aligned, bool exciseSoftClips,
                                     const char* what) {
    if (!frames)
        return std::nullopt;
    // Gaps and pads in frame data are filled with zero.
    return Frames{OrientedView(frames->Data(), read, orientation, aligned, exciseSoftClips,
                               uint16_t{0}, uint16_t{0}, Reversed<std::vector<uint16_t>>, what)};
}

// Cuts copies of the per-base data by the clip and then takes them, with the clip's CIGAR,
// query range and template range, into the read: a failure leaves the read unchanged.
void CommitClip(MappedRead& read, ClipResult clip) {
    std::string seq = read.Seq;
    QualityValues qualities = read.Qualities;
    std::optional<Frames> pulseWidth = read.PulseWidth;
    std::optional<Frames> ipd = read.IPD;
    // The kept length is the clip's new query length, and the clip's offset locates it in the
    // arrays.
    ApplyClip(clip, clip.QueryEnd - clip.QueryStart, seq, qualities, pulseWidth, ipd);
    // A read with no template start keeps -1 for both ends; otherwise the end is recomputed from
    // the clipped CIGAR's reference length.
    const int32_t templateStart = read.TemplateStart == -1 ? -1 : clip.TemplateStart;
    const int32_t templateEnd =
        templateStart == -1
            ? -1
            : Narrow(int64_t{templateStart} + static_cast<int64_t>(clip.Cigar.ReferenceLength()),
                     "template end");

    read.Seq = std::move(seq);
    read.Qualities = std::move(qualities);
    read.PulseWidth = std::move(pulseWidth);
    read.IPD = std::move(ipd);
    read.QueryStart = clip.QueryStart;
    read.QueryEnd = clip.QueryEnd;
    read.Cigar = std::move(clip.Cigar);
    read.TemplateStart = templateStart;
    read.TemplateEnd = templateEnd;
}

// The start of the aligned part counted from one end of the read: soft clips at that end move
// it inwards (by 'direction'), hard clips are passed over only at the read's bounds.
template <typename It>
int32_t AlignedPosition(int64_t position, It first, It last, int64_t direction,
                        std::size_t seqLength, const char* what) {
    // Example: a forward read with QueryStart 0 and CIGAR 3S10M gives 3. A hard clip reached after
    // a soft clip has moved the position off both read bounds gives -1, as with 3S2H10M.
    for (; first != last; ++first) {
        if (first->Type() == CigarOpType::SOFT_CLIP) {
            position += direction * int64_t{first->Length()};
        } else if (first->Type() == CigarOpType::HARD_CLIP) {
            if (position != 0 && position != static_cast<int64_t>(seqLength))
                return -1;
        } else {
            break;
        }
    }
    return Narrow(position, what);
}

}  // namespace

InvalidMappedReadException::InvalidMappedReadException(const std::string& reason)
    : std::runtime_error{Utility::internal::ErrorText("mapped read", reason)} {}

InvalidMappedReadException::~InvalidMappedReadException() = default;

MappedRead::MappedRead(Read read) : Read{std::move(read)} {}

MappedRead::MappedRead(Read read, Data::Strand strand, int32_t templateStart, int32_t templateEnd,
                       bool pinStart, bool pinEnd)
    : Read{std::move(read)},
      Strand{strand},
      TemplateStart{templateStart},
      TemplateEnd{templateEnd},
      PinStart{pinStart},
      PinEnd{pinEnd} {}

MappedRead::MappedRead(Read read, Data::Strand strand, int32_t templateStart, int32_t templateEnd,
                       Data::Cigar cigar, uint8_t mapQuality)
    : Read{std::move(read)},
      Strand{strand},
      TemplateStart{templateStart},
      TemplateEnd{templateEnd},
      Cigar{std::move(cigar)},
      MapQuality{mapQuality} {}

MappedRead::MappedRead(Read read, Data::Strand strand, int32_t templateStart, Data::Cigar cigar,
                       uint8_t mapQuality)
    : Read{std::move(read)},
      Strand{strand},
      TemplateStart{templateStart},
      TemplateEnd{TemplateEndFromCigar(templateStart, cigar)},
      Cigar{std::move(cigar)},
      MapQuality{mapQuality} {}

int32_t MappedRead::CheckedTemplateStart() const {
    // -1 marks an unknown template position; these accessors refuse it instead of returning it.
    if (TemplateStart == -1)
        throw InvalidMappedReadException{"contains unmapped template start position"};
    return TemplateStart;
}

int32_t MappedRead::CheckedTemplateEnd() const {
    if (TemplateEnd == -1)
        throw InvalidMappedReadException{"contains unmapped template end position"};
    return TemplateEnd;
}

int32_t MappedRead::AlignedStart() const {
    if (QueryStart == -1)
        throw InvalidMappedReadException{"contains unmapped query start position"};
    if (Strand == Data::Strand::UNMAPPED)
        throw InvalidMappedReadException{"contains unmapped strand"};
    // Both walks start at the read's native front.
    if (Strand == Data::Strand::REVERSE)
        return AlignedPosition(QueryStart, Cigar.rbegin(), Cigar.rend(), 1, Seq.size(),
                               "aligned start");
    return AlignedPosition(QueryStart, Cigar.begin(), Cigar.end(), 1, Seq.size(), "aligned start");
}

int32_t MappedRead::AlignedEnd() const {
    if (QueryEnd == -1)
        throw InvalidMappedReadException{"contains unmapped query end position"};
    if (Strand == Data::Strand::UNMAPPED)
        throw InvalidMappedReadException{"contains unmapped strand"};
    // For a reverse read the native end lies at the CIGAR's start, so that walk runs forwards and
    // moves inwards by subtracting.
    if (Strand == Data::Strand::REVERSE)
        return AlignedPosition(QueryEnd, Cigar.begin(), Cigar.end(), -1, Seq.size(), "aligned end");
    return AlignedPosition(QueryEnd, Cigar.rbegin(), Cigar.rend(), -1, Seq.size(), "aligned end");
}

uint32_t MappedRead::NumMismatches() const {
    // Counts only X operations; mismatches inside M are not counted.
    uint32_t mismatches = 0;
    for (const CigarOp& op : Cigar) {
        if (op.Type() == CigarOpType::SEQUENCE_MISMATCH)
            mismatches += op.Length();
    }
    return mismatches;
}

std::string MappedRead::OrientedSequence(Orientation orientation, bool aligned,
                                         bool exciseSoftClips) const {
    return OrientedView(Seq, *this, orientation, aligned, exciseSoftClips, '-', '*', ReverseBases,
                        "bases");
}

QualityValues MappedRead::OrientedQualities(Orientation orientation, bool aligned,
                                            bool exciseSoftClips) const {
    // OrientedView runs on a vector copy, and the result is converted back.
    const std::vector<QualityValue> values(Qualities.begin(), Qualities.end());
    const std::vector<QualityValue> view =
        OrientedView(values, *this, orientation, aligned, exciseSoftClips, QualityValue{0},
                     QualityValue{0}, Reversed<std::vector<QualityValue>>, "quality values");
    return QualityValues{view.begin(), view.end()};
}

std::optional<Frames> MappedRead::OrientedPulseWidth(Orientation orientation, bool aligned,
                                                     bool exciseSoftClips) const {
    return OrientedFrames(PulseWidth, *this, orientation, aligned, exciseSoftClips, "pulse widths");
}

std::optional<Frames> MappedRead::OrientedIPD(Orientation orientation, bool aligned,
                                              bool exciseSoftClips) const {
    return OrientedFrames(IPD, *this, orientation, aligned, exciseSoftClips, "IPDs");
}

void MappedRead::ClipToQuery(int32_t start, int32_t end) {
    // A window covering the whole query range leaves the read as it is. Any other window must lie
    // inside that range or ClipMappedReadToQuery throws, as [-5, 8) does on a query range [0, 10).
    if (QueryStart >= start && end >= QueryEnd)
        return;
    QueryClipRequest request{QueryStart, QueryEnd,           start, end, TemplateStart,
                             Strand,     Data::Cigar{Cigar}, true};
    CommitClip(*this, ClipMappedReadToQuery(std::move(request)));
}

void MappedRead::ClipToReference(int32_t start, int32_t end, bool exciseFlankingInserts) {
    // Reads without a strand, CIGAR or template range are left unchanged.
    if (Strand == Data::Strand::UNMAPPED || Cigar.empty() || TemplateStart == -1 ||
        TemplateEnd == -1) {
        return;
    }
    // Ranges are half-open: a template [100, 150) and a window [150, 200) share nothing, so the
    // read is emptied, every position set to -1 and MapQuality set to 255.
    if (TemplateStart >= end || TemplateEnd <= start) {
        Seq.clear();
        Qualities = QualityValues{};
        QueryStart = -1;
        QueryEnd = -1;
        for (std::optional<Frames>* frames : {&PulseWidth, &IPD}) {
            if (*frames)
                (*frames)->Data().clear();
        }
        TemplateStart = -1;
        TemplateEnd = -1;
        Cigar.clear();
        MapQuality = 255;
        return;
    }
    // A window covering the whole template leaves the read unchanged.
    if (TemplateStart >= start && TemplateEnd <= end)
        return;

    const QueryClipRequest query{QueryStart, QueryEnd, start, end, TemplateStart, Strand, {}, true};
    ReferenceClipRequest request{query, TemplateEnd, start, end, exciseFlankingInserts};
    // The CIGAR is set after construction because the query request above carries an empty one.
    request.Cigar = Cigar;
    CommitClip(*this, ClipMappedReadToReference(request));
}

std::ostream& operator<<(std::ostream& os, const MappedRead& read) {
    const char* strand = nullptr;
    switch (read.Strand) {
        case Strand::FORWARD:
            strand = "FORWARD";
            break;
        case Strand::REVERSE:
            strand = "REVERSE";
            break;
        case Strand::UNMAPPED:
            strand = "UNMAPPED";
            break;
    }
    // A strand value outside the three cases is refused rather than printed.
    if (strand == nullptr)
        throw InvalidMappedReadException{"encountered unrecognized strand"};

    // Composed first so that the read comes out in one write.
    std::ostringstream text;
    // Copies the stream's format flags, so numbers in the composed text follow the same settings
    // as os.
    text.copyfmt(os);
    text << "MappedRead(" << static_cast<const Read&>(read) << ", RefId=" << read.RefId
         << ", Strand=" << strand << ", TemplateStart=" << read.TemplateStart
         << ", TemplateEnd=" << read.TemplateEnd << ", PinStart=" << read.PinStart
         << ", PinEnd=" << read.PinEnd << ", Cigar=" << read.Cigar
         << ", MapQuality=" << static_cast<int>(read.MapQuality) << ')';
    os << std::boolalpha;
    return os << std::move(text).str();
}

}  // namespace Data
}  // namespace Veltra
