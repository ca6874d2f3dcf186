// The base-modification cut of the record clip: the new "MM" text and "ML" values of a window,
// written straight from the tag values and from base counts of the read, without the per-header
// maps of ClipBaseModifications and without the read's bases as text.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Veltra::BAM {
class RawBamRecord;
}  // namespace Veltra::BAM

namespace Veltra::BAM::internal {

// The bases of a read in native orientation, as far as the base-modification cut needs them.
class NativeBaseCounter {
  public:
    virtual ~NativeBaseCounter() = default;
    // The number of bases of the read.
    virtual std::size_t Length() const = 0;
    // Bases equal to 'base' (byte for byte) among the native positions [from, from + count),
    // which lie inside the read.
    virtual std::size_t Count(char base, std::size_t from, std::size_t count) const = 0;
};

// The native bases of a record, counted on its packed SEQ without decoding it. The record must
// outlive the counter and stay unchanged meanwhile.
class PackedNativeBases final : public NativeBaseCounter {
  public:
    explicit PackedNativeBases(const RawBamRecord& record);
    std::size_t Length() const override { return length_; }
    std::size_t Count(char base, std::size_t from, std::size_t count) const override;

  private:
    // The 4-bit codes equal to 'code' among the stored positions [a, b).
    std::size_t CountCode(uint8_t code, std::size_t a, std::size_t b) const;

    const uint8_t* packed_;
    std::size_t length_;
    bool reverse_;
};

// Writes to mmOut and mlOut (both replaced) exactly what FormatBaseModificationTag and
// FlattenByteVectorMap make of the ClippedSkipCounts and ClippedProbabilities that
// ClipBaseModifications gives for the same read and window, and throws its errors in its order.
void ClipBaseModificationTags(const NativeBaseCounter& bases, std::string_view mm,
                              std::span<const uint8_t> ml, std::size_t clipFrom,
                              std::size_t clipLength, std::string& mmOut,
                              std::vector<uint8_t>& mlOut);

}  // namespace Veltra::BAM::internal
