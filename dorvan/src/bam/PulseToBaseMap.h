// PulseToBaseMap: which pulse calls of a record's 'pc' tag became bases (upper-case calls).
// A BamRecord owns at most one, built from its 'pc' text when a base-call selection first
// needs it.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string_view>
#include <vector>

namespace Veltra {
namespace BAM {

class PulseToBaseMap {
  public:
    // Bit i is set when pulseCalls[i] is an upper-case letter A-Z.
    explicit PulseToBaseMap(std::string_view pulseCalls) : size_{pulseCalls.size()} {
        words_.assign((size_ + 63) / 64, 0);
        for (std::size_t i = 0; i < size_; ++i) {
            const char call = pulseCalls[i];
            if (call >= 'A' && call <= 'Z') {
                words_[i / 64] |= uint64_t{1} << (i % 64);
            }
        }
    }

    // The number of pulses.
    std::size_t Size() const { return size_; }
    // Whether pulse 'i' (< Size()) was called as a base.
    bool IsBase(std::size_t i) const { return (words_[i / 64] >> (i % 64)) & 1u; }
    // Bytes allocated for the bits, a multiple of 8.
    std::size_t CapacityBytes() const { return words_.capacity() * sizeof(uint64_t); }

  private:
    std::vector<uint64_t> words_;
    std::size_t size_;
};

}  // namespace BAM
}  // namespace Veltra
