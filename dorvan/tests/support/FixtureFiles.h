// Small input files for tests, written at the path asked for (relative paths from the working
// directory); missing directories are made first.
//     WriteFixtureText("xmls/a.xml", "<SubreadSet/>");
//     WriteHeaderOnlyBam("movie.bam", "@HD\tVN:1.6\n@RG\tID:1\tSM:alpha\n");
#pragma once

#include <filesystem>
#include <fstream>
#include <string>

#include <support/BamFileWriter.h>

namespace Veltra {
namespace BAM {
namespace test {

inline void MakeParentDirectories(const std::filesystem::path& path) {
    if (!path.parent_path().empty())
        std::filesystem::create_directories(path.parent_path());
}

inline void WriteFixtureText(const std::filesystem::path& path, const std::string& text) {
    MakeParentDirectories(path);
    std::ofstream{path, std::ios::binary} << text;
}

// A BAM file without records whose header is exactly this SAM text.
inline void WriteHeaderOnlyBam(const std::filesystem::path& path,
                               const std::string& samHeader = "@HD\tVN:1.6\n") {
    MakeParentDirectories(path);
    TestBamWriter writer{path, samHeader};
    writer.Close();
}

}  // namespace test
}  // namespace BAM
}  // namespace Veltra
