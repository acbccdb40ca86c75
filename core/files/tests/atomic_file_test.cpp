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
    writeAtomically(target, asBytes("first"));
    writeAtomically(target, asBytes("second"));
    EXPECT_EQ(toString(readChecked(target)), "second");
    struct stat info {};
    ASSERT_EQ(::stat(target.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0600u);
    EXPECT_EQ(std::distance(fs::directory_iterator(dir_), fs::directory_iterator()), 1);
}

TEST_F(AtomicFile, ReadBackRefusesUnsafeFiles) {
    auto plain = dir_ / "plain";
    writeAtomically(plain, asBytes("x"));
    auto link = dir_ / "link";
    fs::create_symlink(plain, link);
    auto shared = dir_ / "shared";
    writeAtomically(shared, asBytes("x"), 0622);
    auto big = dir_ / "big";
    writeAtomically(big, asBytes("0123456789"));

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
            readChecked(c.path, c.limit);
            ADD_FAILURE() << c.path << " was read";
        } catch (const FileError& e) {
            EXPECT_EQ(e.errorCase(), c.expected) << c.path << ": " << e.description();
        }
    }
    EXPECT_EQ(toString(readChecked(big, 10)), "0123456789");
}

TEST_F(AtomicFile, FailedWriteLeavesTargetAlone) {
    auto target = dir_ / "kept";
    writeAtomically(target, asBytes("old"));
    EXPECT_THROW(writeAtomically(dir_ / "no-such-dir" / "x", asBytes("new")), FileError);
    EXPECT_EQ(toString(readChecked(target)), "old");
}

} // namespace
