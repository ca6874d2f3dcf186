/*
 * Tests the alarm types. They check AlarmException's fields and that it is not a std::exception,
 * AlarmTypeName, Alarm construction, ids and chained setters, and the exact JSON text from
 * WriteAlarmsJson and Print. They also check how WriteAlarmsFile and PrintToFile replace files:
 * through links, keeping permissions, writing devices in place, and leaving no temporary after a
 * failure. Helpers render alarms to a string and list a directory sorted, so that texts and
 * leftover files can be compared exactly. The file tests each get their own TestDirectory.
 */
#include <marnel/alarms/Alarm.h>
#include <marnel/alarms/AlarmException.h>

#include <filesystem>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

namespace {

using Veltra::Utility::Alarm;
using Veltra::Utility::AlarmException;
using Veltra::Utility::AlarmType;
using Veltra::Utility::AlarmTypeName;
using Veltra::Utility::WriteAlarmsFile;
using Veltra::Utility::WriteAlarmsJson;

namespace fs = std::filesystem;
using Veltra::TestSupport::FileSizeLimit;
using Veltra::TestSupport::IsVersion4Uuid;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;

// The expected contents of a file written by WriteAlarmsFile with the same alarms and owner.
std::string AlarmsText(const std::vector<Alarm>& alarms, std::string_view owner) {
    std::ostringstream out;
    WriteAlarmsJson(out, alarms, owner);
    return out.str();
}

// A fresh directory per test, removed afterwards.
class AlarmFileTest : public ::testing::Test {
  protected:
    const TestDirectory dir_{"marnel_alarms"};
};

TEST(AlarmException, IsNotCaughtAsStandardExceptionAndKeepsEveryFieldInPlace) {
    bool caughtAsStd = false;
    // If AlarmException derived from std::exception, the inner handler would catch it and set
    // caughtAsStd.
    try {
        try {
            // The argument order is source file, function, line, name, message, severity, info,
            // exception, as the accessors below read them back.
            throw AlarmException{"src/Tool.cpp", "CheckSettings", 42,         "PathError",
                                 "the message",  "FATAL",         "the info", "the exception"};
        } catch (const std::exception&) {
            caughtAsStd = true;
        }
    } catch (const AlarmException& e) {
        EXPECT_STREQ(e.SourceFilename(), "src/Tool.cpp");
        EXPECT_STREQ(e.FunctionName(), "CheckSettings");
        EXPECT_EQ(e.LineNumber(), 42);
        EXPECT_STREQ(e.Name(), "PathError");
        EXPECT_STREQ(e.Message(), "the message");
        EXPECT_STREQ(e.Severity(), "FATAL");
        EXPECT_STREQ(e.Info(), "the info");
        EXPECT_STREQ(e.Exception(), "the exception");
    }
    EXPECT_FALSE(caughtAsStd);

    // An AlarmType in the name position is stored as its AlarmTypeName text, and a line number of
    // -1 is kept as given.
    const AlarmException typed{"f", "g", -1, AlarmType::FileNotFoundError, "m", "FATAL", "", ""};
    EXPECT_STREQ(typed.Name(), "FileNotFoundError");
    EXPECT_EQ(typed.LineNumber(), -1);
}

TEST(AlarmTypeName, NamesEveryKindAndNothingElse) {
    // Values 0 to 4 are the known kinds; 5 and -1 lie outside them and must give an empty name.
    const std::vector<std::pair<int, std::string>> cases{
        {0, "BarcodeError"},
        {1, "ChemistryModelError"},
        {2, "CommandLineArgsError"},
        {3, "FileFormatError"},
        {4, "FileNotFoundError"},
        {5, ""},
        {-1, ""},
    };
    for (const auto& [value, name] : cases) {
        EXPECT_EQ(AlarmTypeName(static_cast<AlarmType>(value)), name) << value;
    }
}

TEST(Alarm, MakeAndFromExceptionFillTheFieldsInPlace) {
    // Make defaults the severity to "ERROR" and leaves info, exception and owner empty.
    const Alarm made = Alarm::Make("BarcodeError", "no barcodes");
    EXPECT_EQ(made.Name(), "BarcodeError");
    EXPECT_EQ(made.Message(), "no barcodes");
    EXPECT_EQ(made.Severity(), "ERROR");
    EXPECT_EQ(made.Info(), "");
    EXPECT_EQ(made.Exception(), "");
    EXPECT_EQ(made.Owner(), "");

    const AlarmException e{"f",        "g",     1,           "JsonError",
                           "bad json", "FATAL", "info text", "exception text"};
    // FromException copies name, message, severity, info and exception, but the owner stays empty.
    const Alarm fromException = Alarm::FromException(e);
    EXPECT_EQ(fromException.Name(), "JsonError");
    EXPECT_EQ(fromException.Message(), "bad json");
    EXPECT_EQ(fromException.Severity(), "FATAL");
    EXPECT_EQ(fromException.Info(), "info text");
    EXPECT_EQ(fromException.Exception(), "exception text");
    EXPECT_EQ(fromException.Owner(), "");
}

TEST(Alarm, EveryConstructionDrawsANewVersion4Id) {
    std::set<std::string> ids;
    // Even and odd i alternate between Make and the five-argument constructor, so both paths must
    // draw fresh version 4 ids; 50 distinct ids show no reuse.
    for (int i = 0; i < 50; ++i) {
        const Alarm alarm = (i % 2 == 0) ? Alarm::Make("n", "m") : Alarm{"n", "m", "s", "i", "e"};
        EXPECT_TRUE(IsVersion4Uuid(alarm.Id())) << alarm.Id();
        ids.insert(alarm.Id());
    }
    EXPECT_EQ(ids.size(), 50u);

    const Alarm original = Alarm::Make("n", "m");
    // A copy keeps the original's id rather than drawing a new one.
    const Alarm copy = original;
    EXPECT_EQ(copy.Id(), original.Id());
}

TEST(Alarm, SettersChainAndReplaceFields) {
    Alarm alarm = Alarm::Make("n", "m");
    // Each setter returns the alarm itself, so the calls chain, and Id accepts any text, not only
    // a UUID.
    alarm.Name("a").Message("b").Id("c").Exception("d").Severity("e").Owner("f").Info("g");
    EXPECT_EQ(alarm.Name(), "a");
    EXPECT_EQ(alarm.Message(), "b");
    EXPECT_EQ(alarm.Id(), "c");
    EXPECT_EQ(alarm.Exception(), "d");
    EXPECT_EQ(alarm.Severity(), "e");
    EXPECT_EQ(alarm.Owner(), "f");
    EXPECT_EQ(alarm.Info(), "g");
}

TEST(AlarmsJson, DocumentIsWrittenByteForByteWithTheOwnerRule) {
    Alarm made = Alarm::Make("BarcodeError", "no barcode pair");
    // The ids are fixed so the document can be compared byte for byte, and Info is set to show
    // that info never reaches the document.
    made.Id("0f8fad5b-d9cb-469f-a165-70867728950e").Info("never written");
    Alarm owned{"Internal error", "it broke", "FATAL", "hidden", "std::exception"};
    owned.Id("7c9e6679-7425-40de-944b-e07fc1f90ae7").Owner("framework");

    // Keys are in alphabetical order with indent 4, and "info" is absent. The first alarm's empty
    // owner is replaced by the document owner "barcoding", while the second keeps its own
    // "framework". The document ends in a line feed.
    const std::string expected = R"([
    {
        "exception": "",
        "id": "0f8fad5b-d9cb-469f-a165-70867728950e",
        "message": "no barcode pair",
        "name": "BarcodeError",
        "owner": "barcoding",
        "severity": "ERROR"
    },
    {
        "exception": "std::exception",
        "id": "7c9e6679-7425-40de-944b-e07fc1f90ae7",
        "message": "it broke",
        "name": "Internal error",
        "owner": "framework",
        "severity": "FATAL"
    }
]
)";
    const std::vector<Alarm> alarms{made, owned};
    EXPECT_EQ(AlarmsText(alarms, "barcoding"), expected);
    // The owner substitution happens only in the written text; the alarm in the vector keeps its
    // empty owner.
    EXPECT_EQ(alarms[0].Owner(), "") << "the owner rule must not change the alarm";

    // Without a document owner the alarm's own (empty) owner is written.
    EXPECT_THAT(AlarmsText({made}, ""), ::testing::HasSubstr("\"owner\": \"\",\n"));
}

TEST(AlarmsJson, EmptyListIsAnEmptyArray) {
    // Even an empty list gives a valid JSON array with the final line feed.
    EXPECT_EQ(AlarmsText({}, "barcoding"), "[]\n");
}

TEST(AlarmsJson, EscapesControlCharactersAndKeepsValidUtf8AndReplacesInvalidUtf8) {
    struct Case {
        std::string message;
        std::string written;
    };
    // Each case pairs a message with its expected JSON string. Quote, newline, tab and backslash
    // are escaped, valid multi-byte UTF-8 is written unescaped, and the last case must not make
    // the write fail.
    const std::vector<Case> cases{
        {"say \"hi\"\n\tback\\slash", R"("say \"hi\"\n\tback\\slash")"},
        {"Stra\xc3\x9f"
         "e \xe2\x9c\x93",
         "\"Stra\xc3\x9f"
         "e \xe2\x9c\x93\""},
        // A Latin-1 file name: the alarm is still written, with U+FFFD for the bad byte.
        {"missing caf\xe9.bam", "\"missing caf\xef\xbf\xbd.bam\""},
    };
    for (const auto& c : cases) {
        const Alarm alarm = Alarm::Make("PathError", c.message);
        EXPECT_THAT(AlarmsText({alarm}, ""), ::testing::HasSubstr("\"message\": " + c.written))
            << c.message;
    }
}

TEST(AlarmsJson, PrintWritesOneObjectWithoutLineBreak) {
    Alarm alarm = Alarm::Make("n", "m");
    alarm.Id("x").Owner("o");
    // Print writes a single object without the final line feed that the document has, and
    // operator<< gives the same text.
    const std::string expected = R"({
    "exception": "",
    "id": "x",
    "message": "m",
    "name": "n",
    "owner": "o",
    "severity": "ERROR"
})";
    std::ostringstream printed;
    alarm.Print(printed);
    EXPECT_EQ(printed.str(), expected);
    std::ostringstream streamed;
    streamed << alarm;
    EXPECT_EQ(streamed.str(), expected);
}

TEST_F(AlarmFileTest, RewritesTheFileWithOnlyTheLastDocument) {
    const fs::path file = dir_ / "alarms.json";
    // The second call must replace the first document entirely rather than append, even though its
    // alarm carries an invalid UTF-8 byte.
    WriteAlarmsFile(file.string(), {Alarm::Make("a", "first"), Alarm::Make("b", "second")}, "x");
    const std::vector<Alarm> last{Alarm::Make("c", "caf\xe9")};
    WriteAlarmsFile(file.string(), last, "barcoding");
    EXPECT_EQ(ReadFile(file), AlarmsText(last, "barcoding"));

    // Writing an empty list also rewrites the file, leaving "[]\n".
    WriteAlarmsFile(file.string(), {}, "barcoding");
    EXPECT_EQ(ReadFile(file), "[]\n");

    // PrintToFile replaces the same file with a single object, exactly the text Print writes.
    last[0].PrintToFile(file.string());
    std::ostringstream printed;
    last[0].Print(printed);
    EXPECT_EQ(ReadFile(file), printed.str());
}

TEST_F(AlarmFileTest, FailuresToWriteAreErrorsNamingTheFile) {
    const std::vector<Alarm> alarms{Alarm::Make("n", "m")};
    try {
        // An empty file name has its own message instead of the "could not write" form.
        WriteAlarmsFile("", alarms, "barcoding");
        ADD_FAILURE() << "empty file name accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_STREQ(e.what(), "[marnel] alarm ERROR: cannot write to empty alarm filename");
    }

    // A parent directory that does not exist makes the write fail. WriteAlarmsFile and PrintToFile
    // report it with the same message, naming the path.
    const std::string missing = (dir_ / "no_such_dir" / "alarms.json").string();
    const std::string expected = "[marnel] alarm ERROR: could not write alarms file: " + missing;
    try {
        WriteAlarmsFile(missing, alarms, "barcoding");
        ADD_FAILURE() << "unopenable file accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }
    try {
        alarms[0].PrintToFile(missing);
        ADD_FAILURE() << "unopenable file accepted";
    } catch (const std::runtime_error& e) {
        EXPECT_EQ(e.what(), expected);
    }

    // A full device: opening succeeds, writing does not.
    if (fs::exists("/dev/full")) {
        EXPECT_THROW(WriteAlarmsFile("/dev/full", alarms, "barcoding"), std::runtime_error);
    }
}

}  // namespace

namespace {

// Collecting into a std::set sorts the names, so the result is comparable whatever order the
// directory is iterated in.
std::vector<std::string> Entries(const std::filesystem::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator{dir}) {
        names.insert(entry.path().filename().string());
    }
    return {names.begin(), names.end()};
}

}  // namespace

// A write that fails half-way (a full device) leaves the earlier alarms file as it was and no
// temporary beside it; the error names the file.
TEST_F(AlarmFileTest, FailedWriteKeepsTheEarlierFile) {
    const std::string file = (dir_ / "alarms.json").string();
    WriteAlarmsFile(file, {Alarm::Make("first", "m")}, "barcoding");
    const std::string earlier = ReadFile(file);
    ASSERT_FALSE(earlier.empty());

    // The 4096-byte message makes the document larger than the 1024 given to FileSizeLimit. The
    // inner block ends that object before the file is read back.
    const std::vector<Alarm> longer{Alarm::Make("second", std::string(4096, 'x'))};
    std::string message;
    {
        const FileSizeLimit full{1024};
        message = Veltra::TestSupport::ThrownMessage<std::runtime_error>(
            [&] { WriteAlarmsFile(file, longer, "barcoding"); });
    }
    EXPECT_EQ(message, "[marnel] alarm ERROR: could not write alarms file: " + file);
    EXPECT_EQ(ReadFile(file), earlier);
    // Only alarms.json remains, so the temporary written beside it was removed after the failure.
    EXPECT_EQ(Entries(dir_.Path()), std::vector<std::string>{"alarms.json"});
}

// Rewriting replaces the file behind a link and keeps the file's permissions; a device is
// written in place, its failure named.
TEST_F(AlarmFileTest, RewriteKeepsLinksAndPermissionsAndWritesDevicesInPlace) {
    namespace fs = std::filesystem;
    const fs::path target = dir_ / "target.json";
    const fs::path link = dir_ / "link.json";
    WriteAlarmsFile(target.string(), {Alarm::Make("first", "m")}, "barcoding");
    // The permissions are set to a non-default mask so that the check below can tell whether the
    // replacement kept them.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // The link holds a relative target name, so it resolves inside dir_.
    fs::create_symlink(target.filename(), link);

    const std::vector<Alarm> second{Alarm::Make("second", "m")};
    WriteAlarmsFile(link.string(), second, "barcoding");
    // The link is still a link, so the new file was put in place of the target rather than over
    // the link.
    EXPECT_TRUE(fs::is_symlink(fs::symlink_status(link)));
    EXPECT_NE(ReadFile(target).find("\"second\""), std::string::npos);
    EXPECT_EQ(fs::status(target).permissions() & fs::perms::mask,
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    // Only the link and its target remain; no temporary is left.
    EXPECT_EQ(Entries(dir_.Path()), (std::vector<std::string>{"link.json", "target.json"}));

    if (fs::exists("/dev/full")) {
        EXPECT_EQ(Veltra::TestSupport::ThrownMessage<std::runtime_error>(
                      [&] { WriteAlarmsFile("/dev/full", second, "barcoding"); }),
                  "[marnel] alarm ERROR: could not write alarms file: /dev/full");
        // /dev/full is still a character device after the failed write, so it was written in place
        // and not replaced.
        EXPECT_TRUE(fs::is_character_file("/dev/full"));
    }
}
