/*
 * Checks that an ExternalResource built from a BamFile records the subread MetaType and the file's
 * path, has no children, and converts back to a BamFile. Also checks that
 * ExternalResources::BamFiles opens the listed resources in order.
 */
#include <dorvan/dataset/Resources.h>
#include <dorvan/io/BamFile.h>

#include <support/BamFileWriter.h>
#include <support/RecordBuilder.h>
#include <support/TestSupport.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>

using namespace Veltra::BAM;
using Veltra::TestSupport::TestDirectory;

namespace {

TEST(ResourceBamFilesTest, ResourcesFromAndToBamFiles) {
    TestDirectory directory{"dataset_bam"};
    const std::string a = (directory / "a.bam").string();
    const std::string b = (directory / "b.bam").string();
    test::WriteBamFile(a, test::HeaderWith({}), {});
    test::WriteBamFile(b, test::HeaderWith({}), {});

    const BamFile bam{a};
    const ExternalResource resource{bam};
    EXPECT_EQ(resource.MetaType(), "Veltra.SubreadFile.SubreadBamFile");
    EXPECT_EQ(resource.ResourceId(), a);
    EXPECT_EQ(resource.ChildCount(), 0u);
    EXPECT_EQ(resource.ToBamFile().Filename(), a);

    ExternalResources list;
    ExternalResource first{bam};
    ExternalResource second{"M", b};
    list.Add(first);
    list.Add(second);
    const auto files = list.BamFiles();
    ASSERT_EQ(files.size(), 2u);
    EXPECT_EQ(files[1].Filename(), b);

    // This path was never written, so BamFiles throws std::runtime_error for the whole list once
    // it is added.
    ExternalResource missing{"M", (directory / "missing.bam").string()};
    list.Add(missing);
    EXPECT_THROW(list.BamFiles(), std::runtime_error);
}

}  // namespace
