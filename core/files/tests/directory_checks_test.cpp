/*
 * Runs the directory checks, the extension listing and the file lock on real entries in a
 * temporary folder per test. The helper failure turns a throw from checkParents into a value, so
 * an accepted path compares as nullopt and a refused one as its FileErrorCase. The lock tests take
 * one path through several handles and pass the lock on by moving, by ending a scope or by
 * resetting an optional.
 */
#include "core/base/testing/error_case.h"
#include "core/base/testing/temp_dir.h"
#include "core/files/atomic_file.h"
#include "core/files/directory_checks.h"
#include "core/files/file_lock.h"

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <gtest/gtest.h>
#include <optional>
#include <sys/file.h>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace pelko::files {
namespace {

namespace fs = std::filesystem;

// Uses lstat, so a link reports on itself. The mask drops the file type and keeps the set-id and
// sticky bits beside the nine permission bits.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

std::optional<FileErrorCase> failure(const fs::path& path) {
    return test_support::errorCaseOf<FileError>([&] { checkParents(path); });
}

TEST(DirectoryChecks, CreatedFoldersHaveExactlyTheMode) {
    test_support::TempDir temp;
    // Under this umask a plain mkdir with 0750 would yield 0700, so the expected 0750 needs the
    // mode to be set regardless of the umask.
    const mode_t old = ::umask(077);
    createDirectories(temp.path() / "a" / "b", 0750);
    ::umask(old);
    EXPECT_EQ(modeOf(temp.path() / "a"), 0750u);
    EXPECT_EQ(modeOf(temp.path() / "a" / "b"), 0750u);
    createDirectories(temp.path() / "a" / "b", 0700); // existing: left as it is
    EXPECT_EQ(modeOf(temp.path() / "a" / "b"), 0750u);
}

TEST(DirectoryChecks, Parents) {
    test_support::TempDir temp;
    const auto& root = temp.path();
    createDirectories(root / "private" / "deep");
    createDirectories(root / "open");
    ::chmod((root / "open").c_str(), 0757);
    createDirectories(root / "sticky");
    ::chmod((root / "sticky").c_str(), 01777);
    // The link sits in a private folder but leads to the open one, so the check has to judge the
    // folder it resolves to.
    fs::create_directory_symlink(root / "open", root / "private" / "link");

    EXPECT_EQ(failure(root / "private" / "deep" / "file"), std::nullopt);
    // Mode 01777 lets everyone write, but the sticky bit stops users from replacing each other's
    // entries; 0757 has no such limit.
    EXPECT_EQ(failure(root / "sticky" / "file"), std::nullopt);
    EXPECT_EQ(failure(root / "open" / "file"), FileErrorCase::unsafeParent);
    EXPECT_EQ(failure(root / "private" / "link" / "file"), FileErrorCase::unsafeParent);
    EXPECT_EQ(failure("/"), std::nullopt);
}

TEST(DirectoryChecks, NamesWithExactExtension) {
    test_support::TempDir temp;
    const auto& root = temp.path();
    for (const char* name :
         {"A.json", ".hidden.json", ".json", "B.JSON", "c.json.tmp", "d.txt", "json", ".lock"})
        writeAtomically(root / name, ByteView());
    // Matching goes by name alone, so a folder counts too. A leading dot starts no extension,
    // which leaves ".json" out.
    fs::create_directory(root / "folder.json");
    auto names = namesWithExtension(root, "json");
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{".hidden.json", "A.json", "folder.json"}));
    EXPECT_EQ(test_support::errorCaseOf<FileError>(
                  [&] { (void)namesWithExtension(root / "missing", "json"); }),
              FileErrorCase::io);
}

TEST(FileLock, ExclusiveWithoutWaiting) {
    test_support::TempDir temp;
    const auto path = temp.path() / ".lock";
    {
        auto first = FileLock::tryExclusive(path);
        EXPECT_EQ(modeOf(path), 0600u);
        // This attempt comes from the same process, so the lock must conflict between handles; a
        // POSIX record lock would let it through.
        try {
            (void)FileLock::tryExclusive(path);
            ADD_FAILURE() << "locked twice";
        } catch (const FileError& e) {
            EXPECT_EQ(e.errorCase(), FileErrorCase::locked);
        }
        auto moved = std::move(first);
        EXPECT_GE(moved.descriptor(), 0);
        EXPECT_EQ(first.descriptor(), -1);
    }
    auto again = FileLock::tryExclusive(path);
    EXPECT_TRUE(lockFile(again.descriptor(), LOCK_UN));
}

TEST(FileLock, ExclusiveWaitsForTheHolder) {
    test_support::TempDir temp;
    const auto path = temp.path() / ".lock";
    std::atomic<bool> acquired{false};
    std::optional<FileLock> held(FileLock::exclusive(path));
    std::thread waiter([&] {
        auto lock = FileLock::exclusive(path);
        acquired = true;
    });
    // The waiter cannot get past the lock while it is held; releasing lets it through.
    EXPECT_FALSE(acquired.load());
    // Releasing must come before join: the waiter needs this lock to finish, so the reverse order
    // would deadlock.
    held.reset();
    waiter.join();
    EXPECT_TRUE(acquired.load());

    fs::create_symlink(temp.path() / "elsewhere", temp.path() / "link");
    EXPECT_THROW((void)FileLock::exclusive(temp.path() / "link"), FileError);
}

} // namespace
} // namespace pelko::files
