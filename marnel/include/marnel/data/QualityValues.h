// Per-base Phred quality values and their FASTQ text form.
//
// QualityValue holds one value in 0..93 (the range FASTQ text can carry with offset
// 33); larger inputs are stored as 93. QualityValues is the ordered list of one read's
// values, empty when the read carries none:
//     auto qvs = QualityValues::FromFastq("II#!");   // 40, 40, 2, 0
//     std::string text = qvs.Fastq();                 // "II#!"
#pragma once

#include <cstddef>
#include <cstdint>
#include <iosfwd>
#include <iterator>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace Veltra {
namespace Data {

class QualityValue {
  public:
    static constexpr uint8_t kMax = 93;
    static constexpr int kFastqOffset = 33;

    constexpr QualityValue(uint8_t value = 0) noexcept : value_{value < kMax ? value : kMax} {}

    constexpr operator uint8_t() const noexcept { return value_; }

    // The FASTQ character of the value (value + 33).
    constexpr int Fastq() const noexcept { return value_ + kFastqOffset; }

    // The value of one FASTQ character: (c - 33) modulo 256, at most 93, so every
    // character outside '!'..'~' gives 93.
    static constexpr QualityValue FromFastq(char c) noexcept {
        return QualityValue{static_cast<uint8_t>(static_cast<uint8_t>(c) - kFastqOffset)};
    }

  private:
    uint8_t value_;
};

class QualityValues {
  public:
    using value_type = QualityValue;
    using iterator = std::vector<QualityValue>::iterator;
    using const_iterator = std::vector<QualityValue>::const_iterator;

    QualityValues() = default;

    // Copies a range of QualityValue, or of raw Phred bytes (not FASTQ characters),
    // each byte stored as at most 93.
    template <typename It>
    requires std::is_same_v<std::iter_value_t<It>, QualityValue> ||
        std::is_same_v<std::iter_value_t<It>, uint8_t>
        QualityValues(It first, It last) : values_(first, last) {}

    explicit QualityValues(const std::vector<uint8_t>& values)
        : QualityValues(values.cbegin(), values.cend()) {}

    // The values of a FASTQ quality line; surrounding whitespace is ignored, whitespace
    // inside it gives 93 like any other character outside '!'..'~'.
    static QualityValues FromFastq(std::string_view fastq);

    std::string Fastq() const;

    // True when FromFastq(fastq) holds the same values.
    bool operator==(std::string_view fastq) const;

    std::size_t size() const noexcept { return values_.size(); }
    bool empty() const noexcept { return values_.empty(); }

    QualityValue& operator[](std::size_t i) noexcept { return values_[i]; }
    const QualityValue& operator[](std::size_t i) const noexcept { return values_[i]; }

    iterator begin() noexcept { return values_.begin(); }
    iterator end() noexcept { return values_.end(); }
    const_iterator begin() const noexcept { return values_.begin(); }
    const_iterator end() const noexcept { return values_.end(); }
    const_iterator cbegin() const noexcept { return values_.cbegin(); }
    const_iterator cend() const noexcept { return values_.cend(); }

  private:
    std::vector<QualityValue> values_;
};

// "QualityValues(Fastq=<text>)"
std::ostream& operator<<(std::ostream& os, const QualityValues& qvs);

}  // namespace Data
}  // namespace Veltra
