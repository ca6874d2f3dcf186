/*
 * Tests the frame codecs that pack 16-bit frame counts into 8-bit codes, and the Frames container
 * they produce. V1 is checked against a four-segment table; it encodes to the nearest value and
 * breaks ties upward. V2 takes exponent and mantissa bit counts, and is checked over each
 * parameter set against V2Wide for every code and every 16-bit frame. FrameEncoder wraps either
 * codec by value and forwards Name, Encode and Decode. Later tests cover copying it, plus Frames
 * equality, text output and data access.
 */
#include <marnel/data/Frames.h>

#include <algorithm>
#include <cstdint>
#include <numeric>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <support/TestSupport.h>

namespace Veltra {
namespace Data {
namespace {

// Every uint16_t value once, in order, so index f holds frame f.
std::vector<uint16_t> AllFrames() {
    std::vector<uint16_t> frames(65536);
    std::iota(frames.begin(), frames.end(), uint16_t{0});
    return frames;
}

// Every 8-bit code once, in order, so index c holds code c.
std::vector<uint8_t> AllCodes() {
    std::vector<uint8_t> codes(256);
    std::iota(codes.begin(), codes.end(), uint8_t{0});
    return codes;
}

// The stored code table, written out segment by segment.
uint16_t V1Decoded(unsigned code) {
    if (code < 64)
        return static_cast<uint16_t>(code);
    if (code < 128)
        return static_cast<uint16_t>(64 + 2 * (code - 64));
    if (code < 192)
        return static_cast<uint16_t>(192 + 4 * (code - 128));
    return static_cast<uint16_t>(448 + 8 * (code - 192));
}

// Frames above 952 clamp to the top code. Each division rounds half-way frames up: frame 65 lies
// between 64 (code 64) and 66 (code 65), and (65-63)/2 adds 1, giving code 65.
uint8_t V1Encoded(unsigned frame) {
    const unsigned f = std::min(frame, 952u);
    if (f < 64)
        return static_cast<uint8_t>(f);
    if (f < 192)
        return static_cast<uint8_t>(64 + (f - 63) / 2);
    if (f < 448)
        return static_cast<uint8_t>(128 + (f - 190) / 4);
    return static_cast<uint8_t>(192 + (f - 444) / 8);
}

// Decodes the pair {0, code}. The leading 0 always decodes, so a thrown error can only come from
// the given code.
std::string ErrorOf(const FrameEncoder& encoder, uint8_t code) {
    return Veltra::TestSupport::ThrownMessage<std::runtime_error>([&] {
        encoder.Decode(std::vector<uint8_t>{0, code});
    });
}

TEST(V1FrameEncoderTest, EncodesEveryFrameValue) {
    const std::vector<uint8_t> codes = V1FrameEncoder{}.Encode(AllFrames());
    ASSERT_EQ(codes.size(), 65536u);
    for (unsigned f = 0; f < codes.size(); ++f) {
        ASSERT_EQ(codes[f], V1Encoded(f)) << "frame " << f;
    }
    EXPECT_EQ(Frames::Encode(AllFrames()), codes);
    EXPECT_EQ(Frames{AllFrames()}.Encode(), codes);
}

TEST(V1FrameEncoderTest, EncodesToTheNearestValueWithTiesUpwards) {
    const std::vector<uint16_t> decoded = V1FrameEncoder{}.Decode(AllCodes()).Data();
    const std::vector<uint8_t> codes = Frames::Encode(AllFrames());
    // Only frames up to 952, the largest decodable value, are checked. Above it the clamped code
    // is the only candidate.
    for (int f = 0; f <= 952; ++f) {
        const int chosen = decoded[codes[static_cast<std::size_t>(f)]];
        for (std::size_t code = 0; code < 256; ++code) {
            const int distance = std::abs(decoded[code] - f);
            // No code may decode closer to f than the chosen one. An equally close code must not
            // decode higher, so ties go to the larger value.
            ASSERT_TRUE(distance > std::abs(chosen - f) ||
                        (distance == std::abs(chosen - f) && decoded[code] <= chosen))
                << "frame " << f << " code " << code;
        }
    }
}

TEST(V1FrameEncoderTest, DecodesEveryCode) {
    const Frames frames = V1FrameEncoder{}.Decode(AllCodes());
    ASSERT_EQ(frames.Data().size(), 256u);
    for (unsigned code = 0; code < 256; ++code) {
        EXPECT_EQ(frames.Data()[code], V1Decoded(code)) << "code " << code;
    }
    EXPECT_EQ(Frames::Decode(AllCodes()), frames);
    // Every decoded value encodes back to its own code.
    EXPECT_EQ(Frames::Encode(frames.Data()), AllCodes());
}

TEST(V1FrameEncoderTest, KnownValues) {
    const std::vector<uint16_t> frames{0,   63,  64,  65,  66,  67,  190, 191, 192, 193,
                                       194, 445, 446, 451, 452, 947, 948, 952, 953, 65535};
    const std::vector<uint8_t> codes{0,   63,  64,  65,  65,  66,  127, 128, 128, 128,
                                     129, 191, 192, 192, 193, 254, 255, 255, 255, 255};
    EXPECT_EQ(Frames::Encode(frames), codes);
    const std::vector<uint16_t> decoded{63, 64, 66, 190, 192, 444, 448, 952};
    EXPECT_EQ(Frames::Decode(std::vector<uint8_t>{63, 64, 65, 127, 128, 191, 192, 255}).Data(),
              decoded);
}

// One V2 parameter set. maxCode is the largest accepted code, which is 2^(e+m) - 1 capped at 255.
struct V2Case {
    int exponentBits;
    int mantissaBits;
    unsigned maxCode;
};

// The frame count a code stands for, computed wide (without the 16-bit limit); none
// for a code above the largest one.
std::optional<uint64_t> V2Wide(const V2Case& c, unsigned code) {
    if (code > c.maxCode)
        return std::nullopt;
    // The top bits are the exponent x and the low mantissaBits bits are the mantissa. The value is
    // base*(2^x - 1) + mantissa*2^x. For E2M6, code 65 has x=1 and mantissa 1, giving 64 + 2 = 66.
    // Code 255 gives 64*7 + 63*8 = 952.
    const unsigned x = code >> c.mantissaBits;
    const uint64_t base = uint64_t{1} << c.mantissaBits;
    const uint64_t mantissa = code & (base - 1);
    // Exponents of 32 or more occur only with few mantissa bits, as in E8M0. Their value is far
    // above 65535, so returning the largest uint64_t keeps the tests' saturation and ordering
    // checks right.
    if (x >= 32)
        return UINT64_MAX;
    return base * ((uint64_t{1} << x) - 1) + mantissa * (uint64_t{1} << x);
}

class V2FrameEncoderTest : public ::testing::TestWithParam<V2Case> {};

TEST_P(V2FrameEncoderTest, DecodesEveryCodeOrRefusesIt) {
    const V2Case c = GetParam();
    const FrameEncoder encoder{V2FrameEncoder{c.exponentBits, c.mantissaBits}};
    for (unsigned code = 0; code < 256; ++code) {
        const std::optional<uint64_t> wide = V2Wide(c, code);
        if (wide) {
            const Frames frames = encoder.Decode(std::vector<uint8_t>{static_cast<uint8_t>(code)});
            ASSERT_EQ(frames.Data().size(), 1u);
            // Valid codes decode to their wide value clamped to 65535, not wrapped.
            EXPECT_EQ(frames.Data()[0], std::min<uint64_t>(*wide, 65535)) << "code " << code;
        } else {
            EXPECT_EQ(ErrorOf(encoder, static_cast<uint8_t>(code)),
                      "[marnel] invalid frame encoding ERROR: " + std::to_string(code) +
                          " is out of range [0," + std::to_string(c.maxCode) + "]");
        }
    }
}

// V2 rounds down, unlike V1. Each frame gets the largest code whose value is not above it: the
// chosen code's value is ≤ f, and the next code's value is > f.
TEST_P(V2FrameEncoderTest, EncodesEveryFrameToTheLastCodeNotAboveIt) {
    const V2Case c = GetParam();
    const FrameEncoder encoder{V2FrameEncoder{c.exponentBits, c.mantissaBits}};
    const std::vector<uint8_t> codes = encoder.Encode(AllFrames());
    ASSERT_EQ(codes.size(), 65536u);
    for (unsigned f = 0; f < codes.size(); ++f) {
        const unsigned code = codes[f];
        ASSERT_LE(code, c.maxCode);
        ASSERT_LE(*V2Wide(c, code), f) << "frame " << f;
        if (code < c.maxCode) {
            ASSERT_GT(*V2Wide(c, code + 1), f) << "frame " << f;
        }
    }
}

// The sets cover 8-bit, 7-bit and 4-bit code spaces plus the extremes with zero mantissa bits
// (E8M0) and zero exponent bits (E0M30). The name generator makes test names like E2M6.
INSTANTIATE_TEST_SUITE_P(Parameters, V2FrameEncoderTest,
                         ::testing::Values(V2Case{2, 6, 255}, V2Case{3, 5, 255}, V2Case{2, 5, 127},
                                           V2Case{4, 4, 255}, V2Case{1, 3, 15}, V2Case{0, 4, 15},
                                           V2Case{8, 0, 255}, V2Case{0, 30, 255}),
                         [](const ::testing::TestParamInfo<V2Case>& paramInfo) {
                             return "E" + std::to_string(paramInfo.param.exponentBits) + "M" +
                                    std::to_string(paramInfo.param.mantissaBits);
                         });

TEST(V2FrameEncoderKnownValuesTest, MatchesTheFixedCodes) {
    const struct {
        int e;
        int m;
        std::vector<uint16_t> frames;
        std::vector<uint8_t> codes;
    } cases[] = {
        {2, 6, {65, 66, 100, 952, 953, 960, 65535}, {64, 65, 82, 255, 255, 255, 255}},
        {3, 5, {33, 34, 8032, 65535}, {32, 33, 255, 255}},
        {2, 5, {472, 480, 65535}, {127, 127, 127}},
    };
    for (const auto& c : cases) {
        const V2FrameEncoder codec{c.e, c.m};
        EXPECT_EQ(codec.Encode(c.frames), c.codes) << codec.Name();
    }
    EXPECT_EQ(V2FrameEncoder(2, 6).Decode(std::vector<uint8_t>{65, 82, 255}).Data(),
              (std::vector<uint16_t>{66, 100, 952}));
    EXPECT_EQ(V2FrameEncoder(3, 5).Decode(std::vector<uint8_t>{33, 255}).Data(),
              (std::vector<uint16_t>{34, 8032}));
    // With these parameters the two codecs decode alike but round differently.
    EXPECT_EQ(V2FrameEncoder(2, 6).Decode(AllCodes()), Frames::Decode(AllCodes()));
    EXPECT_EQ(V2FrameEncoder(2, 6).Encode(std::vector<uint16_t>{65}), std::vector<uint8_t>{64});
    // Code 255 stands for more than 16 bits hold: it saturates instead of wrapping.
    EXPECT_EQ(V2FrameEncoder(4, 4).Decode(std::vector<uint8_t>{255}).Data(),
              std::vector<uint16_t>{65535});
}

// Both counts must be non-negative and add up to at most 30. The last two rows use extreme ints
// and only need to be refused; their text is not checked.
TEST(V2FrameEncoderKnownValuesTest, RefusesParametersOutsideTheIntegerWidths) {
    const struct {
        int e;
        int m;
        const char* message;
    } cases[] = {
        {-1, 6,
         "[marnel] invalid frame encoding ERROR: CodecV2/-1/6 has invalid parameters: "
         "exponent and mantissa bits must not be negative and must add up to at most 30"},
        {2, -1,
         "[marnel] invalid frame encoding ERROR: CodecV2/2/-1 has invalid parameters: "
         "exponent and mantissa bits must not be negative and must add up to at most 30"},
        {16, 15,
         "[marnel] invalid frame encoding ERROR: CodecV2/16/15 has invalid parameters: "
         "exponent and mantissa bits must not be negative and must add up to at most 30"},
        {0, 31,
         "[marnel] invalid frame encoding ERROR: CodecV2/0/31 has invalid parameters: "
         "exponent and mantissa bits must not be negative and must add up to at most 30"},
        {2147483647, 2147483647, nullptr},
        {-2147483647 - 1, 1, nullptr},
    };
    for (const auto& c : cases) {
        try {
            V2FrameEncoder{c.e, c.m};
            ADD_FAILURE() << c.e << '/' << c.m << " accepted";
        } catch (const std::invalid_argument& e) {
            if (c.message) {
                EXPECT_EQ(std::string{e.what()}, c.message);
            }
        }
    }
}

// Wrapped and bare codecs report the same names. Empty input encodes to no codes and decodes to an
// empty Frames.
TEST(FrameEncoderTest, NamesForwardingAndEmptyInput) {
    EXPECT_EQ(FrameEncoder{V1FrameEncoder{}}.Name(), "CodecV1");
    EXPECT_EQ(FrameEncoder{V2FrameEncoder(2, 6)}.Name(), "CodecV2/2/6");
    EXPECT_EQ(V2FrameEncoder(3, 5).Name(), "CodecV2/3/5");
    for (const FrameEncoder& encoder :
         {FrameEncoder{V1FrameEncoder{}}, FrameEncoder{V2FrameEncoder(2, 5)}}) {
        EXPECT_TRUE(encoder.Encode({}).empty()) << encoder.Name();
        EXPECT_EQ(encoder.Decode({}), Frames{}) << encoder.Name();
    }
}

// Copying and assigning a FrameEncoder must survive destroying the original. The checks use
// behaviour unique to E2M5: frame 480 encodes to 127, and code 128 is refused.
TEST(FrameEncoderTest, CopiesOwnTheirCodec) {
    auto original = std::make_unique<FrameEncoder>(V2FrameEncoder(2, 5));
    FrameEncoder copy{*original};
    FrameEncoder assigned{V1FrameEncoder{}};
    assigned = *original;
    original.reset();
    for (const FrameEncoder* encoder : {&copy, &assigned}) {
        EXPECT_EQ(encoder->Name(), "CodecV2/2/5");
        EXPECT_EQ(encoder->Encode(std::vector<uint16_t>{480}), std::vector<uint8_t>{127});
        EXPECT_EQ(ErrorOf(*encoder, 128),
                  "[marnel] invalid frame encoding ERROR: 128 is out of range [0,127]");
    }
    FrameEncoder moved{std::move(copy)};
    EXPECT_EQ(moved.Name(), "CodecV2/2/5");
}

TEST(FramesTest, EqualityAndText) {
    EXPECT_EQ(Frames({1, 2, 3}), Frames({1, 2, 3}));
    EXPECT_FALSE(Frames({1, 2, 3}) == Frames({1, 2}));
    EXPECT_FALSE(Frames({1, 2, 3}) == Frames({1, 2, 4}));

    std::ostringstream out;
    // Values print comma-separated inside Frames(...). An empty sequence prints as Frames().
    out << Frames({1, 2, 3}) << ' ' << Frames{} << ' ' << Frames({65535});
    EXPECT_EQ(out.str(), "Frames(1, 2, 3) Frames() Frames(65535)");

    Frames frames;
    // The setter form of Data returns the Frames, so the mutable getter can be chained onto it.
    // Data() on an rvalue hands the vector out by move.
    frames.Data(std::vector<uint16_t>{7, 8}).Data().push_back(9);
    EXPECT_EQ(frames, Frames({7, 8, 9}));
    const std::vector<uint16_t> taken = std::move(frames).Data();
    EXPECT_EQ(taken, (std::vector<uint16_t>{7, 8, 9}));
}

}  // namespace
}  // namespace Data
}  // namespace Veltra
