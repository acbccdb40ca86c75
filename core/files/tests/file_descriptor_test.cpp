/*
 * Checks that a FileDescriptor closes its number once across moves, close, release and reset, and
 * that openAt, unlinkAt and openOrCreateAt work relative to an open folder. Ownership is observed
 * from outside by asking the kernel whether the raw number is still open. The folder tests open
 * the temporary folder first and use its descriptor as the base for the names that follow, reading
 * errno directly after each failed call.
 */
#include "core/base/testing/temp_dir.h"
#include "core/files/file_descriptor.h"

#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelko::files {
namespace {

// F_GETFD fails for a number that is not open. The answer concerns the number, not the file, so it
// must be asked before another open can reuse that number.
bool isOpen(int fd) {
    return ::fcntl(fd, F_GETFD) != -1;
}

int openNull() {
    return ::open("/dev/null", O_RDONLY | O_CLOEXEC);
}

TEST(FileDescriptor, ClosesWhatItOwnsExactlyOnce) {
    int raw = -1;
    {
        FileDescriptor fd(openNull());
        raw = fd.get();
        ASSERT_TRUE(fd.valid());
    }
    // Checked before the next openNull, since open returns the lowest free number and could well
    // hand out this one again.
    EXPECT_FALSE(isOpen(raw));

    FileDescriptor first(openNull());
    raw = first.get();
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);

    FileDescriptor third(openNull());
    const int replaced = third.get();
    // Assignment has to close what the target held before, or that descriptor would leak; the
    // number from second moves over without being duplicated.
    third = std::move(second);
    EXPECT_FALSE(isOpen(replaced));
    EXPECT_EQ(third.get(), raw);
    EXPECT_TRUE(isOpen(raw));

    EXPECT_EQ(third.close(), 0);
    EXPECT_FALSE(third.valid());
    EXPECT_FALSE(isOpen(raw));
    EXPECT_EQ(third.close(), 0); // nothing held
}

TEST(FileDescriptor, ReleaseHandsTheDescriptorOnAndResetTakesANewOne) {
    FileDescriptor fd(openNull());
    // After release nobody closes the number automatically; the test owns it until reset gives it
    // back.
    const int raw = fd.release();
    EXPECT_FALSE(fd.valid());
    EXPECT_TRUE(isOpen(raw));
    fd.reset(raw);
    EXPECT_EQ(fd.get(), raw);
    fd.reset();
    EXPECT_FALSE(isOpen(raw));
    EXPECT_EQ(fd.get(), -1);
}

// Names are taken inside the open folder, never through a link when O_NOFOLLOW asks so, and the
// descriptor never reaches a program this process starts.
TEST(FileDescriptor, OpensAndRemovesNamesInsideAnOpenFolder) {
    test_support::TempDir dir;
    std::ofstream(dir.path() / "file") << "x";
    std::filesystem::create_directory(dir.path() / "sub");
    std::ofstream(dir.path() / "sub" / "inner") << "y";
    std::filesystem::create_symlink(dir.path() / "sub", dir.path() / "link");
    FileDescriptor folder = openAt(AT_FDCWD, dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(folder.valid());

    FileDescriptor file = openAt(folder.get(), "file", O_RDONLY);
    ASSERT_TRUE(file.valid());
    // The call passed just O_RDONLY, so openAt itself must add the close-on-exec flag.
    EXPECT_NE(::fcntl(file.get(), F_GETFD) & FD_CLOEXEC, 0);
    // The invalid temporary is destroyed before the next statement reads errno, so its destructor
    // must leave errno alone.
    EXPECT_FALSE(openAt(folder.get(), "link", O_RDONLY | O_NOFOLLOW).valid());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(openAt(folder.get(), "missing", O_RDONLY).valid());
    EXPECT_EQ(errno, ENOENT);

    EXPECT_EQ(unlinkAt(folder.get(), "sub", AT_REMOVEDIR), -1);
    EXPECT_EQ(errno, ENOTEMPTY);
    EXPECT_EQ(unlinkAt(folder.get(), "link"), 0);
    EXPECT_TRUE(std::filesystem::exists(dir.path() / "sub" / "inner")) << "the link alone goes";
    // A folder must be empty before AT_REMOVEDIR succeeds, so inner goes first, through the
    // descriptor of sub itself.
    FileDescriptor sub = openAt(folder.get(), "sub", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
    ASSERT_TRUE(sub.valid());
    EXPECT_EQ(unlinkAt(sub.get(), "inner"), 0);
    EXPECT_EQ(unlinkAt(folder.get(), "sub", AT_REMOVEDIR), 0);
    EXPECT_EQ(unlinkAt(folder.get(), "file"), 0);
    EXPECT_TRUE(std::filesystem::is_empty(dir.path()));
}

// A missing name is made private and exclusively, an existing file is opened as it is, and a
// link is never followed, so a planted dangling link cannot make a file elsewhere.
TEST(FileDescriptor, OpensOrCreatesANameWithoutFollowingLinks) {
    test_support::TempDir dir;
    std::ofstream(dir.path() / "kept") << "old";
    std::filesystem::create_directory(dir.path() / "sub");
    std::filesystem::create_symlink(dir.path() / "sub" / "elsewhere", dir.path() / "dangling");
    FileDescriptor folder = openAt(AT_FDCWD, dir.path().c_str(), O_RDONLY | O_DIRECTORY);
    ASSERT_TRUE(folder.valid());
    constexpr int flags = O_RDWR | O_NOFOLLOW;

    // A fixed umask makes the result independent of the environment: 0600 with the 022 bits
    // removed is still 0600.
    const mode_t previous = ::umask(022);
    FileDescriptor made = openOrCreateAt(folder.get(), "made", flags, 0600);
    ::umask(previous);
    ASSERT_TRUE(made.valid());
    EXPECT_NE(::fcntl(made.get(), F_GETFD) & FD_CLOEXEC, 0);
    struct stat info {};
    ASSERT_EQ(::fstat(made.get(), &info), 0);
    EXPECT_TRUE(S_ISREG(info.st_mode));
    EXPECT_EQ(info.st_mode & 07777, 0600u);

    FileDescriptor kept = openOrCreateAt(folder.get(), "kept", flags, 0600);
    ASSERT_TRUE(kept.valid());
    // Eight zeroed bytes take the three that are read and leave a terminator for the string built
    // below. Reading "old" also shows that opening did not truncate the file.
    char bytes[8] = {};
    EXPECT_EQ(::read(kept.get(), bytes, sizeof bytes), 3);
    EXPECT_EQ(std::string(bytes), "old");

    // The name is taken from a view that does not end where the name does.
    const std::string_view named = std::string_view("madeXYZ").substr(0, 4);
    // In memory "XYZ" follows the four characters of the view, so using its data pointer as a C
    // string would create a second file, "madeXYZ".
    FileDescriptor again = openOrCreateAt(folder.get(), named, flags, 0600);
    ASSERT_TRUE(again.valid());
    struct stat second {};
    ASSERT_EQ(::fstat(again.get(), &second), 0);
    // An equal inode number means the same file here: both lie in one folder, and made is still
    // open, so its inode cannot have been reused.
    EXPECT_EQ(second.st_ino, info.st_ino);

    EXPECT_FALSE(openOrCreateAt(folder.get(), "dangling", flags, 0600).valid());
    EXPECT_EQ(errno, ELOOP);
    EXPECT_FALSE(std::filesystem::exists(dir.path() / "sub" / "elsewhere"));

    EXPECT_FALSE(openOrCreateAt(folder.get(), "missing/inner", flags, 0600).valid());
    EXPECT_EQ(errno, ENOENT);
}

} // namespace
} // namespace pelko::files
