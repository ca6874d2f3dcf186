/*
 * Tests how DataSetIO turns names into datasets and writes datasets back to files. Each test runs
 * inside a fresh test directory that the fixture makes the working directory, so every relative
 * name below resolves there. Inputs are made on disk with WriteHeaderOnlyBam and WriteFixtureText,
 * loaded through FromUri, FromUris or the DataSet constructors, and then reduced to resource names
 * or to the text of the thrown exception. The write tests also check that a failed ToFile leaves
 * the earlier file and no other file behind. LockedDirectory makes a directory unwritable only for
 * as long as it exists.
 */
#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/DataSetIO.h>

#include <support/FileSizeLimit.h>
#include <support/FixtureFiles.h>
#include <support/RecordBuilder.h>
#include <support/TestSupport.h>
#include <support/WorkingDirectory.h>
#include <support/XmlLint.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <vector>

using namespace Veltra::BAM;
using Veltra::BAM::test::WriteFixtureText;
using Veltra::BAM::test::WriteHeaderOnlyBam;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;

namespace fs = std::filesystem;

namespace {

// Keeps the resource ids in document order and exactly as stored, so a comparison checks the order
// and any "./" prefix, not just the set of names.
std::vector<std::string> ResourceIds(const DataSetBase& dataset) {
    std::vector<std::string> ids;
    for (const auto& resource : dataset.ExternalResources())
        ids.push_back(resource.ResourceId());
    return ids;
}

// Loads the name and returns the text of the exception thrown, so each test can compare the whole
// error message, file line included.
std::string LoadError(const std::string& name) {
    return ThrownMessage<std::exception>([&] { DataSetIO::FromUri(name); });
}

// A dataset document with one resource of this (relative) name.
std::string SubreadSetXml(const std::string& resourceId) {
    // The name is pasted into the attribute without escaping, so callers pass only plain names
    // without quotes or ampersands.
    return "<SubreadSet><DataSetMetadata/><ExternalResources><ExternalResource MetaType="
           "\"Veltra.SubreadFile.SubreadBamFile\" ResourceId=\"" +
           resourceId + "\"/></ExternalResources></SubreadSet>";
}

// dir_ is declared before inside_, so the test directory is created before the working directory
// moves into it, and inside_ is destroyed before dir_.
class DataSetIOTest : public ::testing::Test {
  protected:
    TestDirectory dir_{"dataset_io"};
    test::WorkingDirectory inside_{dir_.Path()};
};

// The extension decides the loader whatever its case. A BAM becomes a SubreadSet whose Path is the
// absolute working directory and that is not flagged as read from XML. An XML document keeps its
// stored names. An entry of a FOFN sitting in the working directory comes back as "./reads.BAM".
TEST_F(DataSetIOTest, InputKindIsDecidedByTheEndingInAnyCase) {
    WriteHeaderOnlyBam("reads.BAM");
    WriteFixtureText("doc.XmL", SubreadSetXml("x.bam"));
    WriteFixtureText("list.FOFN", "reads.BAM\n");

    const auto bam = DataSetIO::FromUri("reads.BAM");
    EXPECT_EQ(typeid(*bam), typeid(SubreadSet));
    EXPECT_EQ(ResourceIds(*bam), std::vector<std::string>{"reads.BAM"});
    EXPECT_EQ(bam->ExternalResources()[0].MetaType(), "Veltra.SubreadFile.SubreadBamFile");
    EXPECT_EQ(bam->Path(), fs::current_path());
    EXPECT_FALSE(bam->LoadedFromXml());

    EXPECT_EQ(ResourceIds(*DataSetIO::FromUri("doc.XmL")), std::vector<std::string>{"x.bam"});
    EXPECT_EQ(ResourceIds(*DataSetIO::FromUri("list.FOFN")),
              std::vector<std::string>{"./reads.BAM"});

    // FASTA needs no file: the name alone makes the resource.
    const auto fasta = DataSetIO::FromUri("ref.Fasta.gz");
    // The compound ending ".Fasta.gz" still counts as FASTA and gives a ReferenceSet.
    EXPECT_EQ(typeid(*fasta), typeid(ReferenceSet));
    EXPECT_EQ(ResourceIds(*fasta), std::vector<std::string>{"ref.Fasta.gz"});
    EXPECT_EQ(fasta->ExternalResources()[0].MetaType(), "Veltra.ReferenceFile.ReferenceFastaFile");

    // The message names the file on its own indented line, after the reason.
    EXPECT_EQ(LoadError("notes.txt"),
              "[dorvan] dataset I/O ERROR: unsupported extension:\n  file: notes.txt");
    // An empty list is rejected before any loading, with the same message an empty FOFN gives
    // below.
    EXPECT_EQ(
        ThrownMessage<std::runtime_error>([] { DataSetIO::FromUris(std::vector<std::string>{}); }),
        "[dorvan] dataset I/O ERROR: empty input URI list");
}

// Only the exact lowercase "SO:coordinate" makes an AlignmentSet. "SO:Coordinate", other sort
// orders and a missing SO tag all give a SubreadSet. In every case the resource keeps the subread
// BAM meta type.
TEST_F(DataSetIOTest, CoordinateSortedBamIsAnAlignmentSet) {
    const std::pair<std::string, const std::type_info&> cases[] = {
        {"@HD\tVN:1.6\tSO:coordinate\n", typeid(AlignmentSet)},
        {"@HD\tVN:1.6\tSO:unsorted\n", typeid(SubreadSet)},
        {"@HD\tVN:1.6\tSO:queryname\n", typeid(SubreadSet)},
        {"@HD\tVN:1.6\n", typeid(SubreadSet)},
        {"@HD\tVN:1.6\tSO:Coordinate\n", typeid(SubreadSet)},
    };
    // n gives every case its own file, so the coordinate-sorted header is in in0.bam and the
    // unsorted one in in1.bam, which the merge checks below rely on.
    int n = 0;
    for (const auto& [header, type] : cases) {
        SCOPED_TRACE(header);
        const std::string name = "in" + std::to_string(n++) + ".bam";
        WriteHeaderOnlyBam(name, header);
        const auto dataset = DataSetIO::FromUri(name);
        EXPECT_EQ(typeid(*dataset), type);
        EXPECT_EQ(dataset->ExternalResources()[0].MetaType(), "Veltra.SubreadFile.SubreadBamFile");
    }
    // in0.bam loads as an AlignmentSet and in1.bam as a SubreadSet, so merging them throws. The
    // same file listed twice merges into one resource.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([] {
                  DataSetIO::FromUris(std::vector<std::string>{"in0.bam", "in1.bam"});
              }),
              "[dorvan] dataset ERROR: cannot merge different dataset types");
    EXPECT_EQ(ResourceIds(*DataSetIO::FromUris(std::vector<std::string>{"in1.bam", "in1.bam"})),
              std::vector<std::string>{"in1.bam"});
}

TEST_F(DataSetIOTest, FileOfFileNamesResolvesEntriesAgainstItsOwnDirectory) {
    const fs::path absolute = fs::current_path() / "abs";
    for (const char* name :
         {"lists/a.bam", "lists/b.bam", "abs/c.bam", "abs/d.bam", "lists/inner/e.bam"})
        WriteHeaderOnlyBam(name);
    // The last entry has no trailing newline and is still read.
    WriteFixtureText("lists/run.fofn", "a.bam\n./b.bam\n" + (absolute / "c.bam").string() +
                                           "\nfile://" + (absolute / "d.bam").string() +
                                           "\ninner/more.fofn");
    WriteFixtureText("lists/inner/more.fofn", "e.bam\n");

    EXPECT_EQ(ResourceIds(*DataSetIO::FromUri("lists/run.fofn")),
              (std::vector<std::string>{"lists/a.bam", "lists/b.bam", (absolute / "c.bam").string(),
                                        (absolute / "d.bam").string(), "lists/inner/e.bam"}));

    // A FOFN with no entries fails the same way as an empty input list.
    WriteFixtureText("empty.fofn", "");
    EXPECT_EQ(LoadError("empty.fofn"), "[dorvan] dataset I/O ERROR: empty input URI list");
    // The '\r' of a CRLF line stays in the name, so ".bam\r" is not a known extension. The message
    // shows the entry with the "./" it gets when resolved against the working directory.
    WriteFixtureText("crlf.fofn", "lists/a.bam\r\n");
    EXPECT_EQ(LoadError("crlf.fofn"),
              "[dorvan] dataset I/O ERROR: unsupported extension:\n  file: ./lists/a.bam\r");
    // A blank line yields an empty name, which fails the extension check, so the message's file
    // line ends empty.
    WriteFixtureText("lists/gap.fofn", "a.bam\n\nb.bam\n");
    EXPECT_EQ(LoadError("lists/gap.fofn"),
              "[dorvan] dataset I/O ERROR: unsupported extension:\n  file: ");
}

// Open failures quote the name, escape quotes inside it ("dir/\"q\".fofn") and add the system's
// reason on a third line.
TEST_F(DataSetIOTest, FilesThatCannotBeOpenedAreNamedWithTheSystemReason) {
    EXPECT_EQ(LoadError("x.xml"),
              "[dorvan] dataset I/O ERROR: could not open XML file for reading:\n"
              "  file: \"x.xml\"\n  reason: No such file or directory");
    EXPECT_EQ(LoadError("dir/\"q\".fofn"),
              "[dorvan] dataset I/O ERROR: could not open FOFN for reading:\n"
              "  file: \"dir/\\\"q\\\".fofn\"\n  reason: No such file or directory");
    // The error is also catchable as DataSetFileException, not only as a generic exception.
    EXPECT_THROW(DataSetIO::FromUri("x.xml"), DataSetFileException);
    EXPECT_EQ(ThrownMessage<std::runtime_error>([] { DataSetIO::FromXmlString(""); }),
              "[dorvan] dataset I/O ERROR: cannot load from empty XML string");
}

// An XML document listed in a FOFN resolves its resources against its own directory, not the
// FOFN's or the working directory's. The decoy has sample "decoy", so the sample "right" shows
// which file was opened.
TEST_F(DataSetIOTest, XmlListedInAFileOfFileNamesOpensItsOwnResources) {
    // The right file beside the XML document, a decoy of the same name in the working directory.
    WriteHeaderOnlyBam("xmls/movie.bam", "@HD\tVN:1.6\n@RG\tID:1\tSM:right\n");
    WriteHeaderOnlyBam("movie.bam", "@HD\tVN:1.6\n@RG\tID:2\tSM:decoy\n");
    WriteFixtureText("xmls/sub.subreadset.xml", SubreadSetXml("movie.bam"));
    WriteFixtureText("lists/run.fofn", "../xmls/sub.subreadset.xml\n");

    const DataSet dataset{fs::path{"lists/run.fofn"}};
    const auto files = dataset.BamFiles();
    ASSERT_EQ(files.size(), 1u);
    // The two directory parts are joined without normalising "..", and the result is absolute.
    EXPECT_EQ(files[0].Filename(), fs::current_path() / "lists/../xmls/movie.bam");
    EXPECT_EQ(dataset.Samples(), std::set<std::string>{"right"});

    // Opened directly, the document keeps its names and takes its own directory.
    const DataSet direct{fs::path{"xmls/sub.subreadset.xml"}};
    // The stored name is kept and the file is still found beside the document, as the sample
    // shows.
    EXPECT_EQ(direct.ExternalResources()[0].ResourceId(), "movie.bam");
    EXPECT_EQ(direct.Samples(), std::set<std::string>{"right"});
}

// Same rule for a vector of names: every document resolves against its own directory, and
// "./b.bam" in more/ gives "more/b.bam".
TEST_F(DataSetIOTest, XmlInAListOfNamesOpensItsOwnResources) {
    // Each document's file beside it, decoys of the same names in the working directory.
    WriteHeaderOnlyBam("data/a.bam", "@HD\tVN:1.6\n@RG\tID:1\tSM:a\n");
    WriteHeaderOnlyBam("more/b.bam", "@HD\tVN:1.6\n@RG\tID:2\tSM:b\n");
    WriteHeaderOnlyBam("a.bam", "@HD\tVN:1.6\n@RG\tID:3\tSM:decoy\n");
    WriteHeaderOnlyBam("b.bam", "@HD\tVN:1.6\n@RG\tID:4\tSM:decoy\n");
    WriteFixtureText("data/a.subreadset.xml", SubreadSetXml("a.bam"));
    WriteFixtureText("more/b.subreadset.xml", SubreadSetXml("./b.bam"));
    WriteFixtureText("list.fofn", "data/a.subreadset.xml\nmore/b.subreadset.xml\n");

    const std::vector<fs::path> names{"data/a.subreadset.xml", "more/b.subreadset.xml"};
    EXPECT_EQ(ResourceIds(*DataSetIO::FromUris(names)),
              (std::vector<std::string>{"data/a.bam", "more/b.bam"}));

    const fs::path here = fs::current_path();
    // Through the DataSet handle the BAM names come back absolute, joined to the working
    // directory.
    const DataSet list{names};
    EXPECT_EQ(list.BamFilenames(),
              (std::vector<fs::path>{here / "data/a.bam", here / "more/b.bam"}));
    EXPECT_EQ(list.Samples(), (std::set<std::string>{"a", "b"}));

    // A one-element vector behaves like the list, not like a single-path constructor.
    const DataSet single{std::vector<fs::path>{names[0]}};
    EXPECT_EQ(single.BamFilenames(), std::vector<fs::path>{here / "data/a.bam"});
    EXPECT_EQ(single.Samples(), std::set<std::string>{"a"});

    // Listing the same documents in a FOFN gives the same files and samples as passing them
    // directly.
    const DataSet fofn{fs::path{"list.fofn"}};
    EXPECT_EQ(fofn.BamFilenames(), list.BamFilenames());
    EXPECT_EQ(fofn.Samples(), list.Samples());
}

// ToFile writes the same bytes as ToStream, xmllint reports nothing, and the file loads back with
// its resource name.
TEST_F(DataSetIOTest, ToFileWritesACompleteDocumentOrLeavesTheTargetAsItWas) {
    SubreadSet dataset;
    dataset.Metadata().ChildText("TotalLength", "10");
    ExternalResource resource{"Veltra.SubreadFile.SubreadBamFile", "movie.bam"};
    dataset.ExternalResources().Add(resource);

    DataSetIO::ToFile(dataset, "out.subreadset.xml", ResourceIdMode::AS_STORED);
    std::ostringstream streamed;
    DataSetIO::ToStream(dataset, streamed, ResourceIdMode::AS_STORED);
    EXPECT_EQ(ReadFile("out.subreadset.xml"), streamed.str());
    EXPECT_EQ(test::XmlLintComplaints("out.subreadset.xml"), "");
    EXPECT_EQ(ResourceIds(*DataSetIO::FromUri("out.subreadset.xml")),
              std::vector<std::string>{"movie.bam"});

    // Passes only if the target is the single directory entry starting with its name. This is a
    // prefix test (rfind at 0), so any leftover sibling such as "out.subreadset.xml.tmp" would
    // fail it.
    auto onlyTarget = [] {
        std::vector<std::string> names;
        for (const auto& entry : fs::directory_iterator{"."}) {
            if (entry.path().filename().string().rfind("out.subreadset.xml", 0) == 0)
                names.push_back(entry.path().filename().string());
        }
        return names == std::vector<std::string>{"out.subreadset.xml"};
    };

    // A write that fails part way (the file size cap) leaves the previous document.
    WriteFixtureText("out.subreadset.xml", "previous");
    {
        // With a 64-byte file size cap the document cannot be written in full, and the write fails
        // with "File too large". The cap is lifted when the block ends, before the file is read
        // back.
        const test::FileSizeLimit limit{64};
        EXPECT_EQ(ThrownMessage<DataSetFileException>([&] {
                      DataSetIO::ToFile(dataset, "out.subreadset.xml", ResourceIdMode::AS_STORED);
                  }),
                  "[dorvan] dataset I/O ERROR: could not write XML file:\n"
                  "  file: \"out.subreadset.xml\"\n  reason: File too large");
    }
    // The earlier content survives and no partial or extra file is left.
    EXPECT_EQ(ReadFile("out.subreadset.xml"), "previous");
    EXPECT_TRUE(onlyTarget());

    // A document the writer refuses never touches the target.
    SubreadSet noMetadata;
    // Without a Metadata() call the writer throws std::out_of_range, and the checks below show the
    // target was neither touched nor joined by another file.
    EXPECT_THROW(DataSetIO::ToFile(noMetadata, "out.subreadset.xml", ResourceIdMode::AS_STORED),
                 std::out_of_range);
    EXPECT_EQ(ReadFile("out.subreadset.xml"), "previous");
    EXPECT_TRUE(onlyTarget());

    // A missing parent directory fails at opening, with the system reason.
    EXPECT_EQ(ThrownMessage<DataSetFileException>([&] {
                  DataSetIO::ToFile(dataset, "missing/out.xml", ResourceIdMode::AS_STORED);
              }),
              "[dorvan] dataset I/O ERROR: could not open XML file for writing:\n"
              "  file: \"missing/out.xml\"\n  reason: No such file or directory");
}

// A directory this process cannot create files in: without write permission, or, for users whom
// permissions do not bind, marked immutable where the file system allows it.
class LockedDirectory {
  public:
    // Removes the owner's write permission. If access() then reports the directory unwritable,
    // that is enough. Otherwise, for users whom permissions do not bind, it tries chattr +i, and
    // immutable_ is set only when the command returns 0, with its errors discarded.
    explicit LockedDirectory(const fs::path& path) : path_{path} {
        fs::permissions(path_, fs::perms::owner_read | fs::perms::owner_exec);
        if (::access(path_.c_str(), W_OK) != 0)
            return;
        immutable_ = std::system(("chattr +i '" + path_.string() + "' 2>/dev/null").c_str()) == 0;
    }
    // The immutable flag is cleared first, since the permissions of an immutable directory cannot
    // be changed. Full owner permissions are then restored so the test directory can be removed.
    ~LockedDirectory() {
        if (immutable_)
            std::system(("chattr -i '" + path_.string() + "'").c_str());
        fs::permissions(path_, fs::perms::owner_all);
    }
    LockedDirectory(const LockedDirectory&) = delete;
    LockedDirectory& operator=(const LockedDirectory&) = delete;

    // True if either way of locking took effect, so the test can skip when neither did.
    bool Locked() const { return ::access(path_.c_str(), W_OK) != 0 || immutable_; }

  private:
    fs::path path_;
    // Records whether chattr +i succeeded, so the destructor runs chattr -i only in that case.
    bool immutable_ = false;
};

// The old file is written before locking, and Metadata() is called so that the writer does not
// refuse the document.
TEST_F(DataSetIOTest, ToFileIntoAReadOnlyDirectoryKeepsTheOldFile) {
    WriteFixtureText("locked/out.xml", "previous");
    SubreadSet dataset;
    dataset.Metadata();
    const LockedDirectory locked{"locked"};
    if (!locked.Locked())
        GTEST_SKIP() << "no way to make a directory read-only for this user";
    const std::string message = ThrownMessage<DataSetFileException>(
        [&] { DataSetIO::ToFile(dataset, "locked/out.xml", ResourceIdMode::AS_STORED); });
    // Only the prefix is compared, because the system reason differs between a permission failure
    // and an immutable directory.
    EXPECT_EQ(message.rfind("[dorvan] dataset I/O ERROR: could not open XML file for writing:\n"
                            "  file: \"locked/out.xml\"\n  reason: ",
                            0),
              0u)
        << message;
    EXPECT_EQ(ReadFile("locked/out.xml"), "previous");
    // Exactly one entry shows that no temporary or partial file was left in the directory.
    EXPECT_EQ(std::distance(fs::directory_iterator{"locked"}, fs::directory_iterator{}), 1);
}

}  // namespace
