#include "core/files/atomic_file.h"

#include <fcntl.h>
#include <filesystem>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace pelko;
using namespace pelko::files;

namespace {

class AtomicFile : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/pelko-files-XXXXXX";
        dir_ = ::mkdtemp(pattern);
    }
    void TearDown() override { fs::remove_all(dir_); }
    fs::path dir_;
};

TEST_F(AtomicFile, WritesPrivateFileAndReplacesOldContentsWithoutLeftovers) {
    auto target = dir_ / "state.json";
    write_atomically(target, as_bytes("first"));
    write_atomically(target, as_bytes("second"));
    EXPECT_EQ(to_string(read_checked(target)), "second");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, ReadBackRefusesUnsafeFiles) {
    auto plain = dir_ / "plain";
    write_atomically(plain, as_bytes("x"));
    auto link = dir_ / "link";
    fs::create_symlink(plain, link);
    auto shared = dir_ / "shared";
    write_atomically(shared, as_bytes("x"), 0622);
    auto big = dir_ / "big";
    write_atomically(big, as_bytes("0123456789"));

    struct Case {
        fs::path path;
        FileErrorCase expected;
        std::size_t limit;
    } cases[] = {
        {link, FileErrorCase::notRegular, kMaxReadBackBytes},
        {dir_, FileErrorCase::notRegular, kMaxReadBackBytes},
        {shared, FileErrorCase::unsafeMode, kMaxReadBackBytes},
        {big, FileErrorCase::tooLarge, 9},
        {dir_ / "missing", FileErrorCase::io, kMaxReadBackBytes},
    };
    for (const auto& c : cases) {
        try {
            read_checked(c.path, c.limit);
            ADD_FAILURE() << c.path << " was read";
        } catch (const FileError& e) {
            EXPECT_EQ(e.error_case(), c.expected) << c.path << ": " << e.description();
        }
    }
    EXPECT_EQ(to_string(read_checked(big, 10)), "0123456789");
}

TEST_F(AtomicFile, FailedWriteLeavesTargetAlone) {
    auto target = dir_ / "kept";
    write_atomically(target, as_bytes("old"));
    EXPECT_THROW(write_atomically(dir_ / "no-such-dir" / "x", as_bytes("new")), FileError);
    EXPECT_EQ(to_string(read_checked(target)), "old");
}

} // namespace
