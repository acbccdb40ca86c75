/*
 * Runs gates and leases against real folders, files and `flock` locks in a temporary directory.
 * The fixture holds only paths, and its `gate()` builds a gate anew on every call; a test that
 * needs one gate throughout keeps it in a local. Files are planted raw with `writeText`, which can
 * give them bad content, or through the gate's own `writeFile`. Results are read back as error
 * cases, file modes, and whether an exclusive lock on "owners" can be had, which tells if some
 * lease still holds it. The last test covers only error texts and needs no gate.
 */
#include "core-storage/privacy/core_privacy_gate.h"
#include "core/base/testing/error_case.h"
#include "core/base/testing/quiet_fork.h"
#include "core/base/testing/temp_dir.h"
#include "core/files/atomic_file.h"
#include "core/platform/strings_table.h"

#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko::storage {

using test_support::errorCaseOf;
namespace {

namespace fs = std::filesystem;
using Case = CorePrivacyErrorCase;

using test_support::TempDir;

// The inner block closes the stream, so the bytes are flushed before the mode changes and before a
// gate reads the file.
void writeText(const fs::path& path, std::string_view text, mode_t mode = 0600) {
    { std::ofstream(path, std::ios::binary) << text; }
    // A file made by the stream gets its bits from the umask, so they are set outright; otherwise
    // a refusal could come from the mode instead of the content under test.
    fs::permissions(path, static_cast<fs::perms>(mode));
}

// Encodes through the gate's own encoder, so planted states have the written form. Passing
// `deletion` gives the state of an erasure still pending.
std::string stateJSON(const Uuid& generation, std::optional<Uuid> deletion = std::nullopt) {
    CorePrivacyGate::State state;
    state.generation = generation;
    state.deletion = deletion;
    return toString(CorePrivacyGate::encodeState(state));
}

// Uses `lstat`, so a symbolic link would report its own mode and not its target's. The mask drops
// the file type bits: a regular file's 0100600 becomes 0600.
mode_t modeOf(const fs::path& path) {
    struct stat info {};
    EXPECT_EQ(::lstat(path.c_str(), &info), 0);
    return info.st_mode & 07777;
}

// GoogleTest builds a new fixture for each test, so no state or lock file carries over. `gateDir`
// spells the folder name out instead of asking the gate, so a changed suffix makes tests fail.
class PrivacyGateTest : public ::testing::Test {
  protected:
    TempDir temp;
    fs::path store() const { return temp.path() / "client.sqlite"; }
    CorePrivacyGate gate() const { return CorePrivacyGate::forStore(store()); }
    fs::path gateDir() const { return temp.path() / "client.sqlite.privacy"; }
};

TEST_F(PrivacyGateTest, GateFolderSitsBesideTheStoreAndIsCreatedPrivate) {
    // Neither "a" nor "b" exists yet, so opening the gate folder must create the parents too, and
    // they must come out as private as the folder itself.
    const auto nested = CorePrivacyGate::forStore(temp.path() / "a" / "b" / "client.sqlite");
    EXPECT_EQ(nested.directory(), temp.path() / "a" / "b" / "client.sqlite.privacy");
    auto fd = nested.openDirectory();
    EXPECT_TRUE(fd.valid());
    EXPECT_EQ(modeOf(nested.directory()), 0700u);
    EXPECT_EQ(modeOf(temp.path() / "a"), 0700u);
    EXPECT_EQ(modeOf(temp.path() / "a" / "b"), 0700u);
}

TEST_F(PrivacyGateTest, RefusesAFolderOthersCanReachOrASymbolicLink) {
    fs::create_directory(gateDir());
    // Set explicitly, since the umask could already have removed the group and other bits that
    // this case depends on.
    fs::permissions(gateDir(), static_cast<fs::perms>(0755));
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate().openDirectory(); }), Case::unavailable);
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate().acquire(std::nullopt, true); }),
              Case::unavailable);

    fs::remove(gateDir());
    fs::create_directory(temp.path() / "elsewhere");
    // The link's target is itself a private folder, so the refusal below can only be due to the
    // link.
    fs::permissions(temp.path() / "elsewhere", static_cast<fs::perms>(0700));
    fs::create_directory_symlink(temp.path() / "elsewhere", gateDir());
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate().openDirectory(); }), Case::unavailable);
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [] { CorePrivacyGate::fromDirectory("relative/dir").openDirectory(); }),
              Case::unavailable);
}

TEST_F(PrivacyGateTest, MissingStateReadsAsInitialAndOwnersGetTheZeroGeneration) {
    // Nothing has created the gate folder yet, so a missing folder also reads as the initial state
    // and not as `unavailable`.
    EXPECT_EQ(gate().readState(), CorePrivacyGate::State::initial());
    auto lease = gate().acquire(std::nullopt, true);
    EXPECT_TRUE(lease->generation().isNil());
}

TEST_F(PrivacyGateTest, StateFileSizeAndVersionLimits) {
    // Creates the folder with mode 0700, which `writeText` can't do; a folder with wider bits
    // would be refused before its state file mattered.
    gate().openDirectory();
    const std::string valid = stateJSON(Uuid::random());
    struct Row {
        std::string name;
        std::string content;
        bool readable;
    };
    // JSON allows trailing spaces, so padding changes only the size: a 65-byte state takes 959
    // spaces to reach the limit of 1024 and 960 to pass it. The long scope is one byte over its
    // limit of 256, while its file of about 330 bytes stays well within the size limit.
    const std::vector<Row> rows = {
        {"empty", "", false},
        {"exactly 1024 bytes", valid + std::string(1024 - valid.size(), ' '), true},
        {"1025 bytes", valid + std::string(1025 - valid.size(), ' '), false},
        {"version 2", R"({"version":2,"generation":"00000000-0000-0000-0000-000000000000"})",
         false},
        {"not json", "{", false},
        {"missing generation", R"({"version":1})", false},
        {"scope too long",
         R"({"version":1,"generation":"00000000-0000-0000-0000-000000000000","scope":")" +
             std::string(257, 'x') + "\"}",
         false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        writeText(gateDir() / "state.json", row.content);
        // Each row is read through a gate built for it, because copies of one gate share the cache
        // of decoded files.
        if (row.readable)
            EXPECT_NO_THROW(CorePrivacyGate::forStore(store()).readState());
        else
            EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                          [&] { CorePrivacyGate::forStore(store()).readState(); }),
                      Case::unavailable);
    }
}

TEST_F(PrivacyGateTest, StateWithForeignShapeOrExtraLinksIsRefused) {
    gate().openDirectory();
    // Valid content with mode 0600, so both refusals below come from how the file is linked in.
    writeText(temp.path() / "outside.json", stateJSON(Uuid::random()));
    fs::create_symlink(temp.path() / "outside.json", gateDir() / "state.json");
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate().readState(); }), Case::unavailable);
    fs::remove(gateDir() / "state.json");
    // A hard link is a regular file with the right mode; only its link count of 2 gives it away,
    // as "outside.json" still exists.
    fs::create_hard_link(temp.path() / "outside.json", gateDir() / "state.json");
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate().readState(); }), Case::unavailable);
}

TEST_F(PrivacyGateTest, ReplacedStateIsReadAgainEvenWithTheSameSize) {
    // Kept in one local because the cache belongs to a gate and its copies; a gate built for each
    // read would not show whether a stale entry is dropped.
    const auto gate = this->gate();
    const Uuid first = Uuid::random();
    const Uuid second = Uuid::random();
    gate.writeFile("state.json", asBytes(stateJSON(first)));
    EXPECT_EQ(gate.readState().generation, first);
    // Both texts have the same length, so size can't reveal the change. The temporary exists
    // beside the old file until the rename, so the new file has another inode and the stamp
    // differs.
    gate.writeFile("state.json", asBytes(stateJSON(second)));
    EXPECT_EQ(gate.readState().generation, second);
    EXPECT_EQ(modeOf(gateDir() / "state.json"), 0600u);
    // `rfind` with position 0 returns 0 only for a name that starts with the prefix, so this fails
    // if a temporary was left behind.
    for (const auto& entry : fs::directory_iterator(gateDir()))
        EXPECT_NE(entry.path().filename().string().rfind(".state-", 0), 0u) << entry.path();
}

TEST_F(PrivacyGateTest, StateRoundTripsThroughItsJson) {
    CorePrivacyGate::State state;
    state.generation = Uuid::random();
    state.deletion = state.generation;
    state.scope = "everything";
    state.preserveAnalyticsOptOut = true;
    EXPECT_EQ(CorePrivacyGate::decodeState(CorePrivacyGate::encodeState(state)), state);
    const auto text = toString(CorePrivacyGate::encodeState(CorePrivacyGate::State::initial()));
    // Fixes the exact bytes: keys in alphabetical order, and unset optional fields left out
    // instead of written as null.
    EXPECT_EQ(text, R"({"generation":"00000000-0000-0000-0000-000000000000","version":1})");
}

TEST_F(PrivacyGateTest, OwnerLeasesShareAndAnExclusiveLockIsBusy) {
    auto first = gate().acquire(std::nullopt, true);
    auto second = gate().acquire(std::nullopt, true);
    auto directory = gate().openDirectory();
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [&] { gate().takeLock(directory.get(), "owners", true, false); }),
              Case::busy);
    first->release();
    first->release(); // a second release does nothing
    EXPECT_EQ(first->descriptor(), -1);
    // Still busy because `second` has its own shared lock; the double release must not have
    // touched it.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [&] { gate().takeLock(directory.get(), "owners", true, false); }),
              Case::busy);
    second.reset();
    // The returned lease is a temporary, so the exclusive lock is dropped again at the end of the
    // statement.
    EXPECT_NO_THROW(gate().takeLock(directory.get(), "owners", true, false));
}

TEST_F(PrivacyGateTest, LeaseHeldByAnotherProcessConflictsTheSameWay) {
    // `ready` tells the parent that the child holds its lease; `done` keeps the child alive until
    // the parent has made its checks.
    int ready[2];
    int done[2];
    ASSERT_EQ(::pipe(ready), 0);
    ASSERT_EQ(::pipe(done), 0);
    const pid_t child = test_support::forkWhenQuiet();
    if (child == 0) {
        // Taken after the fork on purpose: a descriptor inherited across it would share one open
        // file description, hence one lock, and parent and child would not conflict. `_exit` then
        // skips destructors and the test runner's exit code, and the kernel drops the lock with
        // the process.
        auto lease = gate().acquire(std::nullopt, true);
        char byte = 1;
        (void)!::write(ready[1], &byte, 1);
        (void)!::read(done[0], &byte, 1);
        ::_exit(0);
    }
    char byte = 0;
    ASSERT_EQ(::read(ready[0], &byte, 1), 1);
    auto directory = gate().openDirectory();
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [&] { gate().takeLock(directory.get(), "owners", true, false); }),
              Case::busy);
    EXPECT_NO_THROW(gate().acquire(std::nullopt, true)); // shared with the child's lease
    (void)!::write(done[1], &byte, 1);
    // The child's lock goes when it exits, not when it reads the byte, so the parent must reap it
    // before trying the exclusive lock.
    int status = 0;
    ::waitpid(child, &status, 0);
    EXPECT_NO_THROW(gate().takeLock(directory.get(), "owners", true, false));
    for (int fd : {ready[0], ready[1], done[0], done[1]})
        ::close(fd);
}

TEST_F(PrivacyGateTest, LockFilesAreCheckedBeforeLocking) {
    auto directory = gate().openDirectory();
    writeText(temp.path() / "target", "");
    fs::create_symlink(temp.path() / "target", gateDir() / "owners");
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate().acquire(std::nullopt, true); }),
              Case::unavailable);
    fs::remove(gateDir() / "owners");
    // The target is an empty file with mode 0600, so here too only the second link can cause the
    // refusal.
    fs::create_hard_link(temp.path() / "target", gateDir() / "owners");
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate().acquire(std::nullopt, true); }),
              Case::unavailable);
    fs::remove(gateDir() / "owners");
    // With the links gone, the gate creates "owners" itself, with private bits.
    auto lease = gate().acquire(std::nullopt, true);
    EXPECT_EQ(modeOf(gateDir() / "owners"), 0600u);
}

TEST_F(PrivacyGateTest, ErasureLifecycleRefusesStartsAndClosesOldLeases) {
    // An erasure is played out by writing its states in turn while `old` stays held: original
    // generation, pending deletion, then erased.
    const auto gate = this->gate();
    const Uuid original = Uuid::random();
    gate.writeFile("state.json", asBytes(stateJSON(original)));
    auto old = gate.acquire(original, true);
    EXPECT_EQ(old->generation(), original);
    {
        // `validate` expects its caller to hold the mutex. The block ends the guard early, since
        // `release` further down needs the same mutex.
        std::lock_guard guard(old->mutex());
        EXPECT_NO_THROW(old->validate());
    }

    const Uuid erasure = Uuid::random();
    // The pending state already carries the new generation, equal to the deletion's id. New owners
    // get `deleting`, while the lease from before gets `closed`.
    gate.writeFile("state.json", asBytes(stateJSON(erasure, erasure))); // deleting
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate.acquire(std::nullopt, true); }),
              Case::deleting);
    {
        std::lock_guard guard(old->mutex());
        EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { old->validate(); }), Case::closed);
    }

    gate.writeFile("state.json", asBytes(stateJSON(erasure))); // erased
    {
        std::lock_guard guard(old->mutex());
        // No deletion is pending any more; the replaced generation alone keeps the old lease
        // closed.
        EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { old->validate(); }), Case::closed);
    }
    // A caller that names the old generation learns that it changed; one that names none accepts
    // whichever is current.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate.acquire(original, true); }), Case::changed);
    EXPECT_EQ(gate.acquire(std::nullopt, true)->generation(), erasure);

    old->release();
    std::lock_guard guard(old->mutex());
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { old->validate(); }), Case::closed);
}

TEST_F(PrivacyGateTest, AuthorityFileContentIsChecked) {
    const auto gate = this->gate();
    auto directory = gate.openDirectory();
    // The explicit length 10 keeps the NUL and the two letters after it; without it the string
    // would end as the ordinary path "/tmp/ro". The trailing slash makes the gate's own folder
    // differ as text, so it is recognised only once both are standardized. An empty file is
    // refused too, not read as having no authority.
    const std::vector<std::pair<std::string, std::string>> rows = {
        {"relative path", "relative/root"},
        {"NUL byte", std::string("/tmp/ro\0ot", 10)},
        {"its own folder", gateDir().string() + "/"},
        {"empty", ""},
        {"not UTF-8", "/tmp/\xff\xfe"},
    };
    for (const auto& [name, content] : rows) {
        SCOPED_TRACE(name);
        writeText(gateDir() / "authority", content);
        EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                      [&] { CorePrivacyGate::forStore(store()).acquire(std::nullopt, true); }),
                  Case::unavailable);
    }
}

TEST_F(PrivacyGateTest, DelegatingGateFollowsItsRoot) {
    const auto root = CorePrivacyGate::fromDirectory(temp.path() / "root.privacy");
    const Uuid rootGeneration = Uuid::random();
    root.writeFile("state.json", asBytes(stateJSON(rootGeneration)));
    const auto gate = this->gate();
    gate.adoptAuthority(root);
    EXPECT_NO_THROW(gate.adoptAuthority(root)); // idempotent
    EXPECT_EQ(gate.authority()->directory(), root.directory());

    const auto other = CorePrivacyGate::fromDirectory(temp.path() / "other.privacy");
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate.adoptAuthority(other); }),
              Case::unavailable);
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate.adoptAuthority(gate); }), Case::unavailable);
    // A gate with an authority can't be used on its own: declining to follow it is an error, not a
    // lease on the local lock alone.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate.acquire(std::nullopt, false); }),
              Case::unavailable);

    auto lease = gate.acquire(std::nullopt, true);
    // The delegating folder has no state file of its own, so the generation can only be the
    // root's.
    EXPECT_EQ(lease->generation(), rootGeneration);
    ASSERT_NE(lease->authority(), nullptr);
    // The root's owners lock is held through the delegating gate's lease.
    auto rootDirectory = root.openDirectory();
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [&] { root.takeLock(rootDirectory.get(), "owners", true, false); }),
              Case::busy);
    lease->release();
    EXPECT_NO_THROW(root.takeLock(rootDirectory.get(), "owners", true, false));

    // A root that delegates again is refused.
    root.writeFile("authority", asBytes(other.directory().string()));
    // This gate already resolved its authority above, yet the root's new "authority" file must
    // still be noticed.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate.authority(); }), Case::unavailable);
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate.acquire(std::nullopt, true); }),
              Case::unavailable);
}

TEST_F(PrivacyGateTest, AdoptingWhileAnOwnerHoldsTheGateIsBusy) {
    const auto root = CorePrivacyGate::fromDirectory(temp.path() / "root.privacy");
    auto owner = gate().acquire(std::nullopt, true);
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate().adoptAuthority(root); }), Case::busy);
    // The refused call must leave nothing behind, or the gate would start deferring to the root
    // while an owner still holds a lease taken without it.
    EXPECT_FALSE(fs::exists(gateDir() / "authority"));
    owner.reset();
    EXPECT_NO_THROW(gate().adoptAuthority(root));
    EXPECT_EQ(modeOf(gateDir() / "authority"), 0600u);
}

TEST_F(PrivacyGateTest, AssetCacheLeaseCarriesAnOwnerLease) {
    const auto gate = this->gate();
    // A default `Uuid` is the zero generation that a gate without a state file has, so it matches
    // here.
    auto shared = gate.assetCacheLease(false, Uuid());
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate.assetCacheLease(true, Uuid()); }),
              Case::busy);
    // A shared request doesn't conflict with the shared lease, so the mismatched generation is
    // what gets reported.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate.assetCacheLease(false, Uuid::random()); }),
              Case::changed);

    auto directory = gate.openDirectory();
    // The "asset-cache" lock is a separate file; "owners" is busy because of the owner lease taken
    // along with it.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [&] { gate.takeLock(directory.get(), "owners", true, false); }),
              Case::busy);
    shared->release(); // releases its owner lease too
    EXPECT_NO_THROW(gate.takeLock(directory.get(), "owners", true, false));
}

TEST_F(PrivacyGateTest, UpgradeForErasureReportsContentionAndKeepsTheSharedLock) {
    const auto gate = this->gate();
    auto eraser = gate.acquire(std::nullopt, true);
    auto other = gate.acquire(std::nullopt, true);
    // Converting a `flock` lock isn't atomic: the shared lock may be dropped before the exclusive
    // one is refused. A failed upgrade must therefore be shown to still hold its shared lock,
    // which is checked once `other` is gone.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { eraser->upgradeForErasure(); }), Case::busy);
    other.reset();
    // Still holding its shared lock: an exclusive lock elsewhere stays refused.
    auto directory = gate.openDirectory();
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [&] { gate.takeLock(directory.get(), "owners", true, false); }),
              Case::busy);

    EXPECT_NO_THROW(eraser->upgradeForErasure());
    // Owners never wait, so during an erasure they get `busy` at once.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate.acquire(std::nullopt, true); }), Case::busy);
    EXPECT_NO_THROW(eraser->downgrade());
    EXPECT_NO_THROW(gate.acquire(std::nullopt, true));

    gate.writeFile("state.json", asBytes(stateJSON(Uuid::random())));
    // The lease still has the zero generation, so a newly written one stops the upgrade even
    // though no other owner is in the way.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { eraser->upgradeForErasure(); }), Case::changed);
    eraser->release();
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { eraser->upgradeForErasure(); }), Case::closed);
    // After release the two calls differ: an upgrade reports `closed`, a downgrade `unavailable`.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { eraser->downgrade(); }), Case::unavailable);
}

TEST(PrivacyErrorTest, DescriptionsAndKeys) {
    EXPECT_EQ(CorePrivacyError(Case::busy).description(),
              "Another Pelko window or extension still uses this data. Close it and review "
              "deletion again.");
    EXPECT_EQ(CorePrivacyError(Case::staleReview).descriptionKey(), "g.214417c2a600ad5fdac3");
    // Two cases share one text, so a description alone can't tell them apart; code must compare
    // the case.
    EXPECT_EQ(CorePrivacyError(Case::staleReview).description(),
              CorePrivacyError(Case::changed).description());
    // This case has no single key, yet part of its text is still looked up: the table below
    // replaces just the unlock sentence inside it.
    EXPECT_TRUE(CorePrivacyError(Case::unavailable).descriptionKey().empty());
    EXPECT_NE(CorePrivacyError(Case::unavailable).description().find("Unlock this Mac."),
              std::string::npos);
    EXPECT_EQ(CorePrivacyError(Case::closed).code(), 4);

    auto table = std::make_shared<platform::MemoryStringsTable>();
    table->set("g.eafc771cc1d7532db70e", "Unlock this computer.");
    table->set("g.a0de02a661733a882e85", "in use");
    // Put in place only after the checks above, which expect the built-in texts.
    platform::ScopedStringsTable scope(table);
    EXPECT_EQ(CorePrivacyError(Case::busy).description(), "in use");
    EXPECT_NE(CorePrivacyError(Case::unavailable).description().find("Unlock this computer."),
              std::string::npos);
}

} // namespace
} // namespace pelko::storage
