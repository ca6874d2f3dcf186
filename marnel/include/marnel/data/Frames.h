// Pulse frames (kinetics) and their lossy 8-bit codecs.
//
// Frames holds 16-bit frame counts, one per base or pulse. Records store them either as
// 16-bit values or as one 8-bit code per value through a codec named in the read group:
//   - V1FrameEncoder, "CodecV1": a fixed table code (exact up to 63, then steps of 2, 4, 8
//     up to 952; larger frames give code 255);
//   - V2FrameEncoder, "CodecV2/<e>/<m>": an exponent/mantissa code with e exponent bits and
//     m mantissa bits; codes above its largest code are refused when decoding.
// FrameEncoder holds either codec behind one interface; copies clone the codec.
// The codes are a storage format read by other programs: every value is fixed.
#pragma once

#include <cstdint>
#include <iosfwd>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace Veltra {
namespace Data {

class Frames {
  public:
    Frames() = default;
    Frames(std::vector<uint16_t> frames) noexcept : data_{std::move(frames)} {}

    const std::vector<uint16_t>& Data() const& noexcept { return data_; }
    std::vector<uint16_t>& Data() & noexcept { return data_; }
    std::vector<uint16_t>&& Data() && noexcept { return std::move(data_); }
    Frames& Data(std::vector<uint16_t> frames) noexcept {
        data_ = std::move(frames);
        return *this;
    }

    // The "CodecV1" codes of the frames, one per value.
    static std::vector<uint8_t> Encode(std::span<const uint16_t> frames);
    std::vector<uint8_t> Encode() const;
    // Frames decoded from "CodecV1" codes; every code is valid.
    static Frames Decode(std::span<const uint8_t> codes);

    bool operator==(const Frames& other) const noexcept { return data_ == other.data_; }

  private:
    std::vector<uint16_t> data_;
};

// "Frames(1, 2, 3)"; empty: "Frames()".
std::ostream& operator<<(std::ostream& os, const Frames& frames);

class V1FrameEncoder {
  public:
    // A frame above 952 encodes as 255; a frame half-way between two decoded values
    // takes the higher code.
    std::vector<uint8_t> Encode(std::span<const uint16_t> frames) const;
    Frames Decode(std::span<const uint8_t> codes) const;
    std::string Name() const;
};

class V2FrameEncoder {
  public:
    // Throws std::invalid_argument unless both counts are at least 0 and add up to at
    // most 30 (so that every shift of the codec fits its integer width).
    V2FrameEncoder(int exponentBits, int mantissaBits);

    // Truncating: a frame between two representable values takes the lower code; frames
    // beyond the largest representable one give the largest code.
    std::vector<uint8_t> Encode(std::span<const uint16_t> frames) const;
    // Throws std::runtime_error for a code above the largest code. Values that exceed
    // 16 bits (possible for some parameters) decode as 65535.
    Frames Decode(std::span<const uint8_t> codes) const;
    std::string Name() const;

  private:
    int32_t exponentBits_;
    int32_t mantissaBits_;
    int32_t base_;
    uint8_t maxCode_;
};

class FrameEncoder {
  public:
    class EncoderInterface {
      public:
        virtual ~EncoderInterface() = default;
        virtual std::unique_ptr<EncoderInterface> Clone() const = 0;
        virtual std::vector<uint8_t> Encode(std::span<const uint16_t> frames) const = 0;
        virtual Frames Decode(std::span<const uint8_t> codes) const = 0;
        virtual std::string Name() const = 0;
    };

    template <typename Codec>
    class EncoderImpl final : public EncoderInterface {
      public:
        explicit EncoderImpl(Codec codec) : codec_{std::move(codec)} {}

        std::unique_ptr<EncoderInterface> Clone() const override {
            return std::make_unique<EncoderImpl>(codec_);
        }
        std::vector<uint8_t> Encode(std::span<const uint16_t> frames) const override {
            return codec_.Encode(frames);
        }
        Frames Decode(std::span<const uint8_t> codes) const override {
            return codec_.Decode(codes);
        }
        std::string Name() const override { return codec_.Name(); }

      private:
        Codec codec_;
    };

    FrameEncoder(V1FrameEncoder codec);
    FrameEncoder(V2FrameEncoder codec);

    FrameEncoder(const FrameEncoder& other);
    FrameEncoder(FrameEncoder&&) noexcept = default;
    FrameEncoder& operator=(const FrameEncoder& other);
    FrameEncoder& operator=(FrameEncoder&&) noexcept = default;
    ~FrameEncoder();

    // A moved-from FrameEncoder may only be assigned to or destroyed.
    std::vector<uint8_t> Encode(std::span<const uint16_t> frames) const {
        return impl_->Encode(frames);
    }
    Frames Decode(std::span<const uint8_t> codes) const { return impl_->Decode(codes); }
    std::string Name() const { return impl_->Name(); }

  private:
    std::unique_ptr<EncoderInterface> impl_;
};

}  // namespace Data
}  // namespace Veltra
