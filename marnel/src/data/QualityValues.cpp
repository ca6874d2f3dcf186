/*
 * Parses and prints FASTQ quality strings, one QualityValue per character, and compares a stored
 * set against such a string by parsing it first.
 */
#include <marnel/data/QualityValues.h>

#include <locale>
#include <ostream>

namespace Veltra {
namespace Data {

QualityValues QualityValues::FromFastq(std::string_view fastq) {
    const std::locale locale;
    const auto isSpace = [&locale](char c) { return std::isspace(c, locale); };
    // Whitespace at either end, such as a trailing newline from a FASTQ line, is trimmed so it
    // never turns into quality values; inner whitespace is kept.
    while (!fastq.empty() && isSpace(fastq.back())) {
        fastq.remove_suffix(1);
    }
    while (!fastq.empty() && isSpace(fastq.front())) {
        fastq.remove_prefix(1);
    }

    QualityValues result;
    result.values_.reserve(fastq.size());
    for (const char c : fastq) {
        result.values_.push_back(QualityValue::FromFastq(c));
    }
    return result;
}

std::string QualityValues::Fastq() const {
    std::string text(values_.size(), '\0');
    for (std::size_t i = 0; i < values_.size(); ++i) {
        text[i] = static_cast<char>(values_[i].Fastq());
    }
    return text;
}

// Surrounding whitespace in the argument is ignored because it goes through FromFastq, so "II\n"
// matches two stored values parsed from "II".
bool QualityValues::operator==(std::string_view fastq) const {
    const QualityValues other = FromFastq(fastq);
    if (other.size() != size())
        return false;
    for (std::size_t i = 0; i < size(); ++i) {
        if (static_cast<uint8_t>(other[i]) != static_cast<uint8_t>(values_[i]))
            return false;
    }
    return true;
}

std::ostream& operator<<(std::ostream& os, const QualityValues& qvs) {
    return os << "QualityValues(Fastq=" << qvs.Fastq() << ')';
}

}  // namespace Data
}  // namespace Veltra
