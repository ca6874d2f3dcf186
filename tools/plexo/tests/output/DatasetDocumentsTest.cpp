/*
 * Checks the dataset XML documents written for a run. CreateDatasetChild writes one document per
 * pair BAM, or one for an unsplit run. CreateDatasetParent writes a split run's parent listing
 * every pair. Both take the input dataset's name, tags, resources and collection metadata through
 * DocumentSources and stage their output in a FileCommit. The fixture builds a consensus input in
 * in/, a two-barcode FASTA and an out/ directory inside a private working directory; the tests
 * read the documents back, lint them and check that every ResourceId resolves against the
 * document's own directory.
 */
#include "output/DatasetDocuments.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <memory>
#include <regex>
#include <stdexcept>
#include <string>
#include <vector>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/xml/NamespaceRegistry.h>
#include <marnel/utility/FileCommit.h>

#include "support/BamFileWriter.h"
#include "support/RecordBuilder.h"
#include "support/RunTestSupport.h"
#include "support/TestSupport.h"
#include "support/XmlLint.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using BAM::DataSet;
using BAM::XsdType;

// Looks up the namespace URI for a schema kind in the dataset library's default registry, so the
// input XML uses the same URIs the library registers.
const std::string& Uri(const XsdType kind) {
    return BAM::NamespaceRegistry::DefaultNamespaces().at(kind).Uri();
}

// A consensus dataset in in/: one BAM with its index and two nested resources (scraps with an
// index, and a file that is not there), two supplemental resources (a report and the fail reads,
// never forwarded) and a well sample holding an earlier biosample. Names are relative to in/.
std::string InputXml() {
    // Raw strings are joined around the namespace URIs. The scraps index id carries a ./ prefix,
    // and gone.txt is not among the files WriteInput creates.
    return R"(<?xml version="1.0" encoding="utf-8"?>
<vxds:ConsensusReadSet xmlns:vxds=")" +
           Uri(XsdType::DATASETS) + R"(" xmlns:vxbase=")" + Uri(XsdType::BASE_DATA_MODEL) +
           R"(" xmlns:vxmeta=")" + Uri(XsdType::COLLECTION_METADATA) + R"(" xmlns:vxsample=")" +
           Uri(XsdType::SAMPLE_INFO) +
           R"(" Name="movie run" Tags="ccs" UniqueId="input-uuid" MetaType="Veltra.DataSet.ConsensusReadSet">
  <vxbase:ExternalResources>
    <vxbase:ExternalResource MetaType="Veltra.ConsensusReadFile.ConsensusReadBamFile" ResourceId="movie.bam">
      <vxbase:FileIndices>
        <vxbase:FileIndex MetaType="Veltra.Index.VeltraIndex" ResourceId="movie.bam.vxi"/>
      </vxbase:FileIndices>
      <vxbase:ExternalResources>
        <vxbase:ExternalResource MetaType="Veltra.SubreadFile.ScrapsBamFile" ResourceId="movie.scraps.bam">
          <vxbase:FileIndices>
            <vxbase:FileIndex MetaType="Veltra.Index.VeltraIndex" ResourceId="./movie.scraps.bam.vxi"/>
          </vxbase:FileIndices>
        </vxbase:ExternalResource>
        <vxbase:ExternalResource MetaType="Veltra.FileTypes.txt" ResourceId="gone.txt"/>
      </vxbase:ExternalResources>
    </vxbase:ExternalResource>
  </vxbase:ExternalResources>
  <vxds:SupplementalResources>
    <vxbase:ExternalResource MetaType="Veltra.FileTypes.JsonReport" ResourceId="movie.report.json"/>
    <vxbase:ExternalResource MetaType="Veltra.ConsensusReadFile.FailReadBamFile" ResourceId="movie.fail.bam"/>
  </vxds:SupplementalResources>
  <vxds:DataSetMetadata>
    <vxds:TotalLength>100</vxds:TotalLength>
    <vxds:NumRecords>2</vxds:NumRecords>
    <vxmeta:Collections>
      <vxmeta:CollectionMetadata Context="movie">
        <vxmeta:WellSample Name="well">
          <vxsample:BioSamples>
            <vxsample:BioSample Name="earlier"/>
          </vxsample:BioSamples>
        </vxmeta:WellSample>
      </vxmeta:CollectionMetadata>
    </vxmeta:Collections>
  </vxds:DataSetMetadata>
</vxds:ConsensusReadSet>
)";
}

// Creates any missing parent directories first, so callers can name files in directories that do
// not exist yet.
void Touch(const fs::path& path) {
    if (path.has_parent_path()) {
        fs::create_directories(path.parent_path());
    }
    test::WriteText(path, "x");
}

// Writes the input dataset and the files it names into 'directory'.
fs::path WriteInput(const fs::path& directory) {
    // Every file the XML names except gone.txt gets a placeholder, and the path of the XML is
    // returned to serve as the input.
    fs::create_directories(directory);
    test::WriteText(directory / "movie.consensusreadset.xml", InputXml());
    for (const char* name : {"movie.bam", "movie.bam.vxi", "movie.scraps.bam",
                             "movie.scraps.bam.vxi", "movie.report.json", "movie.fail.bam"}) {
        Touch(directory / name);
    }
    return directory / "movie.consensusreadset.xml";
}

// Every ResourceId of the document that does not name an existing file, resolved against the
// document's directory; 'count' receives how many there are.
std::vector<std::string> UnresolvedResourceIds(const fs::path& document, std::size_t& count) {
    const std::string text = TestSupport::ReadFile(document);
    // The pattern is static, so it is compiled once across calls; its capture is the attribute
    // value without the quotes.
    static const std::regex kResourceId{"ResourceId=\"([^\"]*)\""};
    std::vector<std::string> unresolved;
    count = 0;
    for (auto it = std::sregex_iterator{text.begin(), text.end(), kResourceId};
         it != std::sregex_iterator{}; ++it) {
        ++count;
        const fs::path id = (*it)[1].str();
        // Absolute ids are checked as they are; relative ones are joined to the document's
        // directory.
        const fs::path place = id.is_absolute() ? id : document.parent_path() / id;
        // An empty id is reported on its own because joining it would name the document's
        // directory, which exists.
        if (id.empty() || !fs::exists(place)) {
            unresolved.push_back(id.string());
        }
    }
    return unresolved;
}

// A written document: well formed, readable as a dataset, and every file it names is there.
void ExpectSoundDocument(const fs::path& document) {
    SCOPED_TRACE(document.string());
    // ASSERT_TRUE returns only from this helper on failure, so the caller goes on with its next
    // check.
    ASSERT_TRUE(fs::exists(document));
    EXPECT_EQ(BAM::test::XmlLintComplaints(document), "");
    // The document must also load through the dataset library, not only pass the linter.
    EXPECT_NO_THROW(DataSet{document});
    std::size_t count = 0;
    EXPECT_EQ(UnresolvedResourceIds(document, count), std::vector<std::string>{});
    // At least one ResourceId must be present, so a document naming nothing cannot pass.
    EXPECT_GT(count, 0U);
}

// There are two overloads with the same body because ExternalResources and SupplementalResources
// are separate types.
std::vector<std::string> MetaTypes(const BAM::ExternalResources& resources) {
    std::vector<std::string> types;
    for (const BAM::ExternalResource& resource : resources) {
        types.push_back(resource.MetaType());
    }
    return types;
}

std::vector<std::string> MetaTypes(const BAM::SupplementalResources& resources) {
    std::vector<std::string> types;
    for (const BAM::ExternalResource& resource : resources) {
        types.push_back(resource.MetaType());
    }
    return types;
}

// The names of the biosamples in the document's well sample.
std::vector<std::string> WellBioSamples(const DataSet& dataset) {
    // Children are taken in document order, so the expected lists also check the order.
    const auto& wellSample = dataset.Metadata().CollectionMetadata().Child("WellSample");
    std::vector<std::string> names;
    for (const auto& sample : wellSample.Child("BioSamples").Children()) {
        names.push_back(sample->Attribute("Name"));
    }
    return names;
}

class DatasetDocumentsTest : public ::testing::Test {
  protected:
    // Runs after the members are built. cwd_ has already moved into dir_, so in/, bc.fasta and
    // out/ are all made inside the test directory.
    DatasetDocumentsTest() {
        sources_.input = WriteInput("in").string();
        sources_.inputType = InputFileType::CCS;
        sources_.barcodeFile = "bc.fasta";
        sources_.barcodeType = DataSet::TypeEnum::ReferenceSet;
        test::WriteFasta("bc.fasta", {{"bcA", "ACGT"}, {"bcB", "GGCA"}});
        fs::create_directories("out");
        settings_.AlarmsFile = "alarms.json";  // never written by a run that completes
    }

    // A pair BAM and its index, as a pass leaves them.
    ChildDocument PairChild(const fs::path& bam, const fs::path& document,
                            const std::string& pairName) {
        Touch(bam);
        // Both the BAM and its .vxi index are created, so every ResourceId a document writes for
        // the pair resolves.
        Touch(bam.string() + ".vxi");
        ChildDocument child;
        child.document = document;
        child.bam = bam;
        // Each pair defaults to 2 records and 150 bases. Tests set bioSampleName, fastq or
        // parentUuid on the result as they need.
        child.numRecords = 2;
        child.totalLength = 150;
        child.pairName = pairName;
        child.parentUuid = parentUuid_;
        return child;
    }

    TestSupport::TestDirectory dir_{"dataset_documents"};
    // cwd_ must follow dir_, whose path it takes, and both must precede any use of relative paths.
    test::WorkingDirectory cwd_{dir_.Path()};
    DocumentSources sources_;
    PlexoSettings settings_ = test::SettingsFor({"--split"});
    // A fixed version-4 identifier for the parent, which each child records as its ParentDataSet.
    std::string parentUuid_ = "00000000-0000-4000-8000-000000000001";
};

TEST_F(DatasetDocumentsTest, SplitRunParentAndChildren) {
    ChildDocument first =
        PairChild("out/run.0--0.bam", "out/run.0--0.consensusreadset.xml", "bcA--bcA");
    first.bioSampleName = "S1";
    first.barcodeUuid = "00000000-0000-4000-8000-0000000000b1";
    first.fastq = "out/run.0--0.fastq.gz";
    Touch(first.fastq);
    const ChildDocument second =
        PairChild("out/run.1--1.bam", "out/run.1--1.consensusreadset.xml", "bcB--bcB");
    DocumentSideFiles side;
    side.summary = "out/run.plexo.summary";
    side.counts = "out/run.plexo.counts";
    Touch(side.summary);
    Touch(side.counts);

    Utility::FileCommit commit;
    std::string firstUuid;
    std::string secondUuid = "00000000-0000-4000-8000-0000000000c2";
    // firstUuid starts empty and receives a generated identifier; secondUuid is preset and is kept
    // as the document's UniqueId.
    CreateDatasetChild(sources_, settings_, first, side, firstUuid, commit);
    CreateDatasetChild(sources_, settings_, second, side, secondUuid, commit);
    const std::vector<PairDatasetInfo> pairs{
        {{0, 0},
         "bcA--bcA",
         first.barcodeUuid,
         "S1",
         first.bam,
         first.fastq,
         first.document,
         2,
         150},
        {{1, 1}, "bcB--bcB", "", "", second.bam, "", second.document, 1, 50}};
    std::string parentUuid = parentUuid_;
    // The parent's totals are passed in explicitly. Here they are 200 and 3, matching 150 + 50 and
    // 2 + 1 from the pairs.
    CreateDatasetParent(sources_, settings_, "out/run.consensusreadset.xml", 200, 3, parentUuid,
                        pairs, side, commit);
    EXPECT_FALSE(fs::exists("out/run.consensusreadset.xml"));  // until the commit
    commit.Commit();

    for (const char* document :
         {"out/run.consensusreadset.xml", "out/run.0--0.consensusreadset.xml",
          "out/run.1--1.consensusreadset.xml"}) {
        ExpectSoundDocument(document);
    }

    const DataSet parent{fs::path{"out/run.consensusreadset.xml"}};
    EXPECT_EQ(parent.TypeName(), "ConsensusReadSet");
    EXPECT_EQ(parent.UniqueId(), parentUuid_);
    EXPECT_EQ(parent.Name(), "movie run (all samples)");
    // Parent and children both keep the input's ccs tag and add barcoded.
    EXPECT_EQ(parent.Tags(), "ccs,barcoded");
    EXPECT_EQ(parent.Metadata().TotalLength(), "200");
    EXPECT_EQ(parent.Metadata().NumRecords(), "3");
    const std::string parentText = TestSupport::ReadFile("out/run.consensusreadset.xml");
    // TotalLength precedes NumRecords in the text, the same order the input uses.
    EXPECT_LT(parentText.find("TotalLength>"), parentText.find("NumRecords>"));

    // One BAM per pair, in pair order, named from the parent's own directory.
    const BAM::ExternalResources& bams = parent.ExternalResources();
    ASSERT_EQ(bams.ChildCount(), 2U);
    // Ids are relative to out/, where the parent sits, not to the working directory.
    EXPECT_EQ(bams[0].ResourceId(), "run.0--0.bam");
    EXPECT_EQ(bams[0].FileIndices()[0].ResourceId(), "run.0--0.bam.vxi");
    EXPECT_EQ(
        MetaTypes(bams[0].ExternalResources()),
        (std::vector<std::string>{"Veltra.DataSet.ConsensusReadSet", "Veltra.FileTypes.Fastq"}));
    EXPECT_EQ(bams[0].ExternalResources()[0].ResourceId(), "run.0--0.consensusreadset.xml");
    // The nested child dataset carries the pair's barcode identifier as its UniqueId.
    EXPECT_EQ(bams[0].ExternalResources()[0].UniqueId(), first.barcodeUuid);
    EXPECT_EQ(bams[1].ResourceId(), "run.1--1.bam");
    // The second pair has no biosample name, so its pair name stands in for one.
    EXPECT_EQ(WellBioSamples(parent), (std::vector<std::string>{"S1", "bcB--bcB"}));

    // The barcode file, the side files written (the alarms file is not), the input's resources
    // that are there (the fail reads are not forwarded).
    EXPECT_EQ(
        MetaTypes(parent.SupplementalResources()),
        (std::vector<std::string>{"Veltra.BarcodeFile.BarcodeFastaFile", "Veltra.FileTypes.txt",
                                  "Veltra.FileTypes.txt", "Veltra.SubreadFile.ScrapsBamFile",
                                  "Veltra.FileTypes.JsonReport"}));
    // Relative to out/, the barcode file in the working directory is ../bc.fasta and the input's
    // scraps are ../in/movie.scraps.bam.
    EXPECT_EQ(parent.SupplementalResources()[0].ResourceId(), "../bc.fasta");
    EXPECT_EQ(parent.SupplementalResources()[3].ResourceId(), "../in/movie.scraps.bam");

    const DataSet child{fs::path{"out/run.0--0.consensusreadset.xml"}};
    // firstUuid was filled in by CreateDatasetChild and matches the document's UniqueId.
    EXPECT_EQ(child.UniqueId(), firstUuid);
    EXPECT_TRUE(TestSupport::IsVersion4Uuid(firstUuid)) << firstUuid;
    // The child takes the input's name with its biosample in brackets; the unnamed one below uses
    // its pair name.
    EXPECT_EQ(child.Name(), "movie run (S1)");
    EXPECT_EQ(child.Tags(), "ccs,barcoded");
    EXPECT_EQ(child.Metadata().TotalLength(), "150");
    EXPECT_EQ(child.Metadata().NumRecords(), "2");
    const BAM::Provenance& provenance = child.Metadata().Provenance();
    EXPECT_EQ(provenance.CreatedBy(), "AnalysisJob");
    const auto& parentDataSet = provenance.Child("ParentDataSet");
    EXPECT_EQ(parentDataSet.Label(), "vxds:ParentDataSet");
    // The provenance points back to the parent identifier stored in the ChildDocument.
    EXPECT_EQ(parentDataSet.Attribute("UniqueId"), parentUuid_);
    EXPECT_EQ(parentDataSet.Attribute("MetaType"), "Veltra.DataSet.ConsensusReadSet");
    // Only the prefix is checked, as the rest of the TimeStampedNamed attribute varies from run to
    // run.
    EXPECT_TRUE(parentDataSet.Attribute("TimeStampedNamed").starts_with("ParentDataSet-"));
    EXPECT_EQ(WellBioSamples(child), std::vector<std::string>{"S1"});
    const auto& sample = child.Metadata()
                             .CollectionMetadata()
                             .Child("WellSample")
                             .Child("BioSamples")
                             .Child<BAM::BioSample>(0);
    // The DNABarcode takes the pair name and the barcode identifier.
    EXPECT_EQ(sample.DNABarcodes()[0].Name(), "bcA--bcA");
    EXPECT_EQ(sample.DNABarcodes()[0].UniqueId(), first.barcodeUuid);
    // A split run's child lists only its BAM, index and FASTQ.
    ASSERT_EQ(child.ExternalResources().ChildCount(), 1U);
    EXPECT_EQ(MetaTypes(child.ExternalResources()[0].ExternalResources()),
              std::vector<std::string>{"Veltra.FileTypes.Fastq"});
    // A split child repeats neither the side files nor the input's resources.
    EXPECT_EQ(child.SupplementalResources().ChildCount(), 0U);

    const DataSet other{fs::path{"out/run.1--1.consensusreadset.xml"}};
    EXPECT_EQ(other.UniqueId(), secondUuid);
    EXPECT_EQ(other.Name(), "movie run (bcB--bcB)");
    EXPECT_EQ(WellBioSamples(other), std::vector<std::string>{"bcB--bcB"});
}

TEST_F(DatasetDocumentsTest, ResourceIdsResolveAgainstEachDocumentsDirectory) {
    // Where a pass puts the pair BAM, its child document and the parent, per output layout.
    struct Case {
        const char* what;
        fs::path parent;
        fs::path bam;
        fs::path child;
        fs::path summary;
        std::string parentBamId;
        std::string childBamId;
    };
    // Each case gives the expected ResourceId of the BAM as seen from the parent and as seen from
    // the child.
    const Case cases[] = {
        {"prefix in a directory", "out/run.consensusreadset.xml", "out/run.0--0.bam",
         "out/run.0--0.consensusreadset.xml", "out/run.plexo.summary", "run.0--0.bam",
         "run.0--0.bam"},
        {"group directories", "out/run.consensusreadset.xml", "out/run-group-0/run.0--0.bam",
         "out/run-group-0/run.0--0.consensusreadset.xml", "out/run.plexo.summary",
         "run-group-0/run.0--0.bam", "run.0--0.bam"},
        {"per-pair directories", "out/run.consensusreadset.xml", "out/0--0/run.bam",
         "out/0--0/run.consensusreadset.xml", "out/run.plexo.summary", "0--0/run.bam", "run.bam"},
        {"on-instrument layout", "vx_formats/m.q_reads.consensusreadset.xml",
         "q_reads/m.q_reads.0--0.bam", "vx_formats/m.q_reads.0--0.consensusreadset.xml",
         "statistics/m.q_reads.plexo_summary.txt", "../q_reads/m.q_reads.0--0.bam",
         "../q_reads/m.q_reads.0--0.bam"},
        {"no directory", "run.consensusreadset.xml", "run.0--0.bam",
         "run.0--0.consensusreadset.xml", "run.plexo.summary", "run.0--0.bam", "run.0--0.bam"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Touch(c.child);
        fs::remove(c.child);  // its directory, as the pass makes it
        Touch(c.parent);
        DocumentSideFiles side;
        side.summary = c.summary;
        Touch(side.summary);
        // The pair name 0--0 is the same in every case; only the locations vary.
        const ChildDocument child = PairChild(c.bam, c.child, "0--0");

        Utility::FileCommit commit;
        std::string uuid;
        CreateDatasetChild(sources_, settings_, child, side, uuid, commit);
        std::string parentUuid = parentUuid_;
        // A parent with one pair of 150 bases and 2 records, matching the child.
        CreateDatasetParent(sources_, settings_, c.parent, 150, 2, parentUuid,
                            {{{0, 0}, "bcA--bcA", "", "", c.bam, "", c.child, 2, 150}}, side,
                            commit);
        commit.Commit();

        ExpectSoundDocument(c.parent);
        ExpectSoundDocument(c.child);
        EXPECT_EQ(DataSet{c.parent}.ExternalResources()[0].ResourceId(), c.parentBamId);
        // The parent and child name the same BAM differently because each id is relative to its
        // own document. For example, the BAM is run-group-0/run.0--0.bam from out/ but
        // run.0--0.bam from out/run-group-0/.
        EXPECT_EQ(DataSet{c.child}.ExternalResources()[0].ResourceId(), c.childBamId);
    }
}

TEST_F(DatasetDocumentsTest, UnsplitDocumentListsTheRunsFilesUnderItsBam) {
    settings_ = test::SettingsFor({});
    // Replacing the settings drops the fixture's alarms file setting, so it is set again.
    settings_.AlarmsFile = "alarms.json";
    ChildDocument unsplit = PairChild("out/run.bam", "out/run.consensusreadset.xml", "");
    // With no parent identifier the document gets no Provenance element, as checked below.
    unsplit.parentUuid.clear();
    DocumentSideFiles side;
    side.counts = "out/run.plexo.counts";
    side.summary = "out/run.plexo.summary";
    side.unbarcodedBam = "out/run.unbarcoded.bam";
    side.unbarcodedDocument = "out/run.unbarcoded.consensusreadset.xml";
    for (const fs::path& file :
         {side.counts, side.summary, side.unbarcodedBam, fs::path{"out/run.unbarcoded.bam.vxi"}}) {
        Touch(file);
    }
    ChildDocument unbarcoded = PairChild(side.unbarcodedBam, side.unbarcodedDocument, "");
    unbarcoded.parentUuid.clear();

    Utility::FileCommit commit;
    std::string unbarcodedUuid;
    CreateDatasetChild(sources_, settings_, unbarcoded, side, unbarcodedUuid, commit);
    std::string uuid;
    // Both documents are handed over in one commit, so each one's references to the other exist
    // once it is committed.
    CreateDatasetChild(sources_, settings_, unsplit, side, uuid, commit);
    commit.Commit();
    ExpectSoundDocument(unsplit.document);
    ExpectSoundDocument(unbarcoded.document);

    const DataSet document{unsplit.document};
    // An unsplit document keeps the input's name without a sample suffix.
    EXPECT_EQ(document.Name(), "movie run");
    EXPECT_EQ(TestSupport::ReadFile(unsplit.document).find("Provenance"), std::string::npos);
    // No biosample without a pair: the input's stays.
    EXPECT_EQ(WellBioSamples(document), std::vector<std::string>{"earlier"});
    const BAM::ExternalResource& bam = document.ExternalResources()[0];
    EXPECT_EQ(bam.ResourceId(), "run.bam");
    // Without a parent, the barcode file and side files nest under the run's BAM. The report stays
    // supplemental, and the unbarcoded BAM is added as UnassignedReadBamFile with its document
    // nested.
    EXPECT_EQ(
        MetaTypes(bam.ExternalResources()),
        (std::vector<std::string>{"Veltra.BarcodeFile.BarcodeFastaFile", "Veltra.FileTypes.txt",
                                  "Veltra.FileTypes.txt", "Veltra.SubreadFile.ScrapsBamFile"}));
    EXPECT_EQ(bam.ExternalResources()[0].ResourceId(), "../bc.fasta");
    EXPECT_EQ(MetaTypes(document.SupplementalResources()),
              (std::vector<std::string>{"Veltra.FileTypes.JsonReport",
                                        "Veltra.ConsensusReadFile.UnassignedReadBamFile"}));
    const BAM::ExternalResource& unbarcodedBam = document.SupplementalResources()[1];
    EXPECT_EQ(unbarcodedBam.ResourceId(), "run.unbarcoded.bam");
    EXPECT_EQ(unbarcodedBam.ExternalResources()[0].ResourceId(),
              "run.unbarcoded.consensusreadset.xml");
}

TEST_F(DatasetDocumentsTest, InputAndBarcodesElsewhere) {
    const TestSupport::TestDirectory elsewhere{"dataset_documents_input"};
    // The input and the barcodes now live in a separate test directory outside the working
    // directory.
    sources_.input = WriteInput(elsewhere / "run1");
    sources_.barcodeFile = elsewhere / "bc.fasta";
    test::WriteFasta(sources_.barcodeFile, {{"bcA", "ACGT"}});
    // These are unsplit settings with no side files, so only the barcode file and the scraps nest
    // under the BAM.
    settings_ = test::SettingsFor({});
    ChildDocument unsplit = PairChild("out/run.bam", "out/run.consensusreadset.xml", "");

    Utility::FileCommit commit;
    std::string uuid;
    CreateDatasetChild(sources_, settings_, unsplit, {}, uuid, commit);
    commit.Commit();
    ExpectSoundDocument(unsplit.document);
    const DataSet document{unsplit.document};
    const BAM::ExternalResources& nested = document.ExternalResources()[0].ExternalResources();
    // Named absolutely by the user: kept so.
    EXPECT_EQ(nested[0].ResourceId(), sources_.barcodeFile.string());
    // Only the file name of the scraps is checked, whatever relative form its path takes.
    EXPECT_EQ(fs::path{nested[1].ResourceId()}.filename(), "movie.scraps.bam");
}

TEST_F(DatasetDocumentsTest, TagsAndNames) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string tags;
        std::string name;
    };
    // --kelpra adds hidden to the tags, and --dataset-name replaces the input's name ahead of the
    // suffix.
    const Case cases[] = {
        {"plain", {"--split"}, "ccs,barcoded", "movie run (all samples)"},
        {"kelpra", {"--split", "--kelpra"}, "ccs,barcoded,hidden", "movie run (all samples)"},
        {"named", {"--split", "--dataset-name", "mine"}, "ccs,barcoded", "mine (all samples)"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const PlexoSettings settings = test::SettingsFor(c.options);
        Utility::FileCommit commit;
        // uuid is preset, so no identifier is generated; the pairs and side files are empty.
        std::string uuid = parentUuid_;
        CreateDatasetParent(sources_, settings, "out/run.consensusreadset.xml", 0, 0, uuid, {}, {},
                            commit);
        commit.Commit();
        const DataSet parent{fs::path{"out/run.consensusreadset.xml"}};
        EXPECT_EQ(parent.Tags(), c.tags);
        EXPECT_EQ(parent.Name(), c.name);
    }
}

TEST_F(DatasetDocumentsTest, EmptyRunParentHasNoPairs) {
    Utility::FileCommit commit;
    // uuid starts empty, so a generated version-4 identifier is written into it.
    std::string uuid;
    CreateDatasetParent(sources_, settings_, "out/run.consensusreadset.xml", 0, 0, uuid, {}, {},
                        commit);
    commit.Commit();
    ExpectSoundDocument("out/run.consensusreadset.xml");
    const std::string text = TestSupport::ReadFile("out/run.consensusreadset.xml");
    // With no pairs the parent has no ExternalResources element at all.
    EXPECT_EQ(text.find("<vxbase:ExternalResources"), std::string::npos) << text;
    const DataSet parent{fs::path{"out/run.consensusreadset.xml"}};
    EXPECT_EQ(parent.UniqueId(), uuid);
    EXPECT_TRUE(TestSupport::IsVersion4Uuid(uuid)) << uuid;
    // The input's earlier biosample is not carried into a split parent, even with no pairs to
    // replace it.
    EXPECT_EQ(WellBioSamples(parent), std::vector<std::string>{});
    EXPECT_EQ(parent.Metadata().NumRecords(), "0");
}

TEST_F(DatasetDocumentsTest, ReusedSourceIdentifierAndBamInput) {
    // A BAM input has no collection metadata and no identifier to reuse.
    BAM::ReadGroupInfo readGroup{"movie", "CCS"};
    // An empty BAM with one read group, used as a second input.
    BAM::test::WriteBamFile("in/plain.bam", BAM::test::HeaderWith({readGroup}), {});
    const PlexoSettings settings = test::SettingsFor({"--split", "--reuse-source-uuid"});

    std::string fromXml;
    // Both start empty. With --reuse-source-uuid, fromXml receives the input's UniqueId, while the
    // BAM has none, so fromBam gets a generated one.
    std::string fromBam;
    Utility::FileCommit commit;
    CreateDatasetParent(sources_, settings, "out/a.consensusreadset.xml", 0, 0, fromXml, {}, {},
                        commit);
    // The same sources now point at the BAM; both documents go into one commit.
    sources_.input = "in/plain.bam";
    CreateDatasetParent(sources_, settings, "out/b.consensusreadset.xml", 0, 0, fromBam, {}, {},
                        commit);
    commit.Commit();
    EXPECT_EQ(fromXml, "input-uuid");
    EXPECT_TRUE(TestSupport::IsVersion4Uuid(fromBam)) << fromBam;
    ExpectSoundDocument("out/b.consensusreadset.xml");
    const std::string text = TestSupport::ReadFile("out/b.consensusreadset.xml");
    EXPECT_EQ(text.find("Collections"), std::string::npos);
    EXPECT_EQ(text.find("BioSample"), std::string::npos);
    // Without a name of its own the document is named after itself.
    EXPECT_EQ(DataSet{fs::path{"out/b.consensusreadset.xml"}}.Name(), "out/b (all samples)");
}

// The child documents of a split run made from the input's facts, read once, are the ones that
// reading the input for each gives, from a dataset with collection metadata and from a BAM: each
// changes the biosamples of its own copy of the collection metadata alone.
TEST_F(DatasetDocumentsTest, SplitChildrenFromTheInputsFactsAreTheSame) {
    const BAM::ReadGroupInfo readGroup{"movie", "CCS"};
    BAM::test::WriteBamFile("in/plain.bam", BAM::test::HeaderWith({readGroup}), {});
    // Strips the attributes that differ from write to write, such as timestamps and identifiers,
    // so the two passes can compare equal.
    const auto masked = [](const fs::path& document) {
        return std::regex_replace(TestSupport::ReadFile(document),
                                  std::regex{"(CreatedAt|TimeStampedNamed?|UniqueId)=\"[^\"]*\""},
                                  "");
    };
    // The loop runs once with the XML input and once with the BAM, which has no collection
    // metadata.
    for (const std::string& input : {sources_.input.string(), std::string{"in/plain.bam"}}) {
        SCOPED_TRACE(input);
        sources_.input = input;
        ChildDocument named = PairChild("out/r.0--0.bam", "out/r.0--0.consensusreadset.xml", "p0");
        named.bioSampleName = "S1";
        ChildDocument unnamed = PairChild("out/r.1--1.bam", "out/r.1--1.consensusreadset.xml", "");
        // texts[0] holds each document written by reading the input for every child; texts[1]
        // holds the same documents written from facts read once and shared.
        std::map<std::string, std::string> texts[2];
        for (int withFacts = 0; withFacts < 2; ++withFacts) {
            DocumentSources sources = sources_;
            if (withFacts == 1) {
                // One facts object serves both children. The unnamed child's text, checked below,
                // shows that the named child's S1 did not reach it.
                sources.inputFacts =
                    std::make_shared<const InputDocumentFacts>(ReadInputDocumentFacts(input));
            }
            Utility::FileCommit commit;
            for (const ChildDocument& child : {named, unnamed}) {
                // Both children get the same preset identifier, since UniqueId is masked out
                // anyway.
                std::string uuid = "00000000-0000-4000-8000-0000000000a1";
                CreateDatasetChild(sources, settings_, child, {}, uuid, commit);
            }
            commit.Commit();
            for (const ChildDocument& child : {named, unnamed}) {
                texts[withFacts][child.document.string()] = masked(child.document);
            }
        }
        EXPECT_EQ(texts[1], texts[0]);
        const std::string& unnamedText = texts[1].at(unnamed.document.string());
        EXPECT_EQ(unnamedText.find("S1"), std::string::npos);
        // The input's earlier biosample remains only where the input has collection metadata,
        // which is the XML input.
        EXPECT_EQ(unnamedText.find("earlier") != std::string::npos, input.ends_with(".xml"));
    }
}

TEST_F(DatasetDocumentsTest, OnInstrumentLayoutSkipsConsensusReadsOfAnotherQuality) {
    // The on-instrument layout with movie m and quality hifi makes the parent skip consensus read
    // resources of another quality.
    settings_.InstrumentFilesLayout = true;
    settings_.MovieName = "m";
    settings_.Quality = "hifi";
    const std::string xml = TestSupport::ReadFile(sources_.input);
    const std::string from = "Veltra.SubreadFile.ScrapsBamFile";
    std::string changed = xml;
    // Only the first occurrence is replaced; the input has one scraps resource, which becomes a
    // consensus read file.
    changed.replace(changed.find(from), from.size(),
                    "Veltra.ConsensusReadFile.ConsensusReadBamFile");
    test::WriteText(sources_.input, changed);

    Utility::FileCommit commit;
    std::string uuid = parentUuid_;
    CreateDatasetParent(sources_, settings_, "out/run.consensusreadset.xml", 0, 0, uuid, {}, {},
                        commit);
    commit.Commit();
    const DataSet parent{fs::path{"out/run.consensusreadset.xml"}};
    // The consensus reads of movie.scraps.bam are not "hifi"; gone.txt is forwarded unchecked.
    EXPECT_EQ(MetaTypes(parent.SupplementalResources()),
              (std::vector<std::string>{"Veltra.BarcodeFile.BarcodeFastaFile",
                                        "Veltra.FileTypes.txt", "Veltra.FileTypes.JsonReport"}));
}

TEST_F(DatasetDocumentsTest, UnwritableDocumentRaisesPathErrorAndHandsNothingOver) {
    // The document's directory, missing/, does not exist, unlike out/.
    const ChildDocument child = PairChild("out/run.bam", "missing/run.consensusreadset.xml", "");
    Utility::FileCommit commit;
    std::string uuid;
    const test::RaisedAlarm alarm =
        test::AlarmOf([&] { CreateDatasetChild(sources_, settings_, child, {}, uuid, commit); });
    EXPECT_EQ(alarm.name, "PathError");
    EXPECT_NE(alarm.message.find("missing/run.consensusreadset.xml"), std::string::npos)
        << alarm.message;
    // Nothing is staged in the commit when the write fails.
    EXPECT_TRUE(commit.Empty());
}

TEST(ChildByEitherNameTest, FindsByEitherNameOrRaises) {
    // The element starts with two children, one with a prefix and one bare.
    BAM::internal::DataSetElement element{"Parent", XsdType::NONE};
    element.AddChild(BAM::internal::DataSetElement{"vxmeta:Odd", XsdType::NONE});
    element.AddChild(BAM::internal::DataSetElement{"Bare", XsdType::NONE});
    // The first name is tried first; if it is absent, the second is looked up.
    EXPECT_EQ(ChildByEitherName(element, "Bare", "vxmeta:Bare").Label(), "Bare");
    EXPECT_EQ(ChildByEitherName(element, "Missing", "vxmeta:Odd").Label(), "vxmeta:Odd");
    // When neither name is found, the call throws with this fixed message.
    EXPECT_EQ(TestSupport::ThrownMessage<std::runtime_error>(
                  [&] { ChildByEitherName(element, "Missing", "vxmeta:Missing"); }),
              "Undefined behaviour");
    // No lookup, including the failed one, adds a child.
    EXPECT_EQ(element.ChildCount(), 2U);
}

}  // namespace
}  // namespace Veltra::Plexo
