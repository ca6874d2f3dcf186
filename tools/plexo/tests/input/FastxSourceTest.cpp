/*
 * Tests how FASTA and FASTQ entries become BAM records under a fixed header with one read group,
 * both one entry at a time through FastxRecordMaker and whole files through OpenFastxGroups. The
 * maker takes the hole number from the second slash-separated field of the name and stores name,
 * sequence, qualities and query range. The file source wraps each record in its own ZmwGroup, in
 * file order. Refusals are observed either as thrown exceptions or as alarms caught by
 * test::AlarmOf, and captured log text is searched to count warnings.
 */
#include "input/FastxSource.h"

#include <gtest/gtest.h>

#include <stdexcept>
#include <string>
#include <vector>

#include <dorvan/bam/Tag.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <marnel/utility/StringUtils.h>
#include <support/BamFileWriter.h>
#include <support/RecordBuilder.h>
#include <support/TestSupport.h>

#include "support/RunObservers.h"
#include "support/RunTestSupport.h"

namespace Veltra::Plexo {
namespace {

// Counted verbatim in captured logs: the first test expects it absent and the second exactly once,
// so it must match the production text character for character.
constexpr char kNonCcsWarning[] =
    "Attention! You are trying to demultiplex non CCS data. CLR demultiplexing is only supported "
    "with BAM/XML input! Will proceed to demultiplex each sequence individually, not grouped by "
    "ZMW!";

TEST(FastxSourceTest, AnEntryBecomesARecordOfTheDefaultReadGroup) {
    const BAM::BamHeader header = FastxInputHeader();
    const auto readGroups = header.ReadGroups();
    ASSERT_EQ(readGroups.size(), 1U);
    EXPECT_EQ(readGroups[0].Id(), "default");
    EXPECT_EQ(readGroups[0].ReadType(), "CCS");
    EXPECT_EQ(readGroups[0].MovieName(), "default");

    // Capture starts before the maker is built, so a warning from construction or from any Make
    // call is counted by the final check.
    test::CapturedLog log{Logging::LogLevel::WARN};
    FastxRecordMaker maker{header};
    const BAM::BamRecord record = maker.Make("ACGTA", "movieA/4194/ccs", "IIIII");
    EXPECT_EQ(record.HoleNumber(), 4194);
    EXPECT_EQ(record.Impl().Name(), "movieA/4194/ccs");
    EXPECT_EQ(record.Impl().TagValue("za").ToString(), "movieA/4194/ccs");
    // qs and qe hold the query range: 0 and the sequence length, 5 here.
    EXPECT_EQ(record.Impl().TagValue("qs").ToInt32(), 0);
    EXPECT_EQ(record.Impl().TagValue("qe").ToInt32(), 5);
    EXPECT_EQ(record.ReadGroupId(), "default");
    EXPECT_EQ(record.Impl().Sequence(), "ACGTA");
    EXPECT_EQ(record.Impl().Qualities().Fastq(), "IIIII");
    // Only the leading digits of the hole field count, so "007abc" yields 7; an empty quality
    // string still lets the record build.
    EXPECT_EQ(maker.Make("AC", "m/007abc/ccs", "").HoleNumber(), 7);
    // Upper-case suffixes and a fourth field still parse to hole 12, and none of these names
    // raises the non-CCS warning counted next.
    EXPECT_EQ(maker.Make("AC", "M1/12/CCS/FWD", "").HoleNumber(), 12);
    EXPECT_EQ(test::CountOf(log.Text(), kNonCcsWarning), 0U);
}

TEST(FastxSourceTest, NamesThatAreNoConsensusReadNamesWarnOnceOrFail) {
    test::CapturedLog log{Logging::LogLevel::WARN};
    FastxRecordMaker maker{FastxInputHeader()};
    // A name with no slash raises an InputDataError alarm rather than a C++ exception.
    const test::RaisedAlarm alarm = test::AlarmOf([&] { maker.Make("AC", "read_7", ""); });
    EXPECT_EQ(alarm.name, "InputDataError");
    EXPECT_EQ(alarm.message, "BAM record ERROR: malformed record name read_7");
    // A two-field name still yields a hole number; after both calls the warning has been logged
    // exactly once.
    EXPECT_EQ(maker.Make("AC", "read/8", "").HoleNumber(), 8);
    EXPECT_EQ(test::CountOf(log.Text(), kNonCcsWarning), 1U);

    // A hole field without leading digits, an empty one and one too large for the hole number's
    // range throw standard conversion exceptions directly, not alarms.
    EXPECT_THROW(maker.Make("AC", "m/abc/ccs", ""), std::invalid_argument);
    EXPECT_THROW(maker.Make("AC", "m//ccs", ""), std::invalid_argument);
    EXPECT_THROW(maker.Make("AC", "m/99999999999/ccs", ""), std::out_of_range);
    // Four bases against two quality characters throw, while an empty quality string, as above, is
    // accepted.
    EXPECT_THROW(maker.Make("ACGT", "m/1/ccs", "II"), std::runtime_error);
}

TEST(FastxSourceTest, FilesAreReadAsOneRecordGroupsInOrder) {
    const TestSupport::TestDirectory dir{"fastx_source"};
    // Two FASTQ records and one FASTA record; each must come out as a group of exactly one.
    test::WriteText(dir / "in.fastq", "@m/1/ccs\nACGT\n+\nIIII\n@m/2/ccs\nGG\n+\n##\n");
    test::WriteText(dir / "in.fasta", ">m/3/ccs\nTTT\n");
    const BAM::BamHeader header = FastxInputHeader();
    const struct {
        const char* file;
        InputFileType type;
        std::vector<std::string> expected;
    } cases[] = {
        {"in.fastq", InputFileType::FASTQ, {"m/1/ccs ACGT IIII", "m/2/ccs GG ##"}},
        {"in.fasta", InputFileType::FASTA, {"m/3/ccs TTT "}},
    };
    for (const auto& c : cases) {
        const auto source = OpenFastxGroups(dir / c.file, c.type, header);
        std::vector<std::string> seen;
        // NextGroup refills the same group object and returns false at the end; the size assertion
        // shows that no earlier record is left in it.
        for (ZmwGroup group; source->NextGroup(group);) {
            ASSERT_EQ(group.size(), 1U);
            const BAM::RawBamRecord& raw = group[0].Impl();
            // FASTA carries no qualities, so its expected string ends with the separating space
            // and an empty quality field.
            seen.push_back(raw.Name() + " " + raw.Sequence() + " " + raw.Qualities().Fastq());
        }
        EXPECT_EQ(seen, c.expected) << c.file;
    }
}

// What the FASTQ input refuses, naming the file and the line or record: a record with bases but
// no quality text (a file cut after a sequence line, a FASTA record among FASTQ ones) and text
// before the first record, as a BAM file given a FASTQ or FASTA name has; the records before a
// refused one are read. Empty records and files, and blank lines before the first record, are
// read as they always were.
TEST(FastxSourceTest, InputThatIsNoWholeFastxIsRefusedNamingFileAndRecord) {
    const TestSupport::TestDirectory dir{"fastx_source"};
    // A real BAM file under FASTQ and FASTA names: its first line is compressed binary and cannot
    // begin a record.
    BAM::test::WriteBamFile(dir / "bam.fastq",
                            BAM::test::HeaderWith({BAM::ReadGroupInfo{"m1", "CCS"}}), {});
    std::filesystem::copy_file(dir / "bam.fastq", dir / "bam.fasta");
    // One complete FASTQ record, reused as the readable prefix or the whole content of several
    // cases.
    const std::string whole = "@m/1/ccs\nACGT\n+\nIIII\n";
    const auto quoted = [&](const char* file) {
        return Utility::QuotedPath((dir / file).string());
    };
    const auto noQualities = [&](const char* file, const char* record) {
        return std::string{"FASTQ record without quality values: "} + record + " in " +
               quoted(file);
    };
    const auto noRecord = [&](const char* file, const char* kind, const int line,
                              const char* start) {
        return "Could not read " + quoted(file) + " as " + kind + ": line " + std::to_string(line) +
               " does not begin a record with " + start;
    };
    const struct {
        const char* file;
        std::string text;  // none for a file written above
        InputFileType type;
        std::vector<std::string> read;  // the names read before the refusal, if any
        std::string refusal;
    } cases[] = {
        {"cut.fastq",
         whole + "@m/2/ccs\nGG\n",
         InputFileType::FASTQ,
         {"m/1/ccs"},
         noQualities("cut.fastq", "m/2/ccs")},
        {"mixed.fastq",
         whole + ">m/2/ccs\nGG\n@m/3/ccs\nA\n+\nI\n",
         InputFileType::FASTQ,
         {"m/1/ccs"},
         noQualities("mixed.fastq", "m/2/ccs")},
        {"bam.fastq", "", InputFileType::FASTQ, {}, noRecord("bam.fastq", "FASTQ", 1, "'@'")},
        {"bam.fasta", "", InputFileType::FASTA, {}, noRecord("bam.fasta", "FASTA", 1, "'>'")},
        {"text.fastq",
         "\n \nname\n" + whole,
         InputFileType::FASTQ,
         {},
         noRecord("text.fastq", "FASTQ", 3, "'@'")},
        {"empty-record.fastq",
         "@m/1/ccs\n\n+\n\n" + whole,
         InputFileType::FASTQ,
         {"m/1/ccs", "m/1/ccs"},
         ""},
        {"blank-lines.fastq", "\n\n" + whole, InputFileType::FASTQ, {"m/1/ccs"}, ""},
        {"empty.fastq", "", InputFileType::FASTQ, {}, ""},
        {"fastq-text.fasta", whole, InputFileType::FASTA, {"m/1/ccs"}, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.file);
        // Skips the BAM copies written above, so their empty text field does not overwrite them.
        if (!std::filesystem::exists(dir / c.file)) {
            test::WriteText(dir / c.file, c.text);
        }
        std::vector<std::string> read;
        // Names are pushed into read, which lives outside the lambda, so records read before a
        // refusal survive the alarm and can be compared.
        const test::RaisedAlarm alarm = test::AlarmOf([&] {
            const auto source = OpenFastxGroups(dir / c.file, c.type, FastxInputHeader());
            for (ZmwGroup group; source->NextGroup(group);) {
                read.push_back(group.at(0).Impl().Name());
            }
        });
        EXPECT_EQ(read, c.read);
        EXPECT_EQ(alarm.message, c.refusal);
        // AlarmOf yields an empty name and message when nothing is raised, so accepted cases
        // expect both empty.
        EXPECT_EQ(alarm.name, c.refusal.empty() ? "" : "InputDataError");
    }
}

}  // namespace
}  // namespace Veltra::Plexo
