// A consensus-read dataset document read ZMW by ZMW with its filters applied keeps exactly the
// ZMWs that a brute-force pass over samtools output keeps.
#include <dorvan/dataset/DataSet.h>
#include <dorvan/io/ZmwGroupQuery.h>

#include <cstdint>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/io/IndexedBamWriter.h>

#include <support/FixtureFiles.h>
#include <support/RecordBuilder.h>
#include <support/SamtoolsView.h>
#include <support/TestSupport.h>

namespace {

using Veltra::BAM::BamHeader;
using Veltra::BAM::BamRecord;
using Veltra::BAM::DataSet;
using Veltra::BAM::DataSetFilterPolicy;
using Veltra::BAM::IndexedBamWriter;
using Veltra::BAM::ReadGroupInfo;
using Veltra::BAM::ZmwGroupOrder;
using Veltra::BAM::ZmwGroupQuery;
using Veltra::TestSupport::TestDirectory;
namespace test = Veltra::BAM::test;
namespace fs = std::filesystem;

using Groups = std::vector<std::vector<std::string>>;

// One consensus read per ZMW, hole numbers from 'first' upwards in steps of one to three, with
// its index made by the indexed writer.
void WriteConsensusBam(const fs::path& path, const std::string& movie, const int32_t first,
                       const int32_t end) {
    // This read group is the header's only one, and every record written below is tagged with it.
    const ReadGroupInfo readGroup{movie, "CCS"};
    BamHeader header;
    header.AddReadGroup(readGroup);
    IndexedBamWriter writer{path, header, -1, 1, -1, 1, 0, 65536};
    // The step is 1 + hole % 3, so from 0 the holes run 0, 1, 3, 4, 6, 7, 9 and skip every hole
    // that leaves 2 mod 3. Of the listed ids, 7 and 171 therefore exist, while 155 and 170 do not.
    for (int32_t hole = first; hole < end; hole += 1 + hole % 3) {
        writer.Write(test::RecordBuilder{header}
                         .ReadGroup(readGroup)
                         .Name(movie + "/" + std::to_string(hole) + "/ccs")
                         .Sequence("ACGTACGT")
                         .Tag("zm", hole)
                         .Tag("rq", 0.99F)
                         .Build());
    }
    // Closed before the test reads the file back.
    writer.Close();
}

// Drains the query into the full record names of each group, in the order the query yields them.
Groups ReadGroups(ZmwGroupQuery& query) {
    Groups groups;
    std::vector<BamRecord> group;
    // GetNext refills 'group' on each call and returns false once the query is exhausted.
    while (query.GetNext(group)) {
        std::vector<std::string> names;
        for (const BamRecord& record : group) {
            names.push_back(record.FullName());
        }
        groups.push_back(names);
    }
    return groups;
}

TEST(DataSetZmwQueryTest, AConsensusReadSetWithZmwFiltersYieldsTheZmwsABruteForcePassKeeps) {
    if (!test::SamtoolsInstalled()) {
        GTEST_SKIP() << "samtools is not installed";
    }
    // The document lies beside its BAM files, away from the working directory, and names them
    // relative to itself.
    const TestDirectory dir{"dataset_zmw_query"};
    // Two files with overlapping hole ranges (0–199 and 150–399) but different movies, so their
    // ZMWs stay distinct.
    const std::vector<fs::path> bams{dir / "ccs" / "a.bam", dir / "ccs" / "b.bam"};
    fs::create_directories(dir / "ccs");
    WriteConsensusBam(bams[0], "movieA", 0, 200);
    WriteConsensusBam(bams[1], "movieB", 150, 400);
    const fs::path xml = dir / "ccs" / "reads.consensusreadset.xml";
    test::WriteFixtureText(
        xml,
        "<?xml version=\"1.0\" encoding=\"utf-8\"?>\n"
        "<ConsensusReadSet><DataSetMetadata/><ExternalResources>"
        "<ExternalResource MetaType=\"Veltra.ConsensusReadFile.ConsensusReadBamFile\" "
        "ResourceId=\"a.bam\"/>"
        "<ExternalResource MetaType=\"Veltra.ConsensusReadFile.ConsensusReadBamFile\" "
        "ResourceId=\"b.bam\"/>"
        "</ExternalResources><Filters>"
        "<Filter><Properties>"
        "<Property Name=\"zm\" Operator=\"&gt;=\" Value=\"20\"/>"
        "<Property Name=\"zm\" Operator=\"&lt;\" Value=\"60\"/>"
        "</Properties></Filter>"
        "<Filter><Properties>"
        "<Property Name=\"zm\" Operator=\"=\" Value=\"[7,155,170,171,9999]\"/>"
        "</Properties></Filter>"
        "<Filter><Properties>"
        "<Property Name=\"zm\" Operator=\"=\" Modulo=\"7\" Hash=\"uint32cast\" Value=\"3\"/>"
        "<Property Name=\"zm\" Operator=\"&gt;\" Value=\"300\"/>"
        "</Properties></Filter>"
        "</Filters></ConsensusReadSet>\n");
    const DataSet dataset{xml};
    ASSERT_EQ(DataSet::TypeEnum::ConsensusReadSet, dataset.Type());

    const std::set<int64_t> listed{7, 155, 170, 171, 9999};
    // Filters are alternatives, and all properties within one filter must hold, so the three
    // filters become three OR'd terms. The Modulo 7 hash term is modelled as hole % 7 == 3 over
    // these non-negative holes.
    const auto kept = [&](const int64_t hole) {
        return (hole >= 20 && hole < 60) || listed.count(hole) != 0 ||
               (hole % 7 == 3 && hole > 300);
    };
    std::vector<Groups> perFile;
    for (const fs::path& bam : bams) {
        Groups groups;
        for (const test::SamtoolsRecord& record : test::SamtoolsView(bam)) {
            if (kept(record.Int("zm"))) {
                // Each file has one consensus read per ZMW, so each kept record forms its own
                // group.
                groups.push_back({record.name});
            }
        }
        // Guards that each file contributes several kept ZMWs, so the order comparisons below mean
        // something.
        ASSERT_GT(groups.size(), 5U);
        perFile.push_back(groups);
    }
    // Sequential order lists all of the first file's groups, then all of the second file's.
    Groups sequential = perFile[0];
    sequential.insert(sequential.end(), perFile[1].begin(), perFile[1].end());
    Groups roundRobin;
    // Round robin takes the i-th group from each file in turn and stops once every group is used,
    // giving A1, B1, A2, B2, ... and then the leftovers of the longer file.
    for (std::size_t i = 0; roundRobin.size() < sequential.size(); ++i) {
        for (const Groups& groups : perFile) {
            if (i < groups.size()) {
                roundRobin.push_back(groups[i]);
            }
        }
    }

    // APPLY makes the query evaluate the document's filters; both orders must yield exactly the
    // brute-force groups.
    ZmwGroupQuery bySequence{dataset, ZmwGroupOrder::SEQUENTIAL, DataSetFilterPolicy::APPLY};
    EXPECT_EQ(sequential, ReadGroups(bySequence));
    ZmwGroupQuery byTurns{dataset, ZmwGroupOrder::ROUND_ROBIN, DataSetFilterPolicy::APPLY};
    EXPECT_EQ(roundRobin, ReadGroups(byTurns));
}

}  // namespace
