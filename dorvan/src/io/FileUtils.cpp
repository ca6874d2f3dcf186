#include <dorvan/io/FileUtils.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <istream>
#include <sstream>
#include <stdexcept>

#include <htslib/bgzf.h>

#include <dorvan/utility/ErrnoReason.h>

#include "io/HtslibLog.h"
#include "utility/DorvanErrors.h"
#include "utility/HtslibOwners.h"

namespace Veltra {
namespace BAM {
namespace {

constexpr std::string_view kFileScheme{"file://"};

constexpr std::array<std::string_view, 8> kFastaSuffixes{"fa",  "fa.gz",  "fasta", "fasta.gz",
                                                         "fna", "fna.gz", "fsa",   "fsa.gz"};
constexpr std::array<std::string_view, 4> kFastqSuffixes{"fq", "fastq", "fq.gz", "fastq.gz"};
constexpr std::array<std::string_view, 2> kBedSuffixes{"bed", "bed.gz"};

char UpperAscii(char c) noexcept {
    // The uppercasing is ASCII-only and ignores the locale: 'a' minus 32 is 'A', and every other
    // byte is returned unchanged.
    return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 32) : c;
}

}  // namespace

std::string ResolvePath(const std::string& name, const std::string& directory) {
    std::string path = name;
    const std::size_t scheme = path.find(kFileScheme);
    if (scheme == 0) {
        path.erase(0, kFileScheme.size());
    } else if (scheme != std::string::npos) {
        internal::ThrowError("file utilities",
                             "malformed URI, scheme is not at beginning:\n  uri: " + name);
    }

    // Empty and absolute paths are returned unchanged, so an empty name is never joined onto the
    // directory.
    if (path.empty() || path.front() == '/')
        return path;
    // With directory "/d", "./x.bam" gives "/d/x.bam". Only one leading "./" is removed, and
    // "../x" gives "/d/../x".
    if (path.size() >= 2 && path[0] == '.' && path[1] == '/')
        path.erase(0, 2);
    return directory + '/' + path;
}

std::vector<std::filesystem::path> ReadFilePathList(std::istream& in) {
    std::vector<std::filesystem::path> paths;
    std::string line;
    // Each line is kept as read, including empty ones. A final newline ends the last line without
    // adding an empty path.
    while (std::getline(in, line)) {
        paths.emplace_back(line);
    }
    return paths;
}

bool MatchesSuffix(const std::string_view name, const std::span<const std::string_view> suffixes) {
    return std::any_of(suffixes.begin(), suffixes.end(), [name](const std::string_view suffix) {
        // The comparison runs from the end of both strings: "reads.FASTQ.GZ" matches "fastq.gz",
        // and "a.fa.gz" fails "fa" but matches "fa.gz".
        if (suffix.empty() || suffix.size() > name.size())
            return false;
        return std::equal(suffix.rbegin(), suffix.rend(), name.rbegin(),
                          [](char a, char b) { return UpperAscii(a) == UpperAscii(b); });
    });
}

bool IsFastaFilename(const std::string_view name) {
    return MatchesSuffix(name, kFastaSuffixes);
}
bool IsFastqFilename(const std::string_view name) {
    return MatchesSuffix(name, kFastqSuffixes);
}
bool IsBedFilename(const std::string_view name) {
    return MatchesSuffix(name, kBedSuffixes);
}

int BgzipCompressionLevel(const std::string& filename) {
    internal::SilenceHtslibLog();
    // A stale errno from earlier calls must not be reported as the reason.
    errno = 0;
    // The BgzfOwner closes the handle when the function returns or throws.
    const internal::BgzfOwner file{bgzf_open(filename.c_str(), "rb")};
    if (!file) {
        std::ostringstream msg;
        msg << "could not open file to determine compression level:\n  file: "
            << internal::QuotedPath(filename);
        PrintErrnoReason(msg);
        internal::ThrowError("bgzip utility", msg.str());
    }
    return bgzf_compression(file.get());
}

}  // namespace BAM
}  // namespace Veltra
