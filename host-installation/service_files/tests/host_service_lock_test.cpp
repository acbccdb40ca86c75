/*
 * Checks that an installation folder has at most one lock holder, within a process and between
 * processes, and that the lock ends with the object that holds it. The remaining tests put
 * something unsuitable in the way, a link, a folder, a file of another user or a folder open to
 * others, and expect acquire to refuse. Each test works on an "install" folder inside its own
 * temporary folder.
 */
#include "core/base/testing/quiet_fork.h"
#include "core/base/testing/temp_dir.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_lock.h"
#include "host-installation/service_files/testing/host_service_refusal.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko {
namespace {

namespace fs = std::filesystem;

const HostServiceError kHeld =
    HostServiceError::unavailable("Another service operation owns this installation.");
const HostServiceError kCannotLock =
    HostServiceError::unavailable("Cannot lock the host installation.");

using test_support::refusal;

class HostServiceLockTest : public ::testing::Test {
  protected:
    // The folder is only named here. The first test leaves its creation to acquire; the others
    // create it with the state they need.
    fs::path install() const { return temp_.path() / "install"; }
    test_support::TempDir temp_{"pelko-service-lock"};
};

TEST_F(HostServiceLockTest, SecondHolderIsRefusedUntilTheFirstGoes) {
    {
        auto first = HostServiceLock::acquire(install());
        struct stat info {};
        ASSERT_EQ(::lstat((install() / ".lock").c_str(), &info), 0);
        EXPECT_EQ(info.st_mode & 0777, 0600u);
        // The process already holds the lock, yet it is refused. Classic fcntl record locks belong
        // to the process and would let this second call through.
        EXPECT_EQ(refusal([&] { HostServiceLock::acquire(install()); }), kHeld);

        // Another process is refused as well, at once.
        const pid_t child = test_support::forkWhenQuiet();
        if (child == 0) {
            // The child reports through its exit status and leaves with _exit, so it runs no
            // destructors. Otherwise its copy of the fixture could delete the folder the parent
            // still uses.
            bool refused = refusal([&] { HostServiceLock::acquire(install()); }) == kHeld;
            ::_exit(refused ? 0 : 1);
        }
        int status = 0;
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    }
    EXPECT_EQ(refusal([&] { HostServiceLock::acquire(install()); }), std::nullopt);
    EXPECT_TRUE(fs::exists(install() / ".lock")); // never removed
}

TEST_F(HostServiceLockTest, UnsafeLockFiles) {
    fs::create_directory(install());
    // Closes the folder whatever the umask is, so that the refusal comes from the lock file and
    // not from the check of the folder.
    fs::permissions(install(), fs::perms::owner_all);
    std::ofstream(temp_.path() / "elsewhere") << "x";
    fs::create_symlink(temp_.path() / "elsewhere", install() / ".lock");
    EXPECT_EQ(refusal([&] { HostServiceLock::acquire(install()); }), kCannotLock);

    fs::remove(install() / ".lock");
    fs::create_directory(install() / ".lock");
    EXPECT_EQ(refusal([&] { HostServiceLock::acquire(install()); }), kCannotLock);
}

TEST_F(HostServiceLockTest, ForeignLockFileIsRefused) {
    if (::getuid() != 0)
        GTEST_SKIP() << "handing a file to another user needs root";
    fs::create_directory(install());
    fs::permissions(install(), fs::perms::owner_all);
    std::ofstream(install() / ".lock") << "";
    ASSERT_EQ(::chown((install() / ".lock").c_str(), 65534, 65534), 0);
    // A lock file of another user is reported like a held lock, not as one that cannot be locked.
    EXPECT_EQ(refusal([&] { HostServiceLock::acquire(install()); }), kHeld);
}

TEST_F(HostServiceLockTest, OpenInstallDirectoryIsRefusedBeforeLocking) {
    fs::create_directory(install());
    fs::permissions(install(),
                    fs::perms::owner_all | fs::perms::group_read | fs::perms::group_exec);
    EXPECT_EQ(refusal([&] { HostServiceLock::acquire(install()); }),
              HostServiceError::invalid(
                  "Installation directories must be owned by you and not writable by others."));
    // The folder is judged first, so a refused one is left without a new lock file.
    EXPECT_FALSE(fs::exists(install() / ".lock"));
}

} // namespace
} // namespace pelko
