/*
 * Checks the two tag-code lookup tables: each listed key yields its own character code, as a
 * 32-bit ScTagCode or an 8-bit SzTagCode, and a key outside a table yields 0.
 */
#include <dorvan/utility/TagCodeTables.h>

#include <gtest/gtest.h>

#include <cstdint>

using Veltra::BAM::LookupScTagCode;
using Veltra::BAM::LookupSzTagCode;
using Veltra::BAM::ScTagCode;
using Veltra::BAM::SzTagCode;

TEST(BAM_TagCodeTables, every_key_yields_its_own_character_code) {
    const struct {
        char key;
        uint32_t value;
    } scCases[] = {{'A', 65}, {'B', 66}, {'H', 72}, {'F', 70}, {'L', 76}};
    for (const auto& c : scCases) {
        EXPECT_EQ(c.value, static_cast<uint32_t>(LookupScTagCode(c.key))) << c.key;
    }
    const struct {
        char key;
        uint8_t value;
    } szCases[] = {{'C', 67}, {'M', 77}, {'N', 78}, {'S', 83}};
    for (const auto& c : szCases) {
        EXPECT_EQ(c.value, static_cast<uint8_t>(LookupSzTagCode(c.key))) << c.key;
    }
    // The sizes pin each table to exactly the keys checked above, five and four.
    EXPECT_EQ(5u, Veltra::BAM::ScTagCodeTable.size());
    EXPECT_EQ(4u, Veltra::BAM::SzTagCodeTable.size());
}

TEST(BAM_TagCodeTables, keys_outside_a_table_yield_zero) {
    // 'C' is an Sz key and 'A' an Sc key, so each table rejects the other's keys; the high bytes
    // are negative where char is signed and must still yield 0.
    for (const char key : {'a', 'C', '\0', static_cast<char>(0x80), static_cast<char>(0xC1)}) {
        EXPECT_EQ(ScTagCode{0}, LookupScTagCode(key)) << int{key};
    }
    for (const char key : {'c', 'A', '\0', static_cast<char>(0x80), static_cast<char>(0xCD)}) {
        EXPECT_EQ(SzTagCode{0}, LookupSzTagCode(key)) << int{key};
    }
}
