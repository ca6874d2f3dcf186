/*
 * Checks that VXI index files load from and save to the documented byte layout, and how loading
 * and saving fail. Expected bytes come from IndexBytes or BytesOf a SampleIndex and are written as
 * BGZF with WriteBgzf. They are read back through VxiRawData's path constructor or
 * VxiFileIO::Load, and Save output is compared after decompressing. Failure cases check the exact
 * runtime_error text, each beginning with kPrefix, and that no .tmp file or partial output is
 * left. Truncation tests cut both the decompressed bytes and the compressed stream at every
 * offset.
 */
#include <dorvan/index/VxiFileIO.h>

#include <sys/resource.h>
#include <unistd.h>

#include <csignal>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <new>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <dorvan/index/VxiRawData.h>
#include <support/TestSupport.h>

#include "VxiIndexFiles.h"

namespace Veltra {
namespace BAM {
namespace {

namespace fs = std::filesystem;
using test::BytesOf;
using test::ExpectSameIndex;
using test::IndexBytes;
using test::SampleIndex;
using test::WriteBgzf;
using TestSupport::TestDirectory;
using TestSupport::ThrownMessage;

const std::string kPrefix{"[dorvan] VXI index I/O ERROR: "};
// Expected whenever the 32-byte header cannot be read whole or does not hold an index, including
// gzip text and files shorter than the header.
const std::string kUnknownFormat{kPrefix + "expected VXI file, found unknown format instead"};

// Expected when the header was read but the data after it runs out.
std::string ReadError(const fs::path& file) {
    return kPrefix + "could not read from file:\n  file: \"" + file.string() + "\"";
}

VxiRawData LoadFile(const fs::path& file) {
    VxiRawData index;
    VxiFileIO::Load(index, file);
    return index;
}

TEST(VxiFileIO, LoadReadsBytesWrittenInTheDocumentedLayout) {
    const TestDirectory dir{"vxi_load"};
    // The indel columns follow expected.MappedData().hasIndelOps, not a rule written out here.
    for (const uint32_t version : {0x40000U, 0x30000U, 0x80040000U}) {
        SCOPED_TRACE(version);
        const VxiRawData expected = SampleIndex(version);
        const std::string bytes = BytesOf(expected);
        // The indel columns make the mapped section 38n bytes; without them it is 30n.
        const std::size_t mappedSize = expected.MappedData().hasIndelOps ? 38 * 3 : 30 * 3;
        // With indels and three rows the size is 32 + 87 + 114 + 4 + 36 + 15 = 288; without them
        // it is 264. The reference section is its 4-byte count plus 12 bytes for each of the 3
        // entries.
        ASSERT_EQ(bytes.size(), 32 + 29 * 3 + mappedSize + 4 + 12 * 3 + 5 * 3);
        WriteBgzf(dir / "sample.vxi", bytes);

        const VxiRawData loaded{dir / "sample.vxi"};
        EXPECT_EQ(loaded.Filename(), dir / "sample.vxi");
        EXPECT_TRUE(loaded.HasSection(0x0100));
        ExpectSameIndex(loaded, expected);
    }
}

TEST(VxiFileIO, LoadWithoutRowsReadsNothingAfterTheHeader) {
    const TestDirectory dir{"vxi_empty"};
    // Whatever follows the header of an empty index is not looked at, not even a reference
    // section the builder may have written.
    const uint16_t allSections =
        VxiFileSections::MAPPED | VxiFileSections::REFERENCE | VxiFileSections::BARCODE;
    // The three section bits together make the 7 checked below, yet with 0 rows the trailing bytes
    // are never parsed.
    WriteBgzf(dir / "empty.vxi",
              IndexBytes{}.Header(0x40000, allSections, 0).Raw("not a section").Bytes());
    const VxiRawData index{dir / "empty.vxi"};
    EXPECT_EQ(index.NumReads(), 0U);
    EXPECT_EQ(index.FileSections(), 7);
    EXPECT_TRUE(index.BasicData().rgId.empty());
    EXPECT_TRUE(index.MappedData().tId.empty());
    EXPECT_TRUE(index.ReferenceData().entries.empty());
    EXPECT_TRUE(index.BarcodeData().bc_qual.empty());
}

TEST(VxiFileIO, LoadFillsOnlyTheSectionsOfTheFile) {
    const TestDirectory dir{"vxi_reload"};
    // Clearing the sections makes the saved file hold only basic columns.
    VxiRawData basicOnly = SampleIndex();
    basicOnly.SetFileSections(0);
    WriteBgzf(dir / "basic.vxi", BytesOf(basicOnly));

    // Loading into an index that already holds optional columns empties them, as the file lacks
    // those sections.
    VxiRawData index = SampleIndex();
    VxiFileIO::Load(index, dir / "basic.vxi");
    EXPECT_EQ(index.BasicData().holeNumber, SampleIndex().BasicData().holeNumber);
    EXPECT_TRUE(index.MappedData().tId.empty());
    EXPECT_TRUE(index.ReferenceData().entries.empty());
    EXPECT_TRUE(index.BarcodeData().bc_forward.empty());
}

TEST(VxiFileIO, SaveThenLoadRoundTripsEveryColumn) {
    const TestDirectory dir{"vxi_roundtrip"};
    for (const uint32_t version : {0x40000U, 0x30000U}) {
        SCOPED_TRACE(version);
        const VxiRawData expected = SampleIndex(version);
        VxiFileIO::Save(expected, dir / "saved.vxi");
        ExpectSameIndex(LoadFile(dir / "saved.vxi"), expected);
        // Byte for byte the documented layout: 32 + 29n + 38n + 4 + 12m + 5n with indel columns.
        EXPECT_EQ(test::Decompressed(dir / "saved.vxi"), BytesOf(expected));
        // A successful Save leaves no saved.vxi.tmp behind.
        EXPECT_FALSE(fs::exists(dir / "saved.vxi.tmp"));
    }
    // The default SampleIndex has indel columns, so its file is the 288-byte layout.
    VxiFileIO::Save(SampleIndex(), dir / "saved.vxi");
    EXPECT_EQ(test::Decompressed(dir / "saved.vxi").size(),
              32U + 29 * 3 + 38 * 3 + 4 + 12 * 3 + 5 * 3);
}

TEST(VxiFileIO, SaveWritesIndelColumnsAsTheVersionSays) {
    const TestDirectory dir{"vxi_indel"};
    // An old version with indel columns in memory: the file leaves them out, so it loads back.
    VxiRawData old = SampleIndex(0x40000);
    old.SetVersion(0x30000);
    VxiFileIO::Save(old, dir / "old.vxi");
    const VxiRawData loaded = LoadFile(dir / "old.vxi");
    EXPECT_FALSE(loaded.MappedData().hasIndelOps);
    EXPECT_TRUE(loaded.MappedData().nInsOps.empty());
    EXPECT_EQ(loaded.BarcodeData().bc_qual, old.BarcodeData().bc_qual);

    // A current version without them cannot be written as a file that loads.
    VxiRawData current = SampleIndex(0x30000);
    // nInsOps has 0 entries for 3 rows, so Save refuses and writes no new.vxi.
    current.SetVersion(0x40000);
    EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { VxiFileIO::Save(current, dir / "new.vxi"); }),
              kPrefix + "expected 3 records in MappedData.nInsOps field, but found 0 instead");
    EXPECT_FALSE(fs::exists(dir / "new.vxi"));
}

struct MessageCase {
    // run does something that throws; message builds the expected text from the case's directory.
    std::string name;
    std::function<void(const fs::path& dir)> run;
    std::function<std::string(const fs::path& dir)> message;
};

TEST(VxiFileIO, FailuresCarryTheirMessages) {
    // The reason is the system's error text for a missing file.
    const auto openError = [](const fs::path& file) {
        return kPrefix + "could not open file for reading:\n  file: \"" + file.string() +
               "\"\n  reason: No such file or directory";
    };
    const auto extensionError = [](const std::string& file) {
        return kPrefix + "unsupported file extension:\n  file: \"" + file + "\"";
    };
    // The extension check ignores case and accepts a bare ".vxi", but rejects "x.vx" and "vxi".
    // The message escapes a quote or backslash with a backslash, so a"b\c.bam is shown as
    // a\"b\\c.bam.
    const std::vector<MessageCase> cases{
        {"upper-case extension passes the check",
         [](const fs::path& dir) { LoadFile(dir / "x.VXI"); },
         [&](const fs::path& dir) { return openError(dir / "x.VXI"); }},
        {"the extension alone passes the check", [](const fs::path&) { LoadFile(".vxi"); },
         [&](const fs::path&) { return openError(".vxi"); }},
        {"extension without its last letter", [](const fs::path&) { LoadFile("x.vx"); },
         [&](const fs::path&) { return extensionError("x.vx"); }},
        {"path shorter than the extension", [](const fs::path&) { LoadFile("vxi"); },
         [&](const fs::path&) { return extensionError("vxi"); }},
        {"quotes and backslashes in the path are escaped",
         [](const fs::path&) { LoadFile("a\"b\\c.bam"); },
         [&](const fs::path&) { return extensionError("a\\\"b\\\\c.bam"); }},
        {"missing file", [](const fs::path& dir) { LoadFile(dir / "missing.vxi"); },
         [&](const fs::path& dir) { return openError(dir / "missing.vxi"); }},
        {"gzip file that is not an index",
         [](const fs::path& dir) {
             test::WriteGzip(dir / "text.vxi", "@HD\tVN:1.6\n");
             LoadFile(dir / "text.vxi");
         },
         [](const fs::path&) { return kUnknownFormat; }},
        {"3-byte file",
         [](const fs::path& dir) {
             std::ofstream{dir / "short.vxi", std::ios::binary} << "VXI";
             LoadFile(dir / "short.vxi");
         },
         [](const fs::path&) { return kUnknownFormat; }},
        {"file ending inside the header after the magic",
         [](const fs::path& dir) {
             WriteBgzf(dir / "cut.vxi", IndexBytes{}.Header(0x40000, 0, 1).Bytes().substr(0, 12));
             LoadFile(dir / "cut.vxi");
         },
         [](const fs::path&) { return kUnknownFormat; }},
        {"file ending inside a column",
         [](const fs::path& dir) {
             WriteBgzf(dir / "cut.vxi",
                       IndexBytes{}.Header(0x40000, 0, 2).Put(int32_t{5}).Put(int32_t{6}).Bytes() +
                           "xyz");
             LoadFile(dir / "cut.vxi");
         },
         [](const fs::path& dir) { return ReadError(dir / "cut.vxi"); }},
        {"a header claiming 4,000,000,000 rows in a 1 KB file",
         [](const fs::path& dir) {
             // 4,000,000,000 rows are claimed but only 992 bytes follow the header, so the load
             // ends in a read error.
             WriteBgzf(dir / "huge.vxi", IndexBytes{}
                                             .Header(0x40000, VxiFileSections::MAPPED, 4000000000U)
                                             .Raw(std::string(1024 - 32, '\x07'))
                                             .Bytes());
             LoadFile(dir / "huge.vxi");
         },
         [](const fs::path& dir) { return ReadError(dir / "huge.vxi"); }},
        {"a reference section claiming 4,000,000,000 entries",
         [](const fs::path& dir) {
             IndexBytes bytes;
             // The header is for one row, and 29 zero bytes fill its basic data.
             bytes.Header(0x40000, VxiFileSections::REFERENCE, 1).Raw(std::string(29, '\0'));
             // The count claims 4,000,000,000 reference entries, but only 120 bytes, ten entries'
             // worth, follow.
             bytes.Put(uint32_t{4000000000U}).Raw(std::string(120, '\0'));
             WriteBgzf(dir / "refs.vxi", bytes.Bytes());
             LoadFile(dir / "refs.vxi");
         },
         [](const fs::path& dir) { return ReadError(dir / "refs.vxi"); }},
        {"save into a missing directory",
         [](const fs::path& dir) { VxiFileIO::Save(SampleIndex(), dir / "no" / "out.vxi"); },
         [](const fs::path& dir) {
             return kPrefix + "could not open file for writing:\n  file: \"" +
                    (dir / "no" / "out.vxi").string() + "\"\n  reason: No such file or directory";
         }},
        {"save over a directory",
         [](const fs::path& dir) {
             // A directory holding the target name makes the write fail with "Is a directory".
             fs::create_directory(dir / "taken.vxi");
             VxiFileIO::Save(SampleIndex(), dir / "taken.vxi");
         },
         [](const fs::path& dir) {
             return kPrefix + "could not write to file:\n  file: \"" +
                    (dir / "taken.vxi").string() + "\"\n  reason: Is a directory";
         }},
        {"save with bc_qual one short",
         [](const fs::path& dir) {
             VxiRawData index = SampleIndex();
             index.BarcodeData().bc_qual.pop_back();
             VxiFileIO::Save(index, dir / "short.vxi");
         },
         [](const fs::path&) {
             return kPrefix +
                    "expected 3 records in BarcodeData.bc_qual field, but found 2 instead";
         }},
        {"save with a basic column one long",
         [](const fs::path& dir) {
             VxiRawData index = SampleIndex();
             index.BasicData().fileOffset.push_back(0);
             VxiFileIO::Save(index, dir / "long.vxi");
         },
         [](const fs::path&) {
             return kPrefix +
                    "expected 3 records in BasicData.fileOffset field, but found 4 instead";
         }},
    };
    for (const MessageCase& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case runs in a TestDirectory of its own.
        const TestDirectory dir{"vxi_messages"};
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { c.run(dir.Path()); }),
                  c.message(dir.Path()));
        // A failed Save leaves no file of its own behind.
        for (const auto& entry : fs::directory_iterator{dir.Path()}) {
            EXPECT_NE(entry.path().extension(), ".tmp") << entry.path();
        }
    }
}

TEST(VxiFileIO, SaveFailingBeforeTheBarcodeSectionLeavesNoFile) {
    const TestDirectory dir{"vxi_save_fail"};
    VxiRawData index = SampleIndex();
    // One missing bc_qual value makes Save fail its length check.
    index.BarcodeData().bc_qual.pop_back();
    EXPECT_THROW(VxiFileIO::Save(index, dir / "out.vxi"), std::runtime_error);
    EXPECT_TRUE(fs::is_empty(dir.Path()));

    // An earlier file under the name is kept as it was.
    VxiFileIO::Save(SampleIndex(0x30000), dir / "out.vxi");
    EXPECT_THROW(VxiFileIO::Save(index, dir / "out.vxi"), std::runtime_error);
    ExpectSameIndex(LoadFile(dir / "out.vxi"), SampleIndex(0x30000));
}

TEST(VxiFileIODeathTest, SaveReportsAFailedWriteAndRemovesThePartialFile) {
    const TestDirectory dir{"vxi_write_fail"};
    VxiRawData index = SampleIndex();
    // Enough rows of varied values that the compressed file outgrows the size limit below.
    const uint32_t rows = 200000;
    // With the sections cleared, only basic columns are written, and each is resized to the row
    // count so the length checks pass.
    index.SetFileSections(0);
    index.SetNumReads(rows);
    VxiRawBasicData& basic = index.BasicData();
    for (auto* column : {&basic.rgId, &basic.qStart, &basic.qEnd, &basic.holeNumber}) {
        column->resize(rows);
    }
    basic.readQual.resize(rows);
    basic.ctxt_flag.resize(rows);
    basic.fileOffset.resize(rows);
    // One xorshift step per row (shifts 13, 7 and 17) varies rgId and fileOffset, so compression
    // cannot shrink them much.
    uint64_t state = 88172645463325252ULL;
    for (uint32_t i = 0; i < rows; ++i) {
        state ^= state << 13;
        state ^= state >> 7;
        state ^= state << 17;
        basic.rgId[i] = static_cast<int32_t>(state);
        basic.fileOffset[i] = static_cast<int64_t>(state >> 3);
    }
    const fs::path file = dir / "big.vxi";
    const auto saveUnderSizeLimit = [&] {
        // Ignoring SIGXFSZ means going past RLIMIT_FSIZE fails the write with "File too large"
        // instead of ending the process.
        std::signal(SIGXFSZ, SIG_IGN);
        const rlimit limit{64 * 1024, 64 * 1024};
        setrlimit(RLIMIT_FSIZE, &limit);
        const std::string message =
            ThrownMessage<std::runtime_error>([&] { VxiFileIO::Save(index, file); });
        const bool ok = message == kPrefix + "could not write to file:\n  file: \"" +
                                       file.string() + "\"\n  reason: File too large" &&
                        fs::is_empty(dir.Path());
        if (!ok) {
            std::cerr << message << '\n';
        }
        // _exit: htslib does not free a stream whose closing flush failed, which is not ours to
        // report here.
        _exit(ok ? 0 : 1);
    };
    // EXPECT_EXIT runs the lambda in a child process, so the size limit and signal setting stay
    // out of the other tests, and the exit code carries the result.
    EXPECT_EXIT(saveUnderSizeLimit(), ::testing::ExitedWithCode(0), "");
}

TEST(VxiFileIO, IndexCutAtEveryOffsetNeverLoads) {
    const TestDirectory dir{"vxi_cut"};
    const std::string bytes = BytesOf(SampleIndex());
    const fs::path file = dir / "cut.vxi";
    // A prefix shorter than the 32-byte header gives kUnknownFormat, and any longer prefix gives
    // ReadError.
    for (std::size_t size = 0; size < bytes.size(); ++size) {
        SCOPED_TRACE(size);
        WriteBgzf(file, bytes.substr(0, size));
        EXPECT_EQ(ThrownMessage<std::runtime_error>([&] { VxiRawData{file}; }),
                  size < 32 ? kUnknownFormat : ReadError(file));
    }

    // Cut inside the compressed stream itself, before the end of its data block.
    WriteBgzf(file, bytes);
    const std::string compressed = TestSupport::ReadFile(file);
    const std::size_t dataBlockSize = compressed.size() - 28;  // the last 28 bytes end the stream
    for (std::size_t size = 0; size < dataBlockSize; ++size) {
        SCOPED_TRACE(size);
        std::ofstream{file, std::ios::binary | std::ios::trunc} << compressed.substr(0, size);
        // Any cut before the end-of-file block fails as a runtime_error, whatever its message.
        EXPECT_THROW(VxiRawData{file}, std::runtime_error);
    }
}

TEST(VxiFileIO, CheckExpectedSize) {
    // The arguments are the field name, the expected count and the found count; a mismatch puts
    // all three in the message, even the largest uint32 count.
    EXPECT_NO_THROW(VxiFileIO::CheckExpectedSize("BasicData.rgId", 4, 4));
    EXPECT_EQ(ThrownMessage<std::runtime_error>(
                  [] { VxiFileIO::CheckExpectedSize("MappedData.tId", 4294967295U, 0); }),
              kPrefix + "expected 4294967295 records in MappedData.tId field, but found 0 instead");
}

}  // namespace
}  // namespace BAM
}  // namespace Veltra
