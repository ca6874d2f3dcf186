// Clipped regions: what clipping the barcodes off a record removes from it, captured before the
// record is cut so that the cut can be recorded in the record's "ls" tag (ClipRecordTag.h).
//
// For a record of n bases kept as the insert [L, R), the leading region is [0, L) and the trailing
// one [R, n). The tool's Clip (ClipBarcodes.h) fills one ClipData per kept record:
//     ClipData data;
//     CaptureClippedRegions(copy, L, R, data);
//     ConvertDeprecatedBaseModifications(copy);     // clipping on
//     CaptureBaseModifications(copy, L, R, data);   // clipping on
//     CaptureSubreadPileup(copy, n, L, R, data);    // clipping on
// Only the clipped regions of the read are decoded, never the whole read. All of it works on the
// worker thread's private record copy; the only shared state is the once-per-run latch of the
// warnings logged here.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace Veltra::BAM {
class BamRecord;
class Tag;
}  // namespace Veltra::BAM

namespace Veltra::Plexo {

// One clipped region of a record. Field names are the keys of the region in the "ls" record.
struct ClippedRegion {
    std::string sq;  // bases
    std::string ql;  // qualities as FASTQ text
    std::vector<int32_t> pw;
    std::vector<int32_t> ip;
    std::vector<int32_t> fi;
    std::vector<int32_t> fp;
    // Addressed from the other end of the read: the leading region holds the last L values.
    std::vector<int32_t> ri;
    std::vector<int32_t> rp;
    // The region's base-modification calls per modification code.
    std::map<std::string, std::vector<int32_t>> MM;
    std::map<std::string, std::vector<uint8_t>> ML;
    // The region's subread pileup values.
    std::vector<uint32_t> sa;
    std::vector<uint8_t> sm;
    std::vector<uint8_t> sx;

    // Every field empty, keeping the storage of the strings and lists.
    void Clear();
};

// Everything removed from one kept record.
struct ClipData {
    // First barcode index, "--", second barcode index.
    std::string PairText;
    int32_t PairScore = 0;
    ClippedRegion Lead;
    ClippedRegion Trail;
    // Per modification code, what the base-modification clipping reports for the kept part.
    std::map<std::string, int32_t> KeptModifications;
    // What the subread pileup clipping removed from the first and the last kept "sa" run, and
    // -1 or the run of a kept "sa" list of exactly (0, x).
    int32_t Psa = 0;
    int32_t Ssa = 0;
    int32_t Csa = -1;

    // Back to the values of a new ClipData, keeping the storage of the strings and lists, so
    // that one ClipData serves record after record.
    void Clear();
};

// The elements [start, end) of a numeric array tag, widened to int32 (uint32 bit for bit). An
// empty tag gives an empty list; a range beyond the array keeps only the elements it holds.
// Throws the "Internal error" AlarmException "Unknown tag type <type>" for a scalar, a string or
// a float array.
std::vector<int32_t> ConvertTagValue(const BAM::Tag& tag, int64_t start, int64_t end);

// The bases [from, to) of the record's read in native orientation and their qualities as FASTQ
// text (empty when the record stores none): those parts of BamRecord::Sequence() and
// BamRecord::Qualities().Fastq(), decoded from that part of the stored read only. The range must
// lie inside the read.
std::string NativeBases(const BAM::BamRecord& record, int64_t from, int64_t to);
std::string NativeQualities(const BAM::BamRecord& record, int64_t from, int64_t to);
// The same into 'out' (replaced), reusing its storage.
void NativeBasesInto(const BAM::BamRecord& record, int64_t from, int64_t to, std::string& out);
void NativeQualitiesInto(const BAM::BamRecord& record, int64_t from, int64_t to, std::string& out);

// Fills data.Lead for L > 0 and data.Trail for R < n (n = the record's base count) with the bases,
// the qualities (FASTQ text, empty when the record has none) and the kinetics tags "pw", "ip",
// "fi", "fp", "ri" and "rp" of the record (read from the record's tag block, not decoded whole).
// Kinetics shorter than the read are cut to what they hold (logged once per run at WARN), never
// read past.
void CaptureClippedRegions(const BAM::BamRecord& record, int32_t left, int32_t right,
                           ClipData& data);

// With both "Mm" and "Ml" on the record: when "MM" and "ML" are not both present, writes "MM" and
// "ML" from them (so the two always belong together), else keeps "MM"/"ML". One of the two
// warnings is logged once per run. "Mm"/"Ml" stay on the record.
void ConvertDeprecatedBaseModifications(BAM::BamRecord& record);

// With both "MM" and "ML": checks their types ("Internal error" alarm naming the record) and
// stores the calls of the two clipped regions and the kept-part integers.
void CaptureBaseModifications(const BAM::BamRecord& record, int32_t left, int32_t right,
                              ClipData& data);

// With "sa", "sm" and "sx": checks their types ("Internal error" alarm naming the record) and
// stores the pileup values of the clipped regions and psa, ssa, csa.
void CaptureSubreadPileup(const BAM::BamRecord& record, int32_t numBases, int32_t left,
                          int32_t right, ClipData& data);

namespace internal {

// Re-arms the once-per-run warnings of this file (for tests; no capture may run meanwhile).
void RearmClipWarnings();

}  // namespace internal
}  // namespace Veltra::Plexo
