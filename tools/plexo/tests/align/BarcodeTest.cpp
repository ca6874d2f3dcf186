/*
 * Tests Barcode construction and ComplementTable. The name and bases are kept exactly as given,
 * and the reverse complement is built in upper case. The first byte outside the base symbols is
 * refused with a std::invalid_argument whose text names that byte. ComplementTable is nonzero for
 * exactly the accepted symbols.
 */
#include "align/Barcode.h"

#include <stdexcept>
#include <string>

#include <gtest/gtest.h>

namespace Veltra::Plexo {
namespace {

TEST(BarcodeTest, KeepsBasesAndBuildsUpperCaseReverseComplement) {
    struct Case {
        std::string bases;
        std::string reverseComplement;
    };
    // Example: "ACGTU" reversed is UTGCA, and complemented it gives AACGT, with U mapping to A
    // like T. Ambiguity codes map to their partners, '*' and '-' map to themselves, and an empty
    // string stays empty.
    const Case cases[] = {
        {"ACGTU", "AACGT"},
        {"acgtn", "NACGT"},
        {"RYKMBVDHSWN", "NWSDHBVKMRY"},
        {"rykmbvdhswn", "NWSDHBVKMRY"},
        {"A*-C", "G-*T"},
        {"", ""},
    };
    for (const Case& c : cases) {
        const Barcode barcode{"bc1001", c.bases};
        EXPECT_EQ(barcode.Name, "bc1001");
        EXPECT_EQ(barcode.Bases, c.bases);
        EXPECT_EQ(barcode.ReverseComplement, c.reverseComplement) << c.bases;
        EXPECT_EQ(barcode.Length, c.bases.size());
    }
}

TEST(BarcodeTest, RefusesTheFirstInvalidBase) {
    struct Case {
        std::string bases;
        std::string message;
    };
    // Only the first bad byte is reported: "AZQ" names Z, not Q. A space or a non-ASCII byte
    // appears raw in the message.
    const Case cases[] = {
        {"ACXG", "X is an invalid base!"},
        {"ACGe", "e is an invalid base!"},
        {"AZQ", "Z is an invalid base!"},
        {"AC G", "  is an invalid base!"},
        {"A1", "1 is an invalid base!"},
        {std::string{"A\xC3"}, std::string{"\xC3 is an invalid base!"}},
    };
    for (const Case& c : cases) {
        try {
            const Barcode barcode{"x", c.bases};
            ADD_FAILURE() << "accepted " << c.bases;
        } catch (const std::invalid_argument& e) {
            EXPECT_EQ(e.what(), c.message);
        }
    }
}

TEST(BarcodeTest, ComplementTableCoversExactlyTheBaseSymbols) {
    const std::string valid = "ACGTURYKMBVDHSWNacgturykmbvdhswn*-";
    // All 256 byte values are checked, so any extra nonzero entry fails too. Byte 0 is excluded
    // from the expected set explicitly.
    for (int byte = 0; byte < 256; ++byte) {
        const char ch = static_cast<char>(byte);
        const bool expected = byte != 0 && valid.find(ch) != std::string::npos;
        EXPECT_EQ(ComplementTable[static_cast<std::size_t>(byte)] != 0, expected) << byte;
    }
    EXPECT_EQ(ComplementTable['u'], 'A');
    EXPECT_EQ(ComplementTable['*'], '*');
    EXPECT_EQ(ComplementTable['-'], '-');
}

}  // namespace
}  // namespace Veltra::Plexo
