// File-name helpers shared by the readers, the writers and the dataset code: resolving a name
// from a dataset document against a directory, reading a list of file names, recognising FASTA,
// FASTQ and BED names by their suffix, and probing a file's compression kind.
//     ResolvePath("file://movie.bam", "/data/run1")   // "/data/run1/movie.bam"
//     IsFastqFilename("reads.FQ.gz")                  // true
#pragma once

#include <filesystem>
#include <iosfwd>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace Veltra {
namespace BAM {

// 'name' made usable as a path: a leading "file://" is removed; an empty result or an absolute
// path is returned as it is; otherwise one leading "./" is dropped and the result is joined to
// 'directory' with a '/' (the directory is taken as it stands). Throws std::runtime_error when
// "file://" appears anywhere but at the start.
std::string ResolvePath(const std::string& name, const std::string& directory);

// One path per line of 'in', in order, each exactly as read (empty lines included); a last line
// without a line feed counts as well. Stops quietly where the stream cannot be read.
std::vector<std::filesystem::path> ReadFilePathList(std::istream& in);

// True when 'name' ends with one of the suffixes (given without their dot), compared without
// regard to ASCII letter case. An empty name matches nothing.
bool MatchesSuffix(std::string_view name, std::span<const std::string_view> suffixes);

// Suffix tests: fa, fasta, fna, fsa (each also with .gz); fq, fastq (each also with .gz); bed,
// bed.gz. Names are not required to have a dot before the suffix.
bool IsFastaFilename(std::string_view name);
bool IsFastqFilename(std::string_view name);
bool IsBedFilename(std::string_view name);

// The compression kind of an existing file: 0 none, 1 gzip but not BGZF, 2 BGZF. Throws
// std::runtime_error naming the file when it cannot be opened.
int BgzipCompressionLevel(const std::string& filename);

}  // namespace BAM
}  // namespace Veltra
