// Accuracy: the predicted accuracy of a read, a float in [0, 1], or exactly -1 when the
// read carries none. Built from a raw value (for example the "rq" tag), it clamps
// anything outside [0, 1] and keeps the unset marker; it converts back to float.
#pragma once

namespace Veltra {
namespace Data {

class Accuracy {
  public:
    static constexpr float kUnset = -1.0f;

    // -1 stays -1 (unset); below 0 gives 0; above 1 gives 1; anything else, NaN
    // included, is kept.
    constexpr Accuracy(float value) noexcept : value_{Clamp(value)} {}

    constexpr operator float() const noexcept { return value_; }

  private:
    static constexpr float Clamp(float value) noexcept {
        if (value == kUnset)
            return kUnset;
        if (value < 0.0f)
            return 0.0f;
        if (value > 1.0f)
            return 1.0f;
        return value;
    }

    float value_;
};

}  // namespace Data
}  // namespace Veltra
