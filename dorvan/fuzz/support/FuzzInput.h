// Helpers of the fuzz targets. The readers under test take file names, so a target writes each
// input into a scratch file of its process; it may compress the bytes on the way, so that the
// mutations reach the parser behind the decompressor instead of stopping at its checksums.
//
//     Veltra::Fuzz::ScratchFile file{".bam"};
//     extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
//         const auto [packing, bytes] = Veltra::Fuzz::SplitPacking(data, size, kBgzfFile);
//         Veltra::Fuzz::Tolerate([&] { Read(file.Write(bytes, packing)); });
//         return 0;
//     }
//
// A parser may refuse its input only with an exception (Tolerate swallows std::exception);
// anything else it does wrong is a finding: a crash, a sanitizer report, a leak, a hang, or
// memory beyond the fuzzer's limit.
#pragma once

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>
#include <utility>

namespace Veltra::Fuzz {

// How a target stores the input bytes: as they are, or compressed with gzip or BGZF.
enum class Packing { Plain, Gzip, Bgzf };

// The packings of a BGZF file (BAM, index) and of a text file that may be compressed.
inline constexpr Packing kBgzfFile[] = {Packing::Plain, Packing::Bgzf};
inline constexpr Packing kTextFile[] = {Packing::Plain, Packing::Gzip, Packing::Bgzf};

// The first byte chooses the packing among 'choices' (modulo their count); the rest are the
// content. An empty input is plain and empty.
std::pair<Packing, std::span<const uint8_t>> SplitPacking(const uint8_t* data, std::size_t size,
                                                          std::span<const Packing> choices);

// The first byte of a seed that SplitPacking turns into 'packing' among 'choices'.
uint8_t PackingByte(Packing packing, std::span<const Packing> choices);

// A file "input<suffix>" in a directory of this process under $TMPDIR (or /tmp), removed when
// the process ends normally.
class ScratchFile {
  public:
    explicit ScratchFile(const std::string& suffix);
    ~ScratchFile();
    ScratchFile(const ScratchFile&) = delete;
    ScratchFile& operator=(const ScratchFile&) = delete;

    // Replaces the file's content with 'bytes', packed as asked, and returns its name. Aborts
    // when the file cannot be written: the target could not test anything.
    const std::string& Write(std::span<const uint8_t> bytes, Packing packing = Packing::Plain);
    const std::string& Path() const { return path_; }

  private:
    std::string directory_;
    std::string path_;
};

// A property every input must keep: prints 'what' and aborts (a finding) when it does not hold.
void Require(bool holds, const char* what);

// Runs 'parse', ignoring the exception it may refuse its input with.
template <typename Parse>
void Tolerate(Parse&& parse) {
    try {
        std::forward<Parse>(parse)();
    } catch (const std::exception&) {
    }
}

}  // namespace Veltra::Fuzz
