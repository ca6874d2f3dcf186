// BamFile::EnsureVxiExists: an index is built only where none exists, however old that one is.
#include <dorvan/io/BamFile.h>

#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include <dorvan/index/VxiRawData.h>

#include <support/TestSupport.h>
#include "IoTestFiles.h"

namespace {

using Veltra::BAM::BamFile;
using Veltra::BAM::VxiRawData;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;
namespace test = Veltra::BAM::test;
namespace fs = std::filesystem;

TEST(BamFileVxiTest, EnsureVxiExistsBuildsAMissingIndexAndKeepsAnExistingOne) {
    const TestDirectory dir{"bamfile_vxi"};
    test::WriteSmallBam(dir / "reads.bam", 5);
    const BamFile file{dir / "reads.bam"};
    ASSERT_FALSE(file.VxiExists());

    file.EnsureVxiExists();
    ASSERT_TRUE(file.VxiExists());
    const VxiRawData index{file.VxiFilename()};
    EXPECT_EQ(5u, index.NumReads());
    EXPECT_EQ((std::vector<int32_t>{0, 1, 2, 3, 4}), index.BasicData().holeNumber);

    // An existing file is kept, even one older than the BAM and not an index at all.
    test::WriteText(file.VxiFilename(), "kept");
    fs::last_write_time(file.VxiFilename(),
                        fs::last_write_time(dir / "reads.bam") - std::chrono::hours{1});
    file.EnsureVxiExists();
    EXPECT_EQ("kept", ReadFile(file.VxiFilename()));
}

}  // namespace
