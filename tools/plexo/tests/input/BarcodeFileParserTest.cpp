/*
 * Checks ParseBarcodes on FASTA files written into a test directory for this fixture. It checks
 * which barcode files are refused, with the exact BarcodeError message, and what an accepted file
 * yields: barcodes, use mask, five-prime flags, shared prefix length and the variable-length
 * result. Parse writes the entries under one fixed file name and gathers every output into a
 * Parsed. Refusal runs Parse inside AlarmOf and returns the raised message, checking the alarm's
 * name and FATAL severity only when one was raised. Each case overwrites the previous case's
 * barcodes.fasta, so cases must run one after another.
 */
#include "input/BarcodeFileParser.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <marnel/utility/StringUtils.h>

#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using Entries = std::vector<std::pair<std::string, std::string>>;

// Key of a FASTA file entry in a barcode-set XML; the multi-file test lists it once for each of
// its two files.
constexpr char kFastaFile[] = "Veltra.BarcodeFile.BarcodeFastaFile";

// Every output of one ParseBarcodes call; variableLength holds its return value, and
// sharedPrefixLength starts at zero so each case begins from the same value.
struct Parsed {
    std::vector<Barcode> barcodes;
    std::vector<bool> mask;
    std::vector<bool> fivePrime;
    int32_t sharedPrefixLength = 0;
    bool variableLength = false;
};

class BarcodeFileParserTest : public ::testing::Test {
  protected:
    // Writes the (name, sequence) entries to barcodes.fasta, replacing any earlier case's file,
    // and parses that path with kelpra mode as given.
    Parsed Parse(const Entries& entries, bool kelpra = false) {
        const auto path = dir_ / "barcodes.fasta";
        test::WriteFasta(path, entries);
        Parsed parsed;
        parsed.variableLength = ParseBarcodes(path.string(), kelpra, parsed.barcodes, parsed.mask,
                                              parsed.fivePrime, parsed.sharedPrefixLength);
        return parsed;
    }

    // An empty result means nothing was raised; the caller's comparison of messages then reports
    // the failure, so an accepted file fails a refusal case too.
    std::string Refusal(const Entries& entries, bool kelpra = false) {
        const test::RaisedAlarm alarm = test::AlarmOf([&] { Parse(entries, kelpra); });
        if (!alarm.message.empty()) {
            EXPECT_EQ(alarm.name, "BarcodeError");
            EXPECT_EQ(alarm.severity, "FATAL");
        }
        return alarm.message;
    }

    // Every file the tests write goes here under fixed names, so the expected messages can rebuild
    // the same paths.
    TestSupport::TestDirectory dir_{"barcode_parser"};
};

TEST_F(BarcodeFileParserTest, RefusesBadBarcodeFilesWithTheirExactMessages) {
    // The expected text quotes the path with Utility::QuotedPath, the same way the refusal
    // messages write it.
    const std::string file = Utility::QuotedPath((dir_ / "barcodes.fasta").string());
    const std::string repeated =
        "Barcode sequences are not unique! Some of them might be reverse complements! Please "
        "check your input barcodes! Offending barcode names: ";
    const std::string names =
        "Barcode names are not unique after replacing non-word characters! Please check your "
        "input barcodes! ";
    // Each case gives the FASTA entries, the kelpra flag and the whole expected message. For
    // example, ACGTTT's reverse complement is AAACGT, so bc1 and bc2 clash while bc0 does not;
    // lowercase acgttt equals ACGTTT, so case is ignored. ACGT is shared by all three barcodes of
    // the prefix case and is all of bc2, so bc2 is refused outside kelpra mode.
    const struct {
        Entries entries;
        bool kelpra;
        std::string message;
    } cases[] = {
        {{{"bc01", "ACGTAC"}, {"bc--01", "TTGGCA"}},
         false,
         "ERROR: Barcode names may not contain '--'! Offending barcode name: bc--01"},
        {{{"A.1", "ACGTAC"}, {"A_1", "TTGGCA"}},
         false,
         names + "2 1 Offending barcode names: A.1 and A_1 in " + file + " (both become A_1)"},
        {{{"bc1001", "ACGTAC"}, {"bc1002", "TTGGCA"}, {"bc1001", "GGAACC"}, {"bc1003", "CATCAT"}},
         false,
         names + "4 3 Offending barcode names: bc1001 and bc1001 in " + file + " (same name)"},
        // The first two used barcodes of one name, as the file writes them; an ignored entry of
        // that name takes no part.
        {{{"bc-1/IGNORE", "AAAACC"},
          {"bc1", "ACGTAC"},
          {"bc.1", "TTGGCA"},
          {"bc_1", "GGAACC"},
          {"bc+1", "CATCAT"}},
         false,
         names + "4 2 Offending barcode names: bc.1 and bc_1 in " + file + " (both become bc_1)"},
        {{{"bc1", "ACGTTT"}, {"bc0", "GGCATT"}, {"bc2", "AAACGT"}},
         false,
         repeated + "bc1 and bc2 in " + file + " (reverse complements)"},
        // Names as the file writes them; a palindrome repeated is the same sequence.
        {{{"bc-1", "ACGT"}, {"bc.2", "acgt"}},
         false,
         repeated + "bc-1 and bc.2 in " + file + " (same sequence)"},
        {{{"bc1", "ACGTTT"}, {"bc2", "acgttt"}},
         false,
         repeated + "bc1 and bc2 in " + file + " (same sequence)"},
        // U complements to A, whose complement is T: only the reverse complement meets bc1.
        {{{"bc1", "ACGTTT"}, {"bc2", "AAACGU"}},
         false,
         repeated + "bc1 and bc2 in " + file + " (reverse complements)"},
        {{{"bc1/IGNORE", "ACGTTT"}, {"bc2/IGNORE", "GGCATT"}},
         false,
         "ERROR: Barcode file is empty!"},
        {{}, false, "ERROR: Barcode file is empty!"},
        {{{"bc1", "ACGTTT"}, {"bc2", ""}},
         false,
         "ERROR: Barcode sequence is empty! Offending barcode name: bc2"},
        {{{"bc1", "ACGTAAC"}, {"bc2", "ACGT"}, {"bc3", "ACGTGGT"}},
         false,
         "The sequence of barcode bc2 is identical to the shared prefix. Sequence: ACGT. For "
         "kelpra "
         "samples use the kelpra mode. ABORTING."},
        {{{"Kelpra_p5", "ACGTAC"}},
         true,
         "ERROR: Barcode names must contain either '3p' or '5p' suffix!"},
        {{{"K_5p/IGNORE", "ACGTAC"}},
         true,
         "ERROR: Barcode names must contain either '3p' or '5p' suffix!"},
        {{{"5", "ACGTAC"}}, true, "ERROR: Barcode names must contain either '3p' or '5p' suffix!"},
    };
    // SCOPED_TRACE tags any failure with the expected message, so the failing case can be told
    // apart from the others.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.message);
        EXPECT_EQ(Refusal(c.entries, c.kelpra), c.message);
    }
}

// A byte that is no base is named with the barcode and the file; one that cannot be shown (a NUL
// byte, which ended the text of the message before) is written as its value.
TEST_F(BarcodeFileParserTest, AnInvalidBaseFailsWithTheBarcodeError) {
    // The expected ending wraps this path in plain double quotes instead of using QuotedPath.
    const std::string file = (dir_ / "barcodes.fasta").string();
    // The NUL case builds its string with an explicit length of 5, because a plain literal would
    // end the std::string at the NUL and drop GT.
    const struct {
        std::string bases;
        std::string message;
    } cases[] = {
        {"ACGJ", "ERROR: Barcode sequence holds 'J', which is no base, at position 4!"},
        {std::string{"AC\0GT", 5},
         "ERROR: Barcode sequence holds 0x00, which is no base, at "
         "position 3!"},
        {"AC\x7fGT", "ERROR: Barcode sequence holds 0x7f, which is no base, at position 3!"},
    };
    // bc0 is valid, so each failure comes from bc1's bad byte, and positions count from one. 'J'
    // is the fourth byte of ACGJ and is reported at 4; the NUL and 0x7f are third and are reported
    // at 3.
    for (const auto& c : cases) {
        EXPECT_EQ(Refusal({{"bc0", "TTTT"}, {"bc1", c.bases}}),
                  c.message + " Offending barcode name: bc1 in \"" + file + "\"");
    }
}

// A barcode set of several FASTA files: the two barcodes of a repeated sequence or name are named
// with the file of each.
TEST_F(BarcodeFileParserTest, ARepeatAcrossFilesNamesTheFileOfEach) {
    // Each barcode in a repeat is named together with its own file, so both quoted paths appear in
    // the ending.
    const std::string a = Utility::QuotedPath((dir_ / "a.fasta").string());
    const std::string b = Utility::QuotedPath((dir_ / "b.fasta").string());
    // In the first case, bcC's aaacgt is ACGTTT's reverse complement in lowercase and clashes with
    // bcA across files. In the second, bc.B and bc-B both clean to bc_B.
    const struct {
        Entries first;
        Entries second;
        std::string ending;
    } cases[] = {
        {{{"bcA", "ACGTTT"}},
         {{"bcB", "GGCATT"}, {"bcC", "aaacgt"}},
         "Please check your input barcodes! Offending barcode names: bcA in " + a + " and bcC in " +
             b + " (reverse complements)"},
        {{{"bcA", "ACGTTT"}, {"bc.B", "GGCATT"}},
         {{"bc-B", "CATCAT"}},
         "Please check your input barcodes! 3 2 Offending barcode names: bc.B in " + a +
             " and bc-B in " + b + " (both become bc_B)"},
    };
    // Both cases reuse a.fasta, b.fasta and the set XML, so each case overwrites the files of the
    // one before.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.ending);
        test::WriteFasta(dir_ / "a.fasta", c.first);
        test::WriteFasta(dir_ / "b.fasta", c.second);
        // ParseBarcodes is given this BarcodeSet XML path instead of a FASTA file, and reads the
        // barcodes of both files it lists.
        const fs::path set = dir_ / "bc.barcodeset.xml";
        test::WriteText(set, test::DataSetXml("BarcodeSet",
                                              {{kFastaFile, "a.fasta"}, {kFastaFile, "b.fasta"}}));
        // Local outputs, since the fixture's Parse writes and reads only barcodes.fasta.
        std::vector<Barcode> barcodes;
        std::vector<bool> mask;
        std::vector<bool> fivePrime;
        int32_t sharedPrefixLength = 0;
        const test::RaisedAlarm alarm = test::AlarmOf([&] {
            ParseBarcodes(set.string(), false, barcodes, mask, fivePrime, sharedPrefixLength);
        });
        EXPECT_EQ(alarm.name, "BarcodeError");
        // Only the ending is compared; it carries the offending names, files and the kind of
        // repeat.
        EXPECT_THAT(alarm.message, testing::EndsWith(c.ending));
    }
}

TEST_F(BarcodeFileParserTest, RemovesASharedPrefixFromEveryBarcode) {
    // ACGT starts all three barcodes (the second in lowercase), so four bases are cut. ACGTAAC
    // becomes AAC, and acgtcca becomes CCA with reverse complement TGG, so the bases are also
    // upper-cased.
    const Parsed parsed = Parse({{"bc1", "ACGTAAC"}, {"bc2", "acgtcca"}, {"bc3", "ACGTGGT"}});
    EXPECT_EQ(parsed.sharedPrefixLength, 4);
    EXPECT_FALSE(parsed.variableLength);
    ASSERT_EQ(parsed.barcodes.size(), 3U);
    EXPECT_EQ(parsed.barcodes[0].Bases, "AAC");
    EXPECT_EQ(parsed.barcodes[1].Bases, "CCA");
    EXPECT_EQ(parsed.barcodes[1].ReverseComplement, "TGG");
    EXPECT_EQ(parsed.barcodes[2].Length, 3U);

    // Kelpra barcodes keep their bases.
    const Parsed kelpra =
        Parse({{"a_5p", "ACGTAAC"}, {"b_3P", "ACGTCCA"}, {"c_P5", "ACGTGG"}}, true);
    // In kelpra mode nothing is cut. Suffixes 5p and P5 in any case mark five prime and 3P does
    // not, giving true, false, true; lengths 7, 7 and 6 make the set variable.
    EXPECT_EQ(kelpra.sharedPrefixLength, 0);
    EXPECT_EQ(kelpra.barcodes[0].Bases, "ACGTAAC");
    EXPECT_EQ(kelpra.fivePrime, (std::vector<bool>{true, false, true}));
    EXPECT_TRUE(kelpra.variableLength);
}

TEST_F(BarcodeFileParserTest, IgnoredEntriesKeepTheirIndexButJoinNoCheck) {
    // bc2 repeats bc1's sequence and bc3's cleaned name, yet is ignored.
    const Parsed parsed =
        Parse({{"bc1", "ACGTTTAA"}, {"bc.3/IGNORE", "ACGTTTAA"}, {"bc_3", "GGCATTCAGG"}});
    // The ignored entry keeps index 1 with mask false. Its name is cleaned to bc_3 without the
    // /IGNORE suffix, yet neither its repeated sequence nor the name clash is refused.
    EXPECT_EQ(parsed.mask, (std::vector<bool>{true, false, true}));
    ASSERT_EQ(parsed.barcodes.size(), 3U);
    EXPECT_EQ(parsed.barcodes[1].Name, "bc_3");
    // The ignored entry's length counts for the result.
    EXPECT_TRUE(parsed.variableLength);
    // The used barcodes ACGTTTAA and GGCATTCAGG share no first base, so nothing is cut.
    EXPECT_EQ(parsed.sharedPrefixLength, 0);
}

TEST_F(BarcodeFileParserTest, ASingleUsedBarcodeKeepsItsBases) {
    // Only bc1 is in use. Although it shares ACGT with the ignored bc2, no prefix is cut and the
    // result is not variable length.
    const Parsed parsed = Parse({{"bc1", "ACGTAAC"}, {"bc2/IGNORE", "ACGTC"}});
    EXPECT_FALSE(parsed.variableLength);
    EXPECT_EQ(parsed.sharedPrefixLength, 0);
    EXPECT_EQ(parsed.barcodes[0].Bases, "ACGTAAC");
}

TEST_F(BarcodeFileParserTest, NamesAreCleanedAndAPalindromeIsAccepted) {
    // '-' becomes '_', and each of the two non-ASCII bytes of the third name becomes '_'. ACGT is
    // its own reverse complement yet is accepted, and lengths 4, 6 and 5 make the set variable.
    const Parsed parsed = Parse({{"bc-01", "ACGT"}, {"bc01", "TTTTGG"}, {"b\xc3\xa9", "CCAAT"}});
    EXPECT_EQ(parsed.barcodes[0].Name, "bc_01");
    EXPECT_EQ(parsed.barcodes[2].Name, "b__");
    EXPECT_TRUE(parsed.variableLength);
}

}  // namespace
}  // namespace Veltra::Plexo
