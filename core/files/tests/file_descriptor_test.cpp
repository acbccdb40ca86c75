#include "core/files/file_descriptor.h"

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>
#include <utility>

namespace pelko::files {
namespace {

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
    EXPECT_FALSE(isOpen(raw));

    FileDescriptor first(openNull());
    raw = first.get();
    FileDescriptor second(std::move(first));
    EXPECT_FALSE(first.valid());
    EXPECT_EQ(second.get(), raw);

    FileDescriptor third(openNull());
    const int replaced = third.get();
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
    const int raw = fd.release();
    EXPECT_FALSE(fd.valid());
    EXPECT_TRUE(isOpen(raw));
    fd.reset(raw);
    EXPECT_EQ(fd.get(), raw);
    fd.reset();
    EXPECT_FALSE(isOpen(raw));
    EXPECT_EQ(fd.get(), -1);
}

} // namespace
} // namespace pelko::files
