// Hostile inputs end the run soundly: exit status 1, a message that names the file and, where
// there is one, the offset, index row, record, tag or value at fault, nothing written and the
// inputs byte for byte as they were. Each input is a fixture written by the project's own code,
// then damaged here: BGZF blocks found with the block walker, SAM text edited and turned back
// into BAM with samtools.
#include <sys/wait.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <stdexcept>
#include <string>
#include <utility>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <htslib/bgzf.h>

#include <dorvan/index/VxiFileIO.h>
#include <dorvan/index/VxiRawData.h>
#include <marnel/utility/StringUtils.h>
#include <support/TestSupport.h>

#include "DemuxFixtures.h"
#include "support/BgzfWalk.h"
#include "support/PlexoProcess.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;
using BAM::test::BgzfBlock;
using TestSupport::ReadFile;
using TestSupport::TestDirectory;

constexpr int kZmws = 300;
const std::string kMovie = "movie_20261212";

std::string Quoted(const fs::path& path) {
    return Utility::QuotedPath(path.string());
}

void WriteBytes(const fs::path& path, const std::string& bytes) {
    std::ofstream out{path, std::ios::binary};
    out << bytes;
    if (!out) {
        throw std::logic_error{"cannot write " + path.string()};
    }
}

// A complete BGZF file (end-of-file block included) of this uncompressed stream.
void WriteBgzf(const fs::path& path, const std::string& data) {
    BGZF* out = bgzf_open(path.c_str(), "w");
    if (out == nullptr || bgzf_write(out, data.data(), data.size()) < 0 || bgzf_close(out) != 0) {
        throw std::logic_error{"cannot write " + path.string()};
    }
}

void Shell(const std::string& command) {
    const int status = std::system(command.c_str());
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
        throw std::logic_error{"failed: " + command};
    }
}

void SetInt32(std::string& bytes, const std::size_t at, const int32_t value) {
    std::memcpy(bytes.data() + at, &value, sizeof value);
}

// The fixture's BAM with its uncompressed stream changed by 'edit', written to 'to' (no index).
void EditStream(const fs::path& from, const fs::path& to,
                const std::function<void(std::string&)>& edit) {
    std::string stream = BAM::test::DecompressBgzf(from.string());
    edit(stream);
    WriteBgzf(to, stream);
}

// The header text of an uncompressed BAM stream replaced by 'text'.
void ReplaceHeaderText(std::string& stream, const std::string& text) {
    const auto length = static_cast<std::size_t>(BAM::test::LittleEndian32(stream, 4));
    stream.replace(8, length, text);
    SetInt32(stream, 4, static_cast<int32_t>(text.size()));
}

// The fixture's BAM as SAM text with 'edit' applied to the text of the record named 'name',
// turned back into BAM at 'to' by samtools (no index).
void EditRecord(const fs::path& dir, const fs::path& from, const fs::path& to,
                const std::string& name, const std::function<void(std::string&)>& edit) {
    const fs::path sam = dir / "edit.sam";
    Shell("samtools view -h -o " + test::ShellQuoted(sam.string()) + " " +
          test::ShellQuoted(from.string()));
    std::string text = ReadFile(sam);
    const std::size_t start = text.find("\n" + name + "\t");
    if (start == std::string::npos) {
        throw std::logic_error{"no record " + name};
    }
    const std::size_t end = text.find('\n', start + 1);
    std::string line = text.substr(start + 1, end - start - 1);
    edit(line);
    text.replace(start + 1, end - start - 1, line);
    WriteBytes(sam, text);
    Shell("samtools view -b --no-PG -o " + test::ShellQuoted(to.string()) + " " +
          test::ShellQuoted(sam.string()));
    fs::remove(sam);
}

// Replaces the tag field that starts with 'old' (e.g. "zm:i:") by 'replacement'.
std::function<void(std::string&)> ReplaceTag(const std::string& old,
                                             const std::string& replacement) {
    return [old, replacement](std::string& line) {
        const std::size_t at = line.find("\t" + old);
        if (at == std::string::npos) {
            throw std::logic_error{"no tag " + old};
        }
        const std::size_t end = line.find('\t', at + 1);
        line.replace(at + 1, (end == std::string::npos ? line.size() : end) - at - 1, replacement);
    };
}

// Writes an index for 'bam' that has no rows.
void WriteIndexWithoutRows(const fs::path& bam) {
    BAM::VxiRawData index{bam.string() + ".vxi"};
    index.SetNumReads(0);
    index.BasicData() = BAM::VxiRawBasicData{};
    index.MappedData() = BAM::VxiRawMappedData{};
    index.ReferenceData() = BAM::VxiRawReferenceData{};
    index.BarcodeData() = BAM::VxiRawBarcodeData{};
    BAM::VxiFileIO::Save(index, bam.string() + ".vxi");
}

// The fixture's dataset document with the value of its "zm" filter replaced.
void SetFilterValue(const fs::path& dataset, const std::string& value) {
    std::string xml = ReadFile(dataset);
    const std::string old = "Value=\"" + std::to_string(kZmws * 1000) + "\"";
    const std::size_t at = xml.find(old);
    if (at == std::string::npos) {
        throw std::logic_error{"no filter value in " + dataset.string()};
    }
    xml.replace(at, old.size(), "Value=\"" + value + "\"");
    WriteBytes(dataset, xml);
}

// The name of the fixture's third record, the one the record cases damage.
std::string ThirdRecord(const fixtures::Fixture& fixture) {
    return fixture.zmws.at(2).reads.at(0).name;
}

// One refused run: the inputs it prepares (returning the arguments before the barcode file and
// output name) and the message the run must end with.
struct RefusalCase {
    std::string what;
    std::function<std::string(const fs::path& dir, const fixtures::Fixture&)> prepare;
    std::function<std::string(const fs::path& dir, const fixtures::Fixture&)> message;
    std::vector<std::string> options = {};
    // Another reason the message may give instead of the first of the pair: where the reader's
    // threads stood when they met the damage decides which part of the reader reports it.
    std::pair<std::string, std::string> otherReason = {};
};

// Runs each case on a fresh fixture: exit status 1, the message in the run's FATAL line, the
// directory (inputs included) byte for byte as before the run.
void ExpectRefusals(const std::vector<RefusalCase>& cases, const std::string& output = "out.bam") {
    for (const RefusalCase& c : cases) {
        SCOPED_TRACE(c.what);
        const TestDirectory dir{"plexo_hostile_input"};
        fixtures::FixtureOptions options;
        options.prefix = dir / "movie";
        options.movie = kMovie;
        options.zmws = kZmws;
        options.datasetMaxHole = kZmws * 1000;
        const fixtures::Fixture fixture = fixtures::WriteFixture(options);
        const std::string input = c.prepare(dir.Path(), fixture);

        std::vector<std::string> args = c.options;
        args.insert(args.end(), {input, fixture.barcodes.string(), output});
        const auto before = test::Snapshot(dir.Path());
        const test::Outcome outcome = test::RunPlexo(dir.Path(), args);

        EXPECT_EQ(outcome.exitCode, 1) << outcome.err;
        EXPECT_THAT(outcome.err, testing::HasSubstr(" | FATAL | "));
        const std::string message = c.message(dir.Path(), fixture) + "\n";
        std::string other = message;
        if (const auto& [reason, instead] = c.otherReason; !reason.empty()) {
            other.replace(other.find(reason), reason.size(), instead);
        }
        EXPECT_TRUE(outcome.err.find(message) != std::string::npos ||
                    outcome.err.find(other) != std::string::npos)
            << message << outcome.err;
        EXPECT_THAT(test::Changed(before, test::Snapshot(dir.Path())), testing::IsEmpty());
    }
}

// A read error of the input ends the run whatever the number of threads (htslib's
// decompression threads gave up on a failed block as if the file ended, and the run exited 0
// with fewer records, how many depending on -j): a block whose size field claims more bytes than
// the file holds, read whole and read through the file's index.
TEST(HostileInputTest, ReadErrorsOfTheInputFailTheRunNamingFileAndOffset) {
    // The third block from the end claims 64 KiB; less than that follows it.
    const auto damage = [](const fs::path& bam, const fs::path& to) {
        std::string bytes = ReadFile(bam);
        const std::vector<BgzfBlock> blocks = BAM::test::WalkBgzfBlocks(bytes);
        const uint64_t at = blocks.at(blocks.size() - 3).compressedOffset;
        if (bytes.size() - at >= 65536) {
            throw std::logic_error{"fixture too large for the damage"};
        }
        bytes[at + 16] = '\xff';
        bytes[at + 17] = '\xff';
        WriteBytes(to, bytes);
        return at;
    };
    const auto readError = [](const fs::path& bam, const uint64_t at) {
        return "[dorvan] BAM reader ERROR: cannot read from corrupted file:\n  file: " +
               Quoted(bam) +
               "\n  reason: read error or block cut short\n  offset: " + std::to_string(at);
    };
    std::vector<RefusalCase> cases;
    for (const std::string threads : {"1", "4"}) {
        auto damaged = std::make_shared<uint64_t>(0);
        cases.push_back({"block size beyond the file, -j " + threads,
                         [damage, damaged](const fs::path& dir, const fixtures::Fixture& fixture) {
                             *damaged = damage(fixture.bam, dir / "damaged.bam");
                             return (dir / "damaged.bam").string();
                         },
                         [readError, damaged](const fs::path& dir, const fixtures::Fixture&) {
                             return readError(dir / "damaged.bam", *damaged);
                         },
                         {"-j", threads},
                         {"read error or block cut short", "probably truncated"}});
        cases.push_back({"block size beyond the file, through the index, -j " + threads,
                         [damage, damaged](const fs::path&, const fixtures::Fixture& fixture) {
                             *damaged = damage(fixture.bam, fixture.bam);
                             return fixture.bam.string();
                         },
                         [readError, damaged](const fs::path& dir, const fixtures::Fixture&) {
                             return readError(dir / "movie.bam", *damaged);
                         },
                         {"-j", threads},
                         {"read error or block cut short", "probably truncated"}});
    }
    ExpectRefusals(cases);
}

// An index that disagrees with its BAM file fails the run naming both (the run exited 0 having
// processed nothing, or 62 of 300 records): an index whose header says it has no rows, with and
// without a dataset filter, and a BAM cut after its second block (an EOF block added) beside
// the index of the whole file.
TEST(HostileInputTest, AnIndexThatDisagreesWithItsBamFailsTheRunNamingBoth) {
    const auto mismatch = [](const fs::path& bam, const std::string& row,
                             const std::string& reason) {
        return "[dorvan] indexed BAM reader ERROR: index does not match BAM file:\n  file: " +
               Quoted(bam) + "\n  index: " + Quoted(bam.string() + ".vxi") + "\n  row: " + row +
               "\n  reason: " + reason;
    };
    const std::string noRows = "the index has no rows, but the BAM file has records";
    const std::vector<RefusalCase> cases{
        {"index without rows, dataset filter",
         [](const fs::path&, const fixtures::Fixture& fixture) {
             WriteIndexWithoutRows(fixture.bam);
             return fixture.dataset.string();
         },
         [&](const fs::path& dir, const fixtures::Fixture&) {
             return mismatch(dir / "movie.bam", "none", noRows);
         }},
        {"index without rows, BAM input",
         [](const fs::path&, const fixtures::Fixture& fixture) {
             WriteIndexWithoutRows(fixture.bam);
             return fixture.bam.string();
         },
         [&](const fs::path& dir, const fixtures::Fixture&) {
             return mismatch(dir / "movie.bam", "none", noRows);
         }},
        {"BAM cut after its second block beside the whole file's index",
         [](const fs::path& dir, const fixtures::Fixture& fixture) {
             const std::string bytes = ReadFile(fixture.bam);
             const std::vector<BgzfBlock> blocks = BAM::test::WalkBgzfBlocks(bytes);
             WriteBytes(dir / "cut.bam",
                        bytes.substr(0, blocks.at(2).compressedOffset) + BAM::test::kBgzfEof);
             fs::copy_file(fixture.bam.string() + ".vxi", dir / "cut.bam.vxi");
             return (dir / "cut.bam").string();
         },
         [&](const fs::path& dir, const fixtures::Fixture&) {
             return mismatch(dir / "cut.bam", std::to_string(kZmws - 1),
                             "the BAM file ends before this row");
         }},
    };
    ExpectRefusals(cases);
}

// A dataset filter value with characters after its number is refused with the filter's
// invalid-value message, as one without a number is (1.5e2 acted as 1, 1- as 1); so are an
// empty value and one beyond 32 bits, which the ZMW count refused with a bare "stoi".
TEST(HostileInputTest, FilterValuesThatAreNotOneNumberAreRefused) {
    const auto refused = [](const std::string& value, const std::string& reason) {
        return "[dorvan] VXI filter ERROR: could not create filter from XML Property element:\n"
               "  Name:     zm\n  Value:    " +
               value + "\n  Operator: <\n  reason:   " + reason + "\n";
    };
    std::vector<RefusalCase> cases;
    for (const auto& [value, reason] : std::vector<std::pair<std::string, std::string>>{
             {"1.5e2", "stoi"},
             {"1-", "stoi"},
             {"abc", "stoi"},
             {"99999999999", "stoi"},
             {"", "[dorvan] VXI filter ERROR: empty value for ZMW filter property"},
         }) {
        cases.push_back(
            {"value '" + value + "'",
             [value](const fs::path&, const fixtures::Fixture& fixture) {
                 SetFilterValue(fixture.dataset, value);
                 return fixture.dataset.string();
             },
             [=](const fs::path&, const fixtures::Fixture&) { return refused(value, reason); }});
    }
    ExpectRefusals(cases);
}

// A record the header cannot describe, or whose tags cannot be read as the run reads them, is
// refused when it is read, naming the file, the record and, for a tag, the tag and its value;
// the library's own text stays as the reason. A reference id outside the @SQ list was written
// into an output no reader accepts; the tag cases ended with texts that named nothing.
TEST(HostileInputTest, RecordsThatCannotBeReadAsTheRunReadsThemAreRefused) {
    const std::string stringType =
        "std::__cxx11::basic_string<char, std::char_traits<char>, std::allocator<char> >";
    const auto badTag = [](const std::string& tag, const std::string& value,
                           const std::string& reason) {
        return [=](const fs::path& dir, const fixtures::Fixture& fixture) {
            return "[dorvan] BAM reader ERROR: invalid tag value:\n  file: " +
                   Quoted(dir / "edited.bam") + "\n  record: " + ThirdRecord(fixture) +
                   "\n  tag: " + tag + "\n  value: " + value + "\n  reason: " + reason;
        };
    };
    const auto edited = [](const std::string& old, const std::string& replacement) {
        return [=](const fs::path& dir, const fixtures::Fixture& fixture) {
            EditRecord(dir, fixture.bam, dir / "edited.bam", ThirdRecord(fixture),
                       ReplaceTag(old, replacement));
            return (dir / "edited.bam").string();
        };
    };
    const std::vector<RefusalCase> cases{
        {"reference id 5 without @SQ lines",
         [](const fs::path& dir, const fixtures::Fixture& fixture) {
             EditStream(fixture.bam, dir / "edited.bam", [](std::string& stream) {
                 const std::vector<uint64_t> starts = BAM::test::BamRecordStarts(stream);
                 SetInt32(stream, starts.at(2) + 4, 5);
             });
             return (dir / "edited.bam").string();
         },
         [](const fs::path& dir, const fixtures::Fixture& fixture) {
             return "[dorvan] BAM reader ERROR: cannot read from corrupted file:\n  file: " +
                    Quoted(dir / "edited.bam") + "\n  record: " + ThirdRecord(fixture) +
                    "\n  reason: reference id 5 is outside the header's @SQ list of 0";
         }},
        {"zm as text", edited("zm:i:", "zm:Z:abc"),
         badTag("zm", "abc", "[dorvan] tag ERROR: cannot convert type " + stringType + " to int")},
        {"zm beyond 32 bits", edited("zm:i:", "zm:i:4294967295"),
         badTag("zm", "4294967295", "bad numeric conversion: positive overflow")},
        {"np as text", edited("np:i:", "np:Z:x"),
         badTag("np", "x", "[dorvan] tag ERROR: cannot convert type " + stringType + " to int")},
        {"rq as text", edited("rq:f:", "rq:Z:0.99"),
         badTag("rq", "0.99", "std::get: wrong index for variant")},
        {"RG as a number", edited("RG:Z:", "RG:i:7"),
         badTag("RG", "7", "std::get: wrong index for variant")},
    };
    ExpectRefusals(cases);
}

// Headers, indices and dataset documents that cannot be read name their file, keeping the
// library's text: a blank header line ("null BAM header"), header text htslib refuses (it said
// so only when the output was written), an index file that is no index (every way of opening
// it), a dataset document the XML parser rejects (with the offset where it stopped).
TEST(HostileInputTest, UnreadableHeadersIndicesAndDocumentsNameTheirFile) {
    const auto withHeader = [](const std::string& extra, const bool blankLine) {
        return [=](const fs::path& dir, const fixtures::Fixture& fixture) {
            EditStream(fixture.bam, dir / "edited.bam", [&](std::string& stream) {
                const auto length = static_cast<std::size_t>(BAM::test::LittleEndian32(stream, 4));
                std::string text = stream.substr(8, length);
                if (blankLine) {
                    text.insert(text.find('\n') + 1, "\n");
                }
                ReplaceHeaderText(stream, text + extra);
            });
            return (dir / "edited.bam").string();
        };
    };
    const std::string badXml = "<?xml version=\"1.0\"?>\n<ConsensusReadSet><Bad</ConsensusReadSet>";
    const std::vector<RefusalCase> cases{
        {"blank header line", withHeader("", true),
         [](const fs::path& dir, const fixtures::Fixture&) {
             return "[dorvan] BAM header ERROR: null BAM header\n  file: " +
                    Quoted(dir / "edited.bam");
         }},
        {"@SQ line without a length", withHeader("@SQ\tSN:chr1\n", false),
         [](const fs::path& dir, const fixtures::Fixture&) {
             return "[dorvan] BAM header ERROR: htslib refused the SAM header text\n  file: " +
                    Quoted(dir / "edited.bam");
         }},
        {"index that is no index, BAM input",
         [](const fs::path&, const fixtures::Fixture& fixture) {
             WriteBytes(fixture.bam.string() + ".vxi", "no index");
             return fixture.bam.string();
         },
         [](const fs::path& dir, const fixtures::Fixture&) {
             return "[dorvan] VXI index I/O ERROR: expected VXI file, found unknown format "
                    "instead:\n  file: " +
                    Quoted(dir / "movie.bam.vxi");
         }},
        {"index that is no index, dataset input",
         [](const fs::path&, const fixtures::Fixture& fixture) {
             WriteBytes(fixture.bam.string() + ".vxi", "no index");
             return fixture.dataset.string();
         },
         [](const fs::path& dir, const fixtures::Fixture&) {
             return "[dorvan] VXI index I/O ERROR: expected VXI file, found unknown format "
                    "instead:\n  file: " +
                    Quoted(dir / "movie.bam.vxi");
         }},
        {"dataset document the parser rejects",
         [&](const fs::path& dir, const fixtures::Fixture&) {
             WriteBytes(dir / "bad.consensusreadset.xml", badXml);
             return (dir / "bad.consensusreadset.xml").string();
         },
         [&](const fs::path& dir, const fixtures::Fixture&) {
             return "[dorvan] XML reader ERROR: could not read XML document\n  reason: Error "
                    "parsing start element tag\n  file: " +
                    Quoted(dir / "bad.consensusreadset.xml") +
                    "\n  offset: " + std::to_string(badXml.find("</") + 1);
         }},
    };
    ExpectRefusals(cases);
}

// FASTQ input that is no whole FASTQ is refused, naming the file and the record or line (the
// run wrote made-up qualities for a record without any, and a BAM file given a FASTQ name
// failed on a "record" named after its header's first line): the fixture's reads as FASTQ cut
// after the last record's bases, with the third record in FASTA form, and the fixture's BAM.
TEST(HostileInputTest, FastqInputThatIsNoWholeFastqIsRefused) {
    // The fixture's records as FASTQ text, then 'edit' applied to its lines.
    const auto asFastq = [](const std::function<void(std::vector<std::string>&)>& edit) {
        return [=](const fs::path& dir, const fixtures::Fixture& fixture) {
            const fs::path fastq = dir / "reads.fastq";
            Shell("samtools fastq " + test::ShellQuoted(fixture.bam.string()) + " >" +
                  test::ShellQuoted(fastq.string()) + " 2>/dev/null");
            std::vector<std::string> lines = Utility::Split(ReadFile(fastq), '\n');
            edit(lines);
            std::string text;
            for (const std::string& line : lines) {
                text += line + "\n";
            }
            WriteBytes(fastq, text);
            return fastq.string();
        };
    };
    const auto noQualities = [](const std::string& record) {
        return [=](const fs::path& dir, const fixtures::Fixture& fixture) {
            const std::string name = record.empty() ? fixture.zmws.back().reads.at(0).name : record;
            return "FASTQ record without quality values: " + name + " in " +
                   Quoted(dir / "reads.fastq");
        };
    };
    const std::vector<RefusalCase> cases{
        {"cut after the last record's bases",
         asFastq([](std::vector<std::string>& lines) { lines.resize(lines.size() - 2); }),
         noQualities("")},
        {"a record in FASTA form", asFastq([](std::vector<std::string>& lines) {
             lines.at(8).front() = '>';
             lines.erase(lines.begin() + 10, lines.begin() + 12);
         }),
         [noQualities](const fs::path& dir, const fixtures::Fixture& fixture) {
             return noQualities(ThirdRecord(fixture))(dir, fixture);
         }},
        {"a BAM file",
         [](const fs::path& dir, const fixtures::Fixture& fixture) {
             fs::copy_file(fixture.bam, dir / "reads.fastq");
             return (dir / "reads.fastq").string();
         },
         [](const fs::path& dir, const fixtures::Fixture&) {
             return "Could not read " + Quoted(dir / "reads.fastq") +
                    " as FASTQ: line 1 does not begin a record with '@'";
         }},
    };
    ExpectRefusals(cases, "out.fastq");
}

}  // namespace
}  // namespace Veltra::Plexo
