// plexo end to end: the dataset documents, JSON datastores and preview report a BAM run writes at
// its end. Every document a run makes is re-read as a dataset and by xmllint, every ResourceId
// in it must name an existing file when resolved against the document's own directory, and its
// record count must match the BAM files it lists; every JSON file must be accepted by jq. Runs
// that fail at their end leave nothing under a final name.
#include <algorithm>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/DataSetMetadata.h>
#include <dorvan/dataset/Resources.h>
#include <support/TestSupport.h>
#include <nlohmann/json.hpp>
#include "support/XmlLint.h"

#include "DemuxFixtures.h"
#include "output/DocumentChecks.h"
#include "support/OutputCheck.h"
#include "support/PlexoProcess.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using fixtures::Fixture;
using fixtures::FixtureOptions;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

std::vector<std::string> ResourceIds(const std::string& xml) {
    static const std::regex id{R"re(ResourceId="([^"]*)")re"};
    std::vector<std::string> ids;
    for (auto it = std::sregex_iterator{xml.begin(), xml.end(), id}; it != std::sregex_iterator{};
         ++it) {
        ids.push_back((*it)[1].str());
    }
    return ids;
}

int64_t BamRecords(const fs::path& bam) {
    return static_cast<int64_t>(test::ReadOutput(bam).records.size());
}

class DatasetOutputTest : public ::testing::Test {
  protected:
    // A consensus fixture with a dataset document, its files under 'subdir' of the test
    // directory.
    Fixture Make(const std::string& subdir = "", int32_t zmws = 60) {
        FixtureOptions options;
        options.zmws = zmws;
        options.barcodes = 4;
        fs::create_directories(dir_ / subdir);
        options.prefix = dir_ / subdir / "movie";
        return fixtures::WriteFixture(options);
    }
    // Runs in 'where' (below the test directory) and keeps what the run made.
    test::Outcome Run(const std::vector<std::string>& args, const std::string& where = "") {
        const fs::path at = dir_ / where;
        fs::create_directories(at);
        before_ = test::Snapshot(dir_.Path());
        return test::RunPlexo(at, args);
    }
    // The files and directories the last run made, relative to the test directory.
    std::set<std::string> Made() const {
        std::set<std::string> made;
        for (const auto& [name, bytes] : test::Snapshot(dir_.Path())) {
            if (before_.count(name) == 0) {
                made.insert(name);
            }
        }
        return made;
    }
    std::vector<fs::path> MadeEnding(const std::string& end) const {
        std::vector<fs::path> files;
        for (const std::string& name : Made()) {
            if (name.ends_with(end)) {
                files.push_back(dir_ / name);
            }
        }
        return files;
    }
    // What is wrong with the documents and JSON files the last run made; empty when all is well.
    std::vector<std::string> CheckMadeDocuments() const {
        std::vector<std::string> faults;
        for (const fs::path& document : MadeEnding(".xml")) {
            const std::string name = document.lexically_relative(dir_.Path()).string();
            const std::string lint = BAM::test::XmlLintComplaints(document);
            if (!lint.empty()) {
                faults.push_back(name + ": xmllint: " + lint);
            }
            try {
                const BAM::DataSet dataset{document};
                int64_t records = 0;
                for (const BAM::ExternalResource& resource : dataset.ExternalResources()) {
                    const fs::path bam = document.parent_path() / resource.ResourceId();
                    if (bam.extension() == ".bam" && fs::exists(bam)) {
                        records += BamRecords(bam);
                    }
                }
                const std::string numRecords = dataset.Metadata().NumRecords();
                if (numRecords != std::to_string(records)) {
                    faults.push_back(name + ": NumRecords " + numRecords + ", its BAMs hold " +
                                     std::to_string(records));
                }
            } catch (const std::exception& e) {
                faults.push_back(name + ": not a dataset: " + e.what());
            }
            for (const std::string& id : ResourceIds(ReadFile(document))) {
                const fs::path file =
                    fs::path{id}.is_absolute() ? fs::path{id} : document.parent_path() / id;
                if (!fs::exists(file)) {
                    faults.push_back(name + ": ResourceId " + id + " names no file");
                }
            }
        }
        for (const fs::path& json : MadeEnding(".json")) {
            const std::string jq = test::JqComplaints(json);
            if (!jq.empty()) {
                faults.push_back(json.string() + ": jq: " + jq);
            }
        }
        return faults;
    }
    nlohmann::json Json(const std::string& name) const {
        return nlohmann::json::parse(ReadFile(dir_ / name));
    }

    const TestDirectory dir_{"plexo_dataset_output"};
    std::map<std::string, std::string> before_;
};

// A split run: one document per pair BAM, the datastore listing them in ascending pair order,
// and the parent tying them together; each child names the parent in its provenance.
TEST_F(DatasetOutputTest, SplitRunDescribesEveryPairAndTheParentTiesThemTogether) {
    const Fixture fixture = Make();
    fs::create_directory(dir_ / "out");
    const auto run = Run(
        {"--split", fixture.dataset.filename().string(), "movie.barcodes.fasta", "out/run.bam"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(CheckMadeDocuments(), testing::IsEmpty());

    const std::vector<fs::path> bams = MadeEnding(".bam");
    ASSERT_GE(bams.size(), 3U);
    const BAM::DataSet parent{dir_ / "out/run.consensusreadset.xml"};
    const BAM::DataSet input{fixture.dataset};
    EXPECT_EQ(parent.Name(), input.Name() + " (all samples)");
    EXPECT_EQ(parent.Tags(), input.Tags().empty() ? "barcoded" : input.Tags() + ",barcoded");
    EXPECT_EQ(parent.ExternalResources().ChildCount(), bams.size());

    const nlohmann::json store = Json("out/run.json");
    std::vector<std::string> keys;
    for (const auto& [key, value] : store.items()) {
        keys.push_back(key);
    }
    EXPECT_THAT(keys, testing::ElementsAre("createdAt", "files", "updatedAt", "version"));
    EXPECT_EQ(store.at("version"), "0.2.2");
    EXPECT_NE(ReadFile(dir_ / "out/run.json").back(), '\n');
    const nlohmann::json& files = store.at("files");
    ASSERT_EQ(files.size(), bams.size());
    std::vector<std::pair<int, int>> order;
    for (const nlohmann::json& entry : files) {
        keys.clear();
        for (const auto& [key, value] : entry.items()) {
            keys.push_back(key);
        }
        EXPECT_THAT(keys, testing::ElementsAre("createdAt", "description", "fileSize", "fileTypeId",
                                               "isChunked", "modifiedAt", "name", "path",
                                               "sourceId", "uniqueId"));
        EXPECT_EQ(entry.at("sourceId"), "barcoding.tasks.plexo-0");
        EXPECT_EQ(entry.at("description"), "Split BAM file by plexo");
        EXPECT_EQ(entry.at("isChunked"), false);
        const std::string name = entry.at("name");
        ASSERT_TRUE(name.starts_with("Barcodes ")) << name;
        const std::string pair = name.substr(9);
        order.emplace_back(std::stoi(pair), std::stoi(pair.substr(pair.find("--") + 2)));

        // "path" is the child document as written (relative to where the run ran), which
        // describes the pair's BAM, whose size the entry gives.
        const fs::path child = dir_ / entry.at("path").get<std::string>();
        ASSERT_TRUE(fs::exists(child)) << child;
        EXPECT_EQ(child, dir_ / ("out/run." + pair + ".consensusreadset.xml"));
        const fs::path bam = dir_ / ("out/run." + pair + ".bam");
        EXPECT_EQ(entry.at("fileSize").get<int64_t>(), static_cast<int64_t>(fs::file_size(bam)));
        const BAM::DataSet document{child};
        EXPECT_EQ(entry.at("uniqueId"), document.UniqueId());
        EXPECT_EQ(document.Name(), input.Name() + " (" + pair + ")");
        const std::string xml = ReadFile(child);
        EXPECT_THAT(xml, testing::HasSubstr("CreatedBy=\"AnalysisJob\""));
        EXPECT_THAT(xml, testing::ContainsRegex("ParentDataSet[^>]*UniqueId=\"" +
                                                parent.UniqueId() + "\""));
        EXPECT_THAT(xml, testing::HasSubstr("TimeStampedNamed=\"ParentDataSet-"));
    }
    EXPECT_TRUE(std::is_sorted(order.begin(), order.end()));
}

// Wherever the run puts its files and wherever its input lies, each ResourceId resolves against
// its document's directory to a file that exists, and the counts match the BAMs.
TEST_F(DatasetOutputTest, EveryResourceResolvesAgainstItsDocumentInEveryLayout) {
    struct Case {
        const char* what;
        std::vector<std::string> options;
        std::string output;
        std::string where;  // where the run runs; the input lies in "in/"
    };
    const std::vector<Case> cases{
        {"split", {"--split"}, "out/run.bam", ""},
        {"group directories", {"--split", "--files-per-directory", "2"}, "out/run.bam", ""},
        {"pair directories", {"--split", "--split-subdirs"}, "out/run.bam", ""},
        {"pair directories without infix",
         {"--split", "--split-subdirs", "--omit-barcode-infix"},
         "run.bam",
         "work"},
        {"instrument layout",
         {"--split", "--instrument-files-layout", "--movie-name", "m1", "--quality", "hifi",
          "--store-unbarcoded"},
         "run.bam",
         "work"},
        {"instrument layout without movie",
         {"--split", "--instrument-files-layout", "--movie-name", "", "--quality", "hifi",
          "--store-unbarcoded"},
         "run.bam",
         "work"},
        {"unsplit with unbarcoded and FASTQ",
         {"--store-unbarcoded", "--fastq"},
         "out/run.bam",
         "work"},
        {"unsplit, instrument layout",
         {"--instrument-files-layout", "--movie-name", "m1", "--quality", "hifi",
          "--store-unbarcoded"},
         "run.bam",
         "work"},
        {"split with FASTQ and unbarcoded",
         {"--split", "--fastq", "--store-unbarcoded"},
         "out/run.bam",
         "work"},
    };
    const Fixture fixture = Make("in");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const fs::path work = dir_ / ("case" + std::to_string(&c - cases.data()));
        const std::string where = (work.lexically_relative(dir_.Path()) / c.where).string();
        fs::create_directories(dir_ / where / fs::path{c.output}.parent_path());
        std::vector<std::string> args = c.options;
        args.push_back(fs::relative(fixture.dataset, dir_ / where).string());
        args.push_back(fixture.barcodes.string());  // absolute
        args.push_back(c.output);
        const auto run = Run(args, where);
        ASSERT_EQ(run.exitCode, 0) << run.err;
        EXPECT_FALSE(MadeEnding(".xml").empty());
        EXPECT_THAT(CheckMadeDocuments(), testing::IsEmpty());
    }
}

// With --store-unbarcoded an unsplit run writes the unbarcoded BAM, its document and its own
// datastore; the main document lists only the side files this run wrote: no reports under
// --no-reports, never the alarms file; the preview is written all the same.
TEST_F(DatasetOutputTest, DocumentsListOnlyTheFilesTheRunWrote) {
    Make();
    const auto run = Run({"--store-unbarcoded", "--no-reports", "--preview-json-file-name",
                          "prev.json", "--alarms", "a.json", "movie.consensusreadset.xml",
                          "movie.barcodes.fasta", "out.bam"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(CheckMadeDocuments(), testing::IsEmpty());
    EXPECT_THAT(Made(), testing::IsSupersetOf({"out.bam", "out.bam.vxi", "out.consensusreadset.xml",
                                               "out.unbarcoded.bam", "out.unbarcoded.bam.vxi",
                                               "out.unbarcoded.consensusreadset.xml",
                                               "out.unbarcoded.json", "prev.json"}));
    for (const char* absent : {"out.plexo.counts", "out.plexo.summary", "out.plexo.report"}) {
        EXPECT_FALSE(fs::exists(dir_ / absent)) << absent;
    }
    for (const fs::path& document : MadeEnding(".xml")) {
        const std::string xml = ReadFile(document);
        EXPECT_THAT(xml, testing::Not(testing::HasSubstr("plexo.")));
        EXPECT_THAT(xml, testing::Not(testing::HasSubstr("a.json")));
    }
    const nlohmann::json unbarcoded = Json("out.unbarcoded.json");
    ASSERT_EQ(unbarcoded.at("files").size(), 1U);
    EXPECT_EQ(unbarcoded.at("files").at(0).at("name"), "Barcodes unassigned");
    EXPECT_EQ(unbarcoded.at("files").at(0).at("sourceId"), "barcoding.tasks.plexo-1");
    EXPECT_EQ(unbarcoded.at("files").at(0).at("path"), "out.unbarcoded.consensusreadset.xml");

    const nlohmann::json preview = Json("prev.json");
    EXPECT_EQ(preview.at("id"), "barcode_preview_report");
    EXPECT_EQ(preview.at("tables").at(0).at("id"), "barcode_preview");
}

// A split run over an input without records: a datastore without entries and a parent without
// pairs.
TEST_F(DatasetOutputTest, EmptySplitRunWritesAnEmptyDatastoreAndParent) {
    Make("", 0);
    const auto run = Run({"--split", "movie.consensusreadset.xml", "movie.barcodes.fasta",
                          "out.bam", "--preview-json-file-name", "prev.json"});
    ASSERT_EQ(run.exitCode, 0) << run.err;
    EXPECT_THAT(CheckMadeDocuments(), testing::IsEmpty());
    EXPECT_EQ(Json("out.json").at("files"), nlohmann::json::array());
    const BAM::DataSet parent{dir_ / "out.consensusreadset.xml"};
    EXPECT_EQ(parent.ExternalResources().ChildCount(), 0U);
    EXPECT_EQ(parent.Metadata().NumRecords(), "0");
    EXPECT_TRUE(fs::exists(dir_ / "prev.json"));
}

// A run whose end fails at a document leaves nothing under a final name: no pair BAM, child,
// datastore, parent or report.
TEST_F(DatasetOutputTest, ADocumentThatCannotBeWrittenLeavesNothingBehind) {
    Make();
    for (const char* clash : {"out.consensusreadset.xml", "out.json"}) {
        SCOPED_TRACE(clash);
        const fs::path blocker = dir_ / clash;
        fs::create_directory(blocker);
        const auto run = Run({"--split", "movie.consensusreadset.xml", "movie.barcodes.fasta",
                              "out.bam", "--preview-json-file-name", "prev.json"});
        EXPECT_EQ(run.exitCode, 1);
        EXPECT_THAT(run.err, testing::HasSubstr(clash));
        EXPECT_THAT(Made(), testing::IsEmpty());
        fs::remove(blocker);
    }
}

}  // namespace
}  // namespace Veltra::Plexo
