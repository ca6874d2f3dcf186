// The index builder's row rules (barcodes, reference ranges), the index of an existing BAM file,
// and builders that fail without leaving an index or a side file behind.
#include <dorvan/index/VxiBuilder.h>

#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/index/VxiBuilderBase.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/BamReader.h>
#include <dorvan/io/IndexedBamWriter.h>

#include <support/TestSupport.h>
#include "VxiIndexFiles.h"
#include "support/BamFileWriter.h"
#include "support/FileSizeLimit.h"
#include "support/RecordBuilder.h"

namespace {

using Veltra::BAM::BamFile;
using Veltra::BAM::BamHeader;
using Veltra::BAM::BamReader;
using Veltra::BAM::BamRecord;
using Veltra::BAM::ReadGroupInfo;
using Veltra::BAM::ReferenceDataBuilder;
using Veltra::BAM::VxiBuilder;
using Veltra::BAM::VxiBuilder2;
using Veltra::BAM::VxiFile;
using Veltra::BAM::VxiRawData;
using Veltra::BAM::VxiReferenceEntry;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;
namespace test = Veltra::BAM::test;
namespace fs = std::filesystem;

// The single read group of every subread here; its movie name starts each record name, as in
// movie/hole/0_4.
const ReadGroupInfo kReadGroup{"movie_0054", "SUBREAD"};
constexpr uint32_t kNoRow = VxiReferenceEntry::kNoRow;

// Reference names run from chr1 to chrN and each has length "100000". For example, a count of 3
// gives chr1, chr2 and chr3, so reference ids 0 to 2 are valid and any other id is not.
BamHeader HeaderWithReferences(const int count) {
    std::vector<std::pair<std::string, std::string>> sequences;
    for (int i = 0; i < count; ++i) {
        sequences.emplace_back("chr" + std::to_string(i + 1), "100000");
    }
    return test::HeaderWith({kReadGroup}, sequences);
}

// A subread at (reference, position) with a 4-base alignment, or unmapped for reference -1.
BamRecord Subread(const BamHeader& header, const int32_t hole, const int32_t referenceId = -1,
                  const int32_t position = -1) {
    test::RecordBuilder builder{header};
    builder.ReadGroup(kReadGroup)
        .Name(kReadGroup.MovieName() + "/" + std::to_string(hole) + "/0_4")
        .Sequence("ACGT")
        .Tag("zm", int32_t{hole});
    // Only a non-negative reference id maps the record. The "4=" alignment covers exactly the four
    // bases of ACGT.
    if (referenceId >= 0) {
        builder.Mapped(referenceId, position, "4=");
    }
    return builder.Build();
}

// Lists the file names directly inside dir, without descending into subdirectories. The tests use
// it to prove that no index, temp file or side file was left behind.
std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator{dir}) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// bc and bq are the tags to set on the record, and nullopt leaves a tag off. forward, reverse and
// quality are the signed values expected in the barcode columns, and setsBarcodeSection says
// whether the index should have that section at all.
struct BarcodeCase {
    const char* name;
    std::optional<std::vector<uint16_t>> bc;
    std::optional<uint8_t> bq;
    int16_t forward;
    int16_t reverse;
    int8_t quality;
    bool setsBarcodeSection;
};

TEST(VxiBuilderTest, BarcodeRowsAndTheBarcodeSection) {
    // The expected values show that bc is stored as int16 and bq as int8. Tracing "one barcode
    // negative": 65535 becomes -1 and 200 becomes 200 - 256 = -56. A lone -1 barcode still sets
    // the section. The section is left out when all three values are -1 and when bc comes without
    // bq.
    const std::vector<BarcodeCase> cases{
        {"no tags", std::nullopt, std::nullopt, -1, -1, -1, false},
        {"bc without bq", std::vector<uint16_t>{1, 2}, std::nullopt, -1, -1, -1, false},
        {"all three negative", std::vector<uint16_t>{65535, 65535}, uint8_t{255}, -1, -1, -1,
         false},
        {"one barcode negative is kept", std::vector<uint16_t>{65535, 3}, uint8_t{200}, -1, 3, -56,
         true},
        {"zeros are valid", std::vector<uint16_t>{0, 0}, uint8_t{0}, 0, 0, 0, true},
        {"ordinary", std::vector<uint16_t>{4, 7}, uint8_t{90}, 4, 7, 90, true},
    };
    const TestDirectory dir{"vxi_builder_barcodes"};
    const BamHeader header = test::HeaderWith({kReadGroup});
    for (const BarcodeCase& c : cases) {
        SCOPED_TRACE(c.name);
        test::RecordBuilder builder{header};
        builder.ReadGroup(kReadGroup).Name(kReadGroup.MovieName() + "/1/0_4").Sequence("ACGT");
        if (c.bc)
            builder.Tag("bc", *c.bc);
        if (c.bq)
            builder.Tag("bq", *c.bq);
        // Every case writes the same path, so each builder overwrites the previous case's file.
        const fs::path path = dir / "one.vxi";
        {
            // The inner scope ends the builder before VxiRawData opens the file it wrote.
            VxiBuilder vxi{path, -1, 1};
            // 1234 is the file offset given for the only row; the check below reads it back from
            // fileOffset[0].
            vxi.AddRecord(builder.Build(), 1234);
            vxi.Close();
        }
        const VxiRawData index{path};
        ASSERT_EQ(1u, index.NumReads());
        EXPECT_EQ(1234, index.BasicData().fileOffset[0]);
        EXPECT_EQ(c.setsBarcodeSection, index.HasBarcodeData());
        if (c.setsBarcodeSection) {
            EXPECT_EQ(c.forward, index.BarcodeData().bc_forward[0]);
            EXPECT_EQ(c.reverse, index.BarcodeData().bc_reverse[0]);
            EXPECT_EQ(c.quality, index.BarcodeData().bc_qual[0]);
        }
    }
}

// Rows made ahead, on other threads, give the index that the builder makes from the records
// itself: mapped and unmapped records, barcodes, two read groups of different types.
TEST(VxiBuilderTest, RowsMadeAheadOnOtherThreadsGiveTheSameIndex) {
    // Same movie as kReadGroup but of type CCS, so the index sees two read groups of different
    // types.
    const ReadGroupInfo consensus{"movie_0054", "CCS"};
    BamHeader header = HeaderWithReferences(2);
    header.AddReadGroup(consensus);
    std::vector<BamRecord> records;
    for (int32_t i = 0; i < 40; ++i) {
        // Records 0-9 map to reference 0 and 10-19 to reference 1, at position 100 + i. Records
        // 20-29 are unmapped subreads, and 30-39 are CCS records carrying rq and np.
        BamRecord record = i < 30 ? Subread(header, i, i < 20 ? i / 10 : -1, 100 + i) : [&] {
            test::RecordBuilder builder{header};
            builder.ReadGroup(consensus)
                .Name(consensus.MovieName() + "/" + std::to_string(i) + "/ccs")
                .Sequence("ACGTACGT")
                .Tag("zm", int32_t{i})
                .Tag("rq", 0.99F)
                .Tag("np", int32_t{7});
            return builder.Build();
        }();
        // Every third record (0, 3, ..., 39) gets barcodes (i % 5, 7) and quality 80. For example,
        // i = 9 gives bc (4, 7).
        if (i % 3 == 0) {
            record.Impl().AddTag("bc", Veltra::BAM::Tag{std::vector<uint16_t>{uint16_t(i % 5), 7}});
            record.Impl().AddTag("bq", Veltra::BAM::Tag{uint8_t{80}});
        }
        records.push_back(std::move(record));
    }

    // The rows are sized up front and each thread writes only its own slots, so the threads never
    // touch the same element.
    std::vector<Veltra::BAM::VxiRow> rows(records.size());
    {
        std::vector<std::thread> threads;
        // Thread t makes rows t, t+4, t+8, and so on. For example, thread 1 makes rows 1, 5, 9,
        // ..., 37.
        for (std::size_t t = 0; t < 4; ++t) {
            threads.emplace_back([&, t] {
                for (std::size_t i = t; i < records.size(); i += 4) {
                    rows[i] = Veltra::BAM::MakeVxiRow(records[i]);
                }
            });
        }
        for (std::thread& thread : threads) {
            thread.join();
        }
    }

    const TestDirectory dir{"vxi_builder_rows_ahead"};
    // The first pass lets the builder make each row from the record; the second passes in the rows
    // made on the threads above.
    for (const bool ahead : {false, true}) {
        Veltra::BAM::VxiBuilderPrivate vxi{dir / (ahead ? "ahead.vxi" : "direct.vxi"), 2, true, -1,
                                           1};
        for (std::size_t i = 0; i < records.size(); ++i) {
            // Offsets 0, 1000, 2000 and so on are distinct, so a row placed out of order would
            // change the bytes.
            const auto offset = static_cast<int64_t>(1000 * i);
            if (ahead) {
                vxi.AddRecord(records[i], rows[i], offset);
            } else {
                vxi.AddRecord(records[i], offset);
            }
        }
        vxi.Close();
    }
    const VxiRawData direct{dir / "direct.vxi"};
    ASSERT_EQ(direct.NumReads(), records.size());
    EXPECT_TRUE(direct.HasBarcodeData());
    EXPECT_TRUE(direct.HasMappedData());
    // Comparing the two files byte for byte covers every column, not only the sections checked
    // above.
    EXPECT_EQ(ReadFile(dir / "direct.vxi"), ReadFile(dir / "ahead.vxi"));
}

// A referenceId of -1 makes Subread build an unmapped record.
struct Placement {
    int32_t referenceId;
    int32_t position;
};

struct TrackerCase {
    const char* name;
    std::vector<Placement> records;
    // The entries after all records, or nothing when the tracker gives up.
    std::optional<std::vector<VxiReferenceEntry>> entries;
};

TEST(VxiBuilderTest, ReferenceRangesWhileRecordsComeSortedByReference) {
    // Each entry is (reference id, first row, row past the last). In the first case, rows 0-1 on
    // reference 0 give {0, 0, 2} and row 2 gives {1, 2, 3}. Reference 2 has no rows, so it keeps
    // kNoRow in both places. The unmapped rows 3-4 give the final {-1, 3, 5}. The tracker gives up
    // when a position goes back within a reference, when a reference comes back, or when a mapped
    // record follows unmapped ones.
    const std::vector<TrackerCase> cases{
        {"sorted, then unmapped",
         {{0, 5}, {0, 9}, {1, 3}, {-1, -1}, {-1, -1}},
         std::vector<VxiReferenceEntry>{{0, 0, 2}, {1, 2, 3}, {2, kNoRow, kNoRow}, {-1, 3, 5}}},
        {"no records",
         {},
         std::vector<VxiReferenceEntry>{
             {0, kNoRow, kNoRow}, {1, kNoRow, kNoRow}, {2, kNoRow, kNoRow}, {-1, kNoRow, kNoRow}}},
        {"position going back", {{0, 9}, {0, 5}}, std::nullopt},
        {"returning reference", {{0, 1}, {1, 1}, {0, 2}}, std::nullopt},
        {"mapped after unmapped", {{-1, -1}, {0, 1}}, std::nullopt},
    };
    const BamHeader header = HeaderWithReferences(3);
    for (const TrackerCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Built for 3 references, so Result holds one entry per reference plus the -1 entry at the
        // end.
        ReferenceDataBuilder tracker{3};
        bool kept = true;
        // The loop stops at the first refusal, so the tracker is never given records after it has
        // given up.
        for (std::size_t row = 0; row < c.records.size() && kept; ++row) {
            const Placement& p = c.records[row];
            kept = tracker.AddRecord(Subread(header, 1, p.referenceId, p.position),
                                     static_cast<uint32_t>(row));
        }
        EXPECT_EQ(c.entries.has_value(), kept);
        if (c.entries) {
            EXPECT_EQ(*c.entries, tracker.Result());
        }
    }
    ReferenceDataBuilder tracker{3};
    // A reference id past the 3 the tracker knows throws out_of_range instead of returning false.
    EXPECT_THROW(tracker.AddRecord(Subread(header, 1, 5, 0), 0), std::out_of_range);
}

TEST(VxiBuilderTest, IndexOfAnExistingBamHasReferenceRangesOnlyWhenSorted) {
    const TestDirectory dir{"vxi_builder_create_from"};
    const BamHeader header = HeaderWithReferences(2);

    // Sorted by reference, unmapped last: the reference section lists both references, then
    // the unmapped records. The first record's offset is where the reader stood after the header.
    const fs::path sorted = dir / "sorted.bam";
    test::WriteBamFile(sorted, header,
                       {Subread(header, 1, 0, 10), Subread(header, 2, 0, 20),
                        Subread(header, 3, 1, 5), Subread(header, 4)});
    // The index is written next to the BAM under its name with .vxi added, as the paths loaded
    // below show.
    VxiFile::CreateFrom(BamFile{sorted}, -1, 1);
    const VxiRawData sortedIndex{dir / "sorted.bam.vxi"};
    ASSERT_EQ(4u, sortedIndex.NumReads());
    EXPECT_TRUE(sortedIndex.HasReferenceData());
    EXPECT_EQ((std::vector<VxiReferenceEntry>{{0, 0, 2}, {1, 2, 3}, {-1, 3, 4}}),
              sortedIndex.ReferenceData().entries);
    // A newly opened reader stands just past the header, which is the virtual offset of the first
    // record.
    EXPECT_EQ(BamReader{sorted}.VirtualTell(), sortedIndex.BasicData().fileOffset[0]);
    EXPECT_EQ((std::vector<int32_t>{1, 2, 3, 4}), sortedIndex.BasicData().holeNumber);
    // The mapped column keeps -1 for the unmapped record rather than leaving it out.
    EXPECT_EQ((std::vector<int32_t>{0, 0, 1, -1}), sortedIndex.MappedData().tId);

    const fs::path unsorted = dir / "unsorted.bam";
    // Reference 0 comes back after reference 1, so the reference section is dropped, while the
    // mapped columns are still written.
    test::WriteBamFile(
        unsorted, header,
        {Subread(header, 1, 0, 10), Subread(header, 2, 1, 5), Subread(header, 3, 0, 20)});
    VxiFile::CreateFrom(BamFile{unsorted}, -1, 1);
    const VxiRawData unsortedIndex{dir / "unsorted.bam.vxi"};
    EXPECT_FALSE(unsortedIndex.HasReferenceData());
    EXPECT_TRUE(unsortedIndex.HasMappedData());

    const fs::path unaligned = dir / "unaligned.bam";
    const BamHeader noReferences = test::HeaderWith({kReadGroup});
    // With no references and only an unmapped record, no optional section is written and
    // FileSections is 0.
    test::WriteBamFile(unaligned, noReferences, {Subread(noReferences, 1)});
    VxiFile::CreateFrom(BamFile{unaligned}, -1, 1);
    const VxiRawData unalignedIndex{dir / "unaligned.bam.vxi"};
    EXPECT_EQ(0, unalignedIndex.FileSections());

    // A header-only file: the 32-byte header, the reference bit and n + 1 unset entries.
    const fs::path empty = dir / "empty.bam";
    test::WriteBamFile(empty, header, {});
    VxiFile::CreateFrom(BamFile{empty}, -1, 1);
    // After the header comes the entry count, 3 for two references, then an (id, kNoRow, kNoRow)
    // triple for each reference and a final one for -1.
    EXPECT_EQ(test::IndexBytes{}
                  .Header(0x40000, 0x0002, 0)
                  .Put(uint32_t{3})
                  .Put(int32_t{0})
                  .Put(kNoRow)
                  .Put(kNoRow)
                  .Put(int32_t{1})
                  .Put(kNoRow)
                  .Put(kNoRow)
                  .Put(int32_t{-1})
                  .Put(kNoRow)
                  .Put(kNoRow)
                  .Bytes(),
              test::Decompressed(dir / "empty.bam.vxi"));

    // Only the four BAMs and their indexes are present, so CreateFrom leaves no temporary file.
    EXPECT_EQ(
        (std::set<std::string>{"sorted.bam", "sorted.bam.vxi", "unsorted.bam", "unsorted.bam.vxi",
                               "unaligned.bam", "unaligned.bam.vxi", "empty.bam", "empty.bam.vxi"}),
        Entries(dir.Path()));
}

TEST(VxiBuilderTest, RecordWhoseAccessorsThrowLeavesTheColumnsEqualInLength) {
    const TestDirectory dir{"vxi_builder_throwing_record"};
    const BamHeader header = HeaderWithReferences(1);
    // The record has no read group but is mapped and barcoded, so AddRecord throws partway
    // through.
    const BamRecord noReadGroup = test::RecordBuilder{header}
                                      .Name("m1/9/0_4")
                                      .Sequence("ACGT")
                                      .Mapped(0, 3, "4=")
                                      .Tag("bc", std::vector<uint16_t>{1, 1})
                                      .Tag("bq", uint8_t{50})
                                      .Build();
    {
        VxiBuilder vxi{dir / "rows.vxi", -1, 1};
        vxi.AddRecord(Subread(header, 1), 0);
        // ThrownMessage gives the exception's text; a non-empty text shows that the call threw.
        EXPECT_NE("", ThrownMessage<std::exception>([&] { vxi.AddRecord(noReadGroup, 1); }));
        vxi.AddRecord(Subread(header, 2), 2);
        vxi.Close();
    }
    // Loading checks every column's length against the read count.
    const VxiRawData index{dir / "rows.vxi"};
    EXPECT_EQ(2u, index.NumReads());
    // Offsets 0 and 2 show that the failed record's offset 1 never became a row.
    EXPECT_EQ((std::vector<int64_t>{0, 2}), index.BasicData().fileOffset);
    // The failed record's mapped and barcode values were not kept, so neither section exists; a
    // partly added row would fail the column-length check on load.
    EXPECT_FALSE(index.HasMappedData());
    EXPECT_FALSE(index.HasBarcodeData());
}

TEST(VxiBuilderTest, FailedSpillLeavesNoIndexAndNoSideFile) {
    const TestDirectory dir{"vxi_builder_spill_failure"};
    const BamHeader header = test::HeaderWith({kReadGroup});
    const BamRecord record = Subread(header, 1);
    const test::IgnoreHtslibCloseLeak knownLeak;
    std::string failure;
    {
        VxiBuilder2 builder{dir / "out.bam", dir / "out.bam.vxi", 0, -1, 1, 64};
        {
            // The file-size limit is scoped, so it is lifted before the checks below create or
            // list files.
            const test::FileSizeLimit limit{4096};
            // With 4096 bytes allowed, 10,000 rows end in a failed write to the builder's temp
            // file. The message is kept so that later calls can be compared with it.
            failure = ThrownMessage<std::exception>([&] {
                for (int i = 0; i < 10'000; ++i) {
                    builder.AddRecord(record, i);
                }
                builder.Close();
            });
        }
        EXPECT_NE(std::string::npos, failure.find("could not write to temp file")) << failure;
        EXPECT_TRUE(builder.IsFailed());
        // A failed builder keeps its failure: AddRecord and Close both throw the same message
        // again.
        EXPECT_EQ(failure, ThrownMessage<std::exception>([&] { builder.AddRecord(record, 0); }));
        EXPECT_EQ(failure, ThrownMessage<std::exception>([&] { builder.Close(); }));
        // Nothing is left while the builder still exists, and the check at the end shows nothing
        // appears after it is destroyed either.
        EXPECT_TRUE(Entries(dir.Path()).empty());
    }
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

TEST(VxiBuilderTest, IndexOfABamThatCannotBeReadIsNotLeftBehind) {
    const TestDirectory dir{"vxi_builder_bad_bam"};
    const BamHeader header = test::HeaderWith({kReadGroup});
    std::vector<BamRecord> records;
    // With 2000 records, cutting the file at half its size lands inside the record data, well past
    // the header.
    for (int32_t i = 0; i < 2000; ++i) {
        records.push_back(Subread(header, i));
    }
    const fs::path bam = dir / "cut.bam";
    test::WriteBamFile(bam, header, records);
    // The BamFile is opened before the cut, so its checks pass and the failure comes only when
    // CreateFrom reads the records.
    const BamFile file{bam};
    // Cut inside the records once the file has been checked.
    const std::string bytes = ReadFile(bam);
    fs::resize_file(bam, bytes.size() / 2);
    EXPECT_NE("", ThrownMessage<std::exception>([&] { VxiFile::CreateFrom(file, -1, 1); }));
    // Only the cut BAM remains, with no partial index next to it.
    EXPECT_EQ((std::set<std::string>{"cut.bam"}), Entries(dir.Path()));
}

}  // namespace
