#include "run/PairResources.h"

#include <cstdio>

#include <gtest/gtest.h>

namespace Veltra::Plexo {
namespace {

// Pair files fit beside the files open now, a spare 16 and one more pair written at the end.
TEST(PairResourcesTest, TheHandleLimitFitsTheFilesTheProcessMayOpen) {
    const struct {
        int32_t requested;
        int32_t filesPerPair;
        int64_t openNow;
        int64_t softLimit;
        int32_t limit;
    } cases[] = {
        {500, 2, 10, 20000, 500},                           // room enough
        {500, 3, 10, 1529, 500},                            // 10 + 16 + 3 + 1500 exactly
        {500, 3, 10, 1528, 499},  {500, 3, 10, 1024, 331},  // (1024 - 29) / 3
        {500, 1, 100, 50, 0},  // not even the files open now: every pair at the end
        {0, 3, 10, 20, 0},     // everything buffered anyway
        {-1, 3, 10, 20, -1},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(internal::FitHandleLimit(c.requested, c.filesPerPair, c.openNow, c.softLimit),
                  c.limit)
            << c.requested << " " << c.filesPerPair << " " << c.openNow << " " << c.softLimit;
    }
}

TEST(PairResourcesTest, OpenFilesAreCounted) {
    const int64_t before = internal::OpenFileCount();
    EXPECT_GE(before, 3);
    FILE* file = std::tmpfile();
    ASSERT_NE(file, nullptr);
    EXPECT_EQ(internal::OpenFileCount(), before + 1);
    std::fclose(file);
}

}  // namespace
}  // namespace Veltra::Plexo
