/*
 * Checks OpenZmwGroups, the source that yields one group of records per ZMW through NextGroup. The
 * dataset's filters must pick the ZMWs whether or not the BAM index is present and whether or not
 * peeking is on. A temporary index must be announced in the log and leave no file behind, and a
 * BAM given as the dataset must be read in full.
 */
#include "input/ZmwGroupSource.h"

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <support/TestSupport.h>

#include <dorvan/dataset/DataSet.h>
#include "DemuxFixtures.h"
#include "settings/PlexoSettings.h"

#include "support/DemuxFixtures.h"
#include "support/RunObservers.h"

namespace Veltra::Plexo {
namespace {

namespace fs = std::filesystem;

// Collects the hole number of each group's first record until NextGroup returns false; at(0)
// throws if a group is empty.
std::vector<int32_t> Holes(IZmwGroupSource& source) {
    std::vector<int32_t> holes;
    ZmwGroup group;
    while (source.NextGroup(group)) {
        holes.push_back(group.at(0).HoleNumber());
    }
    return holes;
}

// Lists the file names in the directory so a run can be shown to leave no file behind.
std::set<std::string> Files(const fs::path& dir) {
    std::set<std::string> names;
    for (const auto& entry : fs::directory_iterator{dir}) {
        names.insert(entry.path().filename().string());
    }
    return names;
}

// The dataset's filters select the ZMWs whatever the input looks like: with and without the
// BAM file's index (built for the run elsewhere, never beside the input) and with --peek.
TEST(ZmwGroupSourceTest, DatasetFiltersAlwaysApply) {
    const TestSupport::TestDirectory dir{"plexo_input_reader"};
    fixtures::FixtureOptions options;
    options.prefix = dir / "movie";
    options.zmws = 40;
    options.datasetMaxHole = 30;
    const fixtures::Fixture fixture = fixtures::WriteFixture(options);
    std::vector<int32_t> expected;
    for (const auto& zmw : fixture.zmws) {
        if (zmw.hole < 30) {
            expected.push_back(zmw.hole);
        }
    }
    // Guards the test: if the dataset kept every ZMW, an unfiltered read would pass as well.
    ASSERT_LT(expected.size(), fixture.zmws.size());

    for (const bool withIndex : {true, false}) {
        for (const bool peek : {false, true}) {
            SCOPED_TRACE(std::string{withIndex ? "indexed" : "no index"} + (peek ? ", peek" : ""));
            // The indexed cases run first. Once the index is removed it stays gone for both later
            // passes, and removing it again is a no-op.
            if (!withIndex) {
                fs::remove(dir / "movie.bam.vxi");
            }
            const auto before = Files(dir.Path());
            PlexoSettings settings = test::Settings();
            settings.Peek = peek ? 1000 : 0;
            test::CapturedLog log{Logging::LogLevel::INFO};
            {
                // The source lives in its own scope so it is destroyed before the log and the
                // directory listing are checked.
                const auto source =
                    OpenZmwGroups(settings, BAM::DataSet{fixture.dataset}, {fixture.bam});
                EXPECT_EQ(Holes(*source), expected);
            }
            const std::string text = log.Text();
            EXPECT_EQ(test::CountOf(
                          text, "Building a temporary index for \"" + fixture.bam.string() + "\""),
                      withIndex ? 0U : 1U)
                << text;
            EXPECT_EQ(Files(dir.Path()), before);
        }
    }
}

TEST(ZmwGroupSourceTest, ABamFileIsReadWhole) {
    const TestSupport::TestDirectory dir{"plexo_input_reader"};
    fixtures::FixtureOptions options;
    options.prefix = dir / "sub";
    options.subreads = true;
    options.zmws = 7;
    const fixtures::Fixture fixture = fixtures::WriteFixture(options);
    const auto source = OpenZmwGroups(test::Settings(), BAM::DataSet{fixture.bam}, {fixture.bam});
    ZmwGroup group;
    std::size_t zmws = 0;
    while (source->NextGroup(group)) {
        // The test expects three records per ZMW from this subread fixture and all seven ZMWs. The
        // dataset is the bare BAM, so no dataset filter drops any of them.
        EXPECT_EQ(group.size(), 3U);
        ++zmws;
    }
    EXPECT_EQ(zmws, 7U);
}

}  // namespace
}  // namespace Veltra::Plexo
