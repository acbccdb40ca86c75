// What the path memory writes and when: forgetting, the end of a hold, and the file it leaves.
#include "core-client/direct/core_path_memory.h"
#include "core/base/testing/temp_dir.h"

#include <gtest/gtest.h>
#include <sys/stat.h>

namespace pelko {
namespace {

using namespace std::chrono_literals;
// A fixed instant is passed wherever a time is needed, so the expected holds do not depend on the
// clock.
const CorePathMemory::Moment kNow = CorePathMemory::Moment(std::chrono::seconds(1'800'000'000));

// The members are built in this order: the folder must exist before the file's path is derived
// from it, and the path before the memory that uses it.
struct Memory {
    test_support::TempDir folder{"pelko-paths"};
    std::filesystem::path file = CorePathMemory::fileURL(folder.path() / "host");
    CorePathMemory memory{file, kNow};

    std::size_t filesInFolder() const {
        return static_cast<std::size_t>(
            std::distance(std::filesystem::directory_iterator(folder.path()), {}));
    }
};

TEST(PathMemory, OnlyForgettingARememberedAddressWritesTheFile) {
    Memory m;
    {
        // forget() is called with the lock held, while recordFailure() below is called without it,
        // so each hold gets a scope that ends first.
        auto held = m.memory.lock();
        m.memory.forget("192.0.2.1", 7000);
    }
    EXPECT_FALSE(std::filesystem::exists(m.file)) << "nothing remembered, nothing written";

    m.memory.recordFailure("192.0.2.1", 7000, false, kNow);
    m.memory.recordFailure("192.0.2.2", 7000, false, kNow);
    struct stat before {};
    ASSERT_EQ(::stat(m.file.c_str(), &before), 0);
    EXPECT_EQ(before.st_mode & 0777, 0600u);
    {
        auto held = m.memory.lock();
        m.memory.forget("192.0.2.1", 7001); // another port is another address
        m.memory.forget("192.0.2.3", 7000);
    }
    struct stat unchanged {};
    ASSERT_EQ(::stat(m.file.c_str(), &unchanged), 0);
    // A replacement by rename gives the path a new inode, so an equal inode shows that neither
    // forget() touched the file.
    EXPECT_EQ(unchanged.st_ino, before.st_ino) << "an unknown address rewrote the file";

    {
        auto held = m.memory.lock();
        m.memory.forget("192.0.2.1", 7000);
    }
    // A second memory loads from the path, so this checks what reached the disk and not what the
    // first one holds.
    CorePathMemory reloaded(m.file, kNow);
    ASSERT_EQ(reloaded.entries().size(), 1u);
    EXPECT_EQ(reloaded.entries()[0].address, "192.0.2.2");
    // Replaced by a rename: no temporary is left beside the file.
    EXPECT_EQ(m.filesInFolder(), 1u);
}

TEST(PathMemory, NothingRemainsFromTheEndOfAHold) {
    Memory m;
    m.memory.recordFailure("192.0.2.1", 7000, false, kNow); // held for 2 s
    auto held = m.memory.lock();
    // A 2 s hold leaves 0.5 s after 1,500 ms. At exactly 2,000 ms the answer is already none, not
    // zero.
    struct Case {
        std::chrono::milliseconds after;
        std::optional<double> remaining;
    } cases[] = {{0ms, 2.0}, {1'500ms, 0.5}, {2'000ms, std::nullopt}, {60'000ms, std::nullopt}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.after.count());
        auto left = m.memory.remaining("192.0.2.1", 7000, kNow + c.after);
        ASSERT_EQ(left.has_value(), c.remaining.has_value());
        if (left) {
            EXPECT_NEAR(*left, *c.remaining, 1e-6);
        }
    }
    EXPECT_FALSE(m.memory.remaining("192.0.2.9", 7000, kNow).has_value());
}

} // namespace
} // namespace pelko
