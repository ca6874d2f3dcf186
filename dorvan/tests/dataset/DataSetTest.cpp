/*
 * Tests the DataSet handle. It covers type names and meta types, the directory and the
 * loaded-from-XML flag set when a dataset is opened, how resource names are resolved against that
 * directory, and which resources each list returns. It also covers parts added when they are read,
 * independent copies, samples and merged headers from BAM files, chemistry lookup and time stamp
 * formats. Each test runs in a fresh working directory made by the fixture. Chemistry lookup reads
 * its table from the directory named by an environment variable, which BundleDirVariable sets for
 * the test's duration.
 */
#include <dorvan/dataset/DataSet.h>
#include <dorvan/header/ChemistryTable.h>

#include <support/FixtureFiles.h>
#include <support/TestSupport.h>
#include <support/WorkingDirectory.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace Veltra::BAM;
using Veltra::BAM::test::WriteFixtureText;
using Veltra::BAM::test::WriteHeaderOnlyBam;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;

namespace fs = std::filesystem;

namespace {

using Type = DataSet::TypeEnum;

// Converts the paths to strings so each one is checked as exact text, including any unnormalised
// "..", and differences print readably.
std::vector<std::string> Texts(const std::vector<fs::path>& paths) {
    std::vector<std::string> texts;
    for (const auto& path : paths)
        texts.push_back(path.string());
    return texts;
}

// Names a chemistry bundle directory while it lives, then restores the variable.
class BundleDirVariable {
  public:
    // Remembers any previous value before overwriting it (setenv with overwrite 1), so the
    // destructor can put it back.
    explicit BundleDirVariable(const std::string& dir) {
        if (const char* previous = std::getenv(kVariable))
            previous_ = previous;
        ::setenv(kVariable, dir.c_str(), 1);
    }
    // Restores the previous value, or removes the variable if there was none, so other tests see
    // the environment unchanged.
    ~BundleDirVariable() {
        if (previous_)
            ::setenv(kVariable, previous_->c_str(), 1);
        else
            ::unsetenv(kVariable);
    }
    BundleDirVariable(const BundleDirVariable&) = delete;
    BundleDirVariable& operator=(const BundleDirVariable&) = delete;

  private:
    static constexpr const char* kVariable = "KAVR_CHEMISTRY_BUNDLE_DIR";
    // Empty when the variable was unset, which tells the destructor to unset it rather than set it
    // to "".
    std::optional<std::string> previous_;
};

class DataSetTest : public ::testing::Test {
  protected:
    TestDirectory dir_{"dataset_handle"};
    test::WorkingDirectory inside_{dir_.Path()};
};

// The enum values run 0 to 10 in the order of names, so value i maps to names[i], for example 8 to
// "SubreadSet". Every meta type is "Veltra.DataSet." followed by the name. A new dataset's Path is
// the absolute working directory.
TEST_F(DataSetTest, TypesAndTheirNames) {
    const std::vector<std::string> names{"DataSet",
                                         "AlignmentSet",
                                         "BarcodeSet",
                                         "ConsensusAlignmentSet",
                                         "ConsensusReadSet",
                                         "ContigSet",
                                         "HdfSubreadSet",
                                         "ReferenceSet",
                                         "SubreadSet",
                                         "TranscriptSet",
                                         "TranscriptAlignmentSet"};
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        const auto type = static_cast<Type>(i);
        const DataSet dataset{type};
        EXPECT_EQ(dataset.TypeName(), names[i]);
        EXPECT_EQ(dataset.Type(), type);
        EXPECT_EQ(dataset.MetaType(), "Veltra.DataSet." + names[i]);
        EXPECT_EQ(DataSet::TypeToName(type), names[i]);
        EXPECT_EQ(DataSet::NameToType(names[i]), type);
        EXPECT_EQ(dataset.Path(), fs::current_path());
    }
    EXPECT_EQ(DataSet{}.Type(), Type::DataSet);
    // 11, one past the last value, and -1 are rejected. The constructor's message differs from
    // TypeToName's ("unsupported type" against "unsupported dataset type").
    for (const int bad : {11, -1}) {
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { DataSet{static_cast<Type>(bad)}; }),
                  "[dorvan] dataset ERROR: encountered unsupported type");
    }
    EXPECT_EQ(ThrownMessage<std::runtime_error>([] { DataSet::TypeToName(static_cast<Type>(11)); }),
              "[dorvan] dataset ERROR: encountered unsupported dataset type");
    // Name lookup is case-sensitive, and an unknown name throws std::out_of_range.
    EXPECT_THROW(DataSet::NameToType("subreadset"), std::out_of_range);

    // Relabelling keeps the class and the content.
    DataSet relabelled{Type::SubreadSet};
    const std::string metaType = relabelled.MetaType();
    // The Type setter changes the reported type and name, but the meta type stays SubreadSet's.
    relabelled.Type(Type::ConsensusReadSet);
    EXPECT_EQ(relabelled.TypeName(), "ConsensusReadSet");
    EXPECT_EQ(relabelled.Type(), Type::ConsensusReadSet);
    EXPECT_EQ(relabelled.MetaType(), metaType);
}

// For an XML document Path is its directory as given, "data/run1", or "." when it has none. For a
// BAM, a FOFN or an XML string Path is the absolute working directory. A BamFile gives an absolute
// resource name.
TEST_F(DataSetTest, OpeningByNameSetsDirectoryAndFlag) {
    const std::string xml = "<vxds:SubreadSet><DataSetMetadata/></vxds:SubreadSet>";
    WriteFixtureText("data/run1/input.subreadset.xml", xml);
    WriteFixtureText("input.subreadset.XML", xml);
    WriteHeaderOnlyBam("reads.bam", "@HD\tVN:1.6\n");
    WriteFixtureText("list.fofn", "reads.bam\n");

    const DataSet nested{fs::path{"data/run1/input.subreadset.xml"}};
    EXPECT_EQ(nested.Path(), "data/run1");
    EXPECT_TRUE(nested.ExternalResources().ChildCount() == 0);
    EXPECT_EQ(nested.Type(), Type::SubreadSet);
    EXPECT_EQ(nested.TypeName(), "SubreadSet");

    std::ostringstream saved;
    nested.SaveToStream(saved, ResourceIdMode::RESOLVE);
    // Saving keeps the namespace prefix the document was read with.
    EXPECT_NE(saved.str().find("<vxds:SubreadSet"), std::string::npos);

    const DataSet here{fs::path{"input.subreadset.XML"}};
    EXPECT_EQ(here.Path(), ".");

    for (const char* name : {"reads.bam", "list.fofn"}) {
        SCOPED_TRACE(name);
        const DataSet dataset{fs::path{name}};
        EXPECT_EQ(dataset.Path(), fs::current_path());
    }
    const DataSet fromBam{BamFile{"reads.bam"}};
    EXPECT_EQ(Texts(fromBam.BamFilenames()),
              (std::vector<std::string>{(fs::current_path() / "reads.bam").string()}));

    const DataSet fromXml = DataSet::FromXml(xml);
    EXPECT_EQ(fromXml.Path(), fs::current_path());
    EXPECT_EQ(fromXml.Type(), Type::SubreadSet);
}

// Loads one dataset from XML and one from a BAM, then saves both with RESOLVE to see how each
// writes its resource names.
TEST_F(DataSetTest, LoadedFromXmlFlag) {
    WriteFixtureText("data/run1/input.subreadset.xml",
                     "<SubreadSet><DataSetMetadata/><ExternalResources><ExternalResource "
                     "MetaType='x' ResourceId='movie.bam'/></ExternalResources></SubreadSet>");
    WriteHeaderOnlyBam("reads.bam", "@HD\tVN:1.6\n");
    // The flag shows in RESOLVE mode: names stay as stored only for documents read from XML.
    auto written = [](const DataSet& dataset) {
        std::ostringstream out;
        dataset.SaveToStream(out, ResourceIdMode::RESOLVE);
        return out.str();
    };
    EXPECT_NE(written(DataSet{fs::path{"data/run1/input.subreadset.xml"}})
                  .find("ResourceId=\"movie.bam\""),
              std::string::npos);
    // Metadata() is called because saving a dataset without it throws, as DataSetIOTest shows. The
    // BAM's name is written as an absolute path.
    DataSet bam{fs::path{"reads.bam"}};
    bam.Metadata();
    EXPECT_NE(written(bam).find("ResourceId=\"" + (fs::current_path() / "reads.bam").string()),
              std::string::npos);
}

TEST_F(DataSetTest, ResolvePathAgainstTheDirectory) {
    WriteFixtureText("data/run1/input.subreadset.xml", "<SubreadSet/>");
    const DataSet dataset{fs::path{"data/run1/input.subreadset.xml"}};
    const std::pair<std::string, std::string> cases[] = {
        {"movie.bam", "data/run1/movie.bam"},        {"./movie.bam", "data/run1/movie.bam"},
        {"../movie.bam", "data/run1/../movie.bam"},  {"/abs/movie.bam", "/abs/movie.bam"},
        {"file:///abs/movie.bam", "/abs/movie.bam"},
    };
    for (const auto& [name, resolved] : cases)
        EXPECT_EQ(dataset.ResolvePath(name), resolved) << name;
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { dataset.ResolvePath("x/file://y"); }),
              "[dorvan] file utilities ERROR: malformed URI, scheme is not at beginning:\n"
              "  uri: x/file://y");
}

// Only direct ExternalResource children count; the "Unexpected" element is skipped everywhere.
// BamFilenames matches the BAM meta type in any case, so the lowercase one is included, while the
// nested scraps file and the FASTA are not. ResolvedResourceIds lists every direct resource, even
// one with no MetaType. AllFiles lists each resource, then its indices, then its nested resources,
// in document order.
TEST_F(DataSetTest, ResourceListsTakeDirectResourcesByMetaType) {
    WriteFixtureText("d/in.xml", R"(<SubreadSet>
  <ExternalResources>
    <ExternalResource MetaType="Veltra.SubreadFile.SubreadBamFile" ResourceId="a.bam">
      <FileIndices><FileIndex ResourceId="a.bam.vxi"/><FileIndex ResourceId="a.bam.bai"/></FileIndices>
      <ExternalResources>
        <ExternalResource MetaType="Veltra.SubreadFile.ScrapsBamFile" ResourceId="a.scraps.bam">
          <FileIndices><FileIndex ResourceId="a.scraps.bam.vxi"/></FileIndices>
        </ExternalResource>
      </ExternalResources>
    </ExternalResource>
    <Unexpected ResourceId="ignored.bam" MetaType="bam"/>
    <ExternalResource MetaType="veltra.subreadfile.subreadbamfile" ResourceId="/abs/b.bam"/>
    <ExternalResource MetaType="Veltra.ReferenceFile.ReferenceFastaFile" ResourceId="ref.fa"/>
    <ExternalResource ResourceId="plain.txt"/>
  </ExternalResources>
</SubreadSet>)");
    const DataSet dataset{fs::path{"d/in.xml"}};
    EXPECT_EQ(Texts(dataset.BamFilenames()), (std::vector<std::string>{"d/a.bam", "/abs/b.bam"}));
    EXPECT_EQ(Texts(dataset.FastaFiles()), std::vector<std::string>{"d/ref.fa"});
    EXPECT_EQ(Texts(dataset.ResolvedResourceIds()),
              (std::vector<std::string>{"d/a.bam", "/abs/b.bam", "d/ref.fa", "d/plain.txt"}));
    EXPECT_EQ(
        Texts(dataset.AllFiles()),
        (std::vector<std::string>{"d/a.bam", "d/a.bam.vxi", "d/a.bam.bai", "d/a.scraps.bam",
                                  "d/a.scraps.bam.vxi", "/abs/b.bam", "d/ref.fa", "d/plain.txt"}));
    // The BAM files are opened by their resolved names; the first missing one fails.
    EXPECT_THROW(dataset.BamFiles(), std::runtime_error);
}

// Reading Filters() and Name() through a const reference still adds them to the document. The
// saved text then holds an empty Filters element and Name="".
TEST_F(DataSetTest, ReadingAbsentPartsAddsThem) {
    DataSet dataset{Type::SubreadSet};
    dataset.Metadata();
    const DataSet& readOnly = dataset;
    EXPECT_EQ(readOnly.Filters().ChildCount(), 0u);
    EXPECT_EQ(readOnly.Name(), "");
    std::ostringstream out;
    dataset.SaveToStream(out, ResourceIdMode::AS_STORED);
    EXPECT_NE(out.str().find("<vxds:Filters />"), std::string::npos) << out.str();
    EXPECT_NE(out.str().find(" Name=\"\""), std::string::npos) << out.str();
}

// Copy construction and assignment both make deep copies that keep the source's directory and its
// loaded-from-XML flag. Later changes to the source's name, resource or attributes do not reach
// the copies, and RESOLVE still writes "movie.bam" as stored.
TEST_F(DataSetTest, CopiesAreIndependentAndKeepDirectoryAndFlag) {
    WriteFixtureText(
        "data/run1/input.subreadset.xml",
        "<SubreadSet Name='original'><DataSetMetadata/><ExternalResources><ExternalResource "
        "MetaType='m' ResourceId='movie.bam'/></ExternalResources></SubreadSet>");
    DataSet source{fs::path{"data/run1/input.subreadset.xml"}};
    const DataSet copy{source};
    DataSet assigned{Type::ReferenceSet};
    assigned = source;

    source.Name("changed");
    source.ExternalResources()[0].ResourceId("other.bam");
    source.Attribute("Extra", "1");
    for (const DataSet* target : std::vector<const DataSet*>{&copy, &assigned}) {
        EXPECT_EQ(target->Path(), "data/run1");
        EXPECT_EQ(target->Name(), "original");
        EXPECT_EQ(target->ExternalResources()[0].ResourceId(), "movie.bam");
        EXPECT_EQ(target->Type(), Type::SubreadSet);
        std::ostringstream out;
        target->SaveToStream(out, ResourceIdMode::RESOLVE);
        EXPECT_NE(out.str().find("ResourceId=\"movie.bam\""), std::string::npos);
        EXPECT_EQ(out.str().find("Extra"), std::string::npos);
    }

    // Self-assignment through a reference must leave the content intact.
    DataSet& self = assigned;
    assigned = self;
    EXPECT_EQ(assigned.Name(), "original");
}

// Samples is a set, so "alpha", found in both files, appears once. The merged header keeps all
// three read groups, and += appends the other dataset's resource, giving 2.
TEST_F(DataSetTest, SamplesAndMergedHeaderOfTheBamFiles) {
    WriteHeaderOnlyBam("a.bam", "@HD\tVN:1.6\tvx:5.0.0\n@RG\tID:1\tSM:alpha\n@RG\tID:2\tSM:beta\n");
    WriteHeaderOnlyBam("b.bam", "@HD\tVN:1.6\tvx:5.0.0\n@RG\tID:3\tSM:alpha\n");
    DataSet dataset{std::vector<fs::path>{"a.bam", "b.bam"}};
    EXPECT_EQ(dataset.Samples(), (std::set<std::string>{"alpha", "beta"}));
    EXPECT_EQ(dataset.MergedHeader().ReadGroups().size(), 3u);
    EXPECT_EQ(dataset.BamFiles().size(), 2u);

    DataSet other{fs::path{"a.bam"}};
    other += DataSet{fs::path{"b.bam"}};
    EXPECT_EQ(other.ExternalResources().ChildCount(), 2u);
}

TEST_F(DataSetTest, SequencingChemistriesOfTheBamFiles) {
    WriteFixtureText("bundle/chemistry.xml",
                     "<MappingTable>"
                     "<Mapping><BindingKit>B1</BindingKit><SequencingKit>S</SequencingKit>"
                     "<SoftwareVersion>5.0</SoftwareVersion>"
                     "<SequencingChemistry>CHEM_1</SequencingChemistry></Mapping>"
                     "<Mapping><BindingKit>B2</BindingKit><SequencingKit>S</SequencingKit>"
                     "<SoftwareVersion>5.0</SoftwareVersion>"
                     "<SequencingChemistry>CHEM_2</SequencingChemistry></Mapping>"
                     "</MappingTable>");
    const BundleDirVariable bundle{(dir_.Path() / "bundle").string()};

    const auto readGroup = [](const std::string& id, const std::string& bindingKit) {
        return "@RG\tID:" + id + "\tPU:movie" + id + "\tDS:READTYPE=CCS;BINDINGKIT=" + bindingKit +
               ";SEQUENCINGKIT=S;BASECALLERVERSION=5.0.1.2\n";
    };
    // The "vx:5.0.0" tag on the @HD line is what plain.bam lacks, and it makes that file fail the
    // Veltra BAM check below.
    const std::string hd = "@HD\tVN:1.6\tvx:5.0.0\n";
    WriteHeaderOnlyBam("a.bam", hd + readGroup("1", "B1") + readGroup("2", "B2"));
    WriteHeaderOnlyBam("b.bam", hd + readGroup("3", "B1"));
    WriteHeaderOnlyBam("plain.bam", "@HD\tVN:1.6\n" + readGroup("4", "B1"));
    WriteHeaderOnlyBam("unknown.bam", hd + readGroup("5", "B3"));

    // Chemistries of all read groups in all files are collected as a set: B1 from both files and
    // B2 from a.bam give two entries.
    const DataSet both{std::vector<fs::path>{"a.bam", "b.bam"}};
    EXPECT_EQ(both.SequencingChemistries(), (std::set<std::string>{"CHEM_1", "CHEM_2"}));
    EXPECT_EQ(ThrownMessage<std::runtime_error>([] {
                  DataSet{std::vector<fs::path>{"a.bam", "plain.bam"}}.SequencingChemistries();
              }),
              "[dorvan] dataset ERROR: only Veltra BAMs are supported for fetching chemistry info");
    // Binding kit B3 has no row in the table, so the lookup throws the chemistry exception.
    EXPECT_THROW(DataSet{fs::path{"unknown.bam"}}.SequencingChemistries(),
                 InvalidSequencingChemistryException);
}

TEST_F(DataSetTest, TimeStamps) {
    // 86400 seconds is one day after the epoch, so the result is 1970-01-02 at midnight UTC. The
    // dataset format is "yymmdd_hhmmss", giving "700102_000000".
    EXPECT_EQ(DataSet::ToIso8601(std::time_t{86400}), "1970-01-02T00:00:00Z");
    EXPECT_EQ(DataSet::ToDataSetFormat(std::time_t{86400}), "700102_000000");
    // 13 is the length of a "yymmdd_hhmmss" string such as "700102_000000".
    EXPECT_EQ(DataSet::CurrentTimestamp().size() >= 13, true);
}

}  // namespace
