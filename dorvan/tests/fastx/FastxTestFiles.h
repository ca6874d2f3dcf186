// Writes test input as plain, gzip or bgzip files.
#pragma once

#include <filesystem>
#include <fstream>
#include <stdexcept>
#include <string>

#include <htslib/bgzf.h>
#include <zlib.h>

namespace Veltra {
namespace Fastx {
namespace test {

enum class Compression { PLAIN, GZIP, BGZIP };

// Gives a readable label for each enumerator. The return after the switch covers any value outside
// the three enumerators, which no case matches.
inline const char* CompressionName(Compression c) {
    switch (c) {
        case Compression::PLAIN:
            return "plain";
        case Compression::GZIP:
            return "gzip";
        case Compression::BGZIP:
            return "bgzip";
    }
    return "?";
}

inline void WriteTextFile(const std::filesystem::path& path, const std::string& text,
                          Compression compression = Compression::PLAIN) {
    switch (compression) {
        case Compression::PLAIN: {
            std::ofstream out{path, std::ios::binary};
            out << text;
            if (!out.flush())
                throw std::runtime_error{"cannot write " + path.string()};
            return;
        }
        case Compression::GZIP: {
            gzFile gz = gzopen(path.c_str(), "wb");
            if (gz == nullptr)
                throw std::runtime_error{"cannot open " + path.string()};
            // gzwrite returns 0 when given zero bytes, so empty text is counted as success rather
            // than mistaken for a failed write.
            const bool ok =
                text.empty() || gzwrite(gz, text.data(), static_cast<unsigned>(text.size())) > 0;
            // gzclose runs even after a failed write so the handle is always released, and both
            // results are checked only afterwards.
            if (gzclose(gz) != Z_OK || !ok)
                throw std::runtime_error{"cannot gzip " + path.string()};
            return;
        }
        case Compression::BGZIP: {
            BGZF* bg = bgzf_open(path.c_str(), "w");
            if (bg == nullptr)
                throw std::runtime_error{"cannot open " + path.string()};
            const bool ok =
                bgzf_write(bg, text.data(), text.size()) == static_cast<ssize_t>(text.size());
            if (bgzf_close(bg) != 0 || !ok)
                throw std::runtime_error{"cannot bgzip " + path.string()};
            return;
        }
    }
}

// The whole file through zlib (plain files pass unchanged); throws when zlib reports an error.
inline std::string DecompressedText(const std::filesystem::path& path) {
    gzFile gz = gzopen(path.c_str(), "rb");
    if (gz == nullptr)
        throw std::runtime_error{"cannot open " + path.string()};
    std::string text;
    char buffer[65536];
    int count = 0;
    // Reads in 64 KiB chunks. gzread returns 0 at the end of the data and a negative count on
    // error, and either one ends the loop.
    while ((count = gzread(gz, buffer, sizeof buffer)) > 0)
        text.append(buffer, static_cast<std::size_t>(count));
    int error = Z_OK;
    // The error state is read before gzclose because closing frees the handle that gzerror needs,
    // so a failure reported only at the end of the input still throws.
    gzerror(gz, &error);
    gzclose(gz);
    if (count < 0 || error != Z_OK)
        throw std::runtime_error{"cannot decompress " + path.string()};
    return text;
}

}  // namespace test
}  // namespace Fastx
}  // namespace Veltra
