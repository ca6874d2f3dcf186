/*
 * Holds per-read data for sequencing reads: a ReadId parsed from or built into a slash-separated
 * name, the bases with optional qualities, pulse widths and IPDs, and the query range within the
 * read. Constructors check that pulse widths and IPDs match the base count. ClipToQuery trims a
 * read in place through the clipping code. ReadPiece and ReadPieces copy sub-ranges out, checking
 * bounds against every feature that is present. Failures are reported as exceptions whose text
 * names the read.
 */
#include <marnel/data/Read.h>

#include <bitset>
#include <ostream>
#include <sstream>
#include <stdexcept>

#include <boost/lexical_cast.hpp>

#include <marnel/data/Clipping.h>
#include <marnel/utility/StringUtils.h>

#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Data {
namespace {

std::string ReadErrorText(const ReadId& id, const std::string& reason) {
    return Utility::internal::ErrorText("read (name=" + id.ToString() + ')', reason);
}

std::string Range(std::size_t start, std::size_t end) {
    return '[' + std::to_string(start) + ", " + std::to_string(end) + ')';
}

// Absent frames pass; present frames must have exactly one entry per base, or
// std::invalid_argument is thrown naming the feature.
void CheckFeatureLength(const ReadId& id, const std::optional<Frames>& frames,
                        const std::string& seq, const char* feature) {
    if (frames && frames->Data().size() != seq.size()) {
        throw std::invalid_argument{ReadErrorText(
            id, std::string{"features "} + feature + "/seq are of mismatched length: " +
                    std::to_string(frames->Data().size()) + " vs " + std::to_string(seq.size()))};
    }
}

// Copies entries [start, end) without bounds checks; ReadPiece checks end against the frame length
// before calling this.
std::optional<Frames> FramesPiece(const std::optional<Frames>& frames, std::size_t start,
                                  std::size_t end) {
    if (!frames)
        return std::nullopt;
    const std::vector<uint16_t>& data = frames->Data();
    return Frames{std::vector<uint16_t>(data.begin() + static_cast<std::ptrdiff_t>(start),
                                        data.begin() + static_cast<std::ptrdiff_t>(end))};
}

}  // namespace

std::ostream& operator<<(std::ostream& os, const SNR& snr) {
    return os << "SNR(A=" << static_cast<double>(snr.A) << ", C=" << static_cast<double>(snr.C)
              << ", G=" << static_cast<double>(snr.G) << ", T=" << static_cast<double>(snr.T)
              << ')';
}

ReadId::ReadId(std::string movieName, uint64_t holeNumber)
    : MovieName{std::move(movieName)}, HoleNumber{holeNumber} {}

ReadId::ReadId(std::string movieName, uint64_t holeNumber, const Interval& queryInterval)
    : MovieName{std::move(movieName)}, HoleNumber{holeNumber}, QueryInterval{queryInterval} {}

// Splits on '/', e.g. "m1/42/10_20" gives movie "m1", hole 42 and interval [10, 20), while
// "m1/42/ccs" leaves no interval. Names with other piece counts keep only RawName. A non-numeric
// hole number or bound makes boost::lexical_cast throw.
ReadId::ReadId(std::string name) : RawName{std::move(name)} {
    if (RawName.empty())
        return;
    const std::vector<std::string> pieces = Utility::Split(RawName, '/');
    if (pieces.size() != 3 && pieces.size() != 4)
        return;

    MovieName = pieces[0];
    HoleNumber = boost::lexical_cast<uint64_t>(pieces[1]);
    if (pieces[2] == "ccs")
        return;
    const std::vector<std::string> range = Utility::Split(pieces[2], '_');
    if (range.size() == 2) {
        QueryInterval = Interval{boost::lexical_cast<int32_t>(range[0]),
                                 boost::lexical_cast<int32_t>(range[1])};
    }
}

// RawName wins when set, so a parsed name prints back exactly as given rather than rebuilt.
std::string ReadId::ToString() const {
    if (!RawName.empty())
        return RawName;
    std::string text = MovieName + '/' + std::to_string(HoleNumber);
    if (QueryInterval) {
        text += '/' + std::to_string(QueryInterval->Start()) + '_' +
                std::to_string(QueryInterval->End());
    }
    return text;
}

std::ostream& operator<<(std::ostream& os, const ReadId& id) {
    return os << id.ToString();
}

// The query range covers the whole sequence, e.g. 100 bases give [0, 100); QueryEnd is set after
// delegation because Seq only exists once the members are built.
Read::Read(const std::string& name, std::string seq, QualityValues qualities, SNR snr)
    : Read{name, std::move(seq), std::move(qualities), snr, 0, 0} {
    QueryEnd = static_cast<int32_t>(Seq.size());
}

Read::Read(const std::string& name, std::string seq, QualityValues qualities, SNR snr,
           int32_t queryStart, int32_t queryEnd)
    : Id{name},
      Seq{std::move(seq)},
      Qualities{std::move(qualities)},
      QueryStart{queryStart},
      QueryEnd{queryEnd},
      SignalToNoise{snr} {}

Read::Read(const std::string& name, std::string seq, QualityValues qualities, SNR snr,
           int32_t queryStart, int32_t queryEnd, Frames pulseWidth, Frames ipd)
    : Read{name, std::move(seq), std::move(qualities), snr, queryStart, queryEnd} {
    PulseWidth = std::move(pulseWidth);
    IPD = std::move(ipd);
}

// FullLength needs both low flag bits, so flags 3 or 7 give true and flags 1 gives false. The
// query range is taken from the id's interval when it has one, and mismatched PW or IPD lengths
// throw.
Read::Read(ReadId id, std::string seq, std::optional<Frames> pulseWidth, std::optional<Frames> ipd,
           uint8_t flags, Accuracy readAccuracy, SNR snr, std::string model)
    : Id{std::move(id)},
      Seq{std::move(seq)},
      PulseWidth{std::move(pulseWidth)},
      IPD{std::move(ipd)},
      Flags{flags},
      ReadAccuracy{readAccuracy},
      SignalToNoise{snr},
      Model{std::move(model)},
      FullLength{(flags & 3) == 3} {
    if (Id.QueryInterval) {
        QueryStart = Id.QueryInterval->Start();
        QueryEnd = Id.QueryInterval->End();
    }
    CheckFeatureLength(Id, PulseWidth, Seq, "PW");
    CheckFeatureLength(Id, IPD, Seq, "IPD");
}

void Read::ClipToQuery(int32_t start, int32_t end) {
    // The current query range already lies inside [start, end), so there is nothing to clip.
    if (QueryStart >= start && end >= QueryEnd)
        return;

    QueryClipRequest request{QueryStart, QueryEnd, start, end, -1, Strand::FORWARD, {}, false};
    const ClipResult result = ClipMappedReadToQuery(std::move(request));
    // Seq, qualities and the present frame features are clipped together with the same result,
    // keeping their lengths in step.
    ApplyClip(result, end - start, Seq, Qualities, PulseWidth, IPD);
    QueryStart = result.QueryStart;
    QueryEnd = result.QueryEnd;
}

std::ostream& operator<<(std::ostream& os, const Read& read) {
    // Composed first so that the read comes out in one write.
    std::ostringstream text;
    // The buffer takes the caller's stream flags first, so numeric formatting matches what the
    // caller set.
    text.copyfmt(os);
    text << std::boolalpha << "Read(Id=" << read.Id << ", Seq=" << read.Seq << ", PulseWidth=";
    if (read.PulseWidth) {
        text << *read.PulseWidth;
    } else {
        text << "None";
    }
    text << ", Qualities=" << read.Qualities << ", IPD=";
    if (read.IPD) {
        text << *read.IPD;
    } else {
        text << "None";
    }
    text << ", QueryStart=" << read.QueryStart << ", QueryEnd=" << read.QueryEnd
         << ", Flags=" << std::bitset<8>{read.Flags}
         << ", ReadAccuracy=" << static_cast<double>(static_cast<float>(read.ReadAccuracy))
         << ", SignalToNoise=" << read.SignalToNoise << ", Model=" << read.Model
         << ", FullLength=" << read.FullLength << ')';
    // boolalpha stays set on the caller's stream after the call.
    os << std::boolalpha;
    return os << std::move(text).str();
}

// Throws std::out_of_range when start > end, or when end passes the size of the bases or of any
// present feature. For example, a 10-base read asked for [4, 12) fails with "reaches beyond the 10
// bases". Empty qualities and absent frames are not checked and stay empty or absent in the piece.
Read ReadPiece(const Read& read, std::size_t start, std::size_t end) {
    const auto fail = [&](const std::string& reason) {
        return std::out_of_range{
            ReadErrorText(read.Id, "piece " + Range(start, end) + ' ' + reason)};
    };
    if (start > end)
        throw fail("starts after its end");
    const auto check = [&](std::size_t available, const char* what) {
        if (end > available) {
            throw fail("reaches beyond the " + std::to_string(available) + ' ' + what);
        }
    };
    check(read.Seq.size(), "bases");
    if (!read.Qualities.empty())
        check(read.Qualities.size(), "quality values");
    if (read.PulseWidth)
        check(read.PulseWidth->Data().size(), "pulse widths");
    if (read.IPD)
        check(read.IPD->Data().size(), "IPDs");

    // The piece keeps the whole read's Id, so its QueryStart and QueryEnd come from that id's
    // interval rather than from start and end.
    Read piece{read.Id,
               read.Seq.substr(start, end - start),
               FramesPiece(read.PulseWidth, start, end),
               FramesPiece(read.IPD, start, end),
               read.Flags,
               read.ReadAccuracy,
               read.SignalToNoise,
               read.Model};
    // Qualities are sliced separately because the constructor used above does not take them.
    if (!read.Qualities.empty()) {
        const auto first = read.Qualities.cbegin();
        piece.Qualities = QualityValues{first + static_cast<std::ptrdiff_t>(start),
                                        first + static_cast<std::ptrdiff_t>(end)};
    }
    return piece;
}

std::vector<Read> ReadPieces(const Read& read, const std::vector<Interval>& pieces) {
    std::vector<Read> result;
    result.reserve(pieces.size());
    for (const Interval& piece : pieces) {
        // Negative positions are rejected before the cast to size_t, where they would wrap to huge
        // values; pieces come back in the order given.
        if (piece.Start() < 0 || piece.End() < 0) {
            std::ostringstream text;
            text << "piece " << piece << " has a negative position";
            throw std::out_of_range{ReadErrorText(read.Id, text.str())};
        }
        result.push_back(ReadPiece(read, static_cast<std::size_t>(piece.Start()),
                                   static_cast<std::size_t>(piece.End())));
    }
    return result;
}

}  // namespace Data
}  // namespace Veltra
