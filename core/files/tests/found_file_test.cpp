/*
 * Tests FoundFile, a handle that stays with the file it found even when the path later names
 * something else. The fixture makes files with a known mode in a temporary folder; the tests then
 * add links, swap the path while find runs, or hold a record lock, and look at the result by path
 * or from a child process.
 */
#include "core/base/testing/error_case.h"
#include "core/base/testing/temp_dir.h"
#include "core/files/atomic_file.h"
#include "core/files/found_file.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko::files {
namespace {

namespace fs = std::filesystem;
using test_support::errorCaseOf;

mode_t foundFileModeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

class FoundFileTest : public ::testing::Test {
  protected:
    fs::path make(const char* name, mode_t mode = 0644) {
        const fs::path path = temp.path() / name;
        std::ofstream(path) << name;
        // Setting the mode after creation makes it exact, whatever the umask took away when the
        // stream created the file.
        fs::permissions(path, static_cast<fs::perms>(mode));
        return path;
    }
    test_support::TempDir temp;
};

TEST_F(FoundFileTest, FindsWhatIsThereWithoutFollowingALink) {
    EXPECT_FALSE(FoundFile::find(temp.path() / "absent"));

    const fs::path file = make("file");
    auto found = FoundFile::find(file);
    ASSERT_TRUE(found);
    EXPECT_EQ(found->mode(), 0644u);
    // Mode 0644 passes, so checkPrivate does not demand that other users be unable to read; the
    // cases below show it refusing links, folders and files with a second name.
    EXPECT_NO_THROW(found->checkPrivate());

    fs::create_symlink(file, temp.path() / "link");
    auto link = FoundFile::find(temp.path() / "link");
    ASSERT_TRUE(link);
    EXPECT_TRUE(S_ISLNK(link->status().st_mode));
    EXPECT_EQ(errorCaseOf<FileError>([&] { link->checkPrivate(); }), FileErrorCase::notRegular);
    EXPECT_EQ(errorCaseOf<FileError>([&] { link->setMode(0600); }), FileErrorCase::notRegular);
    EXPECT_EQ(foundFileModeOf(file), 0644u); // never changed through the link

    fs::create_directory(temp.path() / "folder");
    EXPECT_EQ(
        errorCaseOf<FileError>([&] { FoundFile::find(temp.path() / "folder")->checkPrivate(); }),
        FileErrorCase::notRegular);

    // The hard link raises the link count to two, so the same contents can now be reached under
    // another name.
    fs::create_hard_link(file, temp.path() / "second");
    EXPECT_EQ(errorCaseOf<FileError>([&] { FoundFile::find(file)->checkPrivate(); }),
              FileErrorCase::extraLinks);
}

// The mode is set on the file the handle holds, whatever the path names by then.
TEST_F(FoundFileTest, SetsTheModeOfTheFileItHolds) {
    const fs::path file = make("file");
    const fs::path outside = make("outside");
    // The callback swaps the path during find: the file moves away and a link to outside takes its
    // name. The expectations below hold if find already had the file by then; a chmod by path
    // would have changed outside through the link.
    auto found = FoundFile::find(file, [&] {
        fs::rename(file, temp.path() / "moved");
        fs::create_symlink(outside, file);
    });
    ASSERT_TRUE(found);
    found->checkPrivate();
    found->setMode(0600);
    EXPECT_EQ(found->mode(), 0600u);
    EXPECT_EQ(foundFileModeOf(temp.path() / "moved"), 0600u);
    EXPECT_EQ(foundFileModeOf(outside), 0644u);
    found->setMode(0600); // unchanged: nothing to do
}

// A path handle reads nothing and takes no lock: closing it leaves this process's record locks
// on the file in place (an ordinary descriptor's close would drop them).
TEST_F(FoundFileTest, ClosingTheHandleKeepsRecordLocks) {
    const fs::path file = make("file", 0600);
    const int own = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
    ASSERT_GE(own, 0);
    struct flock lock {};
    // With the start left at zero this locks the first byte, the same range the child probes.
    lock.l_type = F_WRLCK;
    lock.l_whence = SEEK_SET;
    lock.l_len = 1;
    ASSERT_EQ(::fcntl(own, F_SETLK, &lock), 0);
    { auto found = FoundFile::find(file); }

    // Another process sees whether the lock is still held.
    const pid_t child = ::fork();
    // A process never conflicts with its own record locks and a forked child does not inherit
    // them, so the probe has to run in the child.
    if (child == 0) {
        const int other = ::open(file.c_str(), O_RDWR | O_CLOEXEC);
        struct flock probe {};
        probe.l_type = F_WRLCK;
        probe.l_whence = SEEK_SET;
        probe.l_len = 1;
        // F_GETLK sets the type to F_UNLCK when nothing stands in the way, so exit status 0 means
        // the lock is still held. Leaving by _exit skips destructors, and with them the child's
        // copy of the temporary folder.
        _exit(::fcntl(other, F_GETLK, &probe) == 0 && probe.l_type != F_UNLCK ? 0 : 1);
    }
    int status = 0;
    ASSERT_EQ(::waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0) << "the lock was dropped";
    ::close(own);
}

} // namespace
} // namespace pelko::files
