/*
 * Packs 16-bit frame counts into one byte each and expands them back. The V1 codec works through
 * two lookup tables built at compile time. V2 computes an exponent and mantissa from bit widths
 * checked in its constructor. The static and member Encode and Decode of Frames always use V1, and
 * FrameEncoder holds either codec behind impl_, copying it through Clone.
 */
#include <marnel/data/Frames.h>

#include <algorithm>
#include <array>
#include <bit>
#include <ostream>
#include <stdexcept>

#include "utility/MarnelErrors.h"

namespace Veltra {
namespace Data {
namespace {

constexpr std::size_t kV1Codes = 256;
constexpr uint16_t kV1MaxFrame = 952;

// Four segments of 64 codes with steps 1, 2, 4 and 8, each starting one step after
// the last value of the one before.
constexpr std::array<uint16_t, kV1Codes> MakeV1DecodeTable() {
    // Traced: codes 0-63 give 0..63, then start 64 with step 2 gives 64..190, start 192 with step
    // 4 gives 192..444, and start 448 with step 8 gives 448..952.
    std::array<uint16_t, kV1Codes> table{};
    unsigned start = 0;
    std::size_t code = 0;
    for (unsigned segment = 0; segment < 4; ++segment) {
        const unsigned step = 1u << segment;
        for (unsigned j = 0; j < 64; ++j) {
            table[code++] = static_cast<uint16_t>(start + step * j);
        }
        // The next segment starts one step past the last value, so 63 + 1 gives 64 and 190 + 2
        // gives 192.
        start = table[code - 1] + step;
    }
    return table;
}

constexpr std::array<uint16_t, kV1Codes> kV1DecodeTable = MakeV1DecodeTable();
static_assert(kV1DecodeTable.back() == kV1MaxFrame);

// Every frame 0..952 maps to the code whose decoded value is nearest; a frame half-way
// between two decoded values takes the higher code.
constexpr std::array<uint8_t, kV1MaxFrame + 1> MakeV1EncodeTable() {
    std::array<uint8_t, kV1MaxFrame + 1> table{};
    for (std::size_t i = 0; i + 1 < kV1Codes; ++i) {
        const unsigned lo = kV1DecodeTable[i];
        const unsigned hi = kV1DecodeTable[i + 1];
        // Within the first segment neighbours differ by 1, so each frame maps straight to its own
        // code.
        if (hi - lo <= 1) {
            table[lo] = static_cast<uint8_t>(i);
        } else {
            // Example with codes 64 and 65, decoding to 64 and 66: mid is 65, so frame 64 gets
            // code 64, and frame 65, half-way, gets code 65.
            const unsigned mid = (lo + hi) / 2;
            for (unsigned f = lo; f < mid; ++f)
                table[f] = static_cast<uint8_t>(i);
            for (unsigned f = mid; f < hi; ++f)
                table[f] = static_cast<uint8_t>(i + 1);
        }
    }
    // The loop fills each gap only up to hi - 1, so the largest decoded value needs its own entry,
    // the last code.
    table[kV1MaxFrame] = 255;
    return table;
}

constexpr std::array<uint8_t, kV1MaxFrame + 1> kV1EncodeTable = MakeV1EncodeTable();

std::vector<uint8_t> V1Encode(std::span<const uint16_t> frames) {
    std::vector<uint8_t> codes(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        // Frames above the largest decodable value are clamped to it before the lookup, so they
        // all encode to code 255.
        codes[i] = kV1EncodeTable[std::min(frames[i], kV1MaxFrame)];
    }
    return codes;
}

Frames V1Decode(std::span<const uint8_t> codes) {
    std::vector<uint16_t> frames(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        // Every byte is a valid index into the 256-entry table, so decoding never fails.
        frames[i] = kV1DecodeTable[codes[i]];
    }
    return Frames{std::move(frames)};
}

// Keeps the total bit count small enough that 1 << mantissaBits fits int32_t and the constructor's
// 64-bit shift stays in range.
constexpr int kV2MaxBits = 30;

std::string V2Name(int exponentBits, int mantissaBits) {
    return "CodecV2/" + std::to_string(exponentBits) + '/' + std::to_string(mantissaBits);
}

int32_t CheckedV2Bits(int exponentBits, int mantissaBits) {
    // The sum limit is written as a subtraction so that large inputs cannot overflow the addition.
    if (exponentBits < 0 || mantissaBits < 0 || exponentBits > kV2MaxBits - mantissaBits) {
        throw std::invalid_argument{Utility::internal::ErrorText(
            "invalid frame encoding",
            V2Name(exponentBits, mantissaBits) +
                " has invalid parameters: exponent and mantissa bits must not be negative "
                "and must add up to at most " +
                std::to_string(kV2MaxBits))};
    }
    // Returns the mantissa bits so the check can run inside the constructor's initializer list.
    return mantissaBits;
}

}  // namespace

std::vector<uint8_t> Frames::Encode(std::span<const uint16_t> frames) {
    return V1Encode(frames);
}

std::vector<uint8_t> Frames::Encode() const {
    return V1Encode(data_);
}

Frames Frames::Decode(std::span<const uint8_t> codes) {
    return V1Decode(codes);
}

// Writes the values comma-separated, as in Frames(1, 2, 3); empty data give Frames().
std::ostream& operator<<(std::ostream& os, const Frames& frames) {
    os << "Frames(";
    bool first = true;
    for (const uint16_t value : frames.Data()) {
        if (!first)
            os << ", ";
        os << value;
        first = false;
    }
    return os << ')';
}

std::vector<uint8_t> V1FrameEncoder::Encode(std::span<const uint16_t> frames) const {
    return V1Encode(frames);
}

Frames V1FrameEncoder::Decode(std::span<const uint8_t> codes) const {
    return V1Decode(codes);
}

std::string V1FrameEncoder::Name() const {
    return "CodecV1";
}

V2FrameEncoder::V2FrameEncoder(int exponentBits, int mantissaBits)
    : exponentBits_{exponentBits},
      mantissaBits_{CheckedV2Bits(exponentBits, mantissaBits)},
      base_{int32_t{1} << mantissaBits},
      maxCode_{static_cast<uint8_t>(((uint64_t{1} << (exponentBits + mantissaBits)) - 1) & 0xFFu)} {
}

std::vector<uint8_t> V2FrameEncoder::Encode(std::span<const uint16_t> frames) const {
    const unsigned m = static_cast<unsigned>(mantissaBits_);
    const uint64_t base = static_cast<uint64_t>(base_);
    std::vector<uint8_t> codes(frames.size());
    for (std::size_t i = 0; i < frames.size(); ++i) {
        const uint64_t frame = frames[i];
        // The exponent is the position of the highest set bit of floor(frame / base) + 1.
        const unsigned exponent = static_cast<unsigned>(std::bit_width((frame >> m) + 1)) - 1U;
        // The mantissa stays below base, so it never reaches the exponent bits. Example with 5
        // mantissa bits (base 32) and frame 100: 100 >> 5 is 3 and bit_width(4) is 3, so exponent
        // is 2. Mantissa is (100 - 32 * 3) >> 2 = 1, and the code is (2 << 5) | 1 = 65.
        const uint64_t mantissa = (frame - base * ((uint64_t{1} << exponent) - 1)) >> exponent;
        const uint64_t code = (uint64_t{exponent} << m) | mantissa;
        // Frames beyond the codable range saturate at maxCode_; the low bits dropped by the shift
        // make encoding lossy above exponent 0.
        codes[i] = static_cast<uint8_t>(std::min<uint64_t>(code, maxCode_));
    }
    return codes;
}

Frames V2FrameEncoder::Decode(std::span<const uint8_t> codes) const {
    constexpr uint64_t kMaxFrame = 65535;
    // From 2^17 - 1 upwards base * (2^exponent - 1) alone exceeds 16 bits.
    constexpr unsigned kSaturatingExponent = 17;

    const unsigned m = static_cast<unsigned>(mantissaBits_);
    const uint64_t base = static_cast<uint64_t>(base_);
    std::vector<uint16_t> frames(codes.size());
    for (std::size_t i = 0; i < codes.size(); ++i) {
        const unsigned code = codes[i];
        // Codes above maxCode_ cannot come from Encode and are refused instead of decoded.
        if (code > maxCode_) {
            throw std::runtime_error{Utility::internal::ErrorText(
                "invalid frame encoding",
                std::to_string(code) + " is out of range [0," + std::to_string(maxCode_) + ']')};
        }
        const unsigned exponent = code >> m;
        const uint64_t mantissa = code & (base - 1);
        uint64_t frame = kMaxFrame;
        // Reversing the example in Encode, code 65 gives exponent 2 and mantissa 1, so 32 * 3 + (1
        // << 2) = 100; larger results clamp to 65535.
        if (exponent < kSaturatingExponent) {
            frame = std::min(base * ((uint64_t{1} << exponent) - 1) + (mantissa << exponent),
                             kMaxFrame);
        }
        frames[i] = static_cast<uint16_t>(frame);
    }
    return Frames{std::move(frames)};
}

std::string V2FrameEncoder::Name() const {
    return V2Name(exponentBits_, mantissaBits_);
}

FrameEncoder::FrameEncoder(V1FrameEncoder codec)
    : impl_{std::make_unique<EncoderImpl<V1FrameEncoder>>(codec)} {}

FrameEncoder::FrameEncoder(V2FrameEncoder codec)
    : impl_{std::make_unique<EncoderImpl<V2FrameEncoder>>(codec)} {}

// Copies go through Clone on the held codec rather than sharing the pointer.
FrameEncoder::FrameEncoder(const FrameEncoder& other) : impl_{other.impl_->Clone()} {}

FrameEncoder& FrameEncoder::operator=(const FrameEncoder& other) {
    if (this != &other)
        impl_ = other.impl_->Clone();
    return *this;
}

FrameEncoder::~FrameEncoder() = default;

}  // namespace Data
}  // namespace Veltra
