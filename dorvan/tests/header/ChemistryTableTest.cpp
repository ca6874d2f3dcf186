/*
 * Tests how a sequencing chemistry name is found from binding kit, sequencing kit and basecaller
 * version. It checks the built-in table and an optional bundle table, which is read from
 * chemistry.xml in the directory named by an environment variable. The helpers build MappingTable
 * XML, write it into a test directory and set the variable for a scope. Lookups then go through
 * LookUpSequencingChemistry, BundleChemistryTable or a read group's SequencingChemistry. The cases
 * cover version truncation, error texts, bundle-first order, caching of loaded bundles and of a
 * read group's answer, and concurrent lookups. The variable is process-wide, so each test that
 * changes it holds a BundleDirVariable whose destructor puts the earlier value back.
 */
#include <dorvan/header/ChemistryTable.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <pugixml.hpp>

#include <marnel/logging/Logging.h>

#include <support/CapturedLog.h>
#include <support/TestSupport.h>

using namespace Veltra;
using namespace Veltra::BAM;

namespace fs = std::filesystem;

namespace {

using TestSupport::Lines;
using TestSupport::TestDirectory;
using TestSupport::ThrownMessage;

// Name of the environment variable the chemistry lookup reads. Expected error and log texts below
// quote it literally.
constexpr const char* kVariable = "KAVR_CHEMISTRY_BUNDLE_DIR";

// Sets KAVR_CHEMISTRY_BUNDLE_DIR (or unsets it for nullopt) while it lives, then restores it.
class BundleDirVariable {
  public:
    // The earlier value is taken before Set runs. If the variable was absent at start, previous_
    // stays empty, and the destructor then unsets the variable instead of leaving it set to an
    // empty string.
    explicit BundleDirVariable(const std::optional<std::string>& value) {
        // The text is copied into previous_ at once, because setenv may invalidate the pointer
        // returned by getenv.
        if (const char* previous = std::getenv(kVariable)) {
            previous_ = previous;
        }
        Set(value);
    }
    // Restores the value found at construction, even after tests have called Set directly in
    // between.
    ~BundleDirVariable() { Set(previous_); }
    // Copies are deleted so that only one object restores a given earlier value.
    BundleDirVariable(const BundleDirVariable&) = delete;
    BundleDirVariable& operator=(const BundleDirVariable&) = delete;

    // Static so a test can switch directories mid-scope while the enclosing object still restores
    // at the end. An empty string sets the variable to empty, which lookups treat like no bundle.
    static void Set(const std::optional<std::string>& value) {
        if (value) {
            ::setenv(kVariable, value->c_str(), 1);
        } else {
            ::unsetenv(kVariable);
        }
    }

  private:
    // Empty when the variable was unset at construction.
    std::optional<std::string> previous_;
};

// The lines logged at INFO and above while it lives, as "LEVEL | function | message".
class CapturedLog : public TestSupport::CapturedLog {
  public:
    // Captures at INFO and above, with only the level and function fields, joined by " | ". This
    // is why expected lines read like "INFO | ChemistryTableFromXml | ...".
    CapturedLog()
        : TestSupport::CapturedLog{Bare(Logging::LogLevel::INFO,
                                        Logging::LogField::LOG_LEVEL | Logging::LogField::FUNCTION,
                                        " | ")} {}
};

// The four texts of one Mapping element, in the same order as a ChemistryRow is braced below.
struct Mapping {
    std::string bindingKit;
    std::string sequencingKit;
    std::string version;
    std::string chemistry;
};

// Writes one Mapping element per entry in vector order. Order matters because a lookup answers
// with the first matching row.
std::string MappingTableXml(const std::vector<Mapping>& mappings) {
    std::string xml{"<?xml version=\"1.0\"?>\n<MappingTable>\n"};
    for (const Mapping& m : mappings) {
        xml += "  <Mapping><BindingKit>" + m.bindingKit + "</BindingKit><SequencingKit>" +
               m.sequencingKit + "</SequencingKit><SoftwareVersion>" + m.version +
               "</SoftwareVersion><SequencingChemistry>" + m.chemistry +
               "</SequencingChemistry></Mapping>\n";
    }
    return xml + "</MappingTable>\n";
}

// Makes 'dir' and writes 'xml' as its chemistry.xml; returns the directory's text.
std::string WriteBundle(const fs::path& dir, const std::string& xml) {
    fs::create_directories(dir);
    // The truncating write lets a test rewrite a bundle in place. The temporary stream closes at
    // the end of the statement, so the file is complete before the directory text is returned.
    std::ofstream{dir / "chemistry.xml", std::ios::binary | std::ios::trunc} << xml;
    // The directory text is what the environment variable receives; the lookup appends
    // "/chemistry.xml" itself.
    return dir.string();
}

// Expected what() of InvalidSequencingChemistryException. The version is quoted in full, not cut
// to major and minor.
std::string UnsupportedText(const std::string& bindingKit, const std::string& sequencingKit,
                            const std::string& version) {
    return "[dorvan] chemistry compatibility ERROR: unsupported sequencing chemistry "
           "combination:\n    binding kit:        " +
           bindingKit + "\n    sequencing kit:     " + sequencingKit +
           "\n    basecaller version: " + version +
           "\nSee KAVR Link release documentation for details about consumables compatibility "
           "or contact Veltra Technical Support.\n";
}

// 'path' is the file path, that is, the variable's text followed by "/chemistry.xml".
std::string BundleErrorText(const std::string& path, const std::string& reason) {
    return "[dorvan] chemistry bundle ERROR: could not load from " + path + ", reason: " + reason;
}

// The read type is always CCS, so the identifier depends on the movie alone. The shared-header
// test relies on this and gives each read group its own movie.
ReadGroupInfo ReadGroupOf(const std::string& movie, const std::string& bindingKit,
                          const std::string& sequencingKit, const std::string& version) {
    ReadGroupInfo readGroup{movie, "CCS"};
    readGroup.SetBindingKit(bindingKit)
        .SetSequencingKit(sequencingKit)
        .SetBasecallerVersion(version);
    return readGroup;
}

}  // namespace

// ---------------------------------------------------------------------------------------------
// lookup

TEST(ChemistryLookupTest, OnlyMajorAndMinorOfTheBasecallerVersionCount) {
    TestDirectory dir{"chemistry_version"};
    const BundleDirVariable bundle{WriteBundle(
        dir.Path(), MappingTableXml({{"B", "S", "5.0", "CHEM_50"}, {"B", "S", "5.1", "CHEM_51"}}))};

    struct Case {
        std::string version;
        std::string chemistry;  // "" when the version is too short
    };
    const std::vector<Case> cases{
        {"5.0", "CHEM_50"},
        {"5.0.1", "CHEM_50"},
        {"5.0.1.99", "CHEM_50"},
        {"5.1.0", "CHEM_51"},
        {"5", ""},
        {"", ""},
        {"5.", ""},
    };
    for (const Case& c : cases) {
        if (c.chemistry.empty()) {
            // ThrownMessage runs the lambda and returns the what() text of the expected exception
            // type.
            EXPECT_EQ(ThrownMessage<std::runtime_error>(
                          [&] { LookUpSequencingChemistry("B", "S", c.version); }),
                      "[dorvan] read group ERROR: basecaller version is too short: " + c.version)
                << c.version;
        } else {
            EXPECT_EQ(LookUpSequencingChemistry("B", "S", c.version), c.chemistry) << c.version;
        }
    }
}

TEST(ChemistryLookupTest, UnmatchedCombinationNamesTheFullVersion) {
    // With no bundle, only the built-in table answers, and it is expected to lack B/S.
    const BundleDirVariable unset{std::nullopt};
    try {
        LookUpSequencingChemistry("B", "S", "5.0.1");
        FAIL() << "no exception";
    } catch (const InvalidSequencingChemistryException& e) {
        EXPECT_EQ(e.BindingKit(), "B");
        EXPECT_EQ(e.SequencingKit(), "S");
        EXPECT_EQ(e.BasecallerVersion(), "5.0.1");
        EXPECT_EQ(std::string{e.what()}, UnsupportedText("B", "S", "5.0.1"));
    }

    // Texts compare exactly: a built-in row's kits in another case are another combination.
    const ChemistryRow& row = BuiltInChemistryTable().front();
    // Lowercasing the kit of a real built-in row gives a combination that must miss, because
    // comparison is case-sensitive.
    std::string lowerKit = row.bindingKit;
    for (char& ch : lowerKit) {
        ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
    }
    EXPECT_THROW(LookUpSequencingChemistry(lowerKit, row.sequencingKit, row.basecallerVersion),
                 InvalidSequencingChemistryException);
}

TEST(ChemistryLookupTest, WithoutBundleOnlyTheBuiltInTableAnswers) {
    ASSERT_FALSE(BuiltInChemistryTable().empty());
    // Both calls return the same object, so the built-in table is built once and kept.
    ASSERT_EQ(&BuiltInChemistryTable(), &BuiltInChemistryTable());
    // Both an absent variable and an empty one mean no bundle, and BundleChemistryTable is then
    // empty.
    for (const std::optional<std::string>& value : {std::optional<std::string>{}, {""}}) {
        const BundleDirVariable variable{value};
        EXPECT_TRUE(BundleChemistryTable().empty());
        for (const ChemistryRow& row : BuiltInChemistryTable()) {
            // Rows are walked in order: the answer is the first row of the combination.
            std::string expected;
            // The built-in table may list a combination more than once, so the expected answer is
            // the chemistry of its first row.
            for (const ChemistryRow& earlier : BuiltInChemistryTable()) {
                if (earlier.bindingKit == row.bindingKit &&
                    earlier.sequencingKit == row.sequencingKit &&
                    earlier.basecallerVersion == row.basecallerVersion) {
                    expected = earlier.chemistry;
                    break;
                }
            }
            // Adding ".7" to the version shows the patch part plays no role.
            EXPECT_EQ(LookUpSequencingChemistry(row.bindingKit, row.sequencingKit,
                                                row.basecallerVersion + ".7"),
                      expected);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// bundles

TEST(ChemistryBundleTest, BundleThatCannotBeLoadedFailsTheLookup) {
    TestDirectory dir{"chemistry_bad"};
    // Returns pugixml's parse status as decimal text, so the "broken" reason matches whatever code
    // the parser gives.
    const auto parserStatus = [](const std::string& xml) {
        pugi::xml_document document;
        return std::to_string(static_cast<int>(document.load_string(xml.c_str()).status));
    };
    // The "empty" case below hard-codes the status for an empty document. This assertion pins it
    // to what the parser returns.
    ASSERT_EQ(parserStatus(""), "16");

    struct Case {
        std::string name;
        std::optional<std::string> xml;  // absent: no chemistry.xml
        std::string dirSuffix;           // appended to the directory text
        std::string reason;
    };
    // In the "slash" case, the variable text ends in "/", and the reported path is that text plus
    // "/chemistry.xml", giving a double slash. This shows the text is used as given.
    const std::vector<Case> cases{
        {"missing", std::nullopt, "", "KAVR_CHEMISTRY_BUNDLE_DIR defined but file not found"},
        {"slash", std::nullopt, "/", "KAVR_CHEMISTRY_BUNDLE_DIR defined but file not found"},
        {"empty", "", "", "unparseable XML, error code:16"},
        {"broken", "<MappingTable><Mapping></MappingTable>", "",
         "unparseable XML, error code:" + parserStatus("<MappingTable><Mapping></MappingTable>")},
        {"other root", "<ChemistryTable><Mapping/></ChemistryTable>", "", "MappingTable not found"},
    };
    // A combination the built-in table knows still fails: the bundle was asked for.
    const ChemistryRow& row = BuiltInChemistryTable().front();
    for (const Case& c : cases) {
        const fs::path bundleDir = dir / c.name;
        // The directory is created even for cases without a file, so "missing" tests an absent
        // file, not an absent directory.
        fs::create_directories(bundleDir);
        if (c.xml) {
            WriteBundle(bundleDir, *c.xml);
        }
        const std::string text = bundleDir.string() + c.dirSuffix;
        const BundleDirVariable variable{text};
        const std::string expected = BundleErrorText(text + "/chemistry.xml", c.reason);
        // A combination the built-in table could answer still throws, because a set but unloadable
        // bundle fails the whole lookup.
        EXPECT_EQ(ThrownMessage<BundleChemistryMappingException>([&] {
                      LookUpSequencingChemistry(row.bindingKit, row.sequencingKit,
                                                row.basecallerVersion);
                  }),
                  expected)
            << c.name;
        // A second direct call throws the same text, so a failed load is not stored.
        EXPECT_EQ(ThrownMessage<BundleChemistryMappingException>([] { BundleChemistryTable(); }),
                  expected)
            << c.name;
    }
    // Nothing of a failed load is kept: once the file is there, the same directory text loads.
    const BundleDirVariable variable{(dir / "missing").string()};
    // The directory that failed as "missing" now gets a file, and the same variable text loads it.
    // A failure leaves nothing cached for that text.
    WriteBundle(dir / "missing", MappingTableXml({{"B", "S", "5.0", "LATE"}}));
    EXPECT_EQ(LookUpSequencingChemistry("B", "S", "5.0"), "LATE");
}

TEST(ChemistryBundleTest, MappingsAreReadInOrderAndLogged) {
    TestDirectory dir{"chemistry_read"};
    // A quote and a backslash in the directory's name show escaped in the log line.
    const fs::path bundleDir = dir / "odd\"name\\dir";
    const std::string xml =
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<MappingTable Version=\"3\">\n"
        "  <Comment>ignored</Comment>\n"
        "  <Mapping Id=\"1\">\n"
        "    <BindingKit>BK-1</BindingKit><SequencingKit>SK-1</SequencingKit>\n"
        "    <SoftwareVersion>5.0</SoftwareVersion><Extra>x</Extra>\n"
        "    <SequencingChemistry>CHEM_ONE</SequencingChemistry>\n"
        "  </Mapping>\n"
        "  <Mapping><BindingKit>BK-2</BindingKit><SoftwareVersion>6.1</SoftwareVersion>"
        "</Mapping>\n"
        "</MappingTable>\n";
    WriteBundle(bundleDir, xml);
    const std::string path = bundleDir.string() + "/chemistry.xml";

    CapturedLog log;
    // Called directly with the file path. The log lines are taken right after, so they hold this
    // parse alone.
    const ChemistryTable table = ChemistryTableFromXml(path);
    const std::vector<std::string> lines = log.Lines();

    // Missing child elements become empty strings. The Comment element, the Extra element and the
    // attributes are skipped, and the rows keep file order.
    EXPECT_EQ(table,
              (ChemistryTable{{"BK-1", "SK-1", "5.0", "CHEM_ONE"}, {"BK-2", "", "6.1", ""}}));

    // Builds the expected quoted path: it is wrapped in double quotes, and a backslash goes before
    // each quote or backslash. For example, a"b becomes "a\"b".
    std::string quoted = "\"";
    for (const char ch : path) {
        if (ch == '"' || ch == '\\') {
            quoted += '\\';
        }
        quoted += ch;
    }
    quoted += '"';
    const std::string at = "INFO | ChemistryTableFromXml | ";
    EXPECT_EQ(lines, (std::vector<std::string>{
                         at +
                             "Parsing bundle chemistry mapping from env "
                             "$KAVR_CHEMISTRY_BUNDLE_DIR: " +
                             quoted,
                         at + "Using chemistry mapping :",
                         at + " - BindingKit           : BK-1",
                         at + " - SequencingKit        : SK-1",
                         at + " - SoftwareVersion      : 5.0",
                         at + " - SequencingChemistry  : CHEM_ONE",
                         at + "Using chemistry mapping :",
                         at + " - BindingKit           : BK-2",
                         at + " - SequencingKit        : ",
                         at + " - SoftwareVersion      : 6.1",
                         at + " - SequencingChemistry  : ",
                     }));
}

TEST(ChemistryBundleTest, BundleIsSearchedBeforeTheBuiltInTable) {
    TestDirectory dir{"chemistry_order"};
    const ChemistryTable& builtIn = BuiltInChemistryTable();
    // Two rows are needed so that one can be overridden by the bundle while the other is not.
    ASSERT_GE(builtIn.size(), 2U);
    const ChemistryRow& first = builtIn.front();
    const ChemistryRow& last = builtIn.back();
    // If first and last were the same combination, the bundle's FROM_BUNDLE row would also answer
    // for last, and the built-in check at the next lookup could not pass.
    ASSERT_FALSE(first.bindingKit == last.bindingKit && first.sequencingKit == last.sequencingKit &&
                 first.basecallerVersion == last.basecallerVersion);

    // A bundle row of a built-in combination wins; what the bundle lacks, the built-in table
    // answers.
    const BundleDirVariable variable{
        WriteBundle(dir / "bundle", MappingTableXml({{"B", "S", "5.0", "BUNDLE_ONLY"},
                                                     {first.bindingKit, first.sequencingKit,
                                                      first.basecallerVersion, "FROM_BUNDLE"}}))};
    // The bundle row wins for a combination the built-in table also holds; the ".1" patch is
    // ignored there too.
    EXPECT_EQ(LookUpSequencingChemistry(first.bindingKit, first.sequencingKit,
                                        first.basecallerVersion + ".1"),
              "FROM_BUNDLE");
    // The bundle lacks this combination, so the lookup falls through to the built-in table.
    EXPECT_EQ(
        LookUpSequencingChemistry(last.bindingKit, last.sequencingKit, last.basecallerVersion),
        last.chemistry);
    EXPECT_EQ(LookUpSequencingChemistry("B", "S", "5.0"), "BUNDLE_ONLY");

    // A bundle is read once per directory text: a change of the file is not seen, another
    // directory is loaded on its own.
    const ChemistryTable* loaded = &BundleChemistryTable();
    // The file is rewritten, but the cached table for this directory text is still expected to
    // answer.
    WriteBundle(dir / "bundle", MappingTableXml({{"B", "S", "5.0", "CHANGED"}}));
    {
        CapturedLog log;
        EXPECT_EQ(LookUpSequencingChemistry("B", "S", "5.0"), "BUNDLE_ONLY");
        EXPECT_EQ(&BundleChemistryTable(), loaded);
        // No log lines means no new parse took place.
        EXPECT_EQ(log.Lines(), std::vector<std::string>{});
    }
    // Switching to another directory loads that bundle separately. The enclosing BundleDirVariable
    // still restores the earlier value at the end.
    BundleDirVariable::Set(
        WriteBundle(dir / "other", MappingTableXml({{"B", "S", "5.0", "OTHER"}})));
    EXPECT_EQ(LookUpSequencingChemistry("B", "S", "5.0"), "OTHER");
    BundleDirVariable::Set((dir / "bundle").string());
    // Coming back to the first directory text gives the same table object, so earlier loads are
    // kept per directory and not replaced.
    EXPECT_EQ(&BundleChemistryTable(), loaded);
}

TEST(ChemistryBundleTest, BundleWithoutMappingsLeavesTheBuiltInTable) {
    TestDirectory dir{"chemistry_empty"};
    const BundleDirVariable variable{
        WriteBundle(dir.Path(), "<MappingTable><Other><Mapping/></Other></MappingTable>")};
    CapturedLog log;
    EXPECT_TRUE(BundleChemistryTable().empty());
    const std::vector<std::string> lines = log.Lines();
    // The two lines are the "Parsing bundle ..." line and the no-mappings line.
    ASSERT_EQ(lines.size(), 2U);
    EXPECT_EQ(lines[1],
              "INFO | ChemistryTableFromXml | No chemistry mappings found in "
              "$KAVR_CHEMISTRY_BUNDLE_DIR!");

    const ChemistryRow& row = BuiltInChemistryTable().front();
    // An empty bundle does not fail lookups; the built-in table still answers them.
    EXPECT_EQ(LookUpSequencingChemistry(row.bindingKit, row.sequencingKit, row.basecallerVersion),
              row.chemistry);
}

// ---------------------------------------------------------------------------------------------
// a read group's chemistry

// Two bundles that give the same combination different chemistries tell a cached answer from a
// new lookup.
class ReadGroupChemistryTest : public ::testing::Test {
  protected:
    // Declared before the bundle members because members initialise in declaration order, and
    // WriteBundle writes under dir_.
    TestDirectory dir_{"chemistry_read_group"};
    // Bundle A gives B/S/5.0 a chemistry that differs from bundle B's. Its other rows answer the
    // changed kit or version of each case below.
    const std::string bundleA_ =
        WriteBundle(dir_ / "a", MappingTableXml({{"B", "S", "5.0", "CHEM_A"},
                                                 {"B2", "S", "5.0", "CHEM_A2"},
                                                 {"B", "S2", "5.0", "CHEM_A3"},
                                                 {"B", "S", "6.0", "CHEM_A4"}}));
    // Bundle B adds U, which A lacks, and B/E with an empty chemistry, for the failure test.
    const std::string bundleB_ = WriteBundle(
        dir_ / "b",
        MappingTableXml(
            {{"B", "S", "5.0", "CHEM_B"}, {"U", "S", "5.0", "CHEM_U"}, {"B", "E", "5.0", ""}}));
    // Declared last so that each test starts with bundle A selected, and the earlier value is
    // restored after the fixture.
    BundleDirVariable variable_{bundleA_};
};

TEST_F(ReadGroupChemistryTest, AskedTwiceLooksUpOnceAndCopiesKeepTheAnswer) {
    const ReadGroupInfo readGroup = ReadGroupOf("movie", "B", "S", "5.0.3");
    // Copied before any lookup, so 'before' holds no cached answer and asks afresh later, under
    // bundle B.
    const ReadGroupInfo before = readGroup;
    EXPECT_EQ(readGroup.SequencingChemistry(), "CHEM_A");

    BundleDirVariable::Set(bundleB_);
    // The bundle has changed, yet the answer stays CHEM_A: the first lookup's result is cached in
    // the read group.
    EXPECT_EQ(readGroup.SequencingChemistry(), "CHEM_A");
    ReadGroupInfo copy = readGroup;
    ReadGroupInfo assigned;
    assigned = copy;
    // The copy, the assignment and the move all carry the cached answer, since each still says
    // CHEM_A under bundle B.
    const ReadGroupInfo moved = std::move(copy);
    EXPECT_EQ(assigned.SequencingChemistry(), "CHEM_A");
    EXPECT_EQ(moved.SequencingChemistry(), "CHEM_A");
    EXPECT_EQ(before.SequencingChemistry(), "CHEM_B");
    // 'before' has no cache and readGroup has one, yet they compare equal.
    EXPECT_TRUE(before == readGroup);  // the cache is no part of the value
}

TEST_F(ReadGroupChemistryTest, ChangingAKitOrTheVersionForcesANewLookup) {
    struct Case {
        std::string name;
        std::function<void(ReadGroupInfo&)> same;
        std::function<void(ReadGroupInfo&)> other;
        std::string otherChemistry;  // with bundle A
    };
    // 'same' sets a field to the value it already has, which keeps the cache. 'other' changes it,
    // which drops the cache. The description case changes the binding kit through
    // DecodeDescription.
    const std::vector<Case> cases{
        {"binding kit", [](ReadGroupInfo& rg) { rg.SetBindingKit("B"); },
         [](ReadGroupInfo& rg) { rg.SetBindingKit("B2"); }, "CHEM_A2"},
        {"sequencing kit", [](ReadGroupInfo& rg) { rg.SetSequencingKit("S"); },
         [](ReadGroupInfo& rg) { rg.SetSequencingKit("S2"); }, "CHEM_A3"},
        {"basecaller version", [](ReadGroupInfo& rg) { rg.SetBasecallerVersion("5.0.3"); },
         [](ReadGroupInfo& rg) { rg.SetBasecallerVersion("6.0.1"); }, "CHEM_A4"},
        {"description", [](ReadGroupInfo& rg) { rg.DecodeDescription("BINDINGKIT=B"); },
         [](ReadGroupInfo& rg) { rg.DecodeDescription("READTYPE=CCS;BINDINGKIT=B2"); }, "CHEM_A2"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from bundle A with a fresh read group, so the first answer is CHEM_A.
        BundleDirVariable::Set(bundleA_);
        ReadGroupInfo readGroup = ReadGroupOf("movie", "B", "S", "5.0.3");
        EXPECT_EQ(readGroup.SequencingChemistry(), "CHEM_A");

        BundleDirVariable::Set(bundleB_);
        c.same(readGroup);
        // Setting fields other than the kits and the version leaves the cached answer too.
        readGroup.SetSample("x").SetCellKit("y");  // other fields keep the cache too
        EXPECT_EQ(readGroup.SequencingChemistry(), "CHEM_A");

        // Back on bundle A, the changed field's answer must come from a new lookup. Bundle B has
        // no row for B2, S2 or version 6.0.
        BundleDirVariable::Set(bundleA_);
        c.other(readGroup);
        EXPECT_EQ(readGroup.SequencingChemistry(), c.otherChemistry);
    }
}

TEST_F(ReadGroupChemistryTest, FailedLookupKeepsNothing) {
    const ReadGroupInfo unknown = ReadGroupOf("movie", "U", "S", "5.0");
    // U is missing from bundle A and from the built-in table, so the lookup throws.
    EXPECT_THROW(unknown.SequencingChemistry(), InvalidSequencingChemistryException);
    BundleDirVariable::Set(bundleB_);
    // Under bundle B the same read group now answers, so a thrown lookup left nothing cached.
    EXPECT_EQ(unknown.SequencingChemistry(), "CHEM_U");

    const ReadGroupInfo shortVersion = ReadGroupOf("movie", "B", "S", "5");
    // A version without a minor part throws runtime_error before any table is searched.
    EXPECT_THROW(shortVersion.SequencingChemistry(), std::runtime_error);

    // An empty name from a bundle is no answer to keep either.
    const ReadGroupInfo empty = ReadGroupOf("movie", "B", "E", "5.0");
    // Bundle B is active here and maps B/E/5.0 to an empty name.
    EXPECT_EQ(empty.SequencingChemistry(), "");
    BundleDirVariable::Set(WriteBundle(dir_ / "c", MappingTableXml({{"B", "E", "5.0", "NAMED"}})));
    // An empty name is not cached: with a new bundle, the same read group looks up again.
    EXPECT_EQ(empty.SequencingChemistry(), "NAMED");
}

// ---------------------------------------------------------------------------------------------
// threads

// Lookups on many threads at once load a new bundle once and agree on the answer.
TEST(ChemistryThreadsTest, ConcurrentLookupsLoadABundleOnce) {
    TestDirectory dir{"chemistry_threads"};
    const ChemistryRow& row = BuiltInChemistryTable().front();
    // The second row shares the built-in row's kits under version 9.9. The built-in row's own
    // version is queried below, so its built-in chemistry is the expected answer.
    const BundleDirVariable variable{WriteBundle(
        dir.Path(), MappingTableXml({{"B", "S", "5.0", "CHEM_T"},
                                     {row.bindingKit, row.sequencingKit, "9.9", "CHEM_T2"}}))};
    CapturedLog log;
    constexpr int kThreads = 8;
    std::vector<std::string> answers(kThreads);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&answers, &row, t] {
            std::string answer;
            for (int i = 0; i < 50; ++i) {
                // Versions 5.0.0 to 5.0.49 all reduce to 5.0, so every call should give CHEM_T.
                answer = LookUpSequencingChemistry("B", "S", "5.0." + std::to_string(i)) + "," +
                         LookUpSequencingChemistry(row.bindingKit, row.sequencingKit,
                                                   row.basecallerVersion);
            }
            // Each thread writes only its own slot, so the vector needs no lock.
            answers[static_cast<std::size_t>(t)] = answer;
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const std::string& answer : answers) {
        EXPECT_EQ(answer, "CHEM_T," + row.chemistry);
    }
    int loads = 0;
    // Each bundle load logs one "Parsing bundle ..." line, so the count equals the number of
    // loads.
    for (const std::string& line : log.Lines()) {
        loads += line.find("Parsing bundle chemistry mapping") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(loads, 1);
}

// The read groups of one header, shared by every thread: some threads ask them for their
// chemistry, others copy them (as ReadGroups and records do) and ask the copies.
TEST(ChemistryThreadsTest, ReadGroupsOfASharedHeaderAnswerOnEveryThread) {
    TestDirectory dir{"chemistry_shared"};
    const std::string bundle =
        WriteBundle(dir.Path(), MappingTableXml({{"B", "S", "5.0", "CHEM_BUNDLE"}}));
    const ChemistryRow& row = BuiltInChemistryTable().front();

    // Run once without a bundle, where every read group uses a built-in row, and once with one.
    for (const std::optional<std::string>& variable :
         {std::optional<std::string>{}, std::optional<std::string>{bundle}}) {
        SCOPED_TRACE(variable ? "with bundle" : "without bundle");
        const BundleDirVariable set{variable};

        BamHeader header;
        std::vector<std::pair<std::string, std::string>> expected;  // identifier, chemistry
        for (int i = 0; i < 4; ++i) {
            // Odd-numbered read groups use the bundle combination, but only when a bundle is set.
            const bool fromBundle = variable && i % 2 == 1;
            ReadGroupInfo readGroup =
                fromBundle ? ReadGroupOf("movie" + std::to_string(i), "B", "S", "5.0.1")
                           : ReadGroupOf("movie" + std::to_string(i), row.bindingKit,
                                         row.sequencingKit, row.basecallerVersion);
            expected.emplace_back(readGroup.Id(), fromBundle ? "CHEM_BUNDLE" : row.chemistry);
            header.AddReadGroup(readGroup);
        }

        constexpr int kThreads = 8;
        std::vector<int> wrong(kThreads, 0);
        std::vector<std::thread> threads;
        for (int t = 0; t < kThreads; ++t) {
            // The thread number picks a role. Even threads ask the header's read group directly.
            // Threads with t % 4 == 1 copy every read group from ReadGroups() and ask the copies.
            // The rest ask through a BamRecord bound to the header.
            threads.emplace_back([&, t] {
                // Each thread counts wrong answers in its own slot. An all-zero vector means every
                // path agreed with 'expected'.
                int& mistakes = wrong[static_cast<std::size_t>(t)];
                for (int round = 0; round < 20; ++round) {
                    for (const auto& [id, chemistry] : expected) {
                        if (t % 2 == 0) {
                            mistakes += header.ReadGroup(id).SequencingChemistry() != chemistry;
                        } else if (t % 4 == 1) {
                            for (const ReadGroupInfo& copy : header.ReadGroups()) {
                                // Only the copy whose identifier matches is checked; the others
                                // add zero.
                                mistakes +=
                                    copy.Id() == id && copy.SequencingChemistry() != chemistry;
                            }
                        } else {
                            BamRecord record{header};
                            record.SetReadGroupId(id);
                            mistakes += record.ReadGroup().SequencingChemistry() != chemistry;
                        }
                    }
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
        EXPECT_EQ(wrong, std::vector<int>(kThreads, 0));
    }
}
