/*
 * Exercises the erasure from review to finish on real stores in temporary folders. The fixture
 * opens one database and offers a begin that takes a fresh review just before it starts, while
 * other tests build a root gate by hand and write a pending state straight into it. Most outcomes
 * are judged by the error case, the state file and whether an owner can still get in. The last
 * test kills a child process at chosen steps and has the parent recover from what is left on disk.
 */
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/erasure/core_privacy_erasure.h"
#include "core-storage/erasure/core_privacy_files.h"
#include "core-storage/erasure/tests/erasure_fixture.h"
#include "core/analytics/analytics_reporter.h"
#include "core/analytics/product_analytics.h"
#include "core/base/testing/quiet_fork.h"

#include <boost/asio/io_context.hpp>
#include <csignal>
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

namespace pelko::storage {
namespace {

using erasure_test::readText;
using erasure_test::writeText;
using test_support::errorCaseOf;

// The data folder is listed for removal, while its sibling `outside` is not and serves as a
// witness that the removal stayed within its list.
class PrivacyErasure : public ::testing::Test {
  protected:
    void SetUp() override {
        writeText(data() / "cache" / "item.bin", "cached");
        writeText(outside() / "keep.txt", "keep");
        db_ = dbs_.open(store());
    }
    void TearDown() override { db_.reset(); }

    std::filesystem::path store() const { return folder_.path() / "client.sqlite"; }
    std::filesystem::path data() const { return folder_.path() / "data"; }
    std::filesystem::path outside() const { return folder_.path() / "outside"; }
    CorePrivacyGate gate() const { return CorePrivacyGate::forStore(store()); }
    // The two SQLite side files may or may not exist at any moment; missing entries are skipped,
    // so listing them is harmless.
    CorePrivacyFiles files() const {
        return {{{data(), true},
                 {store(), false},
                 {folder_.path() / "client.sqlite-wal", false},
                 {folder_.path() / "client.sqlite-shm", false}}};
    }

    // The revision is read right before the start, so a test using this helper does not meet a
    // stale review unless something commits in between.
    std::unique_ptr<CorePrivacyErasure> begin(Uuid id, std::optional<std::string> scope,
                                              bool preserve = false,
                                              std::function<void()> prepare = {}) {
        const auto seen = dbs_.revision(db_);
        return dbs_.await(CorePrivacyErasure::begin(db_, seen, id, scope, preserve, prepare));
    }

    erasure_test::Folder folder_;
    erasure_test::Databases dbs_;
    std::shared_ptr<CoreConversationDatabase> db_;
};

TEST_F(PrivacyErasure, ScopeLongerThan256BytesIsRefused) {
    // 257 bytes is one over the limit and 256 is still accepted. The size check comes before any
    // lock, so the refused call leaves the second one free to start.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { begin(Uuid::random(), std::string(257, 's')); }),
              CorePrivacyErrorCase::unavailable);
    auto erasure = begin(Uuid::random(), std::string(256, 's'));
    EXPECT_TRUE(erasure != nullptr);
}

TEST_F(PrivacyErasure, AnotherOwnerMakesBeginBusyAndLeavesTheDatabaseOpen) {
    // A second shared owner is enough to make the upgrade to an exclusive lease fail.
    auto other = gate().acquire(std::nullopt, true);
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { begin(Uuid::random(), "all"); }),
              CorePrivacyErrorCase::busy);
    // Still open and still admitted with a shared lock: a third owner gets in.
    EXPECT_NO_THROW(dbs_.revision(db_));
    // This lease is a temporary that is gone at the end of the statement, so only `other` still
    // stands in the way of the begin below.
    EXPECT_NO_THROW(gate().acquire(std::nullopt, true));
    other.reset();
    EXPECT_TRUE(begin(Uuid::random(), "all") != nullptr);
}

TEST_F(PrivacyErasure, ChangesAfterTheReviewMakeTheReviewStale) {
    // The review is taken before the writes and passed to `begin` directly; the fixture's helper
    // would read a fresh one and hide the change.
    const auto seen = dbs_.revision(db_);
    dbs_.exec(db_, "CREATE TABLE scratch(x)");
    dbs_.exec(db_, "INSERT INTO scratch VALUES(1)");
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] {
                  dbs_.await(CorePrivacyErasure::begin(db_, seen, Uuid::random(), "all", false));
              }),
              CorePrivacyErrorCase::staleReview);
    EXPECT_NO_THROW(dbs_.revision(db_)); // the database stays usable
    // The pending deletion is written only after the version check, so a stale review leaves the
    // state untouched.
    EXPECT_EQ(gate().readState(), CorePrivacyGate::State::initial());
}

TEST_F(PrivacyErasure, CommitOfAnotherConnectionAfterTheReviewMakesItStale) {
    const auto seen = dbs_.revision(db_);
    {
        auto other = dbs_.open(store());
        dbs_.exec(other, "CREATE TABLE scratch(x)");
        dbs_.exec(other, "INSERT INTO scratch VALUES(1)");
    } // closed, so its owner lease no longer makes the erasure busy
    // The upgrade is tried before the versions are compared, so an open second connection would
    // give `busy` here and the stale review would go unnoticed.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] {
                  dbs_.await(CorePrivacyErasure::begin(db_, seen, Uuid::random(), "all", false));
              }),
              CorePrivacyErrorCase::staleReview);
    EXPECT_NO_THROW(dbs_.revision(db_));
    EXPECT_EQ(gate().readState(), CorePrivacyGate::State::initial());
}

TEST_F(PrivacyErasure, FailingPrepareStepChangesNothing) {
    struct Refused : std::exception {};
    // The exception from the prepare step comes through unchanged, after the lease has been
    // downgraded and the coordinator locks released.
    EXPECT_THROW(begin(Uuid::random(), "all", false, [] { throw Refused(); }), Refused);
    EXPECT_NO_THROW(dbs_.revision(db_));
    EXPECT_EQ(gate().readState(), CorePrivacyGate::State::initial());
    // A second begin succeeds only if the failed one gave back its locks and left the connection
    // open.
    EXPECT_TRUE(begin(Uuid::random(), "all") != nullptr);
}

// Follows one erasure through its whole life: review, start, removal, a refused finish, the real
// finish, and what later owners and the analytics reporter then see.
TEST_F(PrivacyErasure, ReviewBeginRemoveFinish) {
    // Kept for later: an owner that still expects this generation must be refused once the erasure
    // has replaced it.
    const Uuid generationBefore = gate().acquire(std::nullopt, true)->generation();
    const Uuid id = Uuid::random();
    const auto files = this->files();
    // A lower bound, because the -wal and -shm files add to the count whenever they exist.
    EXPECT_GE(files.revision().count, 3u); // the data folder, its content and the store
    auto erasure = begin(id, "everything", true);

    // While it runs, no owner is admitted and no second erasure starts.
    EXPECT_TRUE(
        errorCaseOf<CorePrivacyError>([&] { gate().acquire(std::nullopt, true); }).has_value());
    // The id and scope are right, so it is the lock that refuses: the running erasure holds it,
    // even against a caller in the same process.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [&] { CorePrivacyErasure::resume(id, {}, "everything", gate()); }),
              CorePrivacyErrorCase::busy);
    const auto during = gate().readState();
    EXPECT_EQ(during.deletion, id);
    EXPECT_EQ(during.generation, id);
    EXPECT_EQ(during.scope, "everything");
    EXPECT_EQ(during.preserveAnalyticsOptOut, true);

    files.remove();
    EXPECT_FALSE(std::filesystem::exists(data()));
    EXPECT_FALSE(std::filesystem::exists(store()));
    EXPECT_EQ(readText(outside() / "keep.txt"), "keep");

    // The opt-out must be carried over: without a folder the erasure cannot finish.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { erasure->finish(); }),
              CorePrivacyErrorCase::cleanupIncomplete);
    const auto analytics = folder_.path() / "analytics";
    erasure->finish(analytics);
    erasure->finish(analytics); // a second finish does nothing
    const Bytes written = [&] {
        std::ifstream in(analytics / "analytics.bin", std::ios::binary);
        return Bytes(std::istreambuf_iterator<char>(in), {});
    }();
    EXPECT_EQ(written, CoreProductAnalytics::makeSnapshot(false, {}, 0));

    // The finished state keeps the id as its generation and nothing else of the request. The
    // absent deletion is what lets owners in again.
    const auto after = gate().readState();
    EXPECT_EQ(after.generation, id);
    EXPECT_FALSE(after.deletion.has_value());
    EXPECT_FALSE(after.scope.has_value());
    EXPECT_FALSE(after.preserveAnalyticsOptOut.has_value());
    // A caller that remembers the old generation learns that the data was erased instead of
    // silently getting the new store.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate().acquire(generationBefore, true); }),
              CorePrivacyErrorCase::changed);
    auto fresh = gate().acquire(std::nullopt, true);
    EXPECT_EQ(fresh->generation(), id);
    // The database's own lease was admitted before: it is stale now.
    dbs_.turn(db_, [](CoreConversationDatabase& d) {
        std::lock_guard guard(d.database().privacyLease().mutex());
        // `finish` released this lease through the borrowed pointer, so the old database object
        // still exists but may no longer act as an owner.
        EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { d.database().privacyLease().validate(); }),
                  CorePrivacyErrorCase::closed);
    });
    fresh.reset();

    // Product analytics start off there, even where the default would switch them on.
    boost::asio::io_context io;
    CoreAnalyticsReporter::Options options;
    options.path = analytics / "analytics.bin";
    // The default is deliberately on, so a disabled reporter can only come from the snapshot that
    // `finish` wrote.
    options.enabledByDefault = true;
    options.transport = [](Bytes) -> async::Awaitable<void> { co_return; };
    options.executor = io.get_executor();
    EXPECT_FALSE(CoreAnalyticsReporter::make(options)->isEnabled());
}

TEST_F(PrivacyErasure, DroppedErasureIsResumedWithTheSameScope) {
    const Uuid id = Uuid::random();
    // The destructor frees the locks but leaves the record, which is why the open below reports
    // `deleting` and not `busy`.
    begin(id, "all").reset(); // interrupted: dropped without finishing
    db_.reset();
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { dbs_.open(store()); }),
              CorePrivacyErrorCase::deleting);
    // Both mismatches, first the scope and then the id, are found after the locks are taken. The
    // later attempts would be `busy` if a refused one kept them.
    EXPECT_EQ(
        errorCaseOf<CorePrivacyError>([&] { CorePrivacyErasure::resume(id, {}, "other", gate()); }),
        CorePrivacyErrorCase::staleReview);
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [&] { CorePrivacyErasure::resume(Uuid::random(), {}, "all", gate()); }),
              CorePrivacyErrorCase::staleReview);
    auto resumed = CorePrivacyErasure::resume(id, {}, "all", gate());
    files().remove();
    // The choice was recorded as false, so the opt-out is neither required nor written and no
    // folder is needed.
    resumed->finish(); // no opt-out asked for
    auto reopened = dbs_.open(store());
    // The reopened store carries the erasure's id as its generation, which shows that the resumed
    // run completed the original erasure.
    EXPECT_EQ(dbs_.turn(reopened,
                        [](CoreConversationDatabase& d) {
                            return d.database().privacyLease().generation();
                        }),
              id);
    EXPECT_FALSE(std::filesystem::exists(data()));
}

TEST_F(PrivacyErasure, FinishRefusesAStateThatChangedAndFencesAFailedCleanup) {
    const Uuid id = Uuid::random();
    auto erasure = begin(id, std::nullopt);
    CorePrivacyGate::State foreign;
    foreign.generation = Uuid::random();
    foreign.deletion = foreign.generation;
    // The state file is written directly while the erasure holds its locks, standing in for a
    // record that someone else replaced.
    gate().writeFile("state.json", CorePrivacyGate::encodeState(foreign));
    // `finish` reads the state again and compares both ids before writing, so the foreign record
    // is not overwritten.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { erasure->finish(); }),
              CorePrivacyErrorCase::changed);

    CorePrivacyGate::State ours;
    ours.generation = id;
    ours.deletion = id;
    // Puts the matching record back so that the same erasure object can get past the check and
    // reach its cleanup.
    gate().writeFile("state.json", CorePrivacyGate::encodeState(ours));
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [&] { erasure->finish(std::nullopt, [] { throw std::runtime_error("x"); }); }),
              CorePrivacyErrorCase::restartRequired);
    // After a failed cleanup the object refuses for good, even though this call passes no cleanup
    // that could fail.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { erasure->finish(); }),
              CorePrivacyErrorCase::restartRequired);
    // Destroying the object must not free anything now, because its locks have moved to the fence.
    erasure.reset();
    // The locks stay with this process: nobody else can take the gate over.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { gate().acquire(std::nullopt, true); }),
              CorePrivacyErrorCase::busy);
    // The erased state was written before the cleanup ran, so no deletion is pending and the
    // refusal above comes from the lock alone.
    EXPECT_FALSE(gate().readState().deletion.has_value());
}

TEST(PrivacyErasureResume, GatesThatDoNotDelegateToTheRootAreRefused) {
    erasure_test::Folder folder;
    const auto root = CorePrivacyGate::fromDirectory(folder.path() / "root.privacy");
    const Uuid id = Uuid::random();
    CorePrivacyGate::State state;
    state.generation = id;
    state.deletion = id;
    // Writes the pending deletion by hand, which gives `resume` a matching state without a
    // database or an earlier begin.
    root.writeFile("state.json", CorePrivacyGate::encodeState(state));
    const auto store = folder.path() / "a.sqlite";
    const auto storeGate = CorePrivacyGate::forStore(store);

    // A store gate of its own, and a root that itself defers to another gate.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>(
                  [&] { CorePrivacyErasure::resume(id, {store}, std::nullopt, root); }),
              CorePrivacyErrorCase::unavailable);
    const auto other = folder.path() / "b.sqlite";
    CorePrivacyGate::forStore(other).adoptAuthority(root);
    // This gate defers to `root`, so it is turned away as a root before any lock is tried.
    EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] {
                  CorePrivacyErasure::resume(id, {}, std::nullopt,
                                             CorePrivacyGate::forStore(other));
              }),
              CorePrivacyErrorCase::unavailable);

    // The refused attempts left no lock behind: the store can delegate now and the erasure resumes.
    storeGate.adoptAuthority(root);
    // Both stores now name the root as their authority. No opt-out choice is recorded, so the
    // plain `finish` below needs no folder.
    auto resumed = CorePrivacyErasure::resume(id, {store, other}, std::nullopt, root);
    resumed->finish();
    EXPECT_EQ(root.readState().generation, id);
    EXPECT_FALSE(root.readState().deletion.has_value());
}

// Walks through recorded yes, recorded no and not recorded, each with and without a folder. With
// nothing recorded, a given folder still gets the opt-out, and a missing one is no error.
TEST(PrivacyErasureAnalytics, OptOutIsCarriedOverAsTheErasureAsked) {
    struct Case {
        const char* name;
        std::optional<bool> preserve;
        bool folderGiven;
        // Empty means that `finish` is expected to succeed.
        std::optional<CorePrivacyErrorCase> error;
        bool written;
    };
    const Case cases[] = {
        {"asked, folder given", true, true, std::nullopt, true},
        {"asked, no folder", true, false, CorePrivacyErrorCase::cleanupIncomplete, false},
        {"declined, folder given", false, true, std::nullopt, false},
        {"declined, no folder", false, false, std::nullopt, false},
        {"not recorded, folder given", std::nullopt, true, std::nullopt, true},
        {"not recorded, no folder", std::nullopt, false, std::nullopt, false},
    };
    for (const auto& c : cases) {
        erasure_test::Folder folder;
        const auto root = CorePrivacyGate::fromDirectory(folder.path() / "root.privacy");
        const Uuid id = Uuid::random();
        CorePrivacyGate::State state;
        state.generation = id;
        state.deletion = id;
        state.preserveAnalyticsOptOut = c.preserve;
        root.writeFile("state.json", CorePrivacyGate::encodeState(state));
        // Each case has its own folder and root gate, so a lock or state left by one case cannot
        // affect the next.
        auto erasure = CorePrivacyErasure::resume(id, {}, std::nullopt, root);
        const auto analytics = folder.path() / "analytics";
        const auto folderArgument =
            c.folderGiven ? std::optional<std::filesystem::path>(analytics) : std::nullopt;
        EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { erasure->finish(folderArgument); }), c.error)
            << c.name;
        EXPECT_EQ(std::filesystem::exists(analytics / "analytics.bin"), c.written) << c.name;
        // The deletion stays pending exactly when `finish` failed, so a refused case can still be
        // taken up again.
        EXPECT_EQ(root.readState().deletion.has_value(), c.error.has_value()) << c.name;
    }
}

// Where a child process is killed, and what the next start must find.
enum class KillPoint { inPrepare, afterBegin, afterRemove, inCleanup, never };

// Each round runs a full erasure in a child process that is killed at one point, then checks in
// the parent that a new start finds either the untouched data or a deletion it can complete.
TEST(PrivacyErasureInterrupted, EveryStepRecoversAfterSIGKILL) {
    // `never` is the control: the same child code runs to its end, which shows that the other
    // rounds differ only by the kill.
    for (KillPoint point : {KillPoint::inPrepare, KillPoint::afterBegin, KillPoint::afterRemove,
                            KillPoint::inCleanup, KillPoint::never}) {
        SCOPED_TRACE(static_cast<int>(point));
        erasure_test::Folder folder;
        // The root gate is separate from the store's, so these rounds also cover a store that
        // defers to an authority, with two gates to lock.
        const auto root = CorePrivacyGate::fromDirectory(folder.path() / "root.privacy");
        const auto store = folder.path() / "client.sqlite";
        const auto data = folder.path() / "data";
        const auto outside = folder.path() / "outside" / "keep.txt";
        const auto analytics = folder.path() / "analytics";
        writeText(data / "a" / "b.txt", "b");
        writeText(outside, "keep");
        const CorePrivacyFiles files{{{data, true}, {store, false}}};
        // Chosen before the fork, so parent and child share the id and the parent can resume with
        // it.
        const Uuid id = Uuid::random();

        const pid_t child = test_support::forkWhenQuiet();
        if (child == 0) {
            // Only async-signal-safe work would be strictly safe here; the child starts its own
            // threads and never returns into the test framework.
            int code = 0;
            try {
                erasure_test::Databases dbs;
                auto db = dbs.open(store, root);
                const auto seen = dbs.revision(db);
                // The prepare step runs with the lease already exclusive but before the connection
                // is closed and the state is written, which makes it the last moment at which a
                // kill leaves no trace in the state.
                auto erasure = dbs.await(CorePrivacyErasure::begin(db, seen, id, "all", true, [&] {
                    if (point == KillPoint::inPrepare)
                        ::kill(::getpid(), SIGKILL);
                }));
                if (point == KillPoint::afterBegin)
                    ::kill(::getpid(), SIGKILL);
                files.remove();
                if (point == KillPoint::afterRemove)
                    ::kill(::getpid(), SIGKILL);
                erasure->finish(analytics, [&] {
                    // The cleanup is called after the opt-out and the erased state are written, so
                    // a kill here falls after the deletion has stopped being pending.
                    if (point == KillPoint::inCleanup)
                        ::kill(::getpid(), SIGKILL);
                });
            } catch (...) {
                // A distinct exit code lets the parent tell an exception in the child from a clean
                // run and from the expected kill.
                code = 3;
            }
            ::_exit(code);
        }
        int status = 0;
        // Waiting for the child's end ensures that its descriptors, and the locks that go with
        // them, are gone before the parent looks.
        ASSERT_EQ(::waitpid(child, &status, 0), child);
        if (point == KillPoint::never) {
            ASSERT_TRUE(WIFEXITED(status));
            ASSERT_EQ(WEXITSTATUS(status), 0);
        } else {
            ASSERT_TRUE(WIFSIGNALED(status));
            // Checking the signal proves that the chosen kill point was really reached; a child
            // that ran past it would exit normally.
            ASSERT_EQ(WTERMSIG(status), SIGKILL);
        }

        erasure_test::Databases dbs;
        switch (point) {
        case KillPoint::inPrepare: {
            // Nothing was written: the data and the database are as they were.
            EXPECT_EQ(root.readState(), CorePrivacyGate::State::initial());
            // The removal comes after the begin, so a kill inside the prepare step cannot have
            // touched a file.
            EXPECT_TRUE(std::filesystem::exists(data / "a" / "b.txt"));
            EXPECT_NO_THROW(dbs.open(store, root));
            break;
        }
        // Both points leave the same pending record. They differ only in whether the files still
        // exist, and recovery does not need to know which.
        case KillPoint::afterBegin:
        case KillPoint::afterRemove: {
            EXPECT_EQ(errorCaseOf<CorePrivacyError>([&] { dbs.open(store, root); }),
                      CorePrivacyErrorCase::deleting);
            // The store is passed along because the child opened it under this root, so its gate
            // defers to it and must be locked as well.
            auto resumed = CorePrivacyErasure::resume(id, {store}, "all", root);
            // After `afterRemove` there is nothing left to delete; missing entries are skipped, so
            // repeating the step does no harm.
            files.remove();
            // The child asked for the opt-out to be kept, and that choice is read back from the
            // state file, so this call would fail without the folder.
            resumed->finish(analytics);
            [[fallthrough]];
        }
        // These two points need no resumption, as the erased state was already written. The
        // resumed rounds join them here and must end in the same condition.
        case KillPoint::inCleanup:
        case KillPoint::never: {
            const auto state = root.readState();
            EXPECT_EQ(state.generation, id);
            EXPECT_FALSE(state.deletion.has_value());
            EXPECT_FALSE(std::filesystem::exists(data));
            EXPECT_EQ(std::filesystem::file_size(analytics / "analytics.bin"), 32u);
            // Opening the store again works only because no deletion is pending any more.
            auto reopened = dbs.open(store, root);
            EXPECT_EQ(dbs.turn(reopened,
                               [](CoreConversationDatabase& d) {
                                   // The generation is read from the authority's lease, since the
                                   // state was written to the root gate and not to the store's
                                   // own.
                                   return d.database().privacyLease().authority()->generation();
                               }),
                      id);
            break;
        }
        }
        // Holds for each round, whether the removal ran once, twice or not at all.
        EXPECT_EQ(readText(outside), "keep");
    }
}

} // namespace
} // namespace pelko::storage
