// Reads as plain values: identity, bases, qualities, kinetics, query range and per-read
// facts.
//
// ReadId is parsed from names of the form movie/hole/start_end (or movie/hole/ccs); a
// name of another form is kept as it is. SNR holds the signal-to-noise ratio of each of
// the bases A, C, G and T. Read owns its data; copies are deep:
//     Read read{"m1/7/0_4", "ACGT", QualityValues::FromFastq("IIII"), SNR{8, 9, 7, 10}};
//     read.ClipToQuery(1, 3);   // Seq "CG", query range [1, 3)
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <optional>
#include <string>
#include <vector>

#include <marnel/data/Accuracy.h>
#include <marnel/data/Frames.h>
#include <marnel/data/Interval.h>
#include <marnel/data/QualityValues.h>

namespace Veltra {
namespace Data {

struct SNR {
    float A;
    float C;
    float G;
    float T;

    // A, C, G, T: the order in which records store them.
    operator std::vector<float>() const { return {A, C, G, T}; }
};

// "SNR(A=8.5, C=10.25, G=5, T=7.125)", in the stream's floating-point format.
std::ostream& operator<<(std::ostream& os, const SNR& snr);

struct ReadId {
    ReadId(std::string movieName, uint64_t holeNumber);
    ReadId(std::string movieName, uint64_t holeNumber, const Interval& queryInterval);
    // Keeps 'name' as RawName and parses movie/hole/start_end or movie/hole/ccs (a fourth
    // piece is ignored); names with fewer or more pieces leave the other fields unset.
    // A hole number or query position that is not a number throws boost::bad_lexical_cast.
    explicit ReadId(std::string name);

    // RawName when set, else movie/hole, followed by /start_end with a query range.
    std::string ToString() const;

    std::string MovieName;
    uint64_t HoleNumber = 0;
    std::optional<Interval> QueryInterval;
    std::string RawName;
};

std::ostream& operator<<(std::ostream& os, const ReadId& id);

struct Read {
    // Query range [0, length of seq).
    Read(const std::string& name, std::string seq, QualityValues qualities, SNR snr);
    Read(const std::string& name, std::string seq, QualityValues qualities, SNR snr,
         int32_t queryStart, int32_t queryEnd);
    Read(const std::string& name, std::string seq, QualityValues qualities, SNR snr,
         int32_t queryStart, int32_t queryEnd, Frames pulseWidth, Frames ipd);
    // Query range from the id's query interval (else -1, -1); FullLength when both low
    // bits of 'flags' are set. Throws std::invalid_argument when present frames and the
    // bases differ in length.
    Read(ReadId id, std::string seq, std::optional<Frames> pulseWidth, std::optional<Frames> ipd,
         uint8_t flags, Accuracy readAccuracy, SNR snr, std::string model);

    std::string FullName() const { return Id.ToString(); }

    // Keeps the query window [start, end); nothing changes when it covers the query
    // range. Throws std::out_of_range (changing nothing) for a window that reaches out of
    // the query range on one side, or per-base data too short for it.
    void ClipToQuery(int32_t start, int32_t end);

    ReadId Id;
    std::string Seq;
    std::optional<Frames> PulseWidth;
    QualityValues Qualities;
    std::optional<Frames> IPD;
    int32_t QueryStart = -1;
    int32_t QueryEnd = -1;
    uint8_t Flags = 0;
    Accuracy ReadAccuracy{0.0f};
    SNR SignalToNoise{};
    std::string Model;
    bool FullLength = false;
    int32_t WsValue = -1;
    int32_t WeValue = -1;
};

// Switches the stream to writing booleans as words (the setting stays), then writes
// "Read(Id=..., Seq=..., PulseWidth=..., ..., FullLength=...)".
std::ostream& operator<<(std::ostream& os, const Read& read);

// The read's positions start .. end-1, indices into its own per-base data; its id, flags,
// accuracy, SNR and model are copied. Throws std::out_of_range when start > end or the
// bases, qualities or frames hold fewer values than the piece needs.
Read ReadPiece(const Read& read, std::size_t start, std::size_t end);
// One ReadPiece per interval, in order; a negative position throws std::out_of_range.
std::vector<Read> ReadPieces(const Read& read, const std::vector<Interval>& pieces);

}  // namespace Data
}  // namespace Veltra
