/*
 * Tests the grouped queries over BAM files, which hand out each run of records sharing a hole
 * number as one vector, in round-robin, sequential or whitelist order. Helpers write small BAM
 * files through QueryTestFiles.h, optionally with their '.vxi' indices, drain a query into full
 * record names with ReadGroups, and compare the result with hand-written groups or with a
 * brute-force filter-and-group pass over a plain BamReader or over samtools output. Other cases
 * check when indices are needed, that an index not matching its file fails the query, and, by
 * counting the entries of /proc/self/task, that a query's readers share one decompression pool.
 */
#include <dorvan/io/ZmwGroupQuery.h>

#include <algorithm>
#include <cstdlib>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/dataset/Filters.h>
#include <dorvan/header/BamHeader.h>
#include <dorvan/header/ReadGroupInfo.h>
#include <dorvan/index/VxiCompareFilter.h>
#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiZmwFilter.h>
#include <dorvan/io/BamReader.h>
#include <dorvan/io/IndexedBamWriter.h>

#include <support/SamtoolsView.h>
#include <support/TestSupport.h>

#include "IoTestFiles.h"
#include "QueryTestFiles.h"

namespace {

using ::testing::ElementsAre;
using ::testing::IsEmpty;
using Veltra::BAM::BamFile;
using Veltra::BAM::BamReader;
using Veltra::BAM::BamRecord;
using Veltra::BAM::MakeVxiIndexCache;
using Veltra::BAM::RoundRobinZmwGroupQuery;
using Veltra::BAM::SequentialZmwGroupQuery;
using Veltra::BAM::VxiFilter;
using Veltra::BAM::WhitelistedAlignmentQuery;
using Veltra::BAM::WhitelistedQuery;
using Veltra::BAM::ZmwGroupOrder;
using Veltra::BAM::ZmwGroupQuery;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;
namespace Compare = Veltra::BAM::Compare;
namespace test = Veltra::BAM::test;
namespace fs = std::filesystem;

using Group = std::vector<std::string>;
using Groups = std::vector<Group>;

// Files f0.bam, f1.bam, ... of these hole numbers, file i's records in movie 'a' + i, with indices.
std::vector<fs::path> Paths(const TestDirectory& dir,
                            const std::vector<std::vector<int32_t>>& holes,
                            const bool withIndex = true) {
    // Each file is written and, unless withIndex is false, indexed before the next one, so every
    // path handed back already exists on disk.
    std::vector<fs::path> paths;
    for (std::size_t i = 0; i < holes.size(); ++i) {
        const fs::path path = dir / ("f" + std::to_string(i) + ".bam");
        std::vector<test::ZmwRead> reads;
        for (const int32_t hole : holes[i]) {
            // File i gets the movie letter 'a' + i, so file 0 is "a" and file 2 is "c"; with
            // WriteZmwBam's query ranges the holes {1, 1, 2, 3} become "a/1/0_4", "a/1/10_14",
            // "a/2/20_24" and "a/3/30_34".
            reads.push_back({std::string(1, static_cast<char>('a' + i)), hole});
        }
        test::WriteZmwBam(path, reads);
        if (withIndex) {
            test::WriteVxi(path);
        }
        paths.push_back(path);
    }
    return paths;
}

// One BamFile is constructed from each path, in the same order, through the vector's range
// constructor.
std::vector<BamFile> Files(const std::vector<fs::path>& paths) {
    return {paths.begin(), paths.end()};
}

// Every group as the full names of its records; the vector handed back by a false GetNext must
// be empty.
Groups ReadGroups(Veltra::BAM::QueryBase<std::vector<BamRecord>>& query) {
    Groups groups;
    // The vector starts out holding a stale record, so the check after the loop proves that a
    // false GetNext empties the vector instead of leaving the last contents in place.
    std::vector<BamRecord> group{test::RecordBuilder{}.Name("stale/1/0_4").Build()};
    while (query.GetNext(group)) {
        Group names;
        for (const BamRecord& record : group) {
            names.push_back(record.FullName());
        }
        groups.push_back(names);
    }
    EXPECT_THAT(group, IsEmpty());
    return groups;
}

// The hole number of each group's first record.
std::vector<int32_t> GroupHoles(const Groups& groups) {
    std::vector<int32_t> holes;
    for (const Group& group : groups) {
        // at(0) throws on an empty group, so this is only used where every group holds a record.
        // For "a/12/0_4", first is 1, the next '/' is at 4, and substr(2, 2) gives "12".
        const std::string& name = group.at(0);
        const auto first = name.find('/');
        holes.push_back(std::stoi(name.substr(first + 1, name.find('/', first + 1) - first - 1)));
    }
    return holes;
}

VxiFilter HolesFilter(std::vector<int32_t> holes) {
    // CONTAINS selects exactly the listed hole numbers.
    return VxiFilter{Veltra::BAM::VxiZmwFilter{holes, Compare::CONTAINS}};
}

TEST(ZmwGroupQueryTest, RoundRobinTakesOneGroupPerFileInTurnSequentialFileAfterFile) {
    const TestDirectory dir{"groups"};
    // Round robin takes one group from each file in turn and skips the empty file: 1 from f0, 7
    // from f2, 2, 8, then 3 once f2 is used up. Hole 8 is the second and third record of f2, hence
    // its names "c/8/10_14" and "c/8/20_24".
    const std::vector<fs::path> files = Paths(dir, {{1, 1, 2, 3}, {}, {7, 8, 8}});
    for (const VxiFilter& filter :
         {VxiFilter{VxiFilter::INTERSECT}, HolesFilter({1, 2, 3, 7, 8})}) {
        ZmwGroupQuery roundRobin{files, ZmwGroupOrder::ROUND_ROBIN, filter};
        const Groups groups = ReadGroups(roundRobin);
        EXPECT_THAT(GroupHoles(groups), ElementsAre(1, 7, 2, 8, 3));
        EXPECT_THAT(groups[0], ElementsAre("a/1/0_4", "a/1/10_14"));
        EXPECT_THAT(groups[3], ElementsAre("c/8/10_14", "c/8/20_24"));

        ZmwGroupQuery sequential{files, ZmwGroupOrder::SEQUENTIAL, filter};
        EXPECT_THAT(GroupHoles(ReadGroups(sequential)), ElementsAre(1, 2, 3, 7, 8));
        // Built without an order, the query is expected to read file after file, as SEQUENTIAL
        // does.
        ZmwGroupQuery byDefault{files, filter};
        EXPECT_THAT(GroupHoles(ReadGroups(byDefault)), ElementsAre(1, 2, 3, 7, 8));
    }
}

TEST(ZmwGroupQueryTest, AGroupIsARunOfEqualHoleNumbersWhateverTheMovie) {
    const TestDirectory dir{"groups"};
    const fs::path path = dir / "mixed.bam";
    // The holes run 5, 6, 5, 5, 9; the first 5 stays alone because a 6 separates it from the next
    // 5, while the m1 and m2 records of the second run of 5 form one group.
    test::WriteZmwBam(path, {{"m1", 5}, {"m1", 6}, {"m1", 5}, {"m2", 5}, {"m3", 9}});
    SequentialZmwGroupQuery query{{path}, VxiFilter{VxiFilter::INTERSECT}};
    EXPECT_THAT(ReadGroups(query),
                ElementsAre(Group{"m1/5/0_4"}, Group{"m1/6/10_14"},
                            Group{"m1/5/20_24", "m2/5/30_34"}, Group{"m3/9/40_44"}));
}

TEST(ZmwGroupQueryTest, NoFilesEmptyFilesOrNothingSelectedGiveNoGroup) {
    const TestDirectory dir{"groups"};
    const std::vector<fs::path> empty = Paths(dir, {{}, {}});
    const std::vector<fs::path> none;
    // Both two files without records and an empty list of files must give no group, and ReadGroups
    // still checks that the final vector comes back empty.
    for (const auto& files : {empty, none}) {
        RoundRobinZmwGroupQuery query{files, VxiFilter{VxiFilter::INTERSECT}};
        EXPECT_THAT(ReadGroups(query), IsEmpty());
    }
    const std::vector<fs::path> some = Paths(dir, {{1, 2}});
    // Hole 3 is in no file, so the filter selects nothing.
    SequentialZmwGroupQuery query{some, HolesFilter({3})};
    EXPECT_THAT(ReadGroups(query), IsEmpty());
}

TEST(ZmwGroupQueryTest, OnlyAFilterWithChildrenNeedsTheIndices) {
    const TestDirectory dir{"groups"};
    // The files are written without indices.
    const std::vector<fs::path> files = Paths(dir, {{1, 2}, {3}}, false);
    // A UNION without children needs no index, so this query reads the unindexed files whole.
    ZmwGroupQuery plain{files, ZmwGroupOrder::ROUND_ROBIN, VxiFilter{VxiFilter::UNION}};
    EXPECT_THAT(GroupHoles(ReadGroups(plain)), ElementsAre(1, 3, 2));

    // The message of a failed index load is taken directly from the cache, and the query with a
    // one-child filter must fail with the same message.
    const std::string loadError =
        ThrownMessage<std::runtime_error>([&] { MakeVxiIndexCache(BamFile{files[0]}); });
    ASSERT_FALSE(loadError.empty());
    EXPECT_EQ(loadError, ThrownMessage<std::runtime_error>([&] {
                  ZmwGroupQuery{files, HolesFilter({1})};
              }));
}

// A file with an index is read through it also without a filter, so that an index that does
// not match its file fails the query (here a file rewritten with fewer records, and one with
// more) instead of being believed for the count of the input while its file is read whole.
TEST(ZmwGroupQueryTest, WithoutAFilterAFileIsReadThroughItsIndexWhenItHasOne) {
    const TestDirectory dir{"groups"};
    // Both files are indexed first and then rewritten with the old '.vxi' left in place: f0
    // shrinks from four records to two, and f1 grows from two to three.
    const std::vector<fs::path> files = Paths(dir, {{1, 2, 3, 4}, {5, 6}});
    test::WriteZmwBam(files[0], {{"a", 1}, {"a", 2}});
    test::WriteZmwBam(files[1], {{"b", 5}, {"b", 6}, {"b", 7}});
    const std::string mismatch =
        "[dorvan] indexed BAM reader ERROR: index does not match BAM file:";
    for (const ZmwGroupOrder order : {ZmwGroupOrder::ROUND_ROBIN, ZmwGroupOrder::SEQUENTIAL}) {
        // Each file is queried alone, in both orders, with a childless filter, so the mismatch has
        // to be found while the file is read through its index.
        for (const auto& [file, reason] :
             {std::pair{files[0], "the BAM file ends before this row"},
              std::pair{files[1], "the BAM file has records after the index's last row"}}) {
            const std::string message = ThrownMessage<std::runtime_error>([&] {
                ZmwGroupQuery query{{file}, order, VxiFilter{VxiFilter::UNION}};
                ReadGroups(query);
            });
            EXPECT_THAT(message, ::testing::StartsWith(mismatch)) << message;
            EXPECT_THAT(message, ::testing::EndsWith(reason)) << message;
        }
    }
}

TEST(ZmwGroupQueryTest, FilteredGroupsEqualABruteForceFilterAndGrouping) {
    // Read accuracy at least 0.3 and hole number 1 modulo 3, over three files where ZMWs come in
    // runs of one and two records and some ZMWs appear in two files.
    const TestDirectory dir{"groups"};
    // Record i goes to file i % 3 with hole i / 2: i = 0, 3, 6 give holes 0, 1, 3 in f0, and i = 2
    // also gives hole 1 to f2, so hole 1 appears in two files.
    std::vector<std::vector<int32_t>> holes(3);
    for (int32_t i = 0; i < 300; ++i) {
        holes[static_cast<std::size_t>(i % 3)].push_back(i / 2);
    }
    const std::vector<fs::path> files = Paths(dir, holes);
    VxiFilter filter{Veltra::BAM::VxiReadAccuracyFilter{0.3F, Compare::GREATER_THAN_EQUAL}};
    filter.AddFilter(
        Veltra::BAM::VxiZmwModuloFilter{3, 1, Veltra::BAM::FilterHash::UINT32CAST, Compare::EQUAL});
    // The lambda mirrors the index filter on the records themselves; rq is 0.1 times the record's
    // position modulo 10, as written by WriteZmwBam.
    const auto wanted = [](const BamRecord& record) {
        return record.ReadAccuracy() >= 0.3F && record.HoleNumber() % 3 == 1;
    };

    std::vector<Groups> perFile;
    for (const fs::path& file : files) {
        Groups groups;
        BamReader reader{file};
        BamRecord record;
        int32_t last = -1;
        while (reader.GetNext(record)) {
            if (!wanted(record)) {
                // Resetting last on a dropped record means that records of one hole separated by a
                // dropped record are expected as two groups.
                last = -1;
                continue;
            }
            if (record.HoleNumber() != last) {
                groups.emplace_back();
            }
            groups.back().push_back(record.FullName());
            last = record.HoleNumber();
        }
        perFile.push_back(groups);
    }
    // The sequential expectation is simply every file's groups, one file after another.
    Groups sequential;
    for (const Groups& groups : perFile) {
        sequential.insert(sequential.end(), groups.begin(), groups.end());
    }
    Groups roundRobin;
    // Round i takes the i-th group of each file that still has one; the loop stops once every
    // group has been taken, because the two lists then have the same total.
    for (std::size_t i = 0; roundRobin.size() < sequential.size(); ++i) {
        for (const Groups& groups : perFile) {
            if (i < groups.size()) {
                roundRobin.push_back(groups[i]);
            }
        }
    }
    // The guard makes sure the filter leaves enough groups for the comparison to mean anything.
    ASSERT_GT(sequential.size(), 20U);
    ZmwGroupQuery bySequence{files, ZmwGroupOrder::SEQUENTIAL, filter};
    EXPECT_EQ(sequential, ReadGroups(bySequence));
    ZmwGroupQuery byTurns{files, ZmwGroupOrder::ROUND_ROBIN, filter};
    EXPECT_EQ(roundRobin, ReadGroups(byTurns));
}

// Files of ZMWs in runs of one to three records, whose read accuracy, barcodes and barcode
// quality vary pseudo-randomly; each file written with its index by the indexed writer. The
// third record of a run belongs to a second movie, and neighbouring files share hole numbers.
std::vector<fs::path> BarcodedFiles(const TestDirectory& dir) {
    std::vector<fs::path> paths;
    uint32_t state = 2024;
    // Each call advances the same linear congruential state that WriteZmwBam uses and keeps bits
    // 16 and up, modulo range. Changing the order or the number of calls changes every later value
    // and can break the count guards in the test that uses these files.
    const auto next = [&state](const uint32_t range) {
        state = state * 1103515245U + 12345U;
        return (state >> 16) % range;
    };
    for (int file = 0; file < 3; ++file) {
        const Veltra::BAM::ReadGroupInfo first{"m" + std::to_string(file), "SUBREAD"};
        const Veltra::BAM::ReadGroupInfo second{"n" + std::to_string(file), "SUBREAD"};
        Veltra::BAM::BamHeader header;
        header.AddReadGroup(first).AddReadGroup(second);
        const fs::path path = dir / ("p" + std::to_string(file) + ".bam");
        Veltra::BAM::IndexedBamWriter writer{path, header, -1, 1, -1, 1, 0, 65536};
        int32_t start = 0;
        // Holes step by 1 or 2 from 40 * file to below 40 * file + 200, so file 0 covers up to 199
        // and file 1 starts at 40, giving neighbouring files overlapping hole numbers.
        for (int32_t hole = 40 * file; hole < 40 * file + 200;
             hole += 1 + static_cast<int32_t>(next(2))) {
            // A run holds one to three records of the same hole; its third record (i == 2) is put
            // in the second read group.
            const uint32_t runLength = 1 + next(3);
            for (uint32_t i = 0; i < runLength; ++i) {
                const Veltra::BAM::ReadGroupInfo& readGroup = i == 2 ? second : first;
                writer.Write(test::RecordBuilder{header}
                                 .ReadGroup(readGroup)
                                 .Name(readGroup.MovieName() + "/" + std::to_string(hole) + "/" +
                                       std::to_string(start) + "_" + std::to_string(start + 4))
                                 .Sequence("ACGT")
                                 .Tag("zm", hole)
                                 .Tag("qs", start)
                                 .Tag("qe", start + 4)
                                 .Tag("rq", static_cast<float>(next(10)) / 10.0F)
                                 .Tag("bc", std::vector<uint16_t>{static_cast<uint16_t>(next(4)),
                                                                  static_cast<uint16_t>(next(4))})
                                 .Tag("bq", static_cast<uint8_t>(next(60)))
                                 .Build());
                // start keeps counting across holes within a file and restarts at 0 for each file,
                // which makes every query range in a file unique.
                start += 10;
            }
        }
        writer.Close();
        paths.push_back(path);
    }
    return paths;
}

Veltra::BAM::Property MakeProperty(const std::string& name, const std::string& op,
                                   const std::string& value) {
    // Property takes name, value and operator in that order, while this helper takes name,
    // operator and value so that each call reads like the filter text.
    return Veltra::BAM::Property{name, value, op};
}

TEST(ZmwGroupQueryTest, GroupsFilteredByPropertiesEqualABruteForcePassOverSamtoolsOutput) {
    // This test needs samtools on the path and is skipped without it.
    if (!test::SamtoolsInstalled()) {
        GTEST_SKIP() << "samtools is not installed";
    }
    const TestDirectory dir{"groups"};
    const std::vector<fs::path> files = BarcodedFiles(dir);

    // Either accuracy at least 0.45, hole number 1 modulo 3 and barcode 1 on either side; or
    // barcodes 2 and 3, barcode quality at least 30 and accuracy below 0.35.
    Veltra::BAM::Filters filters;
    // The sampled filter requires all three of its properties; the zm property with Modulo 3 and
    // Hash uint32cast matches hole % 3 == 1 on the hole number taken as unsigned.
    Veltra::BAM::Filter sampled;
    sampled.Properties().Add(MakeProperty("rq", ">=", "0.45"));
    Veltra::BAM::Property modulo = MakeProperty("zm", "=", "1");
    modulo.Attribute("Modulo", "3");
    modulo.Attribute("Hash", "uint32cast");
    sampled.Properties().Add(modulo);
    sampled.Properties().Add(MakeProperty("bc", "=", "1"));
    filters.Add(sampled);
    Veltra::BAM::Filter paired;
    // The paired filter asks for barcodes 2 and 3, barcode quality of at least 30 and accuracy
    // below 0.35. As the brute-force check below shows, a record is wanted when it matches either
    // of the two filters.
    paired.Properties().Add(MakeProperty("bc", "=", "[2,3]"));
    paired.Properties().Add(MakeProperty("bq", ">=", "30"));
    paired.Properties().Add(MakeProperty("rq", "<", "0.35"));
    filters.Add(paired);
    const VxiFilter filter = VxiFilter::FromFilters(filters, dir.Path());

    int sampledRecords = 0;
    int pairedRecords = 0;
    // The hole number is cast to uint32_t to match the uint32cast hash. Each branch is counted
    // separately so that the guards below can prove both filters actually selected records.
    const auto wanted = [&](const test::SamtoolsRecord& line) {
        const auto hole = static_cast<uint32_t>(line.Int("zm"));
        const float accuracy = line.Float("rq");
        const std::vector<int64_t> barcodes = line.Array("bc");
        const bool isSampled =
            accuracy >= 0.45F && hole % 3 == 1 && (barcodes.at(0) == 1 || barcodes.at(1) == 1);
        const bool isPaired =
            barcodes.at(0) == 2 && barcodes.at(1) == 3 && line.Int("bq") >= 30 && accuracy < 0.35F;
        sampledRecords += isSampled ? 1 : 0;
        pairedRecords += isPaired ? 1 : 0;
        return isSampled || isPaired;
    };

    // Filter first, then group runs of equal hole numbers among the records kept.
    std::vector<Groups> perFile;
    std::size_t longestGroup = 0;
    for (const fs::path& file : files) {
        Groups groups;
        // Unlike the earlier brute-force pass, last is not reset on a dropped record, so kept
        // records of one hole on either side of a dropped one are expected in a single group.
        int64_t last = -1;
        for (const test::SamtoolsRecord& line : test::SamtoolsView(file)) {
            if (!wanted(line)) {
                continue;
            }
            if (line.Int("zm") != last) {
                groups.emplace_back();
            }
            groups.back().push_back(line.name);
            // The longest group is tracked so that a guard can require at least one group of more
            // than one record.
            longestGroup = std::max(longestGroup, groups.back().size());
            last = line.Int("zm");
        }
        perFile.push_back(groups);
    }
    Groups sequential;
    for (const Groups& groups : perFile) {
        sequential.insert(sequential.end(), groups.begin(), groups.end());
    }
    Groups roundRobin;
    for (std::size_t i = 0; roundRobin.size() < sequential.size(); ++i) {
        for (const Groups& groups : perFile) {
            if (i < groups.size()) {
                roundRobin.push_back(groups[i]);
            }
        }
    }
    ASSERT_GT(sequential.size(), 20U);
    ASSERT_GT(sampledRecords, 5);
    ASSERT_GT(pairedRecords, 5);
    ASSERT_GT(longestGroup, 1U);

    ZmwGroupQuery bySequence{files, ZmwGroupOrder::SEQUENTIAL, filter};
    EXPECT_EQ(sequential, ReadGroups(bySequence));
    ZmwGroupQuery byTurns{files, ZmwGroupOrder::ROUND_ROBIN, filter};
    EXPECT_EQ(roundRobin, ReadGroups(byTurns));
}

TEST(ZmwGroupQueryTest, WhitelistOverCoordinateSortedInputGivesOneGroupPerListedZmw) {
    const TestDirectory dir{"groups"};
    // Per file the records are a/5/0_4, a/3/10_14, a/5/20_24, a/7/30_34 and b/3/0_4, b/5/10_14.
    const std::vector<BamFile> files = Files(Paths(dir, {{5, 3, 5, 7}, {3, 5}}));
    // With coordinate-sorted input the list 5, 3, 5, 4 yields three groups in hole order 3, 4, 5:
    // the repeated 5 gives a single group, and 4, which no file holds, gives an empty one.
    ZmwGroupQuery query{{5, 3, 5, 4}, files, "coordinate"};
    EXPECT_THAT(ReadGroups(query), ElementsAre(Group{"a/3/10_14", "b/3/0_4"}, Group{},
                                               Group{"a/5/0_4", "b/5/10_14", "a/5/20_24"}));

    // An empty whitelist gives no group at all.
    WhitelistedAlignmentQuery nothing{{}, files};
    EXPECT_THAT(ReadGroups(nothing), IsEmpty());
}

TEST(ZmwGroupQueryTest, WhitelistOverOtherInputMergesFilesInHoleNumberOrder) {
    const TestDirectory dir{"groups"};
    const std::vector<BamFile> files = Files(Paths(dir, {{1, 3, 5, 5, 9}, {2, 5, 7}}));
    // Unknown, queryname and empty sort orders all take the merged path; the list 9, 5, 2, 4 gives
    // the groups 2, 5, 9, and hole 4 gives no group here, unlike the coordinate case.
    for (const std::string sortOrder : {"unknown", "queryname", ""}) {
        ZmwGroupQuery query{{9, 5, 2, 4}, files, sortOrder};
        EXPECT_THAT(ReadGroups(query),
                    ElementsAre(Group{"b/2/0_4"}, Group{"a/5/20_24", "b/5/10_14", "a/5/30_34"},
                                Group{"a/9/40_44"}));
    }
    WhitelistedQuery nothing{{}, files};
    EXPECT_THAT(ReadGroups(nothing), IsEmpty());
    // The indices are loaded first: a missing one fails with the index-loading error.
    fs::remove(files[1].VxiFilename());
    // With the second file's index removed, the whitelist query must fail with exactly the message
    // that loading the indices through the cache gives.
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { MakeVxiIndexCache(files); }),
              ThrownMessage<std::runtime_error>(
                  [&] { WhitelistedQuery(std::vector<int32_t>{5}, files); }));
}

TEST(ZmwGroupQueryTest, DataSetFormsReadItsFilesWithOrWithoutItsFilters) {
    const TestDirectory dir{"groups"};
    const std::vector<fs::path> files = Paths(dir, {{1, 2, 3}, {7, 8}}, false);
    // The dataset lists both files and filters out hole 2 with zm != 2.
    test::WriteText(dir / "in.subreadset.xml",
                    "<SubreadSet><DataSetMetadata/><ExternalResources>"
                    "<ExternalResource MetaType='Veltra.SubreadFile.SubreadBamFile' "
                    "ResourceId='f0.bam'/>"
                    "<ExternalResource MetaType='Veltra.SubreadFile.SubreadBamFile' "
                    "ResourceId='f1.bam'/>"
                    "</ExternalResources><Filters><Filter><Properties>"
                    "<Property Name='zm' Operator='!=' Value='2'/>"
                    "</Properties></Filter></Filters></SubreadSet>");
    const Veltra::BAM::DataSet dataset{dir / "in.subreadset.xml"};
    using Veltra::BAM::DataSetFilterPolicy;

    // Ignoring the filters needs no index.
    ZmwGroupQuery ignoring{dataset, ZmwGroupOrder::ROUND_ROBIN, DataSetFilterPolicy::IGNORE};
    // With its filters ignored, the dataset reads like plain round robin over the unindexed files:
    // 1, 7, 2, 8, 3. Applying the filters needs the indices, so without them the query fails with
    // the index loading error.
    EXPECT_THAT(GroupHoles(ReadGroups(ignoring)), ElementsAre(1, 7, 2, 8, 3));
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { MakeVxiIndexCache(BamFile{files[0]}); }),
              ThrownMessage<std::runtime_error>([&] {
                  ZmwGroupQuery{dataset, ZmwGroupOrder::SEQUENTIAL, DataSetFilterPolicy::APPLY};
              }));

    for (const fs::path& file : files) {
        test::WriteVxi(file);
    }
    // Once indexed, the dataset filter drops hole 2 and leaves 1, 3, 7, 8.
    ZmwGroupQuery applying{dataset, ZmwGroupOrder::SEQUENTIAL, DataSetFilterPolicy::APPLY};
    EXPECT_THAT(GroupHoles(ReadGroups(applying)), ElementsAre(1, 3, 7, 8));
    // A filter passed to the query takes the place of the dataset's own filter: hole 2, which the
    // dataset excludes, comes back.
    ZmwGroupQuery own{dataset, HolesFilter({8, 2})};
    EXPECT_THAT(GroupHoles(ReadGroups(own)), ElementsAre(2, 8));
    // The whitelist 8, 1 comes back in hole order, 1 then 8.
    ZmwGroupQuery whitelist{{8, 1}, dataset};
    EXPECT_THAT(GroupHoles(ReadGroups(whitelist)), ElementsAre(1, 8));
}

std::size_t ThreadCount() {
    // On Linux each entry of /proc/self/task is one thread of the process.
    std::size_t count = 0;
    for ([[maybe_unused]] const auto& entry : fs::directory_iterator{"/proc/self/task"}) {
        ++count;
    }
    return count;
}

TEST(ZmwGroupQueryTest, TheReadersOfAQueryShareOneDecompressionPool) {
    // Four pool threads, plus the one thread htslib starts per file to feed a pool; a pool per
    // file would make 4 x 5.
    const TestDirectory dir{"groups"};
    const std::vector<fs::path> paths = Paths(dir, {{1, 2}, {3, 4}, {5, 6}, {7, 8}});
    // The thread count must be set before any query is built. It is removed after the last query,
    // at the end of the test.
    ASSERT_EQ(0, ::setenv("VX_BAMREADER_THREADS", "4", 1));
    // A sanitizer runtime starts a helper thread of its own with the process's first thread:
    // let that happen before counting.
    std::thread{[] {}}.join();
    const std::size_t before = ThreadCount();
    const auto expectPoolOfFour = [&](Veltra::BAM::QueryBase<std::vector<BamRecord>>& query) {
        std::vector<BamRecord> group;
        ASSERT_TRUE(query.GetNext(group));
        // The bound is before + 4 + 4 = before + 8. Because ASSERT_TRUE sits inside the lambda, a
        // failed GetNext only ends that lambda call, not the whole test.
        EXPECT_LE(ThreadCount(), before + 4 + paths.size());
    };
    {
        // The three queries cover the unfiltered, the index-filtered and the whitelist forms, each
        // over the same four files.
        ZmwGroupQuery query{paths, ZmwGroupOrder::ROUND_ROBIN, VxiFilter{VxiFilter::INTERSECT}};
        expectPoolOfFour(query);
    }
    {
        ZmwGroupQuery query{paths, HolesFilter({2, 4, 6, 8})};
        expectPoolOfFour(query);
    }
    {
        ZmwGroupQuery query{{4, 5}, Files(paths), ""};
        expectPoolOfFour(query);
    }
    ::unsetenv("VX_BAMREADER_THREADS");
}

}  // namespace
