#include <cstdint>
#include <filesystem>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiRawData.h>
#include <support/TestSupport.h>

#include "VxiIndexFiles.h"

namespace Veltra {
namespace BAM {
namespace {

namespace fs = std::filesystem;
using test::ExpectSameIndex;
using test::SampleIndex;
using TestSupport::TestDirectory;
using TestSupport::ThrownMessage;

const std::string kIncompatible{
    "[dorvan] VXI index I/O ERROR: dataset contains incompatible VXI index versions. Please "
    "rerun BAM files through 'vxindex' to ensure compatibility."};

// Two rows with the basic section only.
VxiRawData BasicOnlyIndex(const uint32_t version) {
    VxiRawData index;
    index.SetVersion(version);
    index.SetFileSections(0);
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

template <typename T>
std::vector<T> Joined(std::vector<T> first, const std::vector<T>& second) {
    first.insert(first.end(), second.begin(), second.end());
    return first;
}

TEST(VxiAggregate, JoinsFilesInOrderWithDefaultsForMissingSections) {
    const TestDirectory dir{"vxi_aggregate"};
    const VxiRawData first = SampleIndex();
    const VxiRawData second = BasicOnlyIndex(0x40000);
    VxiFileIO::Save(first, dir / "first.vxi");
    VxiFileIO::Save(second, dir / "second.vxi");

    VxiRawData aggregate;
    internal::LoadFromIndexFiles(aggregate, {dir / "first.vxi", dir / "second.vxi"});

    VxiRawData expected;
    expected.SetNumReads(5);
    VxiRawBasicData& basic = expected.BasicData();
    basic.rgId = Joined(first.BasicData().rgId, second.BasicData().rgId);
    basic.qStart = Joined(first.BasicData().qStart, second.BasicData().qStart);
    basic.qEnd = Joined(first.BasicData().qEnd, second.BasicData().qEnd);
    basic.holeNumber = Joined(first.BasicData().holeNumber, second.BasicData().holeNumber);
    basic.readQual = Joined(first.BasicData().readQual, second.BasicData().readQual);
    basic.ctxt_flag = Joined(first.BasicData().ctxt_flag, second.BasicData().ctxt_flag);
    basic.fileOffset = Joined(first.BasicData().fileOffset, second.BasicData().fileOffset);
    basic.fileNumber = {0, 0, 0, 1, 1};
    VxiRawMappedData& mapped = expected.MappedData();
    const VxiRawMappedData& firstMapped = first.MappedData();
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
    barcodes.bc_forward = Joined(first.BarcodeData().bc_forward, {-1, -1});
    barcodes.bc_reverse = Joined(first.BarcodeData().bc_reverse, {-1, -1});
    barcodes.bc_qual = Joined(first.BarcodeData().bc_qual, {-1, -1});

    // Version 0x40000, sections MAPPED | BARCODE and no reference entries, as the default index.
    ExpectSameIndex(aggregate, expected);
    EXPECT_TRUE(aggregate.Filename().empty());
}

TEST(VxiAggregate, EmptyListGivesAnEmptyCurrentIndex) {
    VxiRawData aggregate = SampleIndex(0x30000);
    internal::LoadFromIndexFiles(aggregate, {});
    ExpectSameIndex(aggregate, VxiRawData{});
}

TEST(VxiAggregate, OlderFilesGiveAnAggregateWithoutIndelColumns) {
    const TestDirectory dir{"vxi_aggregate_old"};
    VxiFileIO::Save(BasicOnlyIndex(0x30000), dir / "a.vxi");
    VxiFileIO::Save(SampleIndex(0x30000), dir / "b.vxi");
    VxiRawData aggregate;
    internal::LoadFromIndexFiles(aggregate, {dir / "a.vxi", dir / "b.vxi"});
    EXPECT_EQ(aggregate.Version(), 0x30000U);
    EXPECT_EQ(aggregate.NumReads(), 5U);
    EXPECT_FALSE(aggregate.MappedData().hasIndelOps);
    EXPECT_EQ(aggregate.MappedData().tId, (std::vector<int32_t>{-1, -1, 0, -1, 1}));
    EXPECT_TRUE(aggregate.MappedData().nInsOps.empty());
    EXPECT_TRUE(aggregate.MappedData().nDelOps.empty());

    // Such an aggregate saves and loads back as what it is.
    VxiFileIO::Save(aggregate, dir / "joined.vxi");
    aggregate.BasicData().fileNumber.clear();
    ExpectSameIndex(VxiRawData{dir / "joined.vxi"}, aggregate);
}

TEST(VxiAggregate, MixedVersionsFailInEitherOrder) {
    const TestDirectory dir{"vxi_aggregate_mixed"};
    VxiFileIO::Save(SampleIndex(0x40000), dir / "new.vxi");
    VxiFileIO::Save(SampleIndex(0x30000), dir / "old.vxi");
    for (const auto& files : {std::vector<fs::path>{dir / "new.vxi", dir / "old.vxi"},
                              std::vector<fs::path>{dir / "old.vxi", dir / "new.vxi"}}) {
        VxiRawData aggregate;
        EXPECT_EQ(ThrownMessage<std::runtime_error>(
                      [&] { internal::LoadFromIndexFiles(aggregate, files); }),
                  kIncompatible);
    }
}

TEST(VxiAggregate, MoreFilesThanFileNumbersFailBeforeLoadingAny) {
    // The files do not exist: the count is refused before the first is opened.
    const std::vector<fs::path> files(65536, "missing.bam.vxi");
    VxiRawData aggregate;
    EXPECT_EQ(
        ThrownMessage<std::runtime_error>([&] { internal::LoadFromIndexFiles(aggregate, files); }),
        "[dorvan] VXI index I/O ERROR: dataset contains 65536 BAM files, but an aggregate "
        "index numbers at most 65535");
}

TEST(VxiIndexCache, LoadsEveryIndexOnceInOrder) {
    const TestDirectory dir{"vxi_cache"};
    VxiFileIO::Save(SampleIndex(), dir / "a.vxi");
    VxiFileIO::Save(BasicOnlyIndex(0x40000), dir / "b.vxi");

    const VxiIndexCache cache = internal::MakeVxiIndexCache({dir / "a.vxi", dir / "b.vxi"});
    ASSERT_EQ(cache->size(), 2U);
    ExpectSameIndex(*cache->at(0), SampleIndex());
    ExpectSameIndex(*cache->at(1), BasicOnlyIndex(0x40000));
    EXPECT_EQ(cache->at(1)->Filename(), dir / "b.vxi");

    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] {
                  internal::MakeVxiIndexCache({dir / "a.vxi", dir / "gone.vxi"});
              }),
              "[dorvan] VXI index I/O ERROR: could not open file for reading:\n  file: \"" +
                  (dir / "gone.vxi").string() + "\"\n  reason: No such file or directory");
}

}  // namespace
}  // namespace BAM
}  // namespace Veltra
