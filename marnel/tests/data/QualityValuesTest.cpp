/*
 * Checks the clamping of Accuracy and of Phred quality values, and the conversion of qualities to
 * and from FASTQ text. Values copies a QualityValues into plain integers so whole sequences
 * compare at once. Phred values run from 0 to 93, shown as '!' through '~'.
 */
#include <marnel/data/Accuracy.h>
#include <marnel/data/QualityValues.h>

#include <cmath>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

namespace Veltra {
namespace Data {
namespace {

std::vector<int> Values(const QualityValues& qvs) {
    return {qvs.begin(), qvs.end()};
}

// -1 passes through unchanged, while other negatives clamp to 0 and values above 1 clamp to 1; NaN
// is neither clamped nor replaced.
TEST(AccuracyTest, KeepsUnsetAndClampsToUnitRange) {
    const struct {
        float in;
        float expected;
    } cases[] = {
        {-1.0f, -1.0f}, {-0.5f, 0.0f}, {-2.0f, 0.0f}, {1.5f, 1.0f},
        {0.25f, 0.25f}, {0.0f, 0.0f},  {1.0f, 1.0f},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<float>(Accuracy{c.in}), c.expected) << c.in;
    }
    EXPECT_TRUE(std::isnan(static_cast<float>(Accuracy{std::numeric_limits<float>::quiet_NaN()})));
}

TEST(QualityValueTest, ClampsAndConvertsFastqCharacters) {
    // Anything above 93 clamps to 93, the value '~' stands for.
    EXPECT_EQ(static_cast<uint8_t>(QualityValue{200}), 93);
    EXPECT_EQ(static_cast<uint8_t>(QualityValue{93}), 93);
    EXPECT_EQ(QualityValue{0}.Fastq(), '!');
    EXPECT_EQ(QualityValue{93}.Fastq(), '~');
    EXPECT_EQ(static_cast<uint8_t>(QualityValue::FromFastq('!')), 0);
    // 'I' is 40 characters after '!', so it maps to 40.
    EXPECT_EQ(static_cast<uint8_t>(QualityValue::FromFastq('I')), 40);
    // Below '!' the difference wraps and clamps; above '~' it clamps.
    for (const char c : {' ', '\n', '\x7f', '\xff'}) {
        EXPECT_EQ(static_cast<uint8_t>(QualityValue::FromFastq(c)), 93) << int{c};
    }
}

// Only leading and trailing whitespace is trimmed. An inner space is read as a quality character
// and, lying below '!', becomes 93.
TEST(QualityValuesTest, FromFastqTrimsOuterWhitespaceOnly) {
    const struct {
        std::string fastq;
        std::vector<int> expected;
    } cases[] = {
        {"!~", {0, 93}}, {"  II\n", {40, 40}}, {"", {}}, {" \t\r\n ", {}}, {"I I", {40, 93, 40}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Values(QualityValues::FromFastq(c.fastq)), c.expected) << '"' << c.fastq << '"';
    }
}

TEST(QualityValuesTest, RawBytesAreClampedPhredValues) {
    const std::vector<uint8_t> bytes{0, 40, 93, 94, 255};
    const std::vector<int> expected{0, 40, 93, 93, 93};
    // A vector, an iterator pair and a raw pointer range all clamp 94 and 255 to 93.
    EXPECT_EQ(Values(QualityValues{bytes}), expected);
    EXPECT_EQ(Values(QualityValues{bytes.cbegin(), bytes.cend()}), expected);
    const uint8_t* raw = bytes.data();
    EXPECT_EQ(Values(QualityValues{raw, raw + bytes.size()}), expected);
}

TEST(QualityValuesTest, FastqTextRoundTripsAndPrints) {
    const std::string text{"!+5?I~"};
    const QualityValues qvs = QualityValues::FromFastq(text);
    EXPECT_EQ(qvs.Fastq(), text);
    // A window of existing values, as the clipping cuts them.
    const QualityValues window{qvs.cbegin() + 1, qvs.cbegin() + 3};
    EXPECT_EQ(window.Fastq(), "+5");

    std::ostringstream out;
    out << qvs << ' ' << QualityValues{};
    EXPECT_EQ(out.str(), "QualityValues(Fastq=!+5?I~) QualityValues(Fastq=)");
    EXPECT_EQ(QualityValues{}.Fastq(), "");
}

TEST(QualityValuesTest, EqualityWithFastqText) {
    const QualityValues qvs = QualityValues::FromFastq("II5");
    // Comparison with text trims outer whitespace first, so " II5\n" matches, while any change in
    // length or character does not.
    EXPECT_TRUE(qvs == " II5\n");
    EXPECT_FALSE(qvs == "II");
    EXPECT_FALSE(qvs == "II55");
    EXPECT_FALSE(qvs == "II6");
    EXPECT_TRUE(QualityValues{} == "  ");
}

}  // namespace
}  // namespace Data
}  // namespace Veltra
