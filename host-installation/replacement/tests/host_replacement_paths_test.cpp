/*
 * Checks how a replacement's folders are derived from the original's paths and the operation's id.
 * The home folder goes below the install directory, and the state folder becomes a sibling of the
 * original's state directory. Links in the parents are resolved first, and the socket path that
 * results has to keep within a byte limit. Deriving the home creates the journal folder on disk,
 * while the home and state folders themselves are not made.
 */
#include "core/base/testing/temp_dir.h"
#include "host-installation/replacement/host_replacement_paths.h"
#include "host-installation/replacement/host_replacement_paths_texts.h"
#include "host-installation/replacement_records/testing/host_replacement_fixtures.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/testing/host_service_refusal.h"

#include <climits>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <gtest/gtest.h>
#include <sys/stat.h>

namespace fs = std::filesystem;

namespace pelko {
namespace {

namespace paths_texts = host_replacement_paths_texts;

class HostReplacementPathsTest : public ::testing::Test {
  protected:
    // The temporary folder with its links resolved, so that lengths below are exact.
    fs::path root() const { return fs::canonical(temp_.path()); }

    // Changes just the state directory of the fixture's original. That directory need not exist,
    // but its parent has to, because the replacement's state folder goes there.
    HostServiceRecord originalWithState(const fs::path& state) const {
        auto original = f_.original();
        original.stateDirectory = state.string();
        return original;
    }

    test_support::TempDir temp_{"pelko-replacement-paths"};
    test_support::HostReplacementFixture f_;
};

TEST_F(HostReplacementPathsTest, WorkedExample) {
    // The install directory is not made beforehand, so home has to create it together with the
    // journal folder.
    const fs::path install = root() / "Service";
    fs::create_directories(root() / "CoreHost");
    const auto home = HostReplacementPaths::home(install, f_.id);
    EXPECT_EQ(home, install / "host-replacements" / "6F9619FF-8B86-D011-B42D-00C04FC964FF");
    EXPECT_EQ(home.filename().string().size(), 36u);
    EXPECT_EQ(HostReplacementPaths::installation(home), home / "installation");
    EXPECT_FALSE(fs::exists(home)); // only the journal folder is made
    struct stat info {};
    ASSERT_EQ(::stat((install / "host-replacements").c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0700u);

    const auto state = HostReplacementPaths::state(originalWithState(root() / "CoreHost"), f_.id);
    // The id loses its hyphens and is put in lower case here, 32 digits, while the home folder
    // above keeps the 36-character form.
    EXPECT_EQ(state, root() / "r-6f9619ff8b86d011b42d00c04fc964ff");
    EXPECT_EQ(HostReplacementPaths::socket(state), state / "host.sock");
    EXPECT_FALSE(fs::exists(state));
    EXPECT_EQ(replacementServiceName(f_.id),
              "sh.pelko.host.replacement-6f9619ff8b86d011b42d00c04fc964ff");
}

// A state path of 93 bytes plus the 10 of "/host.sock" gives 103, which passes; 94 gives 104 and
// is refused.
TEST_F(HostReplacementPathsTest, TheSocketPathHasAtMost103Bytes) {
    // The state directory is the parent, "/r-" and 32 digits: 35 bytes after the parent.
    const std::size_t rootSize = root().native().size();
    // The shorter parent has 93 - 35 = 58 bytes and needs room for a slash and at least one letter
    // after the root. A root of 56 bytes still works and one of 57 is skipped.
    if (rootSize + 2 > 93 - 35)
        GTEST_SKIP() << "temporary folder too long: " << root();
    for (std::size_t stateSize : {93u, 94u}) {
        const std::size_t parentSize = stateSize - 35;
        // Pads the parent to its exact size: with a root of 20 bytes, 58 - 20 - 1 leaves 37
        // letters after the slash.
        const fs::path parent = root() / std::string(parentSize - rootSize - 1, 'p');
        ASSERT_EQ(parent.native().size(), parentSize);
        fs::create_directories(parent);
        const auto original = originalWithState(parent / "CoreHost");
        std::string result = test_support::refusalText([&] {
            auto state = HostReplacementPaths::state(original, f_.id);
            EXPECT_EQ(state.native().size(), stateSize);
            EXPECT_EQ(HostReplacementPaths::socket(state).native().size(), stateSize + 10);
        });
        EXPECT_EQ(result, stateSize == 93 ? "passed"
                                          : std::string(paths_texts::kStateParentTooLong.english))
            << stateSize;
    }
}

TEST_F(HostReplacementPathsTest, LinksInTheParentsAreResolved) {
    fs::create_directories(root() / "real" / "CoreHost");
    fs::create_symlink(root() / "real", root() / "link");
    const auto viaLink =
        HostReplacementPaths::state(originalWithState(root() / "link/CoreHost"), f_.id);
    // The trailing slash must not count as a level, or the parent would be CoreHost itself and the
    // state folder would land inside the original's.
    const auto direct =
        HostReplacementPaths::state(originalWithState(root() / "real/CoreHost/"), f_.id);
    EXPECT_EQ(viaLink, root() / "real" / "r-6f9619ff8b86d011b42d00c04fc964ff");
    EXPECT_EQ(viaLink, direct);

    fs::create_directories(root() / "realInstall");
    fs::create_symlink(root() / "realInstall", root() / "install");
    EXPECT_EQ(HostReplacementPaths::home(root() / "install", f_.id),
              root() / "realInstall" / "host-replacements" / f_.id.string());

    // Unlike a missing install directory, a missing parent of the state directory is refused and
    // not created.
    EXPECT_EQ(test_support::refusalText([&] {
                  HostReplacementPaths::state(originalWithState(root() / "gone/CoreHost"), f_.id);
              }),
              paths_texts::kStateParentUnavailable.english);
}

// A journal folder that already exists with mode 0740 is refused, although a missing one would
// simply be made with 0700.
TEST_F(HostReplacementPathsTest, AnUnsafeJournalFolderIsRefused) {
    const fs::path install = root() / "Service";
    fs::create_directories(install / "host-replacements");
    fs::permissions(install / "host-replacements", fs::perms::owner_all | fs::perms::group_read);
    EXPECT_THROW(HostReplacementPaths::home(install, f_.id), HostServiceError);
}

} // namespace
} // namespace pelko
