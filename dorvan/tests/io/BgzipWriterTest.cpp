/*
 * Tests for BgzipWriter, which compresses written text into a BGZF file that by default stands
 * under a hidden temporary name beside the target until the output is published. A writer's life
 * runs Write, then optionally Complete (ends the stream under the temporary name), then Close
 * (publishes) or Finish (hands the file to a FileCommit whose Commit publishes it), while Abandon
 * at any point before publishing removes what the writer made. The tests check the published bytes
 * by decompressing them with zlib through Gunzip, and count temporaries with SiblingTemporaries.
 * They also cover destruction during exceptions, moves, shared thread pools and write, close and
 * rename failures.
 */
#include <dorvan/io/BgzipWriter.h>
#include <dorvan/io/FileProducer.h>
#include <dorvan/io/FileUtils.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include <gtest/gtest.h>
#include <htslib/hts.h>
#include <htslib/thread_pool.h>
#include <zlib.h>

#include <support/BgzfWalk.h>
#include <support/FileSizeLimit.h>
#include <support/QuotedPath.h>
#include <support/SiblingTemporaries.h>
#include <support/TestSupport.h>

using namespace Veltra::BAM;
using Veltra::BAM::test::kBgzfEof;
using Veltra::BAM::test::OnlySiblingTemporary;
using Veltra::BAM::test::QuotedPath;
using Veltra::BAM::test::SiblingTemporaries;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;
namespace fs = std::filesystem;

namespace {

// Reads the whole file through zlib's gz interface, which also reads the concatenated gzip members
// of a BGZF file; returns "<cannot open>" or "<damaged>" instead of partial text, so a damaged
// file never matches the expected content.
std::string Gunzip(const fs::path& path) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (gz == nullptr)
        return "<cannot open>";
    std::string text;
    char buffer[65536];
    int count = 0;
    // Ends when gzread returns 0 at the end of the data or a negative count on an error; the last
    // count is kept so a negative one can be seen after the loop.
    while ((count = gzread(gz, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(count));
    int error = Z_OK;
    // The stream's error code is checked as well as the count, so a failure that the last count
    // did not show still yields "<damaged>".
    gzerror(gz, &error);
    gzclose(gz);
    return (count < 0 || error != Z_OK) ? "<damaged>" : text;
}

// The start and end of the message naming a temporary file of 'target' that cannot be known
// in advance: "<start><token><end>".
void ExpectMessageNamingATemporary(const std::string& message, const std::string& start,
                                   const fs::path& target, const std::string& end) {
    // QuotedPath ends with a closing quote; dropping it leaves the path open so the temporary's
    // "." can follow. For a target "/d/out.gz" the head ends in "\"/d/out.gz." and the message
    // must end with ".tmp\"" plus 'end'.
    const std::string quoted = QuotedPath(target.string());
    const std::string head = start + quoted.substr(0, quoted.size() - 1) + ".";
    const std::string tail = ".tmp\"" + end;
    EXPECT_EQ(head, message.substr(0, head.size())) << message;
    // Stops here if the message is too short to hold both ends; otherwise the start of the tail
    // substr would wrap around and make substr throw.
    ASSERT_GE(message.size(), head.size() + tail.size()) << message;
    EXPECT_EQ(tail, message.substr(message.size() - tail.size())) << message;
}

// The size check comes first so the compare never starts before the first byte of a short file.
bool EndsWithBgzfEof(const std::string& bytes) {
    return bytes.size() >= kBgzfEof.size() &&
           bytes.compare(bytes.size() - kBgzfEof.size(), kBgzfEof.size(), kBgzfEof) == 0;
}

}  // namespace

// Target already holds "old content", which must stay until Close replaces it with the compressed
// data.
TEST(BAM_BgzipWriter, data_stand_under_the_temporary_name_until_close_publishes_them) {
    const TestDirectory dir{"dorvan_bgzip_writer"};
    const auto target = dir / "out.fa.gz";
    std::ofstream{target} << "old content";

    struct Case {
        BgzipWriterConfig config;
        const char* label;
    };
    // Fields are, as the labels read them, compression level, thread count and whether a temporary
    // file is used; the last two cases give values outside the usual ranges.
    const std::vector<Case> cases{{{}, "defaults"},
                                  {{6, 1, true}, "level 6, one thread"},
                                  {{10, 0, true}, "level 10, every processor"},
                                  {{-1, -3, true}, "negative thread count"}};
    for (const Case& c : cases) {
        std::string text;
        // Each entry is 16 to 21 bytes, so 20000 of them make several hundred kilobytes and the
        // output spans many BGZF blocks.
        for (int i = 0; i < 20000; ++i)
            text += ">r" + std::to_string(i) + "\nACGTACGTTTGA\n";
        BgzipWriter writer{target.string(), c.config};
        EXPECT_EQ(text.size(), writer.Write(text)) << c.label;
        // The pointer-and-length form writes exactly 3 bytes, the terminating NUL of the literal
        // included, which is why the expected text ends in "x\n\0".
        EXPECT_EQ(3U, writer.Write("x\n", 3)) << c.label;
        EXPECT_EQ(1U, SiblingTemporaries(target).size()) << c.label;
        writer.Close();
        // A second Close must do nothing and not throw.
        writer.Close();
        EXPECT_TRUE(SiblingTemporaries(target).empty()) << c.label;
        const std::string bytes = ReadFile(target);
        EXPECT_TRUE(EndsWithBgzfEof(bytes)) << c.label;
        // Every case, whatever level it configured, is expected to report the same value 2.
        EXPECT_EQ(2, BgzipCompressionLevel(target.string())) << c.label;
        EXPECT_EQ(text + std::string("x\n\0", 3), Gunzip(target)) << c.label;
    }
}

// Many outputs open at once compress on one pool of the caller's, interleaved, each complete.
TEST(BAM_BgzipWriter, writers_sharing_one_thread_pool_each_write_their_whole_file) {
    const TestDirectory dir{"dorvan_bgzip_writer"};
    // A pool of two threads owned by the test; it is destroyed only after the inner scope has
    // closed and destroyed every writer that uses it.
    htsThreadPool pool{hts_tpool_init(2), 0};
    ASSERT_NE(nullptr, pool.pool);
    {
        BgzipWriterConfig config;
        config.SharedPool = &pool;
        std::vector<BgzipWriter> writers;
        std::vector<std::string> texts(6);
        for (std::size_t w = 0; w < texts.size(); ++w)
            writers.emplace_back((dir / ("out" + std::to_string(w) + ".fa.gz")).string(), config);
        // Writing each entry to all six writers in turn keeps every stream feeding the shared pool
        // at the same time.
        for (int i = 0; i < 20000; ++i) {
            for (std::size_t w = 0; w < texts.size(); ++w) {
                const std::string entry =
                    ">w" + std::to_string(w) + "r" + std::to_string(i) + "\nACGTTGCA\n";
                writers[w].Write(entry);
                texts[w] += entry;
            }
        }
        for (std::size_t w = 0; w < texts.size(); ++w) {
            writers[w].Close();
            const fs::path target = dir / ("out" + std::to_string(w) + ".fa.gz");
            EXPECT_TRUE(EndsWithBgzfEof(ReadFile(target))) << w;
            EXPECT_EQ(texts[w], Gunzip(target)) << w;
        }
    }
    hts_tpool_destroy(pool.pool);
}

TEST(BAM_BgzipWriter, without_a_temporary_file_the_name_itself_is_written) {
    const TestDirectory dir{"dorvan_bgzip_writer"};
    const auto target = dir / "direct.gz";
    {
        // The third field false means no temporary: the target exists from the opening and nothing
        // else appears beside it.
        BgzipWriter writer{target.string(), BgzipWriterConfig{-1, 1, false}};
        writer.Write(std::string{"abc"});
        EXPECT_TRUE(fs::exists(target));
        EXPECT_TRUE(SiblingTemporaries(target).empty());
    }
    // The writer was only destroyed, never closed, and its data is still published.
    EXPECT_EQ("abc", Gunzip(target));
}

TEST(BAM_BgzipWriter, destruction_without_close_publishes_only_when_no_exception_is_about) {
    const TestDirectory dir{"dorvan_bgzip_writer"};
    const auto target = dir / "out.gz";

    {
        BgzipWriter writer{target.string()};
        writer.Write(std::string{"complete"});
    }
    // Normal destruction without Close publishes, like the direct case above.
    EXPECT_EQ("complete", Gunzip(target));
    EXPECT_TRUE(SiblingTemporaries(target).empty());

    // Unwinding through the writer.
    try {
        BgzipWriter writer{target.string()};
        writer.Write(std::string{"unwound"});
        throw std::runtime_error{"failure"};
    } catch (const std::runtime_error&) {
    }
    // While the writer unwinds, the earlier published file stays and the temporary is kept with
    // the full compressed data.
    EXPECT_EQ("complete", Gunzip(target));
    fs::path temp = OnlySiblingTemporary(target);
    EXPECT_EQ("unwound", Gunzip(temp));
    fs::remove(temp);

    // Destroyed inside a handler.
    std::optional<BgzipWriter> writer{std::in_place, target.string()};
    writer->Write(std::string{"handled"});
    try {
        throw std::runtime_error{"failure"};
    } catch (const std::runtime_error&) {
        // Destroyed while the handler runs, the writer keeps its temporary as in the unwinding
        // case.
        writer.reset();
    }
    EXPECT_EQ("complete", Gunzip(target));
    temp = OnlySiblingTemporary(target);
    EXPECT_EQ("handled", Gunzip(temp));
    fs::remove(temp);

    // Made while an exception unwinds (in a destructor) and finished normally there.
    struct WritesOnDestruction {
        fs::path name;
        // This writer is made and destroyed within the outer unwinding, yet it publishes: only an
        // exception that started after it was made keeps a writer from publishing.
        ~WritesOnDestruction() {
            BgzipWriter inner{name.string()};
            inner.Write(std::string{"from a destructor"});
        }
    };
    try {
        WritesOnDestruction guard{target};
        throw std::runtime_error{"failure"};
    } catch (const std::runtime_error&) {
    }
    EXPECT_EQ("from a destructor", Gunzip(target));
    EXPECT_TRUE(SiblingTemporaries(target).empty());
}

TEST(BAM_BgzipWriter, moves_hand_over_the_output_and_assignment_completes_the_old_one) {
    const TestDirectory dir{"dorvan_bgzip_writer"};
    const auto first = dir / "first.gz";
    const auto second = dir / "second.gz";
    BgzipWriter a{first.string()};
    a.Write(std::string{"one"});
    BgzipWriter b{second.string()};
    b.Write(std::string{"two"});
    // Move assignment first completes and publishes a's own output, so "one" appears under first
    // at once while b's data is still only under its temporary.
    a = std::move(b);
    EXPECT_EQ("one", Gunzip(first));
    EXPECT_FALSE(fs::exists(second));
    // c takes over the second output mid-stream; its later write continues it, giving "twomore".
    BgzipWriter c{std::move(a)};
    EXPECT_NO_THROW(a.Close());  // moved from: nothing to close
    c.Write(std::string{"more"});
    c.Close();
    EXPECT_EQ("twomore", Gunzip(second));
}

TEST(BAM_BgzipWriter, open_failures_name_the_file_opened) {
    const TestDirectory dir{"dorvan_bgzip_writer"};
    // The empty name is refused by FileProducer, the same message a BgzipWriter gives.
    EXPECT_EQ("[dorvan] temp file producer ERROR: cannot write to file with empty filename",
              ThrownMessage<std::runtime_error>([] { BgzipWriter{""}; }));
    EXPECT_EQ("[dorvan] temp file producer ERROR: cannot write to file with empty filename",
              ThrownMessage<std::runtime_error>([] { FileProducer{""}; }));

    const auto missingDir = dir / "no such dir" / "out.gz";
    // With a temporary file the failed open names the temporary, whose token is not known
    // beforehand, so only both ends of the message are compared.
    ExpectMessageNamingATemporary(
        ThrownMessage<std::runtime_error>([&] { BgzipWriter{missingDir.string()}; }),
        "[dorvan] bgzipped file writer ERROR: could not open file for writing:\n  file: ",
        missingDir, std::string{"\n  reason: "} + std::strerror(ENOENT));
    // Without a temporary file the message names the target itself.
    EXPECT_EQ("[dorvan] bgzipped file writer ERROR: could not open file for writing:\n  file: " +
                  QuotedPath(missingDir) + "\n  reason: " + std::strerror(ENOENT),
              ThrownMessage<std::runtime_error>([&] {
                  BgzipWriter{missingDir.string(), BgzipWriterConfig{-1, 4, false}};
              }));
    // Neither failed open leaves any file behind.
    EXPECT_TRUE(fs::is_empty(dir.Path()));
}

TEST(BAM_BgzipWriter, a_failed_rename_is_thrown_and_leaves_the_temporary_file) {
    const TestDirectory dir{"dorvan_bgzip_writer"};
    const auto target = dir / "taken.gz";
    // A directory with a child under the target's name makes the final rename fail.
    fs::create_directories(target / "child");
    BgzipWriter writer{target.string()};
    writer.Write(std::string{"data"});
    const fs::path temp = OnlySiblingTemporary(target);
    // The rename error names the temporary file that could not be moved.
    const std::string message = ThrownMessage<std::runtime_error>([&] { writer.Close(); });
    const std::string prefix =
        "[dorvan] temp file producer ERROR: could not rename file:\n  file: " +
        QuotedPath(temp.string()) + "\n  reason: ";
    EXPECT_EQ(prefix, message.substr(0, prefix.size())) << message;
    EXPECT_EQ("data", Gunzip(temp));
    // After the failed rename a second Close does nothing more and does not throw.
    EXPECT_NO_THROW(writer.Close());
}

TEST(BAM_BgzipWriter, a_write_failure_under_a_file_size_limit_leaves_no_target) {
    const TestDirectory dir{"dorvan_bgzip_writer"};
    std::string block;
    // Random-looking text so that compression cannot shrink it under the limit.
    uint32_t state = 12345;
    // A generator from a fixed seed gives the same 64 KiB of bases on every run; two bits of
    // information per base keep the 2 MiB written far above the 32 KiB limit even when compressed.
    for (int i = 0; i < 64 * 1024; ++i) {
        state = state * 1103515245U + 12345U;
        block.push_back("ACGT"[(state >> 16) % 4]);
    }
    // One compression thread: when the final flush fails, htslib 1.16 also leaves its
    // compression threads running, which no leak check can be told to ignore.
    const auto target = dir / "limited.gz";
    std::string message;
    fs::path temp;
    {
        const test::IgnoreHtslibCloseLeak knownLeak;
        const test::FileSizeLimit limit{32 * 1024};
        BgzipWriter writer{target.string(), BgzipWriterConfig{-1, 1, true}};
        temp = OnlySiblingTemporary(target);
        // Some write throws once the compressed blocks exceed the size limit and the file system
        // refuses them with EFBIG.
        message = ThrownMessage<std::runtime_error>([&] {
            for (int i = 0; i < 32; ++i)
                writer.Write(block);
        });
        // Close() after a failed write must not publish what is left, and says so.
        const std::string closePrefix =
            "[dorvan] bgzipped file writer ERROR: could not close file:\n  file: " +
            QuotedPath(target.string()) + "\n  reason: ";
        // Close after the failed write throws again instead of renaming the partial file onto the
        // target.
        const std::string closeMessage = ThrownMessage<std::runtime_error>([&] { writer.Close(); });
        EXPECT_EQ(closePrefix, closeMessage.substr(0, closePrefix.size())) << closeMessage;
        EXPECT_NO_THROW(writer.Close());
    }
    const std::string prefix = "[dorvan] bgzipped file writer ERROR: ";
    EXPECT_EQ(prefix, message.substr(0, prefix.size())) << message;
    // The failure names the file asked for, not the temporary one it is written under.
    EXPECT_NE(std::string::npos, message.find(QuotedPath(target.string()) + "\n")) << message;
    EXPECT_EQ(std::string::npos, message.find(temp.filename().string())) << message;
    EXPECT_NE(std::string::npos, message.find(std::strerror(EFBIG))) << message;
    // Nothing was published; the temporary stays because Abandon was never called.
    EXPECT_FALSE(fs::exists(target));
    EXPECT_TRUE(fs::exists(temp));
}

// Abandon() publishes nothing and removes only files the writer made: its temporary file (also
// one a failed rename left), or without one the target when the writer created it.
TEST(BAM_BgzipWriter, abandon_removes_only_what_the_writer_created) {
    struct Case {
        const char* label;
        bool useTempFile;
        bool olderTarget;
        const char* expectedTarget;  // nullptr: no file under the name afterwards
    };
    // An expectedTarget of "" means a file remains but its content is not checked, since the
    // direct writer replaced it at opening and did not create it.
    const std::vector<Case> cases{
        {"temporary file", true, false, nullptr},
        {"temporary file, older target", true, true, "older"},
        {"direct, new file", false, false, nullptr},
        {"direct, older target", false, true, ""},  // its content was replaced at opening
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        const TestDirectory dir{"dorvan_bgzip_writer"};
        const auto target = dir / "out.gz";
        if (c.olderTarget)
            std::ofstream{target} << "older";
        {
            BgzipWriter writer{target.string(), BgzipWriterConfig{-1, 2, c.useTempFile}};
            writer.Write(std::string{"data"});
            writer.Abandon();
            // A second Abandon is harmless.
            writer.Abandon();
            EXPECT_TRUE(SiblingTemporaries(target).empty());
            const std::string message =
                ThrownMessage<std::runtime_error>([&] { writer.Write(std::string{"more"}); });
            // Writes after Abandon throw, with "output abandoned" in the message.
            EXPECT_NE(std::string::npos, message.find("output abandoned")) << message;
            // Close after Abandon throws too, since there is nothing left to publish.
            EXPECT_NE("", ThrownMessage<std::runtime_error>([&] { writer.Close(); }));
        }
        EXPECT_TRUE(SiblingTemporaries(target).empty());
        if (c.expectedTarget == nullptr) {
            EXPECT_TRUE(fs::is_empty(dir.Path()));
        } else if (*c.expectedTarget != '\0') {
            EXPECT_EQ(c.expectedTarget, ReadFile(target));
        } else {
            EXPECT_TRUE(fs::exists(target));
        }
    }

    // A rename that failed left the temporary file; abandoning the output removes it.
    const TestDirectory dir{"dorvan_bgzip_writer"};
    const auto taken = dir / "taken.gz";
    fs::create_directories(taken / "child");
    BgzipWriter writer{taken.string()};
    writer.Write(std::string{"data"});
    // The rename fails as in the rename test and leaves the temporary behind.
    EXPECT_NE("", ThrownMessage<std::runtime_error>([&] { writer.Close(); }));
    writer.Abandon();
    EXPECT_TRUE(SiblingTemporaries(taken).empty());
    // Abandon removes the leftover temporary but never the directory standing under the target
    // name.
    EXPECT_TRUE(fs::exists(taken / "child"));
}

// Two writers of one name, as two runs writing the same output, keep apart: each writes its own
// temporary file, and the one that fails after the other published removes nothing of it.
TEST(BAM_BgzipWriter, two_writers_of_one_name_never_touch_each_others_files) {
    const TestDirectory dir{"dorvan_bgzip_writer"};
    const auto target = dir / "out.fastq.gz";
    BgzipWriter succeeding{target.string()};
    BgzipWriter failing{target.string()};
    succeeding.Write(std::string{"complete"});
    failing.Write(std::string{"partial"});
    // Each writer has its own temporary, so two stand beside the target.
    EXPECT_EQ(2U, SiblingTemporaries(target).size());
    succeeding.Close();
    failing.Write(std::string{" and more"});
    // Abandoning the late writer removes only its own temporary, not the file the other published.
    failing.Abandon();
    EXPECT_EQ("complete", Gunzip(target));
    EXPECT_TRUE(SiblingTemporaries(target).empty());
}

// Finish() completes the stream and hands the file to a commit: nothing appears under the name
// until the commit publishes it, the writer is done with it, and a commit that is dropped
// removes it.
TEST(BAM_BgzipWriter, finish_hands_the_complete_file_to_a_commit) {
    for (const bool commits : {true, false}) {
        SCOPED_TRACE(commits ? "committed" : "dropped");
        const TestDirectory dir{"dorvan_bgzip_writer"};
        const auto target = dir / "out.fa.gz";
        std::ofstream{target} << "older";
        {
            Veltra::Utility::FileCommit commit;
            BgzipWriter writer{target.string()};
            writer.Write(std::string{">r\nAC\n"});
            // Finish ends the stream, so the temporary already ends with the BGZF end-of-file
            // block.
            writer.Finish(commit);
            const fs::path temp = OnlySiblingTemporary(target);
            EXPECT_TRUE(EndsWithBgzfEof(ReadFile(temp)));
            // Once the file belongs to the commit, Abandon and Close change nothing: the temporary
            // stays and the older target is untouched.
            writer.Abandon();
            EXPECT_NO_THROW(writer.Close());
            EXPECT_EQ("older", ReadFile(target));
            EXPECT_TRUE(fs::exists(temp));
            // When the commit is not committed, its destruction at the end of the scope removes
            // the temporary, leaving "older".
            if (commits)
                commit.Commit();
        }
        if (commits)
            EXPECT_EQ(">r\nAC\n", Gunzip(target));
        else
            EXPECT_EQ("older", ReadFile(target));
        EXPECT_TRUE(SiblingTemporaries(target).empty());
    }
}

// Complete() finishes the stream under the temporary name and publishes nothing; the Finish() or
// Close() after it only hands the file over, and the bytes published are those a writer that
// never completed publishes.
TEST(BAM_BgzipWriter, complete_then_finish_or_close_publishes_the_bytes_of_a_plain_finish) {
    std::string text;
    // 30000 entries make an output of many blocks, compressed by three threads.
    for (int i = 0; i < 30000; ++i)
        text += ">r" + std::to_string(i) + "\nACGTTGCAAC\n";
    const TestDirectory dir{"dorvan_bgzip_writer"};
    const auto reference = dir / "reference.fa.gz";
    {
        // The reference is written by a plain Finish and Commit, with no Complete, for the byte
        // comparison below.
        BgzipWriter writer{reference.string(), BgzipWriterConfig{-1, 3, true}};
        writer.Write(text);
        Veltra::Utility::FileCommit commit;
        writer.Finish(commit);
        commit.Commit();
    }
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "Close" : "Finish");
        const auto target = dir / (byClose ? "closed.fa.gz" : "finished.fa.gz");
        std::ofstream{target} << "older";
        BgzipWriter writer{target.string(), BgzipWriterConfig{-1, 3, true}};
        writer.Write(text);
        writer.Complete();
        // A second Complete does nothing.
        writer.Complete();
        const fs::path temp = OnlySiblingTemporary(target);
        EXPECT_TRUE(EndsWithBgzfEof(ReadFile(temp)));
        EXPECT_EQ("older", ReadFile(target));
        // A completed stream takes no more writes; the message says "file is closed".
        const std::string message =
            ThrownMessage<std::runtime_error>([&] { writer.Write(std::string{"more"}); });
        EXPECT_NE(std::string::npos, message.find("file is closed")) << message;
        if (byClose) {
            writer.Close();
        } else {
            Veltra::Utility::FileCommit commit;
            writer.Finish(commit);
            EXPECT_EQ("older", ReadFile(target));
            commit.Commit();
        }
        // The published bytes equal the reference, so completing first does not change the file's
        // content.
        EXPECT_EQ(ReadFile(reference), ReadFile(target));
        EXPECT_TRUE(SiblingTemporaries(target).empty());
        // The output is the caller's now: nothing undoes it.
        writer.Abandon();
        EXPECT_NO_THROW(writer.Close());
        EXPECT_EQ(ReadFile(reference), ReadFile(target));
    }
}

// Writers sharing one compression pool are completed at once, each on a thread of its own, and
// then handed to one commit by one thread: every file is whole.
TEST(BAM_BgzipWriter, writers_completed_on_separate_threads_are_published_by_one_commit) {
    const TestDirectory dir{"dorvan_bgzip_writer"};
    htsThreadPool pool{hts_tpool_init(3), 0};
    ASSERT_NE(nullptr, pool.pool);
    {
        BgzipWriterConfig config;
        config.SharedPool = &pool;
        std::vector<BgzipWriter> writers;
        std::vector<std::string> texts(8);
        for (std::size_t w = 0; w < texts.size(); ++w)
            writers.emplace_back((dir / ("out" + std::to_string(w) + ".fq.gz")).string(), config);
        for (int i = 0; i < 5000; ++i) {
            for (std::size_t w = 0; w < texts.size(); ++w) {
                const std::string entry =
                    "@w" + std::to_string(w) + "r" + std::to_string(i) + "\nACGT\n+\n!#%'\n";
                writers[w].Write(entry);
                texts[w] += entry;
            }
        }
        // Each thread records its exception text here, since an exception cannot leave its thread;
        // an empty entry means that writer completed.
        std::vector<std::string> errors(writers.size());
        {
            // The jthreads join when this scope ends, so every Complete is done before the errors
            // are read and Finish is called.
            std::vector<std::jthread> threads;
            for (std::size_t w = 0; w < writers.size(); ++w) {
                threads.emplace_back([&writers, &errors, w] {
                    try {
                        writers[w].Complete();
                    } catch (const std::exception& e) {
                        errors[w] = e.what();
                    }
                });
            }
        }
        Veltra::Utility::FileCommit commit;
        for (std::size_t w = 0; w < writers.size(); ++w) {
            EXPECT_EQ("", errors[w]) << w;
            writers[w].Finish(commit);
            // Finish only hands the file over; nothing appears under the name until Commit.
            EXPECT_FALSE(fs::exists(dir / ("out" + std::to_string(w) + ".fq.gz"))) << w;
        }
        commit.Commit();
        for (std::size_t w = 0; w < texts.size(); ++w) {
            const fs::path target = dir / ("out" + std::to_string(w) + ".fq.gz");
            EXPECT_TRUE(EndsWithBgzfEof(ReadFile(target))) << w;
            EXPECT_EQ(texts[w], Gunzip(target)) << w;
            EXPECT_TRUE(SiblingTemporaries(target).empty()) << w;
        }
    }
    // The pool outlives every writer that uses it; they are destroyed at the end of the scope
    // above.
    hts_tpool_destroy(pool.pool);
}

// A completed output that is never handed over goes like an abandoned one, however the writer
// ends: Abandon(), destruction, or a move that replaces it; an earlier file under the name stays.
TEST(BAM_BgzipWriter, a_completed_output_never_handed_over_is_dropped) {
    enum class End { Abandon, Destroyed, Replaced };
    for (const bool useTempFile : {true, false}) {
        for (const End end : {End::Abandon, End::Destroyed, End::Replaced}) {
            SCOPED_TRACE(std::string{useTempFile ? "temporary file" : "direct"} + ", end " +
                         std::to_string(static_cast<int>(end)));
            const TestDirectory dir{"dorvan_bgzip_writer"};
            const auto target = dir / "out.gz";
            // Without a temporary file the writer made the file, so it is its to remove.
            if (useTempFile)
                std::ofstream{target} << "older";
            {
                BgzipWriter writer{target.string(), BgzipWriterConfig{-1, 2, useTempFile}};
                writer.Write(std::string{"data"});
                // Complete ends the stream under the temporary name, or under the target itself
                // when no temporary is used.
                writer.Complete();
                EXPECT_TRUE(
                    EndsWithBgzfEof(ReadFile(useTempFile ? OnlySiblingTemporary(target) : target)));
                if (end == End::Abandon) {
                    writer.Abandon();
                    // After Abandon both Close and Finish throw, since the output is gone.
                    EXPECT_NE("", ThrownMessage<std::runtime_error>([&] { writer.Close(); }));
                    Veltra::Utility::FileCommit commit;
                    EXPECT_NE("",
                              ThrownMessage<std::runtime_error>([&] { writer.Finish(commit); }));
                } else if (end == End::Replaced) {
                    // Assignment drops the completed output it replaces; the new writer for
                    // other.gz is abandoned so it leaves nothing either.
                    writer = BgzipWriter{(dir / "other.gz").string()};
                    writer.Abandon();
                }
            }
            EXPECT_TRUE(SiblingTemporaries(target).empty());
            if (useTempFile) {
                EXPECT_EQ("older", ReadFile(target));
                // Exactly one entry remains, the older target, so neither a temporary nor other.gz
                // is left behind.
                EXPECT_EQ(
                    1, std::distance(fs::directory_iterator{dir.Path()}, fs::directory_iterator{}));
            } else {
                // Without a temporary the writer created the target itself, so dropping the output
                // removes it and the directory ends empty.
                EXPECT_TRUE(fs::is_empty(dir.Path()));
            }
        }
    }
}

// A stream that cannot be finished fails in Complete(): the failure is thrown there and again by
// a later Finish() or Close(), nothing is published, and abandoning the output removes its file.
TEST(BAM_BgzipWriter, a_failure_in_complete_is_thrown_and_nothing_is_published) {
    std::string block;
    // Random-looking text so that compression cannot shrink it under the limit; less than one
    // BGZF block, so every write only buffers and the whole block is written at the end.
    uint32_t state = 12345;
    // The same fixed-seed generator as above; 16 KiB of bases cannot compress under the 2 KiB
    // limit.
    for (int i = 0; i < 16 * 1024; ++i) {
        state = state * 1103515245U + 12345U;
        block.push_back("ACGT"[(state >> 16) % 4]);
    }
    for (const bool byClose : {false, true}) {
        SCOPED_TRACE(byClose ? "Close" : "Finish");
        const TestDirectory dir{"dorvan_bgzip_writer"};
        const auto target = dir / "limited.gz";
        std::ofstream{target} << "older";
        fs::path temp;
        std::string message;
        {
            // One compression thread, as in the write failure above.
            const test::IgnoreHtslibCloseLeak knownLeak;
            const test::FileSizeLimit limit{2 * 1024};
            BgzipWriter writer{target.string(), BgzipWriterConfig{-1, 1, true}};
            temp = OnlySiblingTemporary(target);
            writer.Write(block);
            // Writing the buffered block at the end exceeds the limit, so Complete is where the
            // error surfaces.
            message = ThrownMessage<std::runtime_error>([&] { writer.Complete(); });
            Veltra::Utility::FileCommit commit;
            if (byClose) {
                // The later Close or Finish throws the same message again instead of publishing.
                EXPECT_EQ(message, ThrownMessage<std::runtime_error>([&] { writer.Close(); }));
            } else {
                EXPECT_EQ(message,
                          ThrownMessage<std::runtime_error>([&] { writer.Finish(commit); }));
            }
            // Repeating Complete repeats the stored failure too.
            EXPECT_EQ(message, ThrownMessage<std::runtime_error>([&] { writer.Complete(); }));
            // The commit never received the file, so committing changes nothing and the older
            // target stays.
            commit.Commit();
            EXPECT_EQ("older", ReadFile(target));
            // Abandon removes the temporary that the failed stream left.
            writer.Abandon();
            EXPECT_TRUE(SiblingTemporaries(target).empty());
        }
        const std::string prefix =
            "[dorvan] bgzipped file writer ERROR: could not close file:\n  file: " +
            QuotedPath(target.string()) + "\n  reason: " + std::strerror(EFBIG);
        // The message names the target, not the temporary, and carries the EFBIG reason from the
        // file size limit.
        EXPECT_EQ(prefix, message.substr(0, prefix.size())) << message;
        EXPECT_EQ(std::string::npos, message.find(temp.filename().string())) << message;
        EXPECT_EQ("older", ReadFile(target));
    }
}
