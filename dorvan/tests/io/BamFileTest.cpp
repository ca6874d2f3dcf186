/*
 * Checks BamFile, the handle that opens a BAM file, reads its header and manages the .vxi and .bai
 * index files beside it. Test files are written into a TestDirectory by the IoTestFiles helpers or
 * built by hand as raw BGZF streams. Most checks compare exact error text, which names the file in
 * quoted form through QuotedPath. Further tests cover reference lookups, the derived index names
 * and their timestamps, copy versus move behaviour, and reading from standard input.
 */
#include <dorvan/io/BamFile.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <stdexcept>
#include <string>
#include <utility>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dorvan/io/BamReader.h>

#include <support/QuotedPath.h>
#include <support/TestSupport.h>

#include "IoTestFiles.h"

namespace {

using Veltra::BAM::BamFile;
using Veltra::BAM::BamHeader;
using Veltra::BAM::test::QuotedPath;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;
namespace test = Veltra::BAM::test;
namespace fs = std::filesystem;

// Returns the runtime_error text thrown while opening path, or an empty string when opening
// succeeds, which the good.bam check relies on.
std::string OpenError(const fs::path& path) {
    return ThrownMessage<std::runtime_error>([&] { BamFile{path}; });
}

TEST(BamFileTest, RefusesWhatIsNotACompleteBamFile) {
    const TestDirectory dir{"bamfile"};
    test::WriteSmallBam(dir / "good.bam");
    // A valid SAM text file with one unmapped record; it is not a BAM, so it must be refused as a
    // different format.
    test::WriteText(dir / "reads.sam", "@HD\tVN:1.6\n*\t4\t*\t0\t255\t*\t*\t0\t0\tACGT\tIIII\n");
    test::WriteText(dir / "empty.bam", "");
    {
        // Unmapped records and no references: CRAM then needs no reference sequence.
        const BamHeader header =
            test::HeaderWith({Veltra::BAM::ReadGroupInfo{"movie1", "SUBREAD"}});
        test::TestBamWriter cram{dir / "reads.cram", header, "wc"};
        for (const auto& record : test::SmallRecords(header, 2)) {
            cram.Write(record);
        }
        cram.Close();
    }
    // Cut at a block boundary: every record is still there, only the end-of-file block is not.
    test::CopyWithoutTail(dir / "good.bam", dir / "cut.bam", 28);
    // Quotes and backslashes in a name are escaped.
    test::CopyWithoutTail(dir / "good.bam", dir / "say \"hi\\\".bam", 28);

    const std::string differentFormat =
        "[dorvan] BAM file ERROR: expected BAM, encountered different format:\n  file: ";
    const std::string missingEof = "[dorvan] BAM file ERROR: missing EOF block:\n  file: ";
    // SAM text, CRAM and an empty file all count as a different format. A missing file reports the
    // system reason, and the cut files report the missing EOF block.
    const std::pair<fs::path, std::string> cases[] = {
        {dir / "reads.sam", differentFormat + QuotedPath(dir / "reads.sam")},
        {dir / "reads.cram", differentFormat + QuotedPath(dir / "reads.cram")},
        {dir / "empty.bam", differentFormat + QuotedPath(dir / "empty.bam")},
        {dir / "missing.bam",
         "[dorvan] BAM file ERROR: could not open:\n  file: " + QuotedPath(dir / "missing.bam") +
             "\n  reason: No such file or directory"},
        {dir / "cut.bam", missingEof + QuotedPath(dir / "cut.bam")},
        {dir / "say \"hi\\\".bam",
         missingEof + "\"" + (dir.Path() / "").string() + "say \\\"hi\\\\\\\".bam\""},
    };
    for (const auto& [path, message] : cases) {
        EXPECT_EQ(message, OpenError(path)) << path;
    }
    // good.bam, the uncut source of the two copies, opens without throwing.
    EXPECT_EQ("", OpenError(dir / "good.bam"));
}

// A header htslib cannot read, or whose text it refuses (which it would only notice when a
// writer hands the text back), fails when the file is opened, naming the file: a blank line
// (htslib reads no header at all), an @SQ line without its length.
TEST(BamFileTest, HeaderFailuresNameTheFile) {
    const TestDirectory dir{"bamfile"};
    // Builds the uncompressed BAM stream by hand: magic "BAM\1", the 4-byte text length, the text,
    // then a reference count of 0, and finally BGZF-compresses it.
    const auto bamWithText = [&](const std::string& name, const std::string& text) {
        std::string stream{"BAM\1"};
        const auto length = static_cast<int32_t>(text.size());
        stream.append(reinterpret_cast<const char*>(&length), 4).append(text);
        stream.append(4, '\0');  // no references
        test::WriteBgzf(dir / name, stream);
        return dir / name;
    };
    const std::pair<fs::path, std::string> cases[] = {
        {bamWithText("blank.bam", "@HD\tVN:1.6\n\n@CO\tafter a blank line\n"),
         "[dorvan] BAM header ERROR: null BAM header"},
        {bamWithText("sq.bam", "@HD\tVN:1.6\n@SQ\tSN:chr1\n"),
         "[dorvan] BAM header ERROR: htslib refused the SAM header text"},
    };
    for (const auto& [path, message] : cases) {
        // Both header failures carry the same "\n  file: " line naming the quoted path.
        EXPECT_EQ(message + "\n  file: " + QuotedPath(path),
                  ThrownMessage<std::runtime_error>([&] { BamFile{path}; }));
    }
    // The reader, which reports a header htslib cannot read as its own failure, names the file
    // of refused text alike.
    EXPECT_EQ("[dorvan] BAM header ERROR: htslib refused the SAM header text\n  file: " +
                  QuotedPath(dir / "sq.bam"),
              ThrownMessage<std::runtime_error>([&] { Veltra::BAM::BamReader{dir / "sq.bam"}; }));
}

TEST(BamFileTest, ReadsTheHeaderAndReferences) {
    const TestDirectory dir{"bamfile"};
    const std::string text =
        "@HD\tVN:1.6\tSO:unknown\n"
        "@SQ\tSN:chr1\tLN:1000\n"
        "@SQ\tSN:big\tLN:4294967296\n";
    {
        // The writer takes the raw header text and is closed with no records, so the file holds
        // only the header.
        test::TestBamWriter writer{dir / "refs.bam", text};
        writer.Close();
    }
    const BamFile file{dir / "refs.bam"};
    EXPECT_EQ(dir / "refs.bam", file.Filename());
    EXPECT_FALSE(file.IsVxiBAM());
    EXPECT_TRUE(file.HasReference("chr1"));
    EXPECT_FALSE(file.HasReference("chr2"));
    // Reference IDs follow @SQ order: chr1 is 0 and big is 1.
    EXPECT_EQ(1, file.ReferenceId("big"));
    EXPECT_EQ("chr1", file.ReferenceName(0));
    EXPECT_EQ(1000u, file.ReferenceLength(0));
    EXPECT_EQ(1000u, file.ReferenceLength("chr1"));
    // Lengths are cut to 32 bits.
    EXPECT_EQ(0u, file.ReferenceLength("big"));
    // An unknown name throws runtime_error, while an ID past the two references throws
    // out_of_range.
    EXPECT_THROW(file.ReferenceId("chr2"), std::runtime_error);
    EXPECT_THROW(file.ReferenceName(2), std::out_of_range);

    test::WriteSmallBam(dir / "vx.bam");
    // Each line opens its own BamFile; the generated small BAM counts as a VXI BAM and carries
    // chr1.
    EXPECT_TRUE(BamFile{dir / "vx.bam"}.IsVxiBAM());
    EXPECT_TRUE(BamFile{dir / "vx.bam"}.Header().HasSequence("chr1"));
}

TEST(BamFileTest, ReferenceLengthsThatAreNoNumbers) {
    // htslib refuses to write such headers: the BAM stream is made by hand (magic, header text,
    // no binary reference list).
    const TestDirectory dir{"bamfile"};
    const std::string text = "@HD\tVN:1.6\n@SQ\tSN:chr1\tLN:abc\n";
    std::string bam{"BAM\1"};
    const auto appendInt32 = [&bam](int32_t value) {
        bam.append(reinterpret_cast<const char*>(&value), 4);
    };
    // Lengths are written in host byte order; the reference count of 0 follows the text.
    appendInt32(static_cast<int32_t>(text.size()));
    bam += text;
    appendInt32(0);
    test::WriteBgzf(dir / "ln.bam", bam);

    // Opening succeeds even though LN is not a number, because the length is parsed only when
    // asked for.
    const BamFile file{dir / "ln.bam"};
    // The invalid_argument from std::stoul passes through unchanged, so its message is just
    // "stoul".
    EXPECT_EQ("stoul", ThrownMessage<std::invalid_argument>([&] { file.ReferenceLength(0); }));
}

TEST(BamFileTest, IndexNamesAppendToTheWholeName) {
    const TestDirectory dir{"bamfile"};
    test::WriteSmallBam(dir / "reads.bam");
    test::WriteSmallBam(dir / "reads");
    const BamFile bam{dir / "reads.bam"};
    // The suffix is appended to the whole name rather than replacing ".bam": reads.bam becomes
    // reads.bam.vxi and reads.bam.bai.
    EXPECT_EQ(dir / "reads.bam.vxi", bam.VxiFilename());
    EXPECT_EQ(dir / "reads.bam.bai", bam.BaiFilename());
    const BamFile plain{dir / "reads"};
    EXPECT_EQ(dir / "reads.vxi", plain.VxiFilename());
    EXPECT_EQ(dir / "reads.bai", plain.BaiFilename());
}

TEST(BamFileTest, IndexExistenceAndAge) {
    const TestDirectory dir{"bamfile"};
    test::WriteSmallBam(dir / "reads.bam");
    const BamFile file{dir / "reads.bam"};
    EXPECT_FALSE(file.VxiExists());
    EXPECT_FALSE(file.BaiExists());
    // With no .vxi present, the age check throws the filesystem error from reading a missing
    // file's time.
    EXPECT_THROW(file.VxiIsNewer(), fs::filesystem_error);

    test::WriteText(file.VxiFilename(), "index");
    const auto bamTime = fs::last_write_time(dir / "reads.bam");
    // The index time is set equal to the BAM's so the boundary case is tested exactly.
    fs::last_write_time(file.VxiFilename(), bamTime);
    EXPECT_TRUE(file.VxiExists());
    EXPECT_TRUE(file.VxiIsNewer());  // same time counts as up to date
    // One second older than the BAM counts as stale.
    fs::last_write_time(file.VxiFilename(), bamTime - std::chrono::seconds{1});
    EXPECT_FALSE(file.VxiIsNewer());

    // With no .bai present, EnsureBaiExists creates one, and it is up to date.
    file.EnsureBaiExists();
    EXPECT_TRUE(file.BaiExists());
    EXPECT_TRUE(file.BaiIsNewer());
    // An existing index is left alone.
    fs::last_write_time(file.BaiFilename(), bamTime - std::chrono::seconds{1});
    file.EnsureBaiExists();
    EXPECT_FALSE(file.BaiIsNewer());
    // CreateBaiIndex rebuilds even though an index exists, so the index becomes current again.
    file.CreateBaiIndex();
    EXPECT_TRUE(file.BaiIsNewer());

    fs::remove(dir / "reads.bam");
    // Only the start is compared, since the reason line after the file name comes from the failing
    // index builder.
    EXPECT_THAT(ThrownMessage<std::runtime_error>([&] { file.CreateBaiIndex(); }),
                testing::StartsWith("[dorvan] BAM file ERROR: could not create *.bai index:\n"
                                    "  file: " +
                                    QuotedPath(dir / "reads.bam") + "\n"));
}

TEST(BamFileTest, CopiesReopenTheFileMovesDoNot) {
    const TestDirectory dir{"bamfile"};
    test::WriteSmallBam(dir / "reads.bam");
    test::WriteSmallBam(dir / "other.bam");
    BamFile file{dir / "reads.bam"};
    // Copying opens its own header: the same read group lives at a different address, yet both
    // headers print the same SAM text.
    const BamFile copy{file};
    // A read group's address tells whether two handles share one header record.
    const std::string readGroupId = file.Header().ReadGroupIds().front();
    EXPECT_NE(&copy.Header().ReadGroup(readGroupId), &file.Header().ReadGroup(readGroupId));
    EXPECT_EQ(copy.Header().ToSamText(), file.Header().ToSamText());
    EXPECT_TRUE(file.CheckEof());

    fs::remove(dir / "reads.bam");
    const std::string couldNotOpen =
        "[dorvan] BAM file ERROR: could not open:\n  file: " + QuotedPath(dir / "reads.bam") +
        "\n  reason: No such file or directory";
    // Copying opens the file again by name, so once the file is gone a copy fails with "could not
    // open". CheckEof reopens the file as well.
    EXPECT_EQ(couldNotOpen, ThrownMessage<std::runtime_error>([&] { BamFile{file}; }));
    EXPECT_EQ(couldNotOpen, ThrownMessage<std::runtime_error>([&] { file.CheckEof(); }));

    // A failed copy assignment leaves the target as it was.
    BamFile target{dir / "other.bam"};
    EXPECT_THROW(target = file, std::runtime_error);
    EXPECT_EQ(dir / "other.bam", target.Filename());

    // Moves take over the open handle and do not reopen, so they still work after the file was
    // removed.
    BamFile moved{std::move(file)};
    EXPECT_EQ(dir / "reads.bam", moved.Filename());
    target = std::move(moved);
    EXPECT_EQ(dir / "reads.bam", target.Filename());
}

TEST(BamFileTest, StandardInputHasNoEofToCheck) {
    const TestDirectory dir{"bamfile"};
    test::WriteSmallBam(dir / "reads.bam");
    std::optional<BamFile> file;
    {
        // Standard input is redirected to reads.bam only while "-" is being opened.
        const test::ScopedStdin input{dir / "reads.bam"};
        file.emplace("-");
    }
    EXPECT_EQ("-", file->Filename());
    // The header is still readable after the redirect has ended, so it was read when the file was
    // opened.
    EXPECT_TRUE(file->Header().HasSequence("chr1"));
    // There is no EOF block to check on standard input, so CheckEof reports false.
    EXPECT_FALSE(file->CheckEof());
}

}  // namespace
