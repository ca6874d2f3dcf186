#include <marnel/utility/FileCommit.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include <marnel/utility/SiblingNames.h>
#include <marnel/utility/StringUtils.h>
#include <support/ImmutableFile.h>
#include <support/TestSupport.h>

namespace {

namespace fs = std::filesystem;
using Veltra::TestSupport::ImmutableFile;
using Veltra::TestSupport::ReadFile;
using Veltra::TestSupport::TestDirectory;
using Veltra::TestSupport::ThrownMessage;
using Veltra::Utility::FileCommit;
using Veltra::Utility::FileCommitError;
using Veltra::Utility::QuotedPath;
using Veltra::Utility::UniqueSiblingName;

// Every entry under a directory with its content ("name/" for a directory).
std::map<std::string, std::string> Snapshot(const fs::path& dir) {
    std::map<std::string, std::string> entries;
    for (const auto& entry : fs::recursive_directory_iterator{dir}) {
        const std::string name = entry.path().lexically_relative(dir).string();
        if (entry.is_directory()) {
            entries[name + "/"];
        } else {
            entries[name] = ReadFile(entry.path());
        }
    }
    return entries;
}

void Write(const fs::path& path, const std::string& text) {
    std::ofstream{path, std::ios::binary} << text;
}

// A commit publishes every file it was given, replacing the earlier ones, and leaves nothing
// else behind; files are published in the order given.
TEST(Utility_FileCommit, commit_publishes_every_file_and_leaves_nothing_else) {
    const TestDirectory dir{"marnel_file_commit"};
    Write(dir / "a", "earlier a");
    FileCommit commit;
    for (const char* name : {"a", "b", "c"}) {
        const fs::path temporary = UniqueSiblingName(dir / name, ".tmp");
        Write(temporary, std::string{"new "} + name);
        commit.Add(temporary, dir / name);
    }
    EXPECT_FALSE(commit.Empty());
    commit.Commit();
    EXPECT_EQ((std::map<std::string, std::string>{{"a", "new a"}, {"b", "new b"}, {"c", "new c"}}),
              Snapshot(dir.Path()));
    EXPECT_THROW(commit.Commit(), std::logic_error);
    EXPECT_THROW(commit.Add(dir / "x", dir / "y"), std::logic_error);
}

// A file handed over can be read under its temporary name until it is published; a name the
// commit does not hold has none.
TEST(Utility_FileCommit, staged_names_the_temporary_of_a_target_until_commit) {
    const TestDirectory dir{"marnel_file_commit"};
    FileCommit commit;
    const fs::path temporary = UniqueSiblingName(dir / "a", ".tmp");
    Write(temporary, "new a");
    commit.Add(temporary, dir / "a");
    EXPECT_EQ(temporary, commit.Staged(dir / "a"));
    EXPECT_EQ(temporary, commit.Staged(dir / "." / "a"));
    EXPECT_EQ("new a", ReadFile(commit.Staged(dir / "a")));
    EXPECT_TRUE(commit.Staged(dir / "b").empty());
    commit.Commit();
    EXPECT_TRUE(commit.Staged(dir / "a").empty());
}

// Names are compared in their lexically normal form, given in whatever form on either side; of
// two files handed over under one name, the first is the one read.
TEST(Utility_FileCommit, staged_compares_lexically_normal_names_and_takes_the_first) {
    const TestDirectory scratch{"marnel_file_commit"};
    const fs::path dir = scratch.Path();
    FileCommit commit;
    const struct {
        const char* temporary;
        fs::path target;
    } added[] = {
        {"t1", dir / "a"}, {"t2", dir / "sub" / ".." / "b"}, {"t3", dir / "." / "c"},
        {"t4", dir / "a"}, {"t5", dir / "." / "b"},
    };
    for (const auto& file : added) {
        commit.Add(dir / file.temporary, file.target);
    }
    const struct {
        fs::path target;
        const char* temporary;  // "" for none
    } cases[] = {
        {dir / "a", "t1"},
        {dir / "." / "a", "t1"},
        {dir / "x" / ".." / "a", "t1"},
        {dir.string() + "//a", "t1"},
        {dir / "b", "t2"},
        {dir / "c", "t3"},
        {dir / "sub" / "b", ""},
        {dir.string() + "/a/", ""},
        {dir / "d", ""},
    };
    for (const auto& c : cases) {
        const std::string temporary{c.temporary};
        EXPECT_EQ(temporary.empty() ? fs::path{} : dir / temporary, commit.Staged(c.target))
            << c.target;
    }
}

// A commit that is dropped, or discarded, removes its temporaries and publishes nothing.
TEST(Utility_FileCommit, a_commit_not_made_removes_its_temporaries) {
    for (const bool discard : {false, true}) {
        const TestDirectory dir{"marnel_file_commit"};
        Write(dir / "a", "earlier a");
        const auto before = Snapshot(dir.Path());
        {
            FileCommit commit;
            const fs::path temporary = UniqueSiblingName(dir / "a", ".tmp");
            Write(temporary, "new a");
            commit.Add(temporary, dir / "a");
            if (discard) {
                commit.Discard();
                commit.Discard();
                EXPECT_EQ(before, Snapshot(dir.Path()));
            }
        }
        EXPECT_EQ(before, Snapshot(dir.Path())) << "discarded: " << discard;
    }
}

// When one file cannot be published, none is: the earlier set stays byte for byte (moved back
// where it had been moved aside), the new files that had appeared go, and so does every
// temporary. The failure names the target and the system's reason.
TEST(Utility_FileCommit, a_failure_anywhere_leaves_the_earlier_set_as_it_was) {
    enum class Fault { DirectoryAtLast, ImmutableInTheMiddle, TemporaryGoneAtLast };
    const struct {
        const char* label;
        Fault fault;
        const char* failing;
        int error;
    } cases[] = {
        {"the last name is a directory holding a file", Fault::DirectoryAtLast, "c", EISDIR},
        {"an earlier file in the middle is immutable", Fault::ImmutableInTheMiddle, "b", EPERM},
        {"the last temporary is gone", Fault::TemporaryGoneAtLast, "c", ENOENT},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        const TestDirectory dir{"marnel_file_commit"};
        Write(dir / "a", "earlier a");
        Write(dir / "b", "earlier b");
        if (c.fault == Fault::DirectoryAtLast) {
            fs::create_directory(dir / "c");
            Write(dir / "c" / "kept", "a file of the user's");
        }
        ImmutableFile immutable{dir / "b"};
        if (c.fault == Fault::ImmutableInTheMiddle && !immutable.Set()) {
            std::cerr << "skipped: cannot make a file immutable here\n";
            continue;
        }
        const auto before = Snapshot(dir.Path());

        FileCommit commit;
        std::vector<fs::path> temporaries;
        for (const char* name : {"a", "b", "c"}) {
            temporaries.push_back(UniqueSiblingName(dir / name, ".tmp"));
            Write(temporaries.back(), std::string{"new "} + name);
            commit.Add(temporaries.back(), dir / name);
        }
        if (c.fault == Fault::TemporaryGoneAtLast) {
            fs::remove(temporaries.back());
        }
        const fs::path failing = dir / c.failing;
        try {
            commit.Commit();
            ADD_FAILURE() << "published";
        } catch (const FileCommitError& e) {
            EXPECT_EQ(failing, e.Target());
            EXPECT_EQ(std::strerror(c.error), e.Reason());
            EXPECT_EQ("[marnel] file commit ERROR: could not publish file:\n  file: " +
                          QuotedPath(failing.string()) + "\n  reason: " + std::strerror(c.error),
                      std::string{e.what()});
        }
        EXPECT_EQ(before, Snapshot(dir.Path()));
    }
}

}  // namespace
