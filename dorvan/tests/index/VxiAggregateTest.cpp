/*
 * Checks that loading VXI indexes from several BAM files joins their rows in list order and tags
 * each row with its file's position. Sections a file lacks are filled with default values, and
 * mixed versions or too many files are refused. Each test writes record-less BAM files into a
 * temporary directory, saves a hand-built index beside each, and loads through VxiFileIO or the
 * index cache. It also checks that the cache holds one loaded index per file, in order, and that
 * dataset-based loading resolves the same files as a plain list.
 */
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/dataset/DataSet.h>
#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/io/BamFile.h>
#include <support/TestSupport.h>

#include "VxiIndexFiles.h"
#include "support/BamFileWriter.h"
#include "support/RecordBuilder.h"

namespace Veltra {
namespace BAM {
namespace {

namespace fs = std::filesystem;
using test::ExpectSameIndex;
using test::SampleIndex;
using TestSupport::TestDirectory;
using TestSupport::ThrownMessage;

// Exact message expected whenever the listed files mix index versions; the mixed-version test
// compares against it for both file orders.
const std::string kIncompatible{
    "[dorvan] VXI index I/O ERROR: dataset contains incompatible VXI index versions. Please "
    "rerun BAM files through 'vxindex' to ensure compatibility."};

// Two rows with the basic section only.
VxiRawData BasicOnlyIndex(const uint32_t version) {
    VxiRawData index;
    index.SetVersion(version);
    // Section flags of 0 leave out the mapped and barcode columns, so aggregation must supply
    // defaults for these rows.
    index.SetFileSections(0);
    // The read count has to match the two entries given to every basic column below.
    index.SetNumReads(2);
    VxiRawBasicData& basic = index.BasicData();
    basic.rgId = {5, 6};
    basic.qStart = {1, 2};
    basic.qEnd = {3, 4};
    basic.holeNumber = {10, 11};
    basic.readQual = {0.25F, 0.5F};
    basic.ctxt_flag = {1, 2};
    basic.fileOffset = {0x20000, 0x30000};
    return index;
}

// A BAM file (without records: the index is all that is read) with 'index' saved beside it.
BamFile BamFileWithIndex(const fs::path& path, const VxiRawData& index) {
    test::WriteBamFile(path, test::HeaderWith({ReadGroupInfo{"m1", "SUBREAD"}}), {});
    BamFile bamFile{path};
    // The index is saved at the name the BamFile reports, the BAM path plus ".vxi" as the cache
    // test shows, so later loads find it next to the BAM file.
    VxiFileIO::Save(index, bamFile.VxiFilename());
    return bamFile;
}

template <typename T>
std::vector<T> Joined(std::vector<T> first, const std::vector<T>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(VxiAggregate, JoinsFilesInOrderWithDefaultsForMissingSections) {
    const TestDirectory dir{"vxi_aggregate"};
    const VxiRawData first = SampleIndex();
    const VxiRawData second = BasicOnlyIndex(0x40000);
    const std::vector<BamFile> bamFiles{BamFileWithIndex(dir / "first.bam", first),
                                        BamFileWithIndex(dir / "second.bam", second)};

    VxiRawData aggregate;
    VxiFileIO::LoadFromBamFiles(aggregate, bamFiles);

    VxiRawData expected;
    // Five rows: three from SampleIndex and two from BasicOnlyIndex.
    expected.SetNumReads(5);
    VxiRawBasicData& basic = expected.BasicData();
    basic.rgId = Joined(first.BasicData().rgId, second.BasicData().rgId);
    basic.qStart = Joined(first.BasicData().qStart, second.BasicData().qStart);
    basic.qEnd = Joined(first.BasicData().qEnd, second.BasicData().qEnd);
    basic.holeNumber = Joined(first.BasicData().holeNumber, second.BasicData().holeNumber);
    basic.readQual = Joined(first.BasicData().readQual, second.BasicData().readQual);
    basic.ctxt_flag = Joined(first.BasicData().ctxt_flag, second.BasicData().ctxt_flag);
    basic.fileOffset = Joined(first.BasicData().fileOffset, second.BasicData().fileOffset);
    // Neither source index sets fileNumber; aggregation fills it with each row's position in
    // bamFiles, so the three first-file rows get 0 and the two second-file rows get 1.
    basic.fileNumber = {0, 0, 0, 1, 1};
    VxiRawMappedData& mapped = expected.MappedData();
    const VxiRawMappedData& firstMapped = first.MappedData();
    // Default for the unsigned mapped columns on rows whose file had no mapped section; the other
    // defaults are tId -1, mapQV 255 and zero counts.
    constexpr uint32_t kUnset = 0xffffffff;
    mapped.tId = Joined(firstMapped.tId, {-1, -1});
    mapped.tStart = Joined(firstMapped.tStart, {kUnset, kUnset});
    mapped.tEnd = Joined(firstMapped.tEnd, {kUnset, kUnset});
    mapped.aStart = Joined(firstMapped.aStart, {kUnset, kUnset});
    mapped.aEnd = Joined(firstMapped.aEnd, {kUnset, kUnset});
    mapped.revStrand = Joined(firstMapped.revStrand, {0, 0});
    mapped.nM = Joined(firstMapped.nM, {0, 0});
    mapped.nMM = Joined(firstMapped.nMM, {0, 0});
    mapped.mapQV = Joined(firstMapped.mapQV, {255, 255});
    mapped.nInsOps = Joined(firstMapped.nInsOps, {0, 0});
    mapped.nDelOps = Joined(firstMapped.nDelOps, {0, 0});
    VxiRawBarcodeData& barcodes = expected.BarcodeData();
    // Rows from the basic-only file get -1 in every barcode column.
    barcodes.bc_forward = Joined(first.BarcodeData().bc_forward, {-1, -1});
    barcodes.bc_reverse = Joined(first.BarcodeData().bc_reverse, {-1, -1});
    barcodes.bc_qual = Joined(first.BarcodeData().bc_qual, {-1, -1});

    // Version 0x40000, sections MAPPED | BARCODE and no reference entries, as the default index.
    ExpectSameIndex(aggregate, expected);
    // Built from several files, the aggregate carries no filename of its own.
    EXPECT_TRUE(aggregate.Filename().empty());
}

TEST(VxiAggregate, EmptyListGivesAnEmptyCurrentIndex) {
    // The target starts as an older, non-empty index, so the test shows an empty list replaces it
    // with a default index instead of keeping its rows.
    VxiRawData aggregate = SampleIndex(0x30000);
    VxiFileIO::LoadFromBamFiles(aggregate, {});
    ExpectSameIndex(aggregate, VxiRawData{});
}

// When every file has version 0x30000, the aggregate keeps that version and leaves the indel-count
// columns out rather than filling them with defaults.
TEST(VxiAggregate, OlderFilesGiveAnAggregateWithoutIndelColumns) {
    const TestDirectory dir{"vxi_aggregate_old"};
    const std::vector<BamFile> bamFiles{BamFileWithIndex(dir / "a.bam", BasicOnlyIndex(0x30000)),
                                        BamFileWithIndex(dir / "b.bam", SampleIndex(0x30000))};
    VxiRawData aggregate;
    VxiFileIO::LoadFromBamFiles(aggregate, bamFiles);
    EXPECT_EQ(aggregate.Version(), 0x30000U);
    EXPECT_EQ(aggregate.NumReads(), 5U);
    EXPECT_FALSE(aggregate.MappedData().hasIndelOps);
    // Two -1 defaults from a.bam come first, followed by SampleIndex's three tId values in their
    // own order.
    EXPECT_EQ(aggregate.MappedData().tId, (std::vector<int32_t>{-1, -1, 0, -1, 1}));
    EXPECT_TRUE(aggregate.MappedData().nInsOps.empty());
    EXPECT_TRUE(aggregate.MappedData().nDelOps.empty());

    // Such an aggregate saves and loads back as what it is.
    VxiFileIO::Save(aggregate, dir / "joined.vxi");
    // The reloaded file is compared without fileNumber, because the test expects saving and
    // reloading not to bring that column back.
    aggregate.BasicData().fileNumber.clear();
    ExpectSameIndex(VxiRawData{dir / "joined.vxi"}, aggregate);
}

TEST(VxiAggregate, MixedVersionsFailInEitherOrder) {
    const TestDirectory dir{"vxi_aggregate_mixed"};
    const BamFile current = BamFileWithIndex(dir / "new.bam", SampleIndex(0x40000));
    const BamFile old = BamFileWithIndex(dir / "old.bam", SampleIndex(0x30000));
    // Both orders are tried so the check holds whichever version comes first.
    for (const auto& files :
         {std::vector<BamFile>{current, old}, std::vector<BamFile>{old, current}}) {
        VxiRawData aggregate;
        EXPECT_EQ(ThrownMessage<std::runtime_error>(
                      [&] { VxiFileIO::LoadFromBamFiles(aggregate, files); }),
                  kIncompatible);
    }
}

// 65536 copies are one more than the limit of 65535 file numbers. Since a.bam has no index, any
// load attempt would throw a file-open error instead, so getting this message shows the count
// check runs first.
TEST(VxiAggregate, MoreFilesThanFileNumbersFailBeforeLoadingAny) {
    // The BAM file has no index: the count is refused before the first load is tried.
    const TestDirectory dir{"vxi_aggregate_many"};
    test::WriteBamFile(dir / "a.bam", test::HeaderWith({ReadGroupInfo{"m1", "SUBREAD"}}), {});
    const std::vector<BamFile> files(65536, BamFile{dir / "a.bam"});
    VxiRawData aggregate;
    EXPECT_EQ(
        ThrownMessage<std::runtime_error>([&] { VxiFileIO::LoadFromBamFiles(aggregate, files); }),
        "[dorvan] VXI index I/O ERROR: dataset contains 65536 BAM files, but an aggregate "
        "index numbers at most 65535");
}

TEST(VxiIndexCache, LoadsEveryIndexOnceInOrder) {
    const TestDirectory dir{"vxi_cache"};
    const BamFile a = BamFileWithIndex(dir / "a.bam", SampleIndex());
    const BamFile b = BamFileWithIndex(dir / "b.bam", BasicOnlyIndex(0x40000));

    const VxiIndexCache cache = MakeVxiIndexCache(std::vector<BamFile>{a, b});
    ASSERT_EQ(cache->size(), 2U);
    ExpectSameIndex(*cache->at(0), SampleIndex());
    ExpectSameIndex(*cache->at(1), BasicOnlyIndex(0x40000));
    EXPECT_EQ(cache->at(1)->Filename(), dir / "b.bam.vxi");
    // The two cache entries are separate loaded objects.
    EXPECT_NE(cache->at(0), cache->at(1));

    // The single-BamFile form gives a cache with exactly one entry.
    const VxiIndexCache single = MakeVxiIndexCache(b);
    ASSERT_EQ(single->size(), 1U);
    ExpectSameIndex(*single->at(0), BasicOnlyIndex(0x40000));

    test::WriteBamFile(dir / "c.bam", test::HeaderWith({ReadGroupInfo{"m1", "SUBREAD"}}), {});
    const BamFile withoutIndex{dir / "c.bam"};
    // A missing .vxi makes the list form fail as a whole, with the same message as the single
    // form.
    const std::string missing =
        "[dorvan] VXI index I/O ERROR: could not open file for reading:\n  file: \"" +
        (dir / "c.bam.vxi").string() + "\"\n  reason: No such file or directory";
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] {
                  MakeVxiIndexCache(std::vector<BamFile>{a, withoutIndex});
              }),
              missing);
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { MakeVxiIndexCache(withoutIndex); }), missing);
}

TEST(VxiIndexCache, DatasetFormsTakeItsBamFilesResolvedAgainstItsDirectory) {
    const TestDirectory dir{"vxi_dataset"};
    fs::create_directories(dir / "run");
    const BamFile a = BamFileWithIndex(dir / "run" / "a.bam", SampleIndex());
    const BamFile b = BamFileWithIndex(dir / "run" / "b.bam", BasicOnlyIndex(0x40000));
    // ResourceId values are relative, so they must resolve against the XML file's "run" directory
    // rather than the working directory.
    std::ofstream{dir / "run" / "in.subreadset.xml"}
        << "<SubreadSet><ExternalResources>"
           "<ExternalResource MetaType='Veltra.SubreadFile.SubreadBamFile' ResourceId='a.bam'/>"
           "<ExternalResource MetaType='Veltra.SubreadFile.SubreadBamFile' ResourceId='b.bam'/>"
           "</ExternalResources></SubreadSet>";
    const DataSet dataset{dir / "run" / "in.subreadset.xml"};

    const VxiIndexCache cache = MakeVxiIndexCache(dataset);
    ASSERT_EQ(cache->size(), 2U);
    ExpectSameIndex(*cache->at(0), SampleIndex());
    ExpectSameIndex(*cache->at(1), BasicOnlyIndex(0x40000));

    VxiRawData fromFiles;
    VxiFileIO::LoadFromBamFiles(fromFiles, std::vector<BamFile>{a, b});
    VxiRawData loaded;
    VxiFileIO::LoadFromDataSet(loaded, dataset);
    // Loading from the dataset must match loading the same files listed directly, in the same
    // order.
    ExpectSameIndex(loaded, fromFiles);
    const VxiRawData constructed{dataset};
    ExpectSameIndex(constructed, fromFiles);
    // An index built from a dataset, like any aggregate, has an empty filename.
    EXPECT_EQ(constructed.Filename(), fs::path{});
}

}  // namespace
}  // namespace BAM
}  // namespace Veltra
