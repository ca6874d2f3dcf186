/*
 * Tests how biosamples are read for a run. It covers ReadBiosampleCsv's parsing and refusals of a
 * --biosample-csv file and the UUID and name rules. It covers ParseBiosamples' choice between a
 * dataset XML's BioSamples and the CSV file, checked against the barcode list and the
 * --same/--different options. It also covers CombineGuessMask, which joins the barcodes the
 * biosamples name with the use mask. The fixture's settings turn both pair options on, and each
 * CSV text goes to a new numbered file; refusals are caught with AlarmOf and warnings with
 * CapturedLog.
 */
#include "input/Biosamples.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <utility>
#include <vector>

#include <dorvan/dataset/DataSet.h>
#include <marnel/utility/StringUtils.h>

#include "support/RunObservers.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// A barcode's place in this list is its index in the expected pairs, so bc1001--bc1002 is (0,1).
// bcx and BCX differ only in case, which tests lookups by exact name.
const std::vector<Barcode> kBarcodes{Barcode{"bc1001", "ACGTAC"}, Barcode{"bc1002", "GGCATT"},
                                     Barcode{"bc1003", "TTACGG"}, Barcode{"bcx", "CCGGTA"},
                                     Barcode{"BCX", "AATTGC"}};

// An uppercase identifier that IsBiosampleUuid accepts; the CSV test places it in every column
// position.
constexpr char kUuid[] = "1B4E28BA-2FA1-41D2-883F-0016D3CCA427";

// A SubreadSet whose metadata holds 'inner' after its counts.
BAM::DataSet DataSetWith(const std::string& inner) {
    return BAM::DataSet::FromXml(
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n<SubreadSet><DataSetMetadata>"
        "<TotalLength>0</TotalLength><NumRecords>0</NumRecords>" +
        inner + "</DataSetMetadata></SubreadSet>\n");
}

// A BioSamples element (its label given) of one biosample with these DNABarcode names.
std::string BioSamplesXml(const std::string& label, const std::string& name,
                          const std::vector<std::string>& pairs) {
    // Each DNABarcode gets UniqueId "id-" plus its pair text, so a test can see that a biosample's
    // identifier came from the XML.
    std::string xml = "<" + label + "><BioSample Name=\"" + name + "\"><DNABarcodes>";
    for (const std::string& pair : pairs) {
        xml += "<DNABarcode Name=\"" + pair + "\" UniqueId=\"id-" + pair + "\"/>";
    }
    return xml + "</DNABarcodes></BioSample></" + label + ">";
}

class BiosamplesTest : public ::testing::Test {
  protected:
    // Settings with --same and --different, reading 'csv' when it is not empty.
    PlexoSettings Settings(const std::string& csv = {}) const {
        PlexoSettings settings = test::SettingsFor();
        settings.KeepSymmetric = true;
        settings.KeepDifferent = true;
        if (!csv.empty()) {
            settings.BiosampleCsv = Csv(csv);
        }
        return settings;
    }

    // A CSV file of this text.
    fs::path Csv(const std::string& text) const {
        const fs::path path = dir_ / ("s" + std::to_string(++files_) + ".csv");
        test::WriteText(path, text);
        return path;
    }

    static std::string Where(const int line, const fs::path& file) {
        return " (line " + std::to_string(line) + " of " + Utility::QuotedPath(file.string()) + ")";
    }

    TestSupport::TestDirectory dir_{"biosamples"};
    // Mutable so that the const helpers Settings and Csv can number new files.
    mutable int files_ = 0;
};

TEST_F(BiosamplesTest, CsvRowsTakeTheirColumnsInAnyOrderAfterAnyHeader) {
    // The header looks like a row and is skipped all the same; the last line has no line feed.
    std::string text = "bc1001--bc1002,Header\nbc1001--bc1002,Liver\nBrain,bc1003--bc1003\n";
    const std::string u = kUuid;
    for (const std::string& line : {"bc1--bc2,a," + u, "bc1--bc2," + u + ",b", "a,bc1--bc2," + u,
                                    "b," + u + ",bc1--bc2", u + ",bc1--bc2,a", u + ",b,bc1--bc2"}) {
        text += line + "\n";
    }
    text.pop_back();
    const fs::path file = Csv(text);
    const std::vector<BiosampleCsvRow> rows = ReadBiosampleCsv(file);
    ASSERT_EQ(rows.size(), 8U);
    EXPECT_EQ(rows[0].line, 2U);
    EXPECT_EQ(rows[0].pair, "bc1001--bc1002");
    EXPECT_EQ(rows[0].firstBarcode, "bc1001");
    EXPECT_EQ(rows[0].secondBarcode, "bc1002");
    EXPECT_EQ(rows[0].name, "Liver");
    EXPECT_EQ(rows[0].uniqueId, "");
    EXPECT_EQ(rows[1].name, "Brain");
    EXPECT_EQ(rows[1].pair, "bc1003--bc1003");
    // Rows alternate names a and b in the order the lines were written, so even i gets "a".
    for (std::size_t i = 2; i < rows.size(); ++i) {
        EXPECT_EQ(rows[i].line, i + 2);
        EXPECT_EQ(rows[i].pair, "bc1--bc2") << i;
        EXPECT_EQ(rows[i].name, i % 2 == 0 ? "a" : "b") << i;
        EXPECT_EQ(rows[i].uniqueId, kUuid) << i;
    }
    // Only its header: no row.
    EXPECT_TRUE(ReadBiosampleCsv(Csv("Barcode,BioSample\n")).empty());
    // An empty file is no error and gives no row.
    EXPECT_TRUE(ReadBiosampleCsv(Csv("")).empty());
}

TEST_F(BiosamplesTest, MalformedCsvLinesAreRefusedNamingFileAndLine) {
    // An empty line yields a message with nothing after "row: ", and the fields of a bad row are
    // joined with spaces. UUIDs differing from accepted ones only in the version digit (7) or
    // variant digit (c) are refused. A pair of three names raises BarcodeError rather than
    // CommandLineArgsError.
    const struct {
        std::string text;
        const char* alarm;
        std::string message;  // before the location
        int line;
    } cases[] = {
        {"h\n\nbc1001--bc1002,Liver\n", "CommandLineArgsError",
         "ERROR: Parsing --biosample-csv file for row: ", 2},
        {"h\nbc1001--bc1002,Liver\nbc1001--bc1002,Liver,x,y\n", "CommandLineArgsError",
         "ERROR: Parsing --biosample-csv file for row: bc1001--bc1002 Liver x y", 3},
        {"h\nLiver,Brain\n", "CommandLineArgsError",
         "ERROR: Parsing --biosample-csv file for row: Liver Brain", 2},
        {"h\nLiver,bc1001--bc1002,1b4e28ba-2fa1-71d2-883f-0016d3cca427\n", "CommandLineArgsError",
         "ERROR: Parsing --biosample-csv file for row: Liver bc1001--bc1002 "
         "1b4e28ba-2fa1-71d2-883f-0016d3cca427",
         2},
        {"h\nLiver,bc1001--bc1002,1b4e28ba-2fa1-41d2-c83f-0016d3cca427\n", "CommandLineArgsError",
         "ERROR: Parsing --biosample-csv file for row: Liver bc1001--bc1002 "
         "1b4e28ba-2fa1-41d2-c83f-0016d3cca427",
         2},
        {"h\nbc1--bc2--bc3,Liver\n", "BarcodeError",
         "DNA Barcode from input XML for BioSample Liver must have exactly two barcodes "
         "separated by '--'. Found: bc1--bc2--bc3",
         2},
    };
    // Each text goes to its own file, and the message must name exactly that file and line.
    for (const auto& c : cases) {
        const fs::path file = Csv(c.text);
        const test::RaisedAlarm alarm = test::AlarmOf([&] { ReadBiosampleCsv(file); });
        EXPECT_EQ(alarm.name, c.alarm) << c.text;
        EXPECT_EQ(alarm.message, c.message + Where(c.line, file)) << c.text;
        EXPECT_EQ(alarm.severity, "FATAL");
    }
}

TEST_F(BiosamplesTest, ACsvFileThatCannotBeReadIsNamed) {
    // Never written, so opening it fails.
    const fs::path missing = dir_ / "missing.csv";
    EXPECT_EQ(
        test::AlarmOf([&] { ReadBiosampleCsv(missing); }).message,
        "ERROR: Could not open --biosample-csv file: " + Utility::QuotedPath(missing.string()));
    // The test directory exists but is a directory, so the message adds " (not a regular file)".
    const test::RaisedAlarm directory = test::AlarmOf([&] { ReadBiosampleCsv(dir_.Path()); });
    EXPECT_EQ(directory.name, "CommandLineArgsError");
    EXPECT_EQ(directory.message, "ERROR: Could not open --biosample-csv file: " +
                                     Utility::QuotedPath(dir_.Path().string()) +
                                     " (not a regular file)");
}

TEST_F(BiosamplesTest, UuidsAndNamesFollowTheirRules) {
    // Lowercase, uppercase, all zeros and version 5 are accepted. Refused are one digit too few or
    // too many, an underscore in place of a dash, and the non-hex 'g'.
    const std::pair<std::string, bool> uuids[] = {
        {"1b4e28ba-2fa1-41d2-883f-0016d3cca427", true},
        {kUuid, true},
        {"00000000-0000-0000-0000-000000000000", true},
        {"1b4e28ba-2fa1-51d2-b83f-0016d3cca427", true},
        {"1b4e28ba-2fa1-61d2-883f-0016d3cca427", false},  // version 6
        {"1b4e28ba-2fa1-41d2-783f-0016d3cca427", false},  // variant 7
        {"1b4e28ba-2fa1-41d2-883f-0016d3cca42", false},
        {"1b4e28ba-2fa1-41d2-883f-0016d3cca4271", false},
        {"1b4e28ba_2fa1-41d2-883f-0016d3cca427", false},
        {"1b4e28bg-2fa1-41d2-883f-0016d3cca427", false},
    };
    for (const auto& [text, valid] : uuids) {
        EXPECT_EQ(IsBiosampleUuid(text), valid) << text;
    }
    // Whitespace at the ends is trimmed and whitespace inside becomes '_'; text of only whitespace
    // cleans to empty.
    EXPECT_EQ(CleanBiosampleName("  Liver\ttissue "), "Liver_tissue");
    EXPECT_EQ(CleanBiosampleName("\r\n\v\f"), "");
    // The literal is split after \x7f so that 'b' is not read as one more hex digit of the escape.
    // DEL and each of the two non-ASCII bytes become '_'.
    EXPECT_EQ(CleanBiosampleName("a\x7f"
                                 "b\xc3\xa9"),
              "a_b__");
}

TEST_F(BiosamplesTest, CsvBiosamplesAreRegisteredUnderBothOrdersOfTheirPair) {
    // Rows hold bc1002--bc1001 with a name that needs cleaning, bc1003 paired with itself, and
    // bc1001--bc1002 again with a UUID.
    const PlexoSettings settings = Settings(
        "h\nbc1002--bc1001,  Liver\ttissue \nBrain,bc1003--bc1003\n"
        "bc1001--bc1002,Heart," +
        std::string{kUuid} + "\n");
    // With no dataset (nullptr), the CSV file named in the settings is the source.
    const BiosampleAssignment assigned = ParseBiosamples(nullptr, kBarcodes, settings);
    EXPECT_EQ(assigned.source, BiosampleSource::CsvFile);
    // Three map entries: Liver under (0,1) and (1,0), and Brain under (2,2). The Heart row repeats
    // Liver's pair and adds no entry.
    ASSERT_EQ(assigned.biosamples.size(), 3U);
    const auto& liver = assigned.biosamples.at({0, 1});
    EXPECT_EQ(liver, assigned.biosamples.at({1, 0}));
    // The pair is stored in index order (0,1) and the names in that order, although the row wrote
    // bc1002 first.
    EXPECT_EQ(liver->BarcodePair, (BarcodeIndexPair{0, 1}));
    EXPECT_EQ(liver->FirstBarcodeName, "bc1001");
    EXPECT_EQ(liver->SecondBarcodeName, "bc1002");
    EXPECT_EQ(liver->Name, "Liver_tissue");  // the first of the pair wins
    // Empty because the Liver row had no UUID column; Heart's UUID belongs to the row that lost.
    EXPECT_EQ(liver->UniqueId, "");
    EXPECT_EQ(assigned.biosamples.at({2, 2})->Name, "Brain");
    // Every row's pairs in row order: both orders of Liver, Brain's (2,2), then both orders again
    // for Heart.
    EXPECT_EQ(assigned.pairs,
              (std::vector<BarcodeIndexPair>{{0, 1}, {1, 0}, {2, 2}, {0, 1}, {1, 0}}));
    // Indexes 0 to 2 are named by the rows; bcx and BCX are not.
    EXPECT_EQ(assigned.namedBarcodes, (std::vector<bool>{true, true, true, false, false}));
}

TEST_F(BiosamplesTest, PairsTheOptionsDoNotAllowAreRefused) {
    // An empty message means nothing was raised. A pair of different barcodes needs --different
    // unless kelpra mode is on, and a barcode paired with itself needs --same. The message quotes
    // the name as the CSV field wrote it, spaces included, as " Brain " shows.
    const struct {
        std::string row;
        bool same;
        bool different;
        bool kelpra;
        std::string message;  // empty: accepted
    } cases[] = {
        {"bc1001--bc1002,Liver", true, false, false,
         "You have to specify --different, because the XML BioSample Liver has following "
         "different barcodes in a pair: bc1001--bc1002"},
        {"bc1001--bc1002, Liver", true, false, true, ""},
        {"bc1003--bc1003, Brain ", false, true, false,
         "ERROR: You have to specify --same, because the XML BioSample  Brain  has following "
         "same barcodes in a pair: bc1003--bc1003"},
        {"bc1003--bc1003,Brain", true, false, false, ""},
    };
    // Each case sets both options and kelpra mode itself, overriding the fixture's defaults.
    for (const auto& c : cases) {
        PlexoSettings settings = Settings("h\n" + c.row + "\n");
        settings.KeepSymmetric = c.same;
        settings.KeepDifferent = c.different;
        settings.KelpraMode = c.kelpra;
        const test::RaisedAlarm alarm =
            test::AlarmOf([&] { ParseBiosamples(nullptr, kBarcodes, settings); });
        EXPECT_EQ(alarm.message, c.message) << c.row;
        // Only a refusal has an alarm name to check.
        if (!c.message.empty()) {
            EXPECT_EQ(alarm.name, "CommandLineArgsError");
        }
    }
}

TEST_F(BiosamplesTest, UnknownBarcodeNamesAreRefusedProposingOneEqualButForCase) {
    // BC1001 and Bcx match a barcode only if case is ignored, so the message proposes one: bc1001,
    // and for Bcx, bcx rather than BCX. bc10011 and an empty second name match nothing and get the
    // message without a proposal.
    const struct {
        std::string pair;
        std::string message;
    } cases[] = {
        {"BC1001--bc1002",
         "Could not find requested barcode with name 'BC1001' associated with the BioSample "
         "'Liver' in the selected barcode file! Did you mean barcode name 'bc1001'? Please "
         "ensure that the barcode names in the provided CSV/XML exactly match the barcode names "
         "from the selected barcode file!"},
        {"bc1001--Bcx",
         "Could not find requested barcode with name 'Bcx' associated with the BioSample "
         "'Liver' in the selected barcode file! Did you mean barcode name 'bcx'? Please ensure "
         "that the barcode names in the provided CSV/XML exactly match the barcode names from "
         "the selected barcode file!"},
        {"bc1001--bc10011",
         "Could not find requested barcode from XML from BioSample Liver with name bc10011 in "
         "barcode file!"},
        {"bc1001--",
         "Could not find requested barcode from XML from BioSample Liver with name  in barcode "
         "file!"},
    };
    // Each row pairs the unknown name with Liver; every case raises BarcodeError.
    for (const auto& c : cases) {
        const PlexoSettings settings = Settings("h\n" + c.pair + ",Liver\n");
        const test::RaisedAlarm alarm =
            test::AlarmOf([&] { ParseBiosamples(nullptr, kBarcodes, settings); });
        EXPECT_EQ(alarm.name, "BarcodeError") << c.pair;
        EXPECT_EQ(alarm.message, c.message);
    }
}

TEST_F(BiosamplesTest, DatasetBiosamplesAreFoundInTheMetadataOrTheWellSample) {
    // BioSamples nested under Collections, CollectionMetadata and WellSample, with the pair
    // written in reverse order.
    const std::string wellSample = "<Collections><CollectionMetadata><WellSample>" +
                                   BioSamplesXml("BioSamples", "Well", {"bc1002--bc1001"}) +
                                   "</WellSample></CollectionMetadata></Collections>";
    // Elements with a namespace prefix are still found. Metadata BioSamples whose only barcode is
    // empty fall back to the well sample, and with no usable barcode anywhere nothing is found.
    const struct {
        const char* what;
        std::string inner;
        std::string name;  // of the biosample of (0, 1); empty: none
    } cases[] = {
        {"metadata", BioSamplesXml("BioSamples", "Liver", {"bc1001--bc1002"}), "Liver"},
        {"prefixed metadata", BioSamplesXml("vxsample:BioSamples", "Liver", {"bc1001--bc1002"}),
         "Liver"},
        {"well sample", wellSample, "Well"},
        {"prefixed well sample",
         "<vxmeta:Collections><vxmeta:CollectionMetadata><vxmeta:WellSample>" +
             BioSamplesXml("vxsample:BioSamples", "Prefixed", {"bc1001--bc1002"}) +
             "</vxmeta:WellSample></vxmeta:CollectionMetadata></vxmeta:Collections>",
         "Prefixed"},
        {"metadata without usable barcode, then well sample",
         BioSamplesXml("BioSamples", "Empty", {""}) + wellSample, "Well"},
        {"no usable barcode", BioSamplesXml("BioSamples", "Empty", {""}), ""},
        {"collection without well sample", "<Collections><CollectionMetadata/></Collections>", ""},
        {"nothing", "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const BAM::DataSet dataset = DataSetWith(c.inner);
        const BiosampleAssignment assigned = ParseBiosamples(&dataset, kBarcodes, Settings());
        // When nothing is found, the source is None and no barcode is marked as named.
        if (c.name.empty()) {
            EXPECT_EQ(FindXmlBioSamples(dataset), nullptr);
            EXPECT_EQ(assigned.source, BiosampleSource::None);
            EXPECT_TRUE(assigned.namedBarcodes.empty());
            continue;
        }
        EXPECT_EQ(assigned.source, BiosampleSource::DatasetXml);
        // Whatever order the XML writes, the record is found under (1,0) and stored as (0,1).
        ASSERT_TRUE(assigned.biosamples.contains({1, 0}));
        const auto& biosample = *assigned.biosamples.at({1, 0});
        EXPECT_EQ(biosample.Name, c.name);
        EXPECT_EQ(biosample.BarcodePair, (BarcodeIndexPair{0, 1}));
        // No BioSample element carries a UniqueId, so this "id-" value comes from its DNABarcode.
        EXPECT_EQ(biosample.UniqueId.substr(0, 3), "id-");
        EXPECT_EQ(assigned.pairs, (std::vector<BarcodeIndexPair>{{0, 1}, {1, 0}}));
    }
}

TEST_F(BiosamplesTest, DatasetAndCsvBiosamplesChooseOneSource) {
    // Names Xml for (0,1) and (2,2); the unusable dataset has only an empty barcode name.
    const BAM::DataSet dataset =
        DataSetWith(BioSamplesXml("BioSamples", "Xml", {"bc1001--bc1002", "bc1003--bc1003"}));
    const BAM::DataSet unusable = DataSetWith(BioSamplesXml("BioSamples", "Empty", {""}));
    const std::string csv = "h\nbc1003--bc1003,Csv\n";
    const std::string preferXml =
        "Ignoring --biosample-csv, as dataset XML input with BioSamples has higher priority. "
        "Please use --ignore-xml-biosamples to use BioSamples from CSV input!";
    const std::string ignored =
        "Attention, input BioSamples and DNABarcodes will be ignored, because "
        "--ignore-xml-biosamples has been used!";
    // The dataset's BioSamples win over the CSV file, with a warning. --ignore-xml-biosamples
    // switches to the CSV file, or with no CSV file leaves no biosamples and warns. An unusable or
    // absent dataset falls through to the CSV file.
    const struct {
        const char* what;
        const BAM::DataSet* dataset;
        std::string csv;
        bool ignoreXml;
        BiosampleSource source;
        std::string name;     // of the biosample of (2, 2)
        std::string warning;  // the one line logged, WARN
    } cases[] = {
        {"the dataset's win", &dataset, csv, false, BiosampleSource::DatasetXml, "Xml", preferXml},
        {"the dataset's alone", &dataset, "", false, BiosampleSource::DatasetXml, "Xml", ""},
        {"ignored for the CSV file", &dataset, csv, true, BiosampleSource::CsvFile, "Csv", ""},
        {"ignored without a CSV file", &dataset, "", true, BiosampleSource::None, "", ignored},
        {"none usable", &unusable, csv, false, BiosampleSource::CsvFile, "Csv", ""},
        {"FASTA input", nullptr, csv, false, BiosampleSource::CsvFile, "Csv", ""},
        {"neither", nullptr, "", false, BiosampleSource::None, "", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        PlexoSettings settings = Settings(c.csv);
        settings.IgnoreXmlBiosamples = c.ignoreXml;
        // Captures this case's warnings only; Text() below returns logging to the previous logger.
        test::CapturedLog log;
        const BiosampleAssignment assigned = ParseBiosamples(c.dataset, kBarcodes, settings);
        EXPECT_EQ(assigned.source, c.source);
        if (c.name.empty()) {
            EXPECT_TRUE(assigned.biosamples.empty());
            EXPECT_TRUE(assigned.pairs.empty());
        } else {
            EXPECT_EQ(assigned.biosamples.at({2, 2})->Name, c.name);
        }
        const std::vector<std::string> lines = TestSupport::Lines(log.Text());
        if (c.warning.empty()) {
            EXPECT_TRUE(lines.empty()) << lines.front();
        } else {
            ASSERT_EQ(lines.size(), 1U);
            // A logged line carries more text before the message, so only its ending and the WARN
            // level are checked.
            EXPECT_TRUE(lines[0].ends_with(c.warning) && lines[0].find("WARN") != std::string::npos)
                << lines[0];
        }
    }
}

TEST_F(BiosamplesTest, DatasetPairsOfOtherThanTwoNamesAreRefused) {
    for (const std::string pair : {"bc1001--bc1002--bc1003", "bc1001"}) {
        const BAM::DataSet dataset = DataSetWith(BioSamplesXml("BioSamples", "Liver", {pair}));
        const test::RaisedAlarm alarm =
            test::AlarmOf([&] { ParseBiosamples(&dataset, kBarcodes, Settings()); });
        EXPECT_EQ(alarm.name, "BarcodeError");
        EXPECT_EQ(alarm.message,
                  "DNA Barcode from input XML for BioSample Liver must have exactly two barcodes "
                  "separated by '--'. Found: " +
                      pair);
    }
}

TEST_F(BiosamplesTest, CombinedMaskKeepsTheBiosampleBarcodesForTheRestOfTheRun) {
    // Peek, Guess and GuessMinCount are set and GuessEnabled is off, to show what the run settings
    // returned by CombineGuessMask carry.
    PlexoSettings settings = Settings();
    settings.Peek = 1000;
    settings.Guess = 45;
    settings.GuessMinCount = 10;
    settings.GuessEnabled = false;
    for (const bool inference : {false, true}) {
        SCOPED_TRACE(inference);
        // Index 2 is off, and the biosamples name indexes 0 to 2. Only 0 and 1 are both in use and
        // named; 3 and 4 are in use but unnamed, so they are turned off.
        std::vector<bool> mask{true, true, false, true, true};
        bool flag = inference;
        std::vector<std::pair<PlexoSettings, std::vector<bool>>> passes;
        test::CapturedLog log;
        // The callback receives the settings and mask of each report-only pass; here it records
        // them.
        const PlexoSettings run =
            CombineGuessMask(settings, mask, {true, true, true, false, false}, flag,
                             [&](const PlexoSettings& pass, const std::vector<bool>& all) {
                                 passes.emplace_back(pass, all);
                             });
        EXPECT_EQ(mask, (std::vector<bool>{true, true, false, false, false}));
        // The inference flag ends cleared either way. The returned run has its guess values zeroed
        // and GuessEnabled set, and GuessDone is set only when a report pass ran.
        EXPECT_FALSE(flag);
        EXPECT_EQ(run.Peek, 0);
        EXPECT_EQ(run.Guess, 0);
        EXPECT_EQ(run.GuessMinCount, 0);
        EXPECT_TRUE(run.GuessEnabled);
        EXPECT_FALSE(run.GuessPassRunning);
        EXPECT_FALSE(run.NoBam);
        EXPECT_EQ(run.GuessDone, inference);
        // The warning about combining biosamples with infer mode is logged only when inference was
        // asked for.
        EXPECT_EQ(log.Text().find("You cannot combine input containing BioSamples with plexo's "
                                  "infer mode.") != std::string::npos,
                  inference);
        ASSERT_EQ(passes.size(), inference ? 1U : 0U);
        if (inference) {
            // The report-only pass: every barcode, the user's peek and threshold, no reads.
            const auto& [pass, all] = passes.front();
            EXPECT_EQ(all, std::vector<bool>(5, true));
            EXPECT_TRUE(pass.GuessPassRunning);
            EXPECT_TRUE(pass.NoBam);
            EXPECT_EQ(pass.Peek, 1000);
            EXPECT_EQ(pass.Guess, 45);
        }
    }
}

TEST_F(BiosamplesTest, BiosamplesLeavingNoBarcodeInUseAreRefused) {
    // A CSV file with only its header names no barcode; a biosample of ignored barcodes names
    // none in use.
    const BiosampleAssignment headerOnly =
        ParseBiosamples(nullptr, kBarcodes, Settings("Barcode,BioSample\n"));
    // Because the source is still the CSV file, its empty namedBarcodes reaches CombineGuessMask
    // below.
    ASSERT_EQ(headerOnly.source, BiosampleSource::CsvFile);
    // In the first case every barcode is in use but none is named. In the second only 2 to 4 are
    // in use while 0 and 1 are named. Either way, no barcode is both in use and named.
    const struct {
        std::vector<bool> mask;
        std::vector<bool> named;
    } cases[] = {
        {std::vector<bool>(5, true), headerOnly.namedBarcodes},
        {{false, false, true, true, true}, {true, true, false, false, false}},
    };
    for (const auto& c : cases) {
        std::vector<bool> mask = c.mask;
        bool inference = true;
        int passes = 0;
        const test::RaisedAlarm alarm = test::AlarmOf([&] {
            CombineGuessMask(Settings(), mask, c.named, inference,
                             [&](const PlexoSettings&, const std::vector<bool>&) { ++passes; });
        });
        EXPECT_EQ(alarm.name, "BarcodeError");
        EXPECT_EQ(alarm.message, "ERROR: No barcode used by the biosamples is in use!");
        // The refusal comes before any report pass, even with inference requested.
        EXPECT_EQ(passes, 0);
    }

    // A mask of four entries against five named entries trips the size check, which raises an
    // internal error.
    std::vector<bool> mask(4, true);
    bool inference = false;
    const test::RaisedAlarm mismatch = test::AlarmOf([&] {
        CombineGuessMask(Settings(), mask, std::vector<bool>(5, true), inference,
                         [](const PlexoSettings&, const std::vector<bool>&) {});
    });
    EXPECT_EQ(mismatch.name, "Internal error");
    EXPECT_EQ(mismatch.message, "Internal error. Sizes of guess and mask are different.");
}

}  // namespace
}  // namespace Veltra::Plexo
