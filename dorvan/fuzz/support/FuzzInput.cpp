/*
 * Writes each fuzz input into a scratch file of the running process, as plain bytes or compressed
 * with gzip or BGZF, and stops the process on broken properties. SplitPacking spends the first
 * input byte to choose the packing, and ScratchFile::Write then replaces the file's content in
 * that packing and returns its path. Any failure to create or write the file aborts, because the
 * target could then test nothing. The directory is named by the process id, so fuzzer processes
 * running side by side keep separate files.
 */
#include "FuzzInput.h"

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include <htslib/bgzf.h>
#include <zlib.h>

namespace Veltra::Fuzz {
namespace {

// Aborts instead of throwing, so that Tolerate cannot swallow a broken test setup as a refused
// input.
[[noreturn]] void Fail(const std::string& what, const std::string& path) {
    std::fprintf(stderr, "fuzz target: cannot %s %s\n", what.c_str(), path.c_str());
    std::abort();
}

void WritePlain(const std::string& path, const std::span<const uint8_t> bytes) {
    std::FILE* out = std::fopen(path.c_str(), "wb");
    if (out == nullptr) {
        Fail("create", path);
    }
    // An empty input skips fwrite and counts as written; fclose still runs before any abort.
    const bool written =
        bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), out) == bytes.size();
    if (std::fclose(out) != 0 || !written) {
        Fail("write", path);
    }
}

void WriteGzip(const std::string& path, const std::span<const uint8_t> bytes) {
    // Mode "wb1" writes gzip at compression level 1.
    gzFile out = gzopen(path.c_str(), "wb1");
    if (out == nullptr) {
        Fail("create", path);
    }
    const bool written =
        bytes.empty() || gzwrite(out, bytes.data(), static_cast<unsigned>(bytes.size())) ==
                             static_cast<int>(bytes.size());
    if (gzclose(out) != Z_OK || !written) {
        Fail("write", path);
    }
}

void WriteBgzf(const std::string& path, const std::span<const uint8_t> bytes) {
    // Level 1: the blocks stay small and fast to make; the reader sees real compressed data.
    BGZF* out = bgzf_open(path.c_str(), "wb1");
    if (out == nullptr) {
        Fail("create", path);
    }
    const bool written = bytes.empty() || bgzf_write(out, bytes.data(), bytes.size()) ==
                                              static_cast<ssize_t>(bytes.size());
    if (bgzf_close(out) != 0 || !written) {
        Fail("write", path);
    }
}

}  // namespace

std::pair<Packing, std::span<const uint8_t>> SplitPacking(const uint8_t* data,
                                                          const std::size_t size,
                                                          const std::span<const Packing> choices) {
    if (size == 0 || choices.empty()) {
        return {Packing::Plain, {}};
    }
    // With kBgzfFile (two choices) and a first byte of 5, 5 % 2 = 1 picks Bgzf, and the content is
    // the remaining size - 1 bytes.
    return {choices[data[0] % choices.size()], {data + 1, size - 1}};
}

uint8_t PackingByte(const Packing packing, const std::span<const Packing> choices) {
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (choices[i] == packing) {
            return static_cast<uint8_t>(i);
        }
    }
    // A packing not among 'choices' gives byte 0, which selects the first choice.
    return 0;
}

void Require(const bool holds, const char* what) {
    if (!holds) {
        std::fprintf(stderr, "fuzz target: %s\n", what);
        std::abort();
    }
}

ScratchFile::ScratchFile(const std::string& suffix) {
    const char* tmp = std::getenv("TMPDIR");
    // An empty TMPDIR counts as unset.
    const std::filesystem::path base{tmp != nullptr && *tmp != '\0' ? tmp : "/tmp"};
    directory_ = (base / ("plexo-fuzz-" + std::to_string(getpid()))).string();
    std::error_code error;
    std::filesystem::create_directories(directory_, error);
    if (error) {
        Fail("create directory", directory_);
    }
    path_ = directory_ + "/input" + suffix;
}

ScratchFile::~ScratchFile() {
    // The error_code overloads report failures instead of throwing, so the destructor never
    // throws.
    std::error_code ignored;
    std::filesystem::remove(path_, ignored);
    std::filesystem::remove(directory_, ignored);  // only once every scratch file is gone
}

const std::string& ScratchFile::Write(const std::span<const uint8_t> bytes, const Packing packing) {
    switch (packing) {
        case Packing::Plain:
            WritePlain(path_, bytes);
            break;
        case Packing::Gzip:
            WriteGzip(path_, bytes);
            break;
        case Packing::Bgzf:
            WriteBgzf(path_, bytes);
            break;
    }
    return path_;
}

}  // namespace Veltra::Fuzz
