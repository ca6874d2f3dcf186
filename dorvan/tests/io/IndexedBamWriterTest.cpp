// IndexedBamWriter: BAM files that samtools accepts, whose index holds for every record the
// virtual offset found by walking the file's BGZF blocks, whatever the threads and buffer size;
// and outputs that appear only when Close() succeeds.
#include <dorvan/index/VxiBuilderBase.h>
#include <dorvan/io/IndexedBamWriter.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <iostream>
#include <map>
#include <memory>
#include <ostream>
#include <random>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <linux/fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <htslib/sam.h>
#include <htslib/thread_pool.h>

#include <gtest/gtest.h>

#include <dorvan/bam/BamRecord.h>
#include <dorvan/index/VxiBuilder.h>
#include <dorvan/index/VxiRawData.h>
#include <dorvan/io/BamFile.h>
#include <dorvan/io/BamReader.h>
#include <marnel/utility/FileCommit.h>

#include <support/ImmutableFile.h>
#include <support/TestSupport.h>
#include "IoTestFiles.h"
#include "support/BgzfWalk.h"
#include "support/FileSizeLimit.h"
#include "support/QuotedPath.h"
#include "support/RecordBuilder.h"

namespace {

using Veltra::BAM::BamFile;
using Veltra::BAM::BamHeader;
using Veltra::BAM::BamReader;
using Veltra::BAM::BamRecord;
using Veltra::BAM::IndexedBamWriter;
using Veltra::BAM::ReadGroupInfo;
using Veltra::BAM::VxiFile;
using Veltra::BAM::VxiRawData;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;
namespace test = Veltra::BAM::test;
namespace fs = std::filesystem;

// Two read groups of the same movie, told apart by read type. Each record takes one or the other.
const ReadGroupInfo kSubreads{"movie_0011", "SUBREAD"};
const ReadGroupInfo kCcs{"movie_0011", "CCS"};

// The names of the entries of a directory.
std::set<std::string> Entries(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator{dir}) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// True if any entry's name ends with the suffix. Used to spot the writer's temporaries, such as
// ".build" and ".tmp" files, while output is under way.
bool HasEntryEndingIn(const fs::path& dir, const std::string& suffix) {
    for (const std::string& name : Entries(dir)) {
        if (name.size() >= suffix.size() &&
            name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0) {
            return true;
        }
    }
    return false;
}

// Runs samtools through the shell only to learn whether it is installed. The checks that need it
// are skipped otherwise.
bool HaveSamtools() {
    return std::system("samtools --version > /dev/null 2>&1") == 0;
}

// Returns the command's output when it exits with status 0. Otherwise the output is prefixed with
// the raw status, so a failed samtools check shows up in EXPECT_EQ as a mismatch carrying that
// output. "popen failed" is returned when the command cannot be started.
std::string RunCommand(const std::string& command) {
    std::string output;
    FILE* pipe = popen(command.c_str(), "r");
    if (pipe == nullptr) {
        return "popen failed";
    }
    char buffer[4096];
    std::size_t got = 0;
    while ((got = fread(buffer, 1, sizeof(buffer), pipe)) > 0) {
        output.append(buffer, got);
    }
    const int status = pclose(pipe);
    return status == 0 ? output : "exit status " + std::to_string(status) + ": " + output;
}

// A header with both read groups; with references, several @SQ lines and comments that take it
// beyond one BGZF block.
BamHeader MakeHeader(const bool withReferences) {
    if (!withReferences) {
        return test::HeaderWith({kSubreads, kCcs});
    }
    BamHeader header = test::HeaderWith(
        {kSubreads, kCcs}, {{"chr1", "1000000"}, {"chr2", "50000"}, {"chrM", "16569"}});
    // 80 comments of about 1,000 characters push the SAM text past 65,536 bytes, the most one BGZF
    // block holds, so records start after a header spread over several blocks.
    for (int i = 0; i < 80; ++i) {
        header.AddComment("comment " + std::to_string(i) + " " + std::string(1000, 'c'));
    }
    return header;
}

// Subreads and CCS reads with hole numbers, qualities and barcodes on some; with references,
// every third one mapped and one of them with 70,000 CIGAR operations.
std::vector<BamRecord> MakeRecords(const BamHeader& header, const int32_t count,
                                   const bool withReferences, const int32_t longCigarRecord) {
    // A fixed seed, so every call with the same arguments makes the same records, and outputs of
    // different writers can be compared byte for byte.
    std::mt19937 random{29};
    const char bases[] = "ACGT";
    std::vector<BamRecord> records;
    records.reserve(static_cast<std::size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        // Every fifth record (i = 0, 5, 10, ...) is a CCS read, named movie/<hole>/ccs.
        const bool ccs = i % 5 == 0;
        // Lengths run from 10 to 69, and the CIGAR is one match operation over the whole read.
        std::size_t length = 10 + random() % 60;
        std::string cigar = std::to_string(length) + "=";
        // The long record gets 35,000 repeats of "1=1X", which is 70,000 operations over 70,000
        // bases. It gets this only with references, and is mapped below even when i is not a
        // multiple of 3.
        if (withReferences && i == longCigarRecord) {
            length = 70'000;
            cigar.clear();
            for (int op = 0; op < 35'000; ++op) {
                cigar += "1=1X";
            }
        }
        std::string sequence(length, 'A');
        for (char& base : sequence) {
            base = bases[random() % 4];
        }
        // Three consecutive records share hole i / 3. Subread names carry the query range i to i +
        // length; for example, i = 4321 with length 70,000 gives 4321_74321.
        const std::string name =
            kSubreads.MovieName() + "/" + std::to_string(i / 3) +
            (ccs ? "/ccs"
                 : "/" + std::to_string(i) + "_" + std::to_string(i + static_cast<int>(length)));
        test::RecordBuilder builder{header};
        builder.ReadGroup(ccs ? kCcs : kSubreads)
            .Name(name)
            .Sequence(sequence)
            .Tag("zm", int32_t{i / 3})
            .Tag("rq", 0.9f + static_cast<float>(random() % 100) / 1000.0f);
        // Records with i % 4 == 1 carry barcodes (i % 7, i % 11) and a barcode quality, so the
        // index has barcode data from the second record on.
        if (i % 4 == 1) {
            builder
                .Tag("bc", std::vector<uint16_t>{static_cast<uint16_t>(i % 7),
                                                 static_cast<uint16_t>(i % 11)})
                .Tag("bq", static_cast<uint8_t>(i % 100));
        }
        // Every third record from 0 is mapped, to a random one of the three references at a start
        // below 10,000, with the CIGAR built above.
        if (withReferences && (i % 3 == 0 || i == longCigarRecord)) {
            builder.Mapped(static_cast<int32_t>(random() % 3),
                           static_cast<int32_t>(random() % 10000), cigar);
        }
        records.push_back(builder.Build());
    }
    return records;
}

// Every record's index offset equals the virtual offset the test finds itself; some records
// besides the first start a block.
void ExpectOffsetsMatchBlocks(const fs::path& bam, const VxiRawData& index) {
    // Block boundaries come from walking the raw file, and record starts from the decompressed
    // stream. Neither depends on the writer's own bookkeeping.
    const std::vector<test::BgzfBlock> blocks = test::WalkBgzfBlocks(ReadFile(bam));
    const std::vector<uint64_t> starts = test::BamRecordStarts(test::DecompressBgzf(bam.string()));
    // There must be one index row per record. Otherwise the loop below would index offsets out of
    // step.
    ASSERT_EQ(starts.size(), index.NumReads());
    const std::vector<int64_t>& offsets = index.BasicData().fileOffset;
    std::size_t mismatches = 0;
    std::size_t atBlockStart = 0;
    for (std::size_t i = 0; i < starts.size(); ++i) {
        // A virtual offset is the block's compressed offset shifted left 16 bits, plus the
        // position inside the uncompressed block. VirtualOffsetOf turns a decompressed position
        // into one.
        const int64_t expected = test::VirtualOffsetOf(blocks, starts[i]);
        // Only the first five mismatches are reported, to keep the output short when every offset
        // is off.
        if (offsets[i] != expected && ++mismatches <= 5) {
            ADD_FAILURE() << "record " << i << ": index " << offsets[i] << ", blocks " << expected;
        }
        // Low 16 bits of zero mean the record begins a block.
        atBlockStart += (expected & 0xFFFF) == 0 ? 1 : 0;
    }
    EXPECT_EQ(0u, mismatches);
    // More than one, because the first record opens a block after the header. At least one other
    // record must start a block too, so the walk has crossed block boundaries between records.
    EXPECT_GT(atBlockStart, 1u);
}

struct Variant {
    const char* name;
    bool withReferences;
    int32_t numRecords;
};

class IndexedBamWriterOffsetsTest : public ::testing::TestWithParam<Variant> {};

TEST_P(IndexedBamWriterOffsetsTest, IndexFindsEveryRecordWithAnyThreadsAndBufferSize) {
    const Variant variant = GetParam();
    const TestDirectory dir{"indexed_writer_offsets"};
    const BamHeader header = MakeHeader(variant.withReferences);
    if (variant.withReferences) {
        // With references the header text must exceed 65,536 bytes, so the first record follows a
        // header that filled more than one block.
        ASSERT_GT(header.ToSamText().size(), 65536u);
    }
    // The row whose 70,000-operation CIGAR is checked in the index and used as a seek target.
    constexpr int32_t kLongCigarRecord = 4'321;
    const std::vector<BamRecord> records =
        MakeRecords(header, variant.numRecords, variant.withReferences, kLongCigarRecord);

    std::string firstIndex;
    // 1 and 4 threads, each with 0-, 64- and 65,536-byte index buffers. All six runs must give the
    // same index.
    for (const int threads : {1, 4}) {
        for (const std::size_t bufferBytes :
             {std::size_t{0}, std::size_t{64}, std::size_t{65536}}) {
            SCOPED_TRACE(std::to_string(threads) + " threads, B " + std::to_string(bufferBytes));
            const fs::path bam = dir / ("out_" + std::to_string(threads) + "_" +
                                        std::to_string(bufferBytes) + ".bam");
            fs::path index = bam;
            index += ".vxi";
            {
                IndexedBamWriter writer{bam, header, -1, threads, -1, threads, 0, bufferBytes};
                for (std::size_t i = 0; i < records.size(); ++i) {
                    writer.Write(records[i]);
                    // Halfway through, the output exists only under temporary names: a ".build"
                    // side file is present and neither final name is.
                    if (i == records.size() / 2) {
                        EXPECT_TRUE(HasEntryEndingIn(dir.Path(), ".build"));
                        EXPECT_FALSE(fs::exists(bam));
                        EXPECT_FALSE(fs::exists(index));
                    }
                }
                writer.Close();
            }
            // After Close the directory holds exactly the BAM and its index, so no temporary or
            // side file is left.
            EXPECT_EQ((std::set<std::string>{bam.filename().string(), index.filename().string()}),
                      Entries(dir.Path()));

            if (HaveSamtools()) {
                // -u: a header without references is valid for unmapped records.
                EXPECT_EQ("", RunCommand("samtools quickcheck -u '" + bam.string() + "' 2>&1"));
                // view -c counts records, which must equal the number written.
                EXPECT_EQ(std::to_string(records.size()) + "\n",
                          RunCommand("samtools view -c '" + bam.string() + "' 2>&1"));
            }

            // The index is loaded back, and each offset is compared against the block walk.
            const VxiRawData loaded{index};
            ExpectOffsetsMatchBlocks(bam, loaded);
            // Mapped data is present only for the variant with mapped records. Reference data
            // stays absent in both variants.
            EXPECT_EQ(variant.withReferences, loaded.HasMappedData());
            EXPECT_TRUE(loaded.HasBarcodeData());
            EXPECT_FALSE(loaded.HasReferenceData());

            // The first run's decompressed index is the reference for the five later runs, so
            // threads and buffer size must not change a single byte.
            const std::string decompressed = test::DecompressBgzf(index.string());
            if (firstIndex.empty()) {
                if (variant.withReferences) {
                    // "1=1X" 35,000 times, which the BAM record keeps in its CG tag; the name
                    // gives the query range 4321_74321.
                    const Veltra::BAM::VxiRawMappedData& mapped = loaded.MappedData();
                    EXPECT_EQ(35'000u, mapped.nM[kLongCigarRecord]);
                    EXPECT_EQ(35'000u, mapped.nMM[kLongCigarRecord]);
                    EXPECT_EQ(70'000u,
                              mapped.tEnd[kLongCigarRecord] - mapped.tStart[kLongCigarRecord]);
                    EXPECT_EQ(4'321u, mapped.aStart[kLongCigarRecord]);
                    EXPECT_EQ(74'321u, mapped.aEnd[kLongCigarRecord]);
                    EXPECT_EQ(0u, mapped.nInsOps[kLongCigarRecord]);
                    EXPECT_EQ(0u, mapped.nDelOps[kLongCigarRecord]);
                }
                firstIndex = decompressed;
            } else {
                // EXPECT_TRUE rather than EXPECT_EQ keeps two large binary strings out of the
                // failure output.
                EXPECT_TRUE(firstIndex == decompressed) << "index differs from the first one";
            }

            // Records after the one with 70,000 CIGAR operations are found through the index.
            if (variant.withReferences) {
                // The long record's CIGAR alone takes 280,000 bytes, 4 per operation, so it spans
                // several blocks. The seeks land on it, on the record after it, and on the last
                // record.
                BamReader reader{bam};
                BamRecord record;
                for (const std::size_t row :
                     {std::size_t{kLongCigarRecord}, std::size_t{kLongCigarRecord + 1},
                      records.size() - 1}) {
                    reader.VirtualSeek(loaded.BasicData().fileOffset[row]);
                    ASSERT_TRUE(reader.GetNext(record));
                    EXPECT_EQ(records[row].FullName(), record.FullName());
                }
            }
            // Removed so the entry check of the next run sees only that run's two files.
            fs::remove(bam);
            fs::remove(index);
        }
    }

    // Without references the index that the existing-file builder makes is the same.
    if (!variant.withReferences) {
        const fs::path bam = dir / "again.bam";
        {
            IndexedBamWriter writer{bam, header, -1, 1, -1, 1, 0, 65536};
            for (const BamRecord& record : records) {
                writer.Write(record);
            }
            writer.Close();
        }
        // Deleted so the file compared below can only be the one CreateFrom writes from the
        // finished BAM.
        fs::remove(dir / "again.bam.vxi");
        VxiFile::CreateFrom(BamFile{bam}, -1, 1);
        EXPECT_TRUE(firstIndex == test::DecompressBgzf((dir / "again.bam.vxi").string()));
    }
}

// Each instance is named by Variant::name.
INSTANTIATE_TEST_SUITE_P(Headers, IndexedBamWriterOffsetsTest,
                         ::testing::Values(Variant{"SeveralReferencesLargeHeader", true, 200'000},
                                           Variant{"NoReferences", false, 200'000}),
                         [](const auto& paramInfo) { return std::string{paramInfo.param.name}; });

// One index row, written out by hand.
struct IndexRow {
    int32_t rgId;
    int32_t qStart;
    int32_t qEnd;
    int32_t holeNumber;
    float readQual;
    uint8_t ctxtFlag;
    int32_t tId;
    uint32_t tStart;
    uint32_t tEnd;
    uint32_t aStart;
    uint32_t aEnd;
    uint8_t revStrand;
    uint32_t nM;
    uint32_t nMM;
    uint8_t mapQV;
    uint32_t nInsOps;
    uint32_t nDelOps;
    int16_t bcForward;
    int16_t bcReverse;
    int8_t bcQual;

    // The defaulted comparison lets EXPECT_EQ compare whole rows, and PrintTo shows both rows on a
    // mismatch.
    bool operator==(const IndexRow&) const = default;
};

// gtest finds this PrintTo by argument lookup. uint8_t and int8_t fields are cast to int so they
// print as numbers, not characters.
void PrintTo(const IndexRow& row, std::ostream* out) {
    *out << "{rg " << row.rgId << ", q " << row.qStart << "-" << row.qEnd << ", zm "
         << row.holeNumber << ", rq " << row.readQual << ", cx " << int{row.ctxtFlag} << ", t "
         << row.tId << ":" << row.tStart << "-" << row.tEnd << ", a " << row.aStart << "-"
         << row.aEnd << ", rev " << int{row.revStrand} << ", nM " << row.nM << ", nMM " << row.nMM
         << ", mapQV " << int{row.mapQV} << ", ins " << row.nInsOps << ", del " << row.nDelOps
         << ", bc " << row.bcForward << "," << row.bcReverse << " q" << int{row.bcQual} << "}";
}

// Gathers row i from the basic, mapped and barcode column groups in IndexRow's field order. The
// caller asserts first that mapped and barcode data are present.
IndexRow RowAt(const VxiRawData& index, const std::size_t i) {
    const auto& basic = index.BasicData();
    const auto& mapped = index.MappedData();
    const auto& barcodes = index.BarcodeData();
    return IndexRow{
        basic.rgId[i],     basic.qStart[i],        basic.qEnd[i],          basic.holeNumber[i],
        basic.readQual[i], basic.ctxt_flag[i],     mapped.tId[i],          mapped.tStart[i],
        mapped.tEnd[i],    mapped.aStart[i],       mapped.aEnd[i],         mapped.revStrand[i],
        mapped.nM[i],      mapped.nMM[i],          mapped.mapQV[i],        mapped.nInsOps[i],
        mapped.nDelOps[i], barcodes.bc_forward[i], barcodes.bc_reverse[i], barcodes.bc_qual[i]};
}

// Each column of each row against values worked out by hand from the records, whether the
// columns stay in memory or spill at every second value; the offsets against the test's own walk
// of the BGZF blocks.
TEST(IndexedBamWriterTest, IndexRowsHoldTheValuesOfTheirRecords) {
    // Read group numbers: the first 8 hex digits of the MD5 of "movie_0011//SUBREAD" and of
    // "movie_0011//CCS", as 32-bit patterns.
    constexpr auto kSubreadGroup = static_cast<int32_t>(0x52f2963bU);
    constexpr auto kCcsGroup = static_cast<int32_t>(0x9e02cff4U);
    constexpr uint32_t kNone = 0xFFFFFFFFU;  // -1 in an unsigned column

    const BamHeader header =
        test::HeaderWith({kSubreads, kCcs}, {{"chr1", "1000"}, {"chr2", "500"}});
    // Builds a record of the given length, all 'C', with hole and accuracy tags. It returns the
    // builder so each case can add mapping or tags before Build.
    const auto record = [&header](const ReadGroupInfo& readGroup, const std::string& name,
                                  const std::size_t length, const int32_t hole,
                                  const float accuracy) {
        test::RecordBuilder builder{header};
        builder.ReadGroup(readGroup)
            .Name(name)
            .Sequence(std::string(length, 'C'))
            .Tag("zm", hole)
            .Tag("rq", accuracy);
        return builder;
    };
    const std::vector<BamRecord> records{
        // Unmapped subread with context flags.
        record(kSubreads, "movie_0011/7/100_130", 30, 7, 0.85f).Tag("cx", uint8_t{3}).Build(),
        // Forward on chr1 at 10: 5 soft-clipped, 49 '=', 2 'X', insertions of 3 and 1 bases, a
        // deletion of 5 (56 reference bases); barcodes 3 and 5.
        record(kSubreads, "movie_0011/7/130_190", 60, 7, 0.9f)
            .Mapped(0, 10, "5S20=2X3I10=5D18=1I1=")
            .Tag("bc", std::vector<uint16_t>{3, 5})
            .Tag("bq", uint8_t{40})
            .Build(),
        // CCS read, reverse on chr2 at 100: the 3 clipped bases are the end of the read.
        record(kCcs, "movie_0011/8/ccs", 60, 8, 0.99f)
            .Mapped(1, 100, "3S40=2I5=1D10=", Veltra::Data::Strand::REVERSE)
            .Build(),
        // Unmapped CCS read whose reverse barcode is the "none" value 65535.
        record(kCcs, "movie_0011/9/ccs", 25, 9, 0.95f)
            .Tag("bc", std::vector<uint16_t>{0, 65535})
            .Tag("bq", uint8_t{20})
            .Build(),
    };
    // Row 2: 20+2+10+5+18+1 = 56 reference bases from 10 give tEnd 66. The 5 soft-clipped bases
    // move aStart from the name's 130 to 135, while aEnd stays 190. Matches are 20+10+18+1 = 49,
    // with two insertion operations and one deletion. Row 3 is a CCS read spanning 0-60. Reverse,
    // the leading 3S clips the read's end, giving aligned 0-57, tEnd 100+56 = 156 and 55 matches.
    // Unmapped rows hold tId -1, kNone positions and mapQV 255. A barcode of 65535 reads back as
    // -1.
    const std::vector<IndexRow> expected{
        {kSubreadGroup, 100, 130, 7, 0.85f, 3, -1, kNone, kNone, kNone,
         kNone,         0,   0,   0, 255,   0, 0,  -1,    -1,    -1},
        {kSubreadGroup, 130, 190, 7, 0.9f, 0, 0, 10, 66, 135, 190, 0, 49, 2, 60, 2, 1, 3, 5, 40},
        {kCcsGroup, 0, 60, 8, 0.99f, 0, 1, 100, 156, 0, 57, 1, 55, 0, 60, 1, 1, -1, -1, -1},
        {kCcsGroup, 0, 25, 9, 0.95f, 0, -1, kNone, kNone, kNone,
         kNone,     0, 0,  0, 255,   0, 0,  0,     -1,    20},
    };

    // Rows made by the writer, or made beforehand on another thread and handed over.
    std::vector<Veltra::BAM::VxiRow> rowsAhead(records.size());
    // Rows are made on another thread, which is joined before use, so rows passed to Write need
    // not come from the writing thread.
    std::thread{[&] {
        for (std::size_t i = 0; i < records.size(); ++i) {
            rowsAhead[i] = Veltra::BAM::MakeVxiRow(records[i]);
        }
    }}.join();

    const TestDirectory dir{"indexed_writer_rows"};
    // Three runs: columns kept in memory, columns spilling through an 8-byte buffer, and the
    // spilling writer given the ready rows.
    for (const auto& [bufferBytes, ahead] :
         {std::pair{std::size_t{0}, false}, std::pair{std::size_t{8}, false},
          std::pair{std::size_t{8}, true}}) {
        SCOPED_TRACE("B " + std::to_string(bufferBytes) + (ahead ? ", rows made ahead" : ""));
        const fs::path bam =
            dir / ("rows_" + std::to_string(bufferBytes) + (ahead ? "_ahead" : "") + ".bam");
        {
            IndexedBamWriter writer{bam, header, -1, 1, -1, 1, 0, bufferBytes};
            for (std::size_t i = 0; i < records.size(); ++i) {
                if (ahead) {
                    // Both Write overloads must yield the same index rows.
                    writer.Write(records[i], rowsAhead[i]);
                } else {
                    writer.Write(records[i]);
                }
            }
            writer.Close();
        }
        fs::path indexName = bam;
        indexName += ".vxi";
        const VxiRawData index{indexName};
        ASSERT_EQ(expected.size(), index.NumReads());
        ASSERT_TRUE(index.HasMappedData());
        ASSERT_TRUE(index.HasBarcodeData());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(expected[i], RowAt(index, i)) << "row " << i;
        }

        const std::vector<test::BgzfBlock> blocks = test::WalkBgzfBlocks(ReadFile(bam));
        const std::vector<uint64_t> starts =
            test::BamRecordStarts(test::DecompressBgzf(bam.string()));
        ASSERT_EQ(expected.size(), starts.size());
        for (std::size_t i = 0; i < starts.size(); ++i) {
            EXPECT_EQ(test::VirtualOffsetOf(blocks, starts[i]), index.BasicData().fileOffset[i])
                << "row " << i;
        }
        // The header's block is flushed: the first record opens the second block.
        EXPECT_EQ(static_cast<int64_t>(blocks[1].compressedOffset << 16),
                  index.BasicData().fileOffset[0]);
    }
}

}  // namespace

namespace {

// Subreads "movie/<i>/0_8" without mapping.
std::vector<BamRecord> SmallRecords(const BamHeader& header, const int32_t count) {
    std::vector<BamRecord> records;
    std::mt19937 random{5};
    const char bases[] = "ACGT";
    for (int32_t i = 0; i < count; ++i) {
        // Each record has 200 random bases from a fixed seed, name movie/<i>/0_200 and hole i.
        std::string sequence(200, 'A');
        for (char& base : sequence) {
            base = bases[random() % 4];
        }
        records.push_back(test::RecordBuilder{header}
                              .ReadGroup(kSubreads)
                              .Name(kSubreads.MovieName() + "/" + std::to_string(i) + "/0_200")
                              .Sequence(sequence)
                              .Tag("zm", int32_t{i})
                              .Build());
    }
    return records;
}

// The index path is the BAM path with ".vxi" appended, not a replaced extension: out.bam gives
// out.bam.vxi.
fs::path IndexOf(const fs::path& bam) {
    fs::path index = bam;
    index += ".vxi";
    return index;
}

TEST(IndexedBamWriterTest, ZeroRecordsGiveAHeaderOnlyBamAndAnEmptyIndex) {
    const TestDirectory dir{"indexed_writer_empty"};
    for (const bool withReferences : {false, true}) {
        SCOPED_TRACE(withReferences ? "with references" : "without references");
        const fs::path bam = dir / "empty.bam";
        // Created and closed without records, once per header. Both rounds reuse the same
        // directory and name.
        IndexedBamWriter writer{bam, MakeHeader(withReferences), -1, 1, -1, 1, 0, 65536};
        writer.Close();
        writer.Close();  // nothing more happens

        EXPECT_EQ((std::set<std::string>{"empty.bam", "empty.bam.vxi"}), Entries(dir.Path()));
        BamReader reader{bam};
        BamRecord record;
        EXPECT_FALSE(reader.GetNext(record));
        const std::string index = test::DecompressBgzf(IndexOf(bam).string());
        // The decompressed empty index is 32 bytes, with a zero 32-bit little-endian value at byte
        // 10. NumReads also reads 0.
        ASSERT_EQ(32u, index.size());
        EXPECT_EQ(0u, test::LittleEndian32(index, 10));
        EXPECT_EQ(0u, VxiRawData{IndexOf(bam)}.NumReads());
        if (HaveSamtools()) {
            EXPECT_EQ("", RunCommand("samtools quickcheck -u '" + bam.string() + "' 2>&1"));
        }
    }
}

TEST(IndexedBamWriterTest, RefusesBadBufferSizeAndUnopenableOutputBeforeWritingAnything) {
    const TestDirectory dir{"indexed_writer_refusals"};
    const BamHeader header = MakeHeader(false);
    // 65540 is not a multiple of 8, so the constructor throws before any file appears.
    EXPECT_EQ(
        "[dorvan] indexed BAM writer ERROR: invalid buffer size for VXI builder (65540). Must be a "
        "multiple of 8.",
        ThrownMessage<std::runtime_error>(
            [&] { IndexedBamWriter writer{dir / "out.bam", header, -1, 1, -1, 1, 0, 65540}; }));
    EXPECT_TRUE(Entries(dir.Path()).empty());

    // The parent directory "missing" does not exist, so the open fails. The quote and backslash in
    // the name are escaped in the message.
    const fs::path unopenable = dir / "missing" / "a\"b\\c.bam";
    EXPECT_EQ("[dorvan] indexed BAM writer ERROR: could not open file for writing:\n  file: \"" +
                  (dir / "missing").string() +
                  "/a\\\"b\\\\c.bam\"\n  reason: No such file or directory",
              ThrownMessage<std::exception>(
                  [&] { IndexedBamWriter writer{unopenable, header, -1, 1, -1, 1, 0, 65536}; }));
    // Nothing is created, not even a temporary, when the output cannot be opened.
    EXPECT_TRUE(Entries(dir.Path()).empty());
}

// Makes a directory refuse new entries until the object goes: by its mode, or, for a user whom
// modes do not stop, by the file system's immutable flag.
class ReadOnlyDirectory {
  public:
    explicit ReadOnlyDirectory(const fs::path& dir) : dir_{dir} {
        // Owner read and execute only: without write permission no entry can be added.
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        const fs::path probe = dir_ / "probe";
        // If a file can still be created, modes do not bind this user, so the immutable flag is
        // tried as well.
        if (FILE* file = std::fopen(probe.c_str(), "w")) {
            std::fclose(file);
            fs::remove(probe);
            SetImmutable(true);
        }
    }
    ~ReadOnlyDirectory() { Restore(); }
    ReadOnlyDirectory(const ReadOnlyDirectory&) = delete;
    ReadOnlyDirectory& operator=(const ReadOnlyDirectory&) = delete;

    // True when creating a probe file fails, meaning one of the two measures took effect. A probe
    // that was created is removed again.
    bool Works() const {
        const fs::path probe = dir_ / "probe";
        FILE* file = std::fopen(probe.c_str(), "w");
        if (file == nullptr) {
            return true;
        }
        std::fclose(file);
        fs::remove(probe);
        return false;
    }

    // Called by the tests and again by the destructor. The immutable flag is cleared first, only
    // when this object set it, and then the owner gets full rights back.
    void Restore() {
        if (immutable_) {
            SetImmutable(false);
        }
        fs::permissions(dir_, fs::perms::owner_all);
    }

  private:
    // Reads the inode flags with FS_IOC_GETFLAGS and writes them back with FS_IMMUTABLE_FL set or
    // cleared. immutable_ changes only when the set call succeeds. Any failure is silent, and
    // Works() reveals it.
    void SetImmutable(const bool on) {
        const int fd = ::open(dir_.c_str(), O_RDONLY | O_DIRECTORY);
        if (fd < 0) {
            return;
        }
        int flags = 0;
        if (::ioctl(fd, FS_IOC_GETFLAGS, &flags) == 0) {
            flags = on ? (flags | FS_IMMUTABLE_FL) : (flags & ~FS_IMMUTABLE_FL);
            if (::ioctl(fd, FS_IOC_SETFLAGS, &flags) == 0) {
                immutable_ = on;
            }
        }
        ::close(fd);
    }

    fs::path dir_;
    // Whether this object has set the immutable flag, so Restore clears only a flag it set itself.
    bool immutable_ = false;
};

// The file-size limit strikes the index builder's side file first with 64-byte column buffers,
// the BAM first with 64 KiB ones.
enum class Injected {
    // Close() into a directory that turned read-only after all records were written.
    ReadOnlyDirectory,
    FileSizeLimitOnSpill,
    FileSizeLimitOnBam,
    // A record htslib refuses to write, followed by further Write and Close calls.
    FailedRecordWrite
};

class IndexedBamWriterFailureTest : public ::testing::TestWithParam<Injected> {};

TEST_P(IndexedBamWriterFailureTest, FailedOutputLeavesNoFinalNamedFileAndNoSideFile) {
    const TestDirectory dir{"indexed_writer_failure"};
    const fs::path bam = dir / "out.bam";
    const BamHeader header = MakeHeader(false);
    // 3,000 records of 200 random bases, 600,000 bases in all, against the 100,000-byte limit
    // below.
    const std::vector<BamRecord> records = SmallRecords(header, 3000);
    // htslib does not release a BGZF handle whose final flush failed.
    const test::IgnoreHtslibCloseLeak knownLeak;

    std::string failure;
    {
        const std::size_t bufferBytes = GetParam() == Injected::FileSizeLimitOnBam ? 65536 : 64;
        IndexedBamWriter writer{bam, header, 6, 1, -1, 1, 0, bufferBytes};
        switch (GetParam()) {
            case Injected::ReadOnlyDirectory: {
                for (const BamRecord& record : records) {
                    writer.Write(record);
                }
                // Made read-only only after every record is written, so the failure can only come
                // from Close.
                ReadOnlyDirectory readOnly{dir.Path()};
                if (!readOnly.Works()) {
                    GTEST_SKIP() << "cannot make a directory read-only here";
                }
                failure = ThrownMessage<std::exception>([&] { writer.Close(); });
                // Restored before the writer leaves scope, so its cleanup can remove the
                // temporaries that the final empty-directory check forbids.
                readOnly.Restore();
                break;
            }
            case Injected::FileSizeLimitOnSpill:
            case Injected::FileSizeLimitOnBam: {
                const test::FileSizeLimit limit{100'000};
                // Writes and Close both run under the limit, and whichever throws first ends the
                // lambda.
                failure = ThrownMessage<std::exception>([&] {
                    for (const BamRecord& record : records) {
                        writer.Write(record);
                    }
                    writer.Close();
                });
                break;
            }
            case Injected::FailedRecordWrite: {
                writer.Write(records[0]);
                BamRecord beyond = records[1];
                // A position past what BAM can store: htslib refuses to write the record.
                beyond.Impl().RawData()->core.pos = int64_t{1} << 33;
                // The refused write throws. Afterwards the writer refuses further records and
                // Close, each with a message.
                failure = ThrownMessage<std::exception>([&] { writer.Write(beyond); });
                EXPECT_NE("", ThrownMessage<std::exception>([&] { writer.Write(records[2]); }));
                EXPECT_NE("", ThrownMessage<std::exception>([&] { writer.Close(); }));
                break;
            }
        }
        EXPECT_NE("", failure);
        // Close after a failure throws again with the same message instead of publishing partial
        // output.
        EXPECT_EQ(failure, ThrownMessage<std::exception>([&] { writer.Close(); }))
            << "a later Close() repeats the failure";
    }
    // After the writer's destructor nothing is left: no final BAM or index, and no temporary or
    // side file.
    EXPECT_TRUE(Entries(dir.Path()).empty()) << failure;
}

INSTANTIATE_TEST_SUITE_P(Injected, IndexedBamWriterFailureTest,
                         ::testing::Values(Injected::ReadOnlyDirectory,
                                           Injected::FileSizeLimitOnSpill,
                                           Injected::FileSizeLimitOnBam,
                                           Injected::FailedRecordWrite),
                         [](const auto& paramInfo) {
                             switch (paramInfo.param) {
                                 case Injected::ReadOnlyDirectory:
                                     return "ReadOnlyDirectory";
                                 case Injected::FileSizeLimitOnSpill:
                                     return "FileSizeLimitOnSpill";
                                 case Injected::FileSizeLimitOnBam:
                                     return "FileSizeLimitOnBam";
                                 case Injected::FailedRecordWrite:
                                     return "FailedRecordWrite";
                             }
                             // Reached by no enumerator; the lambda still needs a return value
                             // after the switch.
                             return "";
                         });

TEST(IndexedBamWriterTest, ReplacesAnOlderIndexAndRefusesRecordsAfterClose) {
    const TestDirectory dir{"indexed_writer_replace"};
    const fs::path bam = dir / "out.bam";
    // A stale index already sits under the final name before the writer is created.
    test::WriteText(IndexOf(bam), "an index of some earlier file");
    const BamHeader header = MakeHeader(false);
    const std::vector<BamRecord> records = SmallRecords(header, 3);
    IndexedBamWriter writer{bam, header, -1, 1, -1, 1, 0, 65536};
    for (const BamRecord& record : records) {
        writer.Write(record);
    }
    // Until Close the older index is untouched, since the new one lives under a temporary name.
    EXPECT_EQ("an index of some earlier file", ReadFile(IndexOf(bam)));
    writer.Close();
    // Close has replaced it with the new three-row index.
    EXPECT_EQ(3u, VxiRawData{IndexOf(bam)}.NumReads());
    // Write after Close throws.
    EXPECT_NE("", ThrownMessage<std::exception>([&] { writer.Write(records[0]); }));
    // A second Close neither throws nor changes the published index.
    writer.Close();
    EXPECT_EQ(3u, VxiRawData{IndexOf(bam)}.NumReads());
}

// Every entry of a directory with its content.
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> files;
    for (const auto& entry : fs::directory_iterator{dir}) {
        files[entry.path().filename().string()] = ReadFile(entry.path());
    }
    return files;
}

// An abandoned output leaves the directory as it was: no temporary BAM, index, block map or
// spilled column remains, and an older BAM and index under the final names stay byte for byte.
TEST(IndexedBamWriterTest, AbandonLeavesTheDirectoryAsItWas) {
    struct Case {
        const char* name;
        bool olderFiles;
        int32_t records;
        std::size_t bufferBytes;  // 64: the index spills its columns while records come
        bool sharedPool;
        bool completed;  // finished under the temporary names, never handed over
    };
    const std::vector<Case> cases{
        {"nothing written", false, 0, 65536, false, false},
        {"records, older files", true, 3, 65536, false, false},
        {"spilled columns, older files", true, 500, 64, false, false},
        {"spilled columns, shared pool", false, 500, 64, true, false},
        {"completed, older files", true, 500, 64, false, true},
        {"completed, shared pool", false, 500, 64, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const TestDirectory dir{"indexed_writer_abandon"};
        const fs::path bam = dir / "out.bam";
        if (c.olderFiles) {
            test::WriteText(bam, "an earlier BAM");
            test::WriteText(IndexOf(bam), "an index of the earlier BAM");
        }
        // Names and contents before the writer exists; Abandon must return the directory to
        // exactly this.
        const auto before = Snapshot(dir.Path());
        const BamHeader header = MakeHeader(false);
        const std::vector<BamRecord> records = SmallRecords(header, c.records);
        // A pool of two threads, with a queue size of 0, used only by the shared-pool cases.
        htsThreadPool pool{hts_tpool_init(2), 0};
        {
            // The shared-pool constructor takes the pool in place of the thread counts. Both forms
            // must abandon alike.
            std::unique_ptr<IndexedBamWriter> writer =
                c.sharedPool
                    ? std::make_unique<IndexedBamWriter>(bam, header, -1, pool, -1, c.bufferBytes)
                    : std::make_unique<IndexedBamWriter>(bam, header, -1, 2, -1, 2, 0,
                                                         c.bufferBytes);
            for (const BamRecord& record : records) {
                writer->Write(record);
            }
            // With 64-byte buffers and 500 records the index has already spilled to a ".build"
            // file, which Abandon must remove.
            if (c.bufferBytes == 64 && !c.completed) {
                EXPECT_TRUE(HasEntryEndingIn(dir.Path(), ".build"));
            }
            if (c.completed) {
                // Complete finishes both files under ".tmp" names without handing them over, and
                // Abandon must remove those too.
                writer->Complete();
                EXPECT_TRUE(HasEntryEndingIn(dir.Path(), ".tmp"));
            }
            writer->Abandon();
            EXPECT_EQ(before, Snapshot(dir.Path()));
            writer->Abandon();  // nothing more happens
            // Abandon is final: later writes throw, and Close reports the abandoned file.
            EXPECT_NE("", ThrownMessage<std::exception>(
                              [&] { writer->Write(SmallRecords(header, 1)[0]); }));
            EXPECT_EQ("[dorvan] indexed BAM writer ERROR: output abandoned:\n  file: " +
                          test::QuotedPath(bam),
                      ThrownMessage<std::exception>([&] { writer->Close(); }));
        }  // the destructor publishes nothing either
        EXPECT_EQ(before, Snapshot(dir.Path()));
        // Destroyed only after every writer using the pool has gone at the end of the inner scope.
        hts_tpool_destroy(pool.pool);
    }
}

// A BAM and index that cannot both take their names leave the earlier pair as it was: Close()
// throws naming the name that refused, and no new file or temporary remains.
TEST(IndexedBamWriterTest, APublicationThatFailsKeepsTheEarlierBamAndIndex) {
    const struct {
        const char* label;
        bool immutableBam;  // else the index name is a directory holding a file
        const char* refused;
    } cases[] = {
        {"immutable earlier BAM", true, "out.bam"},
        {"index name taken by a directory", false, "out.bam.vxi"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TestDirectory dir{"indexed_writer_publication"};
        const fs::path bam = dir / "out.bam";
        test::WriteText(bam, "an earlier BAM");
        if (c.immutableBam) {
            test::WriteText(IndexOf(bam), "an index of the earlier BAM");
        } else {
            // A directory holding a file takes the index's name, so the new index cannot be moved
            // onto it.
            fs::create_directory(IndexOf(bam));
            test::WriteText(IndexOf(bam) / "kept", "a file of the user's");
        }
        // Created in both cases, but Set is called only when the BAM is to be immutable, and its
        // result decides the skip.
        Veltra::TestSupport::ImmutableFile immutable{bam};
        if (c.immutableBam && !immutable.Set()) {
            std::cerr << "skipped: cannot make a file immutable here\n";
            continue;
        }
        const auto before = Entries(dir.Path());
        const std::string earlierIndex = c.immutableBam ? ReadFile(IndexOf(bam)) : "";
        const BamHeader header = MakeHeader(false);
        // 64-byte buffers, so the index has spilled to a side file that the failed publication
        // must also remove.
        IndexedBamWriter writer{bam, header, -1, 1, -1, 1, 0, 64};
        for (const BamRecord& record : SmallRecords(header, 200)) {
            writer.Write(record);
        }
        const std::string message = ThrownMessage<std::exception>([&] { writer.Close(); });
        EXPECT_NE(std::string::npos, message.find(test::QuotedPath(dir / c.refused))) << message;
        EXPECT_EQ(before, Entries(dir.Path()));
        // Even when only the index's name refused, the earlier BAM is unchanged: neither file is
        // published alone.
        EXPECT_EQ("an earlier BAM", ReadFile(bam));
        if (c.immutableBam) {
            EXPECT_EQ(earlierIndex, ReadFile(IndexOf(bam)));
        } else {
            EXPECT_EQ("a file of the user's", ReadFile(IndexOf(bam) / "kept"));
        }
    }
}

// Abandon() after a successful Close() leaves the published output to its caller.
TEST(IndexedBamWriterTest, AbandonAfterCloseKeepsThePublishedOutput) {
    const TestDirectory dir{"indexed_writer_abandon_closed"};
    const fs::path bam = dir / "out.bam";
    const BamHeader header = MakeHeader(false);
    IndexedBamWriter writer{bam, header, -1, 1, -1, 1, 0, 65536};
    for (const BamRecord& record : SmallRecords(header, 3)) {
        writer.Write(record);
    }
    writer.Close();
    writer.Abandon();
    EXPECT_EQ((std::set<std::string>{"out.bam", "out.bam.vxi"}), Entries(dir.Path()));
    EXPECT_EQ(3u, VxiRawData{IndexOf(bam)}.NumReads());
    // Close after this Abandon returns quietly, unlike Close after an Abandon that came before
    // Close.
    EXPECT_NO_THROW(writer.Close());
}

// Bins as written: a mapped record's from its span, an unmapped record's 4680 whatever it held.
TEST(IndexedBamWriterTest, WritesRecomputedBinsAndLeavesRawRecordsOfTheCallerUnchanged) {
    const TestDirectory dir{"indexed_writer_bins"};
    const fs::path bam = dir / "out.bam";
    const BamHeader header = MakeHeader(true);
    BamRecord mapped = test::RecordBuilder{header}
                           .ReadGroup(kSubreads)
                           .Name(kSubreads.MovieName() + "/1/0_50")
                           .Sequence(std::string(50, 'A'))
                           .Mapped(0, 20'000, "50=")
                           .Build();
    BamRecord unmapped = test::RecordBuilder{header}
                             .ReadGroup(kSubreads)
                             .Name(kSubreads.MovieName() + "/2/0_50")
                             .Sequence(std::string(50, 'C'))
                             .Build();
    // Both records get a wrong bin of 1 first, so the written bins can only come from the writer.
    mapped.Impl().SetBin(1);
    unmapped.Impl().SetBin(1);
    // hts_reg2bin with BAI's min_shift 14 and depth 5, over the 50 bases from 20,000.
    const uint16_t mappedBin = static_cast<uint16_t>(hts_reg2bin(20'000, 20'050, 14, 5));
    {
        IndexedBamWriter writer{bam, header, -1, 1, -1, 1, 0, 65536};
        writer.Write(mapped);
        // The raw record is written through the Impl() overload.
        writer.Write(unmapped.Impl());
        writer.Close();
    }
    // The caller's mapped record now holds the new bin, so Write(BamRecord) updated it. The record
    // written through Impl() keeps its 1.
    EXPECT_EQ(mappedBin, mapped.Impl().Bin());
    EXPECT_EQ(1, unmapped.Impl().Bin());

    BamReader reader{bam};
    BamRecord record;
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(mappedBin, record.Impl().Bin());
    ASSERT_TRUE(reader.GetNext(record));
    EXPECT_EQ(4680, record.Impl().Bin());
}

// Writers compressing on one pool that the caller owns, or on threads of their own, write the
// same BAM bytes and index as a writer compressing on the writing thread: records within the
// first block after the header, and records over many blocks after a header of two blocks.
// Writers completed at once, each on a thread of its own, and then handed to one commit write
// them too; nothing appears before the commit.
TEST(IndexedBamWriterTest, WritersSharingOnePoolWriteTheSameBytes) {
    const TestDirectory dir{"indexed_writer_pool"};
    const BamHeader header = MakeHeader(true);
    for (const int32_t count : {3, 5000}) {
        SCOPED_TRACE(count);
        const std::vector<BamRecord> records = SmallRecords(header, count);
        const std::string prefix = std::to_string(count) + "_";
        const auto path = [&](const std::string& name) { return dir / (prefix + name + ".bam"); };
        {
            IndexedBamWriter writer{path("alone"), header, -1, 1, -1, 1, 0, 65536};
            for (const BamRecord& record : records) {
                writer.Write(record);
            }
            writer.Close();
        }
        const std::vector<std::string> names{"first",      "second",     "threads",
                                             "completed1", "completed2", "completed3"};
        htsThreadPool pool{hts_tpool_init(4), 0};
        ASSERT_NE(nullptr, pool.pool);
        {
            IndexedBamWriter first{path("first"), header, -1, pool, -1, 65536};
            IndexedBamWriter second{path("second"), header, -1, pool, -1, 65536};
            IndexedBamWriter threads{path("threads"), header, -1, 3, -1, 2, 0, 65536};
            std::vector<std::unique_ptr<IndexedBamWriter>> completed;
            for (int i = 1; i <= 3; ++i) {
                // Three more pool writers, with 64-byte buffers so their index columns spill. They
                // are completed and committed rather than closed.
                completed.push_back(std::make_unique<IndexedBamWriter>(
                    path("completed" + std::to_string(i)), header, -1, pool, -1, 64));
            }
            for (const BamRecord& record : records) {
                first.Write(record);
                second.Write(record);
                threads.Write(record);
                for (const auto& writer : completed) {
                    writer->Write(record);
                }
            }
            first.Close();
            second.Close();
            threads.Close();
            {
                // jthreads join when the vector leaves scope, so all three Complete calls have
                // returned before the checks below.
                std::vector<std::jthread> helpers;
                for (const auto& writer : completed) {
                    helpers.emplace_back([&writer] { writer->Complete(); });
                }
            }
            // Complete alone publishes nothing.
            EXPECT_FALSE(fs::exists(path("completed1")));
            Veltra::Utility::FileCommit commit;
            for (const auto& writer : completed) {
                // Finish hands each writer's output to the one commit, and the last writer's BAM
                // is still absent afterwards.
                writer->Finish(commit);
            }
            EXPECT_FALSE(fs::exists(path("completed3")));
            // Commit publishes them, and the comparisons below read them under their final names.
            commit.Commit();
        }
        // Destroyed after the inner scope, once no writer uses the pool any more.
        hts_tpool_destroy(pool.pool);

        // For each count, seven BAMs (alone and the six names), each with its index, are in the
        // directory: 28 entries over both counts.
        const std::string alone = ReadFile(path("alone"));
        const std::string index = test::DecompressBgzf(IndexOf(path("alone")).string());
        for (const std::string& name : names) {
            SCOPED_TRACE(name);
            // Byte equality of the BAM files themselves, not just their records, and of the
            // decompressed indices.
            EXPECT_TRUE(alone == ReadFile(path(name)));
            EXPECT_TRUE(index == test::DecompressBgzf(IndexOf(path(name)).string()));
        }
    }
    // Only the outputs: no block map, spilled column or temporary left.
    EXPECT_EQ(2 * 2 * 7U, Entries(dir.Path()).size());
}

}  // namespace
