#include <dorvan/bam/BaseModifications.h>

#include <algorithm>
#include <charconv>
#include <cstring>
#include <limits>
#include <set>
#include <span>
#include <string_view>
#include <utility>

#include <htslib/sam.h>

#include <dorvan/bam/BamRecord.h>
#include <marnel/data/Sequence.h>

#include "BamErrors.h"
#include "BaseModificationTags.h"

namespace Veltra {
namespace BAM {
namespace {

// One "MM" entry, viewing into the tag text.
struct ModificationEntry {
    std::string_view header;
    char base;
    std::size_t stride;  // "ML" values per call: the number of modification codes
    std::vector<int32_t> skipCounts;
    // The skip counts as written, each with the ',' before it; 'canonical' when every count is
    // written as std::to_string writes it (no leading zeros).
    std::string_view countsText;
    bool canonical = true;
};

[[noreturn]] void ThrowMalformedEntry(const std::string_view entry, const std::string_view reason) {
    std::string detail{"malformed base modification entry '"};
    detail.append(entry).append("' in MM tag: ").append(reason);
    internal::ThrowError(internal::kRecordComponent, detail);
}

bool IsLower(const char c) {
    return c >= 'a' && c <= 'z';
}
bool IsDigit(const char c) {
    return c >= '0' && c <= '9';
}

// Parses 'entry' into 'result', whose skip-count storage is reused.
void ParseEntryInto(const std::string_view entry, ModificationEntry& result) {
    constexpr std::string_view kBases{"ACGTUN"};
    if (entry.size() < 3 || kBases.find(entry[0]) == std::string_view::npos ||
        (entry[1] != '+' && entry[1] != '-')) {
        ThrowMalformedEntry(entry, "expected a base letter, a strand sign and a code");
    }

    std::size_t pos = 2;
    std::size_t stride = 0;
    if (IsLower(entry[pos])) {
        while (pos < entry.size() && IsLower(entry[pos])) {
            ++pos;
            ++stride;
        }
    } else if (IsDigit(entry[pos])) {
        while (pos < entry.size() && IsDigit(entry[pos])) {
            ++pos;
        }
        stride = 1;
    } else {
        ThrowMalformedEntry(entry, "expected a modification code");
    }
    if (pos < entry.size() && (entry[pos] == '.' || entry[pos] == '?')) {
        ++pos;
    }

    result.header = entry.substr(0, pos);
    result.base = entry[0];
    result.stride = stride;
    result.skipCounts.clear();
    result.countsText = {};
    result.canonical = true;
    if (pos == entry.size()) {
        return;
    }
    if (entry[pos] != ',') {
        ThrowMalformedEntry(entry, "expected ',' after the header");
    }
    result.countsText = entry.substr(pos);

    // Each ',' opens one skip count of at least one digit.
    result.skipCounts.reserve(static_cast<std::size_t>(
        std::count(entry.begin() + static_cast<std::ptrdiff_t>(pos), entry.end(), ',')));
    constexpr int64_t kMaxCount = std::numeric_limits<int32_t>::max();
    while (pos < entry.size()) {
        ++pos;
        // Held at kMaxCount + 1 once beyond it: a count only grows with more digits.
        int64_t value = 0;
        const std::size_t digitsStart = pos;
        while (pos < entry.size() && IsDigit(entry[pos])) {
            value = std::min(value * 10 + (entry[pos] - '0'), kMaxCount + 1);
            ++pos;
        }
        if (value > kMaxCount) {
            ThrowMalformedEntry(entry, "skip count out of range");
        }
        if (pos == digitsStart || (pos < entry.size() && entry[pos] != ',')) {
            ThrowMalformedEntry(entry, "skip counts must be decimal numbers separated by ','");
        }
        result.canonical =
            result.canonical && (pos - digitsStart == 1 || entry[digitsStart] != '0');
        result.skipCounts.push_back(static_cast<int32_t>(value));
    }
}

// Entries other than "C+m" are keyed by their header; "C+m" by "C+m?".
std::string_view KeyOf(const std::string_view header) {
    if (header == "C+m") {
        return "C+m?";
    }
    return header;
}

// Parsed entries in storage kept from parse to parse: the first 'size' of 'slots', each slot
// keeping its skip-count storage.
struct EntryList {
    std::vector<ModificationEntry> slots;
    std::size_t size = 0;

    std::span<const ModificationEntry> View() const { return {slots.data(), size}; }
};

// The non-empty entries of 'mm' in order, into 'out'. Two entries with the same key are refused:
// their calls would land in one map entry and their "ML" values out of step.
void ParseEntriesInto(const std::string_view mm, EntryList& out) {
    // Keys are compared one by one while there are few entries, and looked up in a set beyond.
    constexpr std::size_t kLinearKeys = 32;
    std::set<std::string_view> keys;
    out.size = 0;
    std::size_t start = 0;
    while (start < mm.size()) {
        std::size_t end = mm.find(';', start);
        if (end == std::string_view::npos) {
            end = mm.size();
        }
        if (end > start) {
            if (out.size == out.slots.size()) {
                out.slots.emplace_back();
            }
            ModificationEntry& entry = out.slots[out.size];
            ParseEntryInto(mm.substr(start, end - start), entry);
            const std::string_view key = KeyOf(entry.header);
            bool repeated = false;
            if (out.size < kLinearKeys) {
                for (std::size_t i = 0; i < out.size && !repeated; ++i) {
                    repeated = KeyOf(out.slots[i].header) == key;
                }
            } else {
                if (keys.empty()) {
                    for (std::size_t i = 0; i < out.size; ++i) {
                        keys.insert(KeyOf(out.slots[i].header));
                    }
                }
                repeated = !keys.insert(key).second;
            }
            if (repeated) {
                std::string detail{"MM tag lists base modification '"};
                detail.append(entry.header).append("' more than once");
                internal::ThrowError(internal::kRecordComponent, detail);
            }
            ++out.size;
        }
        start = end + 1;
    }
}

std::vector<ModificationEntry> ParseEntries(const std::string_view mm) {
    EntryList parsed;
    ParseEntriesInto(mm, parsed);
    parsed.slots.resize(parsed.size);
    return std::move(parsed.slots);
}

// Refuses an "ML" with fewer values than the calls of all entries need.
void CheckProbabilityCount(const std::span<const ModificationEntry> entries,
                           const std::span<const uint8_t> ml) {
    std::size_t needed = 0;
    for (const ModificationEntry& entry : entries) {
        needed += entry.skipCounts.size() * entry.stride;
    }
    if (ml.size() < needed) {
        internal::ThrowError(internal::kRecordComponent,
                             "ML tag holds " + std::to_string(ml.size()) +
                                 " values but the calls of its MM tag need " +
                                 std::to_string(needed));
    }
}

// The native bases of a read held as text.
class TextBases final : public internal::NativeBaseCounter {
  public:
    explicit TextBases(const std::string_view bases) : bases_{bases} {}
    std::size_t Length() const override { return bases_.size(); }
    std::size_t Count(const char base, const std::size_t from,
                      const std::size_t count) const override {
        const std::string_view part = bases_.substr(from, count);
        return static_cast<std::size_t>(std::count(part.begin(), part.end(), base));
    }

  private:
    std::string_view bases_;
};

// Bases a skip count passes over: 'N' stands for every base.
std::size_t Matching(const internal::NativeBaseCounter& bases, const char base,
                     const std::size_t from, const std::size_t count) {
    return base == 'N' ? count : bases.Count(base, from, count);
}

void CheckWindow(const std::size_t length, const std::size_t clipFrom,
                 const std::size_t clipLength) {
    if (clipFrom > length || clipLength > length - clipFrom) {
        internal::ThrowError(internal::kRecordComponent,
                             "base modification window of " + std::to_string(clipLength) +
                                 " bases from " + std::to_string(clipFrom) +
                                 " lies outside a read of " + std::to_string(length) + " bases");
    }
}

// The number of decimal digits of a count (0 to 2^31 - 1).
std::size_t DecimalDigits(const int32_t count) {
    std::size_t digits = 1;
    for (int32_t rest = count; rest >= 10; rest /= 10) {
        ++digits;
    }
    return digits;
}

// Where the window cuts the calls of one entry: calls [0, first) lie before it, [first, end)
// inside it. 'firstClipped' is the rebased skip count of the first call inside, 'gap' the bases
// matching the entry's letter between the last call before the window and the window.
struct EntryCut {
    std::size_t first = 0;
    std::size_t end = 0;
    int32_t firstClipped = 0;
    int32_t gap = 0;
};

EntryCut CutEntry(const ModificationEntry& entry, const internal::NativeBaseCounter& bases,
                  const std::size_t clipFrom, const std::size_t clipLength) {
    const auto m = static_cast<int64_t>(Matching(bases, entry.base, 0, clipFrom));
    const auto c = static_cast<int64_t>(Matching(bases, entry.base, clipFrom, clipLength));
    // Ordinal (1-based, among matching bases) of each call.
    EntryCut cut;
    int64_t ordinal = 0;
    int64_t lastBefore = 0;
    int64_t firstInside = 0;
    for (const int32_t skip : entry.skipCounts) {
        ordinal += int64_t{skip} + 1;
        if (ordinal <= m) {
            ++cut.first;
            lastBefore = ordinal;
        }
        if (ordinal <= m + c) {
            if (cut.end == cut.first) {
                firstInside = ordinal;
            }
            ++cut.end;
        } else {
            break;
        }
    }
    if (cut.end > cut.first) {
        cut.firstClipped = static_cast<int32_t>(firstInside - m - 1);
        cut.gap = static_cast<int32_t>(m - lastBefore);
    }
    return cut;
}

}  // namespace

std::vector<std::string> ParseBaseModificationHeaders(const std::string_view mm) {
    std::vector<std::string> headers;
    for (const ModificationEntry& entry : ParseEntries(mm)) {
        headers.emplace_back(entry.header);
    }
    return headers;
}

BaseModificationSkipCounts ParseBaseModificationSkipCounts(const std::string_view mm) {
    BaseModificationSkipCounts result;
    for (ModificationEntry& entry : ParseEntries(mm)) {
        result.emplace(std::string{entry.header}, std::move(entry.skipCounts));
    }
    return result;
}

namespace {

BaseModificationClipResult ClipWithCounts(const internal::NativeBaseCounter& bases,
                                          const std::string_view mm,
                                          const std::span<const uint8_t> ml,
                                          const std::size_t clipFrom,
                                          const std::size_t clipLength) {
    CheckWindow(bases.Length(), clipFrom, clipLength);
    // Kept by the thread from call to call (the result's maps are new each time).
    thread_local EntryList parsed;
    ParseEntriesInto(mm, parsed);
    const std::span<const ModificationEntry> entries = parsed.View();
    CheckProbabilityCount(entries, ml);

    BaseModificationClipResult result;
    std::size_t mlOffset = 0;
    for (const ModificationEntry& entry : entries) {
        const std::vector<int32_t>& counts = entry.skipCounts;
        const EntryCut cut = CutEntry(entry, bases, clipFrom, clipLength);
        const std::size_t n = counts.size();
        const std::size_t k = entry.stride;
        const auto probabilities = [&](const std::size_t from, const std::size_t to) {
            const auto base = ml.begin() + static_cast<std::ptrdiff_t>(mlOffset);
            return std::vector<uint8_t>(base + static_cast<std::ptrdiff_t>(from * k),
                                        base + static_cast<std::ptrdiff_t>(to * k));
        };
        const auto skips = [&](const std::size_t from, const std::size_t to) {
            return std::vector<int32_t>(counts.begin() + static_cast<std::ptrdiff_t>(from),
                                        counts.begin() + static_cast<std::ptrdiff_t>(to));
        };

        const std::string key{KeyOf(entry.header)};
        std::vector<int32_t> clipped = skips(cut.first, cut.end);
        if (!clipped.empty()) {
            clipped.front() = cut.firstClipped;
        }
        result.LeadingSkipCounts[key] = skips(0, cut.first);
        result.LeadingProbabilities[key] = probabilities(0, cut.first);
        result.ClippedSkipCounts[key] = std::move(clipped);
        result.ClippedProbabilities[key] = probabilities(cut.first, cut.end);
        result.TrailingSkipCounts[key] = skips(cut.end, n);
        result.TrailingProbabilities[key] = probabilities(cut.end, n);
        result.LeadingGaps[key] = cut.gap;
        mlOffset += n * k;
    }
    return result;
}

}  // namespace

BaseModificationClipResult ClipBaseModifications(const std::string_view seq,
                                                 const std::string_view mm,
                                                 const std::span<const uint8_t> ml,
                                                 const std::size_t clipFrom,
                                                 const std::size_t clipLength) {
    return ClipWithCounts(TextBases{seq}, mm, ml, clipFrom, clipLength);
}

BaseModificationClipResult ClipBaseModifications(const BamRecord& record, const std::string_view mm,
                                                 const std::span<const uint8_t> ml,
                                                 const std::size_t clipFrom,
                                                 const std::size_t clipLength) {
    return ClipWithCounts(internal::PackedNativeBases{record.Impl()}, mm, ml, clipFrom, clipLength);
}

namespace internal {

PackedNativeBases::PackedNativeBases(const RawBamRecord& record)
    : packed_{bam_get_seq(record.RawData())},
      length_{static_cast<std::size_t>(std::max(0, record.SequenceLength()))},
      reverse_{record.IsReverseStrand()} {}

std::size_t PackedNativeBases::Count(const char base, const std::size_t from,
                                     const std::size_t count) const {
    static constexpr char kLetters[] = "=ACMGRSVTWYHKDBN";
    // A native window lies mirrored in the stored bases of a reverse-strand record.
    const std::size_t start = reverse_ ? length_ - from - count : from;
    std::size_t total = 0;
    for (uint8_t code = 0; code < 16; ++code) {
        const char letter = kLetters[code];
        const char native =
            reverse_ ? Data::ComplementTable[static_cast<unsigned char>(letter)] : letter;
        if (native == base) {
            total += CountCode(code, start, start + count);
        }
    }
    return total;
}

std::size_t PackedNativeBases::CountCode(const uint8_t code, std::size_t a, std::size_t b) const {
    std::size_t total = 0;
    if (a < b && a % 2 != 0) {
        total += (packed_[a / 2] & 15) == code ? 1U : 0U;
        ++a;
    }
    if (a < b && b % 2 != 0) {
        total += (packed_[b / 2] >> 4) == code ? 1U : 0U;
        --b;
    }
    const uint8_t* bytes = packed_ + a / 2;
    const std::size_t pairs = (b - a) / 2;
    std::size_t run = 0;
    std::size_t i = 0;
    // 16 codes at a time: a code equal to 'code' leaves a zero nibble behind the XOR.
    constexpr uint64_t kLowBits = 0x1111111111111111ULL;
    const uint64_t pattern = code * kLowBits;
    for (; i + 8 <= pairs; i += 8) {
        uint64_t word = 0;
        std::memcpy(&word, bytes + i, sizeof word);
        const uint64_t diff = word ^ pattern;
        const uint64_t nonzero = (diff | diff >> 1 | diff >> 2 | diff >> 3) & kLowBits;
        // The 16 flags summed by bytes (at most 2 each), then the bytes summed into the top one.
        const uint64_t byteSums = (nonzero + (nonzero >> 4)) & 0x0F0F0F0F0F0F0F0FULL;
        run += 16 - static_cast<std::size_t>((byteSums * 0x0101010101010101ULL) >> 56);
    }
    for (; i < pairs; ++i) {
        run += static_cast<std::size_t>((bytes[i] >> 4) == code) +
               static_cast<std::size_t>((bytes[i] & 15) == code);
    }
    return total + run;
}

void ClipBaseModificationTags(const NativeBaseCounter& bases, const std::string_view mm,
                              const std::span<const uint8_t> ml, const std::size_t clipFrom,
                              const std::size_t clipLength, std::string& mmOut,
                              std::vector<uint8_t>& mlOut) {
    CheckWindow(bases.Length(), clipFrom, clipLength);
    // Kept by the thread from clip to clip, so that clipping allocates nothing once they have
    // grown.
    thread_local EntryList parsed;
    ParseEntriesInto(mm, parsed);
    const std::span<const ModificationEntry> entries = parsed.View();
    CheckProbabilityCount(entries, ml);

    // The cut of every entry with its key and its first "ML" value, written in key order.
    struct Keyed {
        std::string_view key;
        std::size_t mlOffset;
        const ModificationEntry* entry;
        EntryCut cut;
    };
    thread_local std::vector<Keyed> keyed;
    keyed.clear();
    keyed.reserve(entries.size());
    std::size_t mlOffset = 0;
    for (const ModificationEntry& entry : entries) {
        const std::string_view key =
            entry.header == "C+m" ? std::string_view{"C+m?"} : entry.header;
        keyed.push_back({key, mlOffset, &entry, CutEntry(entry, bases, clipFrom, clipLength)});
        mlOffset += entry.skipCounts.size() * entry.stride;
    }
    std::sort(keyed.begin(), keyed.end(),
              [](const Keyed& a, const Keyed& b) { return a.key < b.key; });

    mmOut.clear();
    mlOut.clear();
    char digits[16];
    const auto appendCount = [&mmOut, &digits](const int32_t count) {
        const auto written = std::to_chars(digits, digits + sizeof digits, count);
        mmOut.push_back(',');
        mmOut.append(digits, written.ptr);
    };
    for (const Keyed& part : keyed) {
        mmOut.append(part.key);
        const ModificationEntry& entry = *part.entry;
        const EntryCut& cut = part.cut;
        if (cut.end > cut.first) {
            appendCount(cut.firstClipped);
            if (entry.canonical) {
                // The calls after the first kept one keep their counts: their text as written.
                std::size_t start = 0;
                for (std::size_t i = 0; i <= cut.first; ++i) {
                    start += 1 + DecimalDigits(entry.skipCounts[i]);
                }
                std::size_t end = start;
                for (std::size_t i = cut.first + 1; i < cut.end; ++i) {
                    end += 1 + DecimalDigits(entry.skipCounts[i]);
                }
                mmOut.append(entry.countsText.substr(start, end - start));
            } else {
                for (std::size_t i = cut.first + 1; i < cut.end; ++i) {
                    appendCount(entry.skipCounts[i]);
                }
            }
        }
        mmOut.push_back(';');
        const std::size_t k = entry.stride;
        const auto values = ml.subspan(part.mlOffset + cut.first * k, (cut.end - cut.first) * k);
        mlOut.insert(mlOut.end(), values.begin(), values.end());
    }
}

}  // namespace internal

std::string FormatBaseModificationTag(const BaseModificationSkipCounts& skipCounts) {
    std::string text;
    for (const auto& [header, counts] : skipCounts) {
        if (header.empty()) {
            continue;
        }
        text.append(header);
        for (const int32_t count : counts) {
            text.push_back(',');
            text.append(std::to_string(count));
        }
        text.push_back(';');
    }
    return text;
}

BaseModificationProbabilityMap BaseModificationProbabilities(const std::string_view mm,
                                                             const std::span<const uint8_t> ml) {
    const std::vector<ModificationEntry> entries = ParseEntries(mm);
    CheckProbabilityCount(entries, ml);

    BaseModificationProbabilityMap result;
    std::size_t offset = 0;
    for (const ModificationEntry& entry : entries) {
        const std::size_t count = entry.skipCounts.size() * entry.stride;
        const auto from = ml.begin() + static_cast<std::ptrdiff_t>(offset);
        result.emplace(std::string{entry.header},
                       std::vector<uint8_t>(from, from + static_cast<std::ptrdiff_t>(count)));
        offset += count;
    }
    return result;
}

}  // namespace BAM
}  // namespace Veltra
