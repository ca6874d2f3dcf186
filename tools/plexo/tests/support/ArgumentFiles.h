// A test that runs in a fresh working directory holding the files a run's arguments name:
// in.bam (one CCS read group) and barcodes.fasta (two barcodes), with writers for more.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <dorvan/header/ReadGroupInfo.h>
#include <support/BamFileWriter.h>
#include <support/RecordBuilder.h>
#include <support/TestSupport.h>

#include "support/RunTestSupport.h"

namespace Veltra::Plexo::test {

class ArgumentFilesTest : public ::testing::Test {
  protected:
    explicit ArgumentFilesTest(const std::string& name) : dir_{name}, cwd_{dir_.Path()} {
        WriteBam("in.bam", {BAM::ReadGroupInfo{"m1", "CCS"}});
        WriteFasta("barcodes.fasta", {{"bcA", "ACGTACGTAA"}, {"bcB", "TTGGCCAATG"}});
    }

    // A BAM file with these read groups and no records.
    static void WriteBam(const std::filesystem::path& path,
                         const std::vector<BAM::ReadGroupInfo>& readGroups) {
        BAM::test::WriteBamFile(path, BAM::test::HeaderWith(readGroups), {});
    }

    // Names of the files in the working directory.
    static std::vector<std::string> Files() {
        std::vector<std::string> names;
        for (const auto& entry : std::filesystem::directory_iterator{"."}) {
            names.push_back(entry.path().filename().string());
        }
        std::sort(names.begin(), names.end());
        return names;
    }

    TestSupport::TestDirectory dir_;
    WorkingDirectory cwd_;
};

}  // namespace Veltra::Plexo::test
