#include <dorvan/bam/BaseModifications.h>

#include <array>
#include <limits>
#include <set>
#include <utility>

#include "BamErrors.h"

namespace Veltra {
namespace BAM {
namespace {

// One "MM" entry, viewing into the tag text.
struct ModificationEntry {
    std::string_view header;
    char base;
    std::size_t stride;  // "ML" values per call: the number of modification codes
    std::vector<int32_t> skipCounts;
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

ModificationEntry ParseEntry(const std::string_view entry) {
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

    ModificationEntry result{entry.substr(0, pos), entry[0], stride, {}};
    if (pos == entry.size()) {
        return result;
    }
    if (entry[pos] != ',') {
        ThrowMalformedEntry(entry, "expected ',' after the header");
    }

    // Each ',' opens one skip count of at least one digit.
    while (pos < entry.size()) {
        ++pos;
        int64_t value = 0;
        const std::size_t digitsStart = pos;
        while (pos < entry.size() && IsDigit(entry[pos])) {
            value = value * 10 + (entry[pos] - '0');
            if (value > std::numeric_limits<int32_t>::max()) {
                ThrowMalformedEntry(entry, "skip count out of range");
            }
            ++pos;
        }
        if (pos == digitsStart || (pos < entry.size() && entry[pos] != ',')) {
            ThrowMalformedEntry(entry, "skip counts must be decimal numbers separated by ','");
        }
        result.skipCounts.push_back(static_cast<int32_t>(value));
    }
    return result;
}

// Entries other than "C+m" are keyed by their header; "C+m" by "C+m?".
std::string KeyOf(const std::string_view header) {
    if (header == "C+m") {
        return "C+m?";
    }
    return std::string{header};
}

// The non-empty entries of 'mm' in order. Two entries with the same key are refused: their
// calls would land in one map entry and their "ML" values out of step.
std::vector<ModificationEntry> ParseEntries(const std::string_view mm) {
    std::vector<ModificationEntry> entries;
    std::set<std::string> keys;
    std::size_t start = 0;
    while (start < mm.size()) {
        std::size_t end = mm.find(';', start);
        if (end == std::string_view::npos) {
            end = mm.size();
        }
        if (end > start) {
            ModificationEntry entry = ParseEntry(mm.substr(start, end - start));
            if (!keys.insert(KeyOf(entry.header)).second) {
                std::string detail{"MM tag lists base modification '"};
                detail.append(entry.header).append("' more than once");
                internal::ThrowError(internal::kRecordComponent, detail);
            }
            entries.push_back(std::move(entry));
        }
        start = end + 1;
    }
    return entries;
}

// Refuses an "ML" with fewer values than the calls of all entries need.
void CheckProbabilityCount(const std::vector<ModificationEntry>& entries,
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

// Occurrences of each byte value in 'bases'.
using BaseCounts = std::array<std::size_t, 256>;

BaseCounts CountBases(const std::string_view bases) {
    BaseCounts counts{};
    for (const char c : bases) {
        ++counts[static_cast<unsigned char>(c)];
    }
    return counts;
}

// Bases a skip count passes over: 'N' stands for every base.
std::size_t Matching(const BaseCounts& counts, const std::size_t total, const char base) {
    return base == 'N' ? total : counts[static_cast<unsigned char>(base)];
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

BaseModificationClipResult ClipBaseModifications(const std::string_view seq,
                                                 const std::string_view mm,
                                                 const std::span<const uint8_t> ml,
                                                 const std::size_t clipFrom,
                                                 const std::size_t clipLength) {
    if (clipFrom > seq.size() || clipLength > seq.size() - clipFrom) {
        internal::ThrowError(internal::kRecordComponent,
                             "base modification window of " + std::to_string(clipLength) +
                                 " bases from " + std::to_string(clipFrom) +
                                 " lies outside a read of " + std::to_string(seq.size()) +
                                 " bases");
    }
    const std::vector<ModificationEntry> entries = ParseEntries(mm);
    CheckProbabilityCount(entries, ml);

    BaseModificationClipResult result;
    if (entries.empty()) {
        return result;
    }
    const BaseCounts before = CountBases(seq.substr(0, clipFrom));
    const BaseCounts inside = CountBases(seq.substr(clipFrom, clipLength));

    std::size_t mlOffset = 0;
    for (const ModificationEntry& entry : entries) {
        const std::vector<int32_t>& counts = entry.skipCounts;
        const auto m = static_cast<int64_t>(Matching(before, clipFrom, entry.base));
        const auto c = static_cast<int64_t>(Matching(inside, clipLength, entry.base));

        // Ordinal (1-based, among matching bases) of each call; calls [0, first) lie before
        // the window, [first, end) inside it.
        std::size_t first = 0;
        std::size_t end = 0;
        int64_t ordinal = 0;
        int64_t lastBefore = 0;
        int64_t firstInside = 0;
        for (const int32_t skip : counts) {
            ordinal += int64_t{skip} + 1;
            if (ordinal <= m) {
                ++first;
                lastBefore = ordinal;
            }
            if (ordinal <= m + c) {
                if (end == first) {
                    firstInside = ordinal;
                }
                ++end;
            } else {
                break;
            }
        }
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

        const std::string key = KeyOf(entry.header);
        std::vector<int32_t> clipped = skips(first, end);
        int32_t gap = 0;
        if (end > first) {
            clipped.front() = static_cast<int32_t>(firstInside - m - 1);
            gap = static_cast<int32_t>(m - lastBefore);
        }
        result.LeadingSkipCounts[key] = skips(0, first);
        result.LeadingProbabilities[key] = probabilities(0, first);
        result.ClippedSkipCounts[key] = std::move(clipped);
        result.ClippedProbabilities[key] = probabilities(first, end);
        result.TrailingSkipCounts[key] = skips(end, n);
        result.TrailingProbabilities[key] = probabilities(end, n);
        result.LeadingGaps[key] = gap;
        mlOffset += n * k;
    }
    return result;
}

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
