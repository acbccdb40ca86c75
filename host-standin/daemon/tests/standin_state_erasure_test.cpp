// A reviewed erasure of a stopped host, run through the built program as the erasure service
// runs it, with each answer read back through the service's own record reader and check.

#include "core/base/testing/killed_child.h"
#include "core/base/testing/temp_dir.h"
#include "core/base/uuid.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-standin/daemon/standin_state_erasure.h"
#include "host-standin/daemon/testing/standin_process.h"
#include "host-standin/daemon/tests/standin_subcommand_runner.h"

#include <boost/json/parse.hpp>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <set>
#include <sys/stat.h>

namespace pelko::standin {
namespace {

using test_support::Finished;
using test_support::StandinProcess;
using test_support::TempDir;
namespace fs = std::filesystem;

// Every name below `folder`, relative to it.
std::set<std::string> namesBelow(const fs::path& folder) {
    // Folders are listed as well as files, so an empty folder left behind is noticed too. A set
    // makes the comparison independent of the order in which the file system returns entries.
    std::set<std::string> names;
    for (const auto& entry : fs::recursive_directory_iterator(folder))
        names.insert(fs::relative(entry.path(), folder).string());
    return names;
}

// Each test starts from a state folder that a real daemon run has made, and then runs every
// subcommand as a separate program, so nothing but the files on disk carries over from one step to
// the next. The control folder lies beside the state folder, so hook files never show up among the
// host's own names.
class StandinStateErasureTest : public ::testing::Test {
  protected:
    // The control folder has to exist before a test calls hook, because opening a stream for
    // writing creates a file but no folder.
    void SetUp() override {
        fs::create_directory(control());
        makeHost();
    }

    // Kept apart from SetUp so that a test can remove the state folder and build it again. The
    // daemon must exit with 0, as a host that was not stopped in order is refused a review.
    void makeHost() {
        StandinProcess daemon(state(), {"--store-key", "file"});
        ASSERT_TRUE(daemon.waitReady());
        ASSERT_EQ(daemon.terminate(), 0);
        // Host data beside the state file, and a workspaces folder with one checkout.
        fs::create_directories(state() / "logs" / "old");
        // Each stream is a temporary that closes at the end of its statement, so the contents are
        // on disk before the next step. The lengths matter: 12 bytes here and 1 in the older log
        // enter the byte count that the review is checked against.
        std::ofstream(state() / "logs" / "host.log") << "twelve bytes";
        std::ofstream(state() / "logs" / "old" / "1.log") << "x";
        fs::create_directories(state() / "workspaces" / "checkout-1");
        std::ofstream(state() / "workspaces" / "checkout-1" / "README") << "kept";
    }

    fs::path state() const { return folder_.path() / "state"; }
    fs::path control() const { return folder_.path() / "control"; }
    std::string d() const { return state().string(); }
    std::string op() const { return operationIdText(operation_); }

    Finished run(const std::vector<std::string>& arguments) {
        return test_support::runSubcommandProgram(arguments, scratch_.path(),
                                                  {"PELKO_STANDIN_CONTROL=" + control().string()});
    }
    // Reads an answer that has to be a success: status 0 and nothing on the error stream. The
    // result is empty when the program answers that the operation has no record, as it does for a
    // status asked before the review.
    std::optional<HostDataErasureRecord> record(const Finished& done) {
        EXPECT_EQ(done.status, 0) << done.output << done.errors;
        EXPECT_EQ(done.errors, "");
        return HostDataErasureRecord::optionalFromDaemonJSON(boost::json::parse(done.output));
    }
    // A missing record fails the expectation and then yields an empty record, so the test reports
    // it instead of ending in an exception.
    HostDataErasureRecord review(const std::string& operation) {
        const auto reviewed =
            record(run({"state-data", "review", "--state-dir", d(), "--operation-id", operation}));
        EXPECT_TRUE(reviewed.has_value());
        return reviewed.value_or(HostDataErasureRecord{});
    }
    // Repeats the host id and the fingerprint of the given record as confirmations. The raw result
    // is returned because some tests expect a refusal or a killed program, which hold no record to
    // read.
    Finished erase(const HostDataErasureRecord& reviewed) {
        return run({"state-data", "erase", "--state-dir", d(), "--operation-id", op(),
                    "--confirm-host", reviewed.review.host, "--confirm-review",
                    reviewed.fingerprint});
    }
    // Opening the stream truncates the file, so each call replaces the whole table instead of
    // adding to it.
    void hook(const std::string& table) { std::ofstream(control() / "subcommands.json") << table; }

    Uuid operation_ = Uuid::random();
    TempDir folder_{"pelko-standin-erase"};
    TempDir scratch_{"pelko-standin-erase-io"};
};

TEST_F(StandinStateErasureTest, AReviewedErasureRemovesExactlyTheReviewedFilesAndKeepsWorkspaces) {
    // Taken before the review, so that the host, key and counts in the review are compared with
    // values from another subcommand.
    const auto inspection = HostDataInspection::fromDaemonJSON(
        boost::json::parse(run({"state-data", "inspect", "--state-dir", d()}).output));
    EXPECT_EQ(record(run({"state-data", "status", "--state-dir", d(), "--operation-id", op()})),
              std::nullopt);

    const HostDataErasureRecord reviewed = review(op());
    EXPECT_NO_THROW(validate(reviewed, operation_, inspection.stateDirectory));
    EXPECT_EQ(reviewed.phase, HostDataErasureRecord::Phase::reviewed);
    EXPECT_EQ(reviewed.review.host, inspection.host);
    EXPECT_EQ(reviewed.review.publicKey, inspection.publicKey);
    EXPECT_EQ(reviewed.review.counts, inspection.counts);
    // state.json, launch.generation and the two logs; the folders are not counted as files.
    EXPECT_EQ(reviewed.review.files, 4u);
    // The sum follows the four files: state.json at its present size, 32 bytes for
    // launch.generation, then 12 and 1 for the two logs. The checkout's README adds nothing, as
    // workspaces are kept.
    EXPECT_EQ(reviewed.review.bytes, fs::file_size(state() / "state.json") + 32 + 12 + 1);
    struct stat folder {};
    // Device and inode identify the folder itself and not just its path, so another folder moved
    // to the same path would not match.
    ASSERT_EQ(::stat(state().c_str(), &folder), 0);
    EXPECT_EQ(reviewed.review.directoryDevice, static_cast<std::uint64_t>(folder.st_dev));
    EXPECT_EQ(reviewed.review.directoryInode, static_cast<std::uint64_t>(folder.st_ino));
    ASSERT_TRUE(reviewed.review.retainedWorkspaces.has_value());
    EXPECT_EQ(reviewed.review.retainedWorkspaces->checkouts, 1u);
    // Reviewing the same operation again, or reading its status, answers the same record.
    EXPECT_EQ(review(op()), reviewed);
    EXPECT_EQ(record(run({"state-data", "status", "--state-dir", d(), "--operation-id", op()})),
              reviewed);

    const auto erased = record(erase(reviewed));
    ASSERT_TRUE(erased.has_value());
    EXPECT_EQ(erased->phase, HostDataErasureRecord::Phase::complete);
    // Only the phase moves on. The review and its fingerprint stay as they were, so the same
    // confirmations still fit the finished record.
    EXPECT_EQ(erased->review, reviewed.review);
    EXPECT_EQ(erased->fingerprint, reviewed.fingerprint);
    EXPECT_NO_THROW(validate(*erased, operation_, inspection.stateDirectory));
    // The whole logs tree is gone, its folders included. The lock file and the operation's record
    // remain beside the workspaces.
    const std::set<std::string> left = namesBelow(state());
    const std::set<std::string> expected = {
        "host.lock",  "erasure-records",       "erasure-records/" + op() + ".json",
        "workspaces", "workspaces/checkout-1", "workspaces/checkout-1/README"};
    EXPECT_EQ(left, expected);
    EXPECT_EQ(test_support::fileText(state() / "workspaces" / "checkout-1" / "README"), "kept");

    // The finished record stays: status and a repeated erase answer it and delete nothing more.
    EXPECT_EQ(record(run({"state-data", "status", "--state-dir", d(), "--operation-id", op()})),
              erased);
    // The confirmations are accepted although the files they describe no longer exist: a finished
    // operation answers from its record. Inspection has no such record to go by and, with
    // state.json gone, no longer recognizes a host.
    EXPECT_EQ(record(erase(reviewed)), erased);
    EXPECT_EQ(run({"state-data", "inspect", "--state-dir", d()}).output, "UnrecognizedHostState\n");
}

TEST_F(StandinStateErasureTest, AnEraseThatNoLongerMatchesItsReviewIsRefusedAndDeletesNothing) {
    const HostDataErasureRecord reviewed = review(op());
    // Taken after the review, so it includes the record that the review wrote.
    const std::set<std::string> before = namesBelow(state());
    // Each case makes its change, tries the erase and takes the change back, so that one review
    // serves them all and no case builds on another.
    struct Case {
        const char* what;
        std::vector<std::string> arguments;
        std::function<void()> change, undo;
        const char* code;
    };
    // Has the form of an operation id but was never reviewed.
    const std::string other = std::string(32, 'b');
    // The codes tell apart what failed to match. A wrong host id is StateIdentityChanged, while a
    // wrong fingerprint and a tree that has changed are both StateReviewExpired. The grown file
    // goes from 12 to 13 bytes under an unchanged name, so comparing names alone would miss it. An
    // empty host.running file is enough to make the host count as not stopped in order.
    const std::vector<Case> cases = {
        {"no review for the operation",
         {"--operation-id", other, "--confirm-host", reviewed.review.host, "--confirm-review",
          reviewed.fingerprint},
         [] {},
         [] {},
         "StateReviewMissing"},
        {"another host confirmed",
         {"--operation-id", op(), "--confirm-host", std::string(32, '0'), "--confirm-review",
          reviewed.fingerprint},
         [] {},
         [] {},
         "StateIdentityChanged"},
        {"another review confirmed",
         {"--operation-id", op(), "--confirm-host", reviewed.review.host, "--confirm-review",
          std::string(64, '0')},
         [] {},
         [] {},
         "StateReviewExpired"},
        {"a file added since the review",
         {"--operation-id", op(), "--confirm-host", reviewed.review.host, "--confirm-review",
          reviewed.fingerprint},
         [&] { std::ofstream(state() / "logs" / "new.log") << "new"; },
         [&] { fs::remove(state() / "logs" / "new.log"); },
         "StateReviewExpired"},
        {"a file grown since the review",
         {"--operation-id", op(), "--confirm-host", reviewed.review.host, "--confirm-review",
          reviewed.fingerprint},
         [&] { std::ofstream(state() / "logs" / "host.log", std::ios::app) << "!"; },
         [&] { std::ofstream(state() / "logs" / "host.log") << "twelve bytes"; },
         "StateReviewExpired"},
        {"a server killed since the review",
         {"--operation-id", op(), "--confirm-host", reviewed.review.host, "--confirm-review",
          reviewed.fingerprint},
         [&] { std::ofstream(state() / "host.running"); },
         [&] { fs::remove(state() / "host.running"); },
         "HostRecoveryRequired"},
    };
    for (const Case& c : cases) {
        c.change();
        std::vector<std::string> line{"state-data", "erase", "--state-dir", d()};
        line.insert(line.end(), c.arguments.begin(), c.arguments.end());
        const Finished refused = run(line);
        // A refusal is a normal answer: status 1, the code alone on standard output and nothing on
        // the error stream.
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_EQ(refused.output, std::string(c.code) + "\n") << c.what;
        EXPECT_EQ(refused.errors, "") << c.what;
        c.undo();
        // Compared after the undo, so the names must match the snapshot exactly; a reviewed file
        // that the refused erase had deleted would be missing here.
        EXPECT_EQ(namesBelow(state()), before) << c.what;
    }
    // The refusals have not moved the record either: it is still in the reviewed phase, with the
    // same fingerprint.
    EXPECT_EQ(record(run({"state-data", "status", "--state-dir", d(), "--operation-id", op()})),
              reviewed);

    // A server run since the review starts a new launch generation: the review is stale.
    StandinProcess daemon(state(), {"--store-key", "file"});
    ASSERT_TRUE(daemon.waitReady());
    ASSERT_EQ(daemon.terminate(), 0);
    EXPECT_EQ(erase(reviewed).output, "StateReviewExpired\n");
    EXPECT_TRUE(fs::exists(state() / "state.json"));
}

TEST_F(StandinStateErasureTest, AnInterruptedEraseStaysErasingUntilItIsResumed) {
    const HostDataErasureRecord reviewed = review(op());
    // Makes the next erase kill itself after one deletion, which leaves the folder as a crash at
    // that point would.
    hook(R"({"state-data erase": {"stop_after": 1}})");
    const Finished killed = erase(reviewed);
    // A program ended by a signal is reported as 128 plus the signal number, so SIGKILL, which is
    // 9, gives 137. It dies before it can write an answer, hence the empty output.
    EXPECT_EQ(killed.status, 128 + SIGKILL);
    EXPECT_EQ(killed.output, "");
    const auto midway =
        record(run({"state-data", "status", "--state-dir", d(), "--operation-id", op()}));
    ASSERT_TRUE(midway.has_value());
    // The erasing phase was on disk before the program died, and this is how a later run can tell
    // a half-erased host from one that has changed since its review. The one deletion was
    // launch.generation; the logs come later.
    EXPECT_EQ(midway->phase, HostDataErasureRecord::Phase::erasing);
    EXPECT_FALSE(fs::exists(state() / "launch.generation"));
    EXPECT_TRUE(fs::exists(state() / "logs" / "host.log"));

    // No other deletion is reviewed while this one is open.
    EXPECT_EQ(
        run({"state-data", "review", "--state-dir", d(), "--operation-id", std::string(32, 'c')})
            .output,
        "StateErasureBusy\n");

    // Resumed with the same confirmations, it deletes the rest and completes.
    const auto resumed = record(erase(reviewed));
    ASSERT_TRUE(resumed.has_value());
    EXPECT_EQ(resumed->phase, HostDataErasureRecord::Phase::complete);
    // The resumed run accepts the review although launch.generation was already missing, where a
    // reviewed host that had changed would be refused.
    EXPECT_FALSE(fs::exists(state() / "logs"));
    EXPECT_TRUE(fs::exists(state() / "workspaces" / "checkout-1" / "README"));
}

// Killed between any two of its deletions, the erase completes when it is run again: entries an
// earlier run removed, folders included, count as erased, and what it was not asked to erase stays.
TEST_F(StandinStateErasureTest, AnEraseKilledBeforeAnyDeletionCompletesWhenRunAgain) {
    // Lies beside the state folder, to show that a deletion never reaches above it.
    const fs::path outside = folder_.path() / "outside.txt";
    std::ofstream(outside) << "not the host's";
    // The loop has no bound of its own; it ends once step equals the number of deletions counted
    // below. The four files and the folders logs and logs/old make six, so steps 0 to 5 are each
    // killed and resumed, and step 6 breaks out.
    for (std::size_t step = 0;; ++step) {
        SCOPED_TRACE("killed after " + std::to_string(step) + " deletions");
        // Removing the whole folder also removes the finished record of the round before, so the
        // same operation id can be reviewed afresh.
        fs::remove_all(state());
        makeHost();
        const HostDataErasureRecord reviewed = review(op());
        std::set<std::string> kept;
        // Counted after the review, so the operation's record is already among the names that
        // stay. All other names, folders too, are deletions the erase has to make.
        for (const std::string& name : namesBelow(state()))
            if (name == "host.lock" || name.starts_with("erasure-records") ||
                name.starts_with("workspaces"))
                kept.insert(name);
        const std::size_t deletions = namesBelow(state()).size() - kept.size();
        if (step == deletions)
            break;

        // The function is called directly with the step as its stopping point, inside a child
        // process, because the kill would otherwise end the test program itself. A fatal failure
        // inside the helper ends this test as well, since the rest relies on the interrupted
        // state.
        ASSERT_NO_FATAL_FAILURE(test_support::expectKilledInChild([&] {
            eraseStateData(state(), op(), reviewed.review.host, reviewed.fingerprint, step);
        }));
        // Exactly step entries are gone: with six deletions and step 2, four are left beside the
        // kept names.
        EXPECT_EQ(namesBelow(state()).size(), kept.size() + deletions - step);
        // A file that appears meanwhile in a reviewed folder keeps that folder.
        std::ofstream(state() / "logs" / "late.log") << "late";

        const auto resumed = record(erase(reviewed));
        ASSERT_TRUE(resumed.has_value());
        EXPECT_EQ(resumed->phase, HostDataErasureRecord::Phase::complete);
        // The late file was not reviewed, so it stays and holds the logs folder with it, while
        // logs/old and the reviewed logs are gone. This works for each step because logs is the
        // last entry to be deleted; had it gone earlier, the late file could not have been
        // created.
        std::set<std::string> left = kept;
        left.insert({"logs", "logs/late.log"});
        EXPECT_EQ(namesBelow(state()), left);
        EXPECT_EQ(test_support::fileText(state() / "workspaces" / "checkout-1" / "README"), "kept");
        EXPECT_EQ(test_support::fileText(outside), "not the host's");
    }
}

TEST_F(StandinStateErasureTest, AnUncleanHostIsRecoveredBeforeItIsReviewed) {
    {
        // The inner scope ends the process object before any subcommand runs. Killed with SIGKILL,
        // the daemon gets no chance to clear its running marker or its socket.
        StandinProcess daemon(state(), {"--store-key", "file"});
        ASSERT_TRUE(daemon.waitReady());
        ::kill(daemon.pid(), SIGKILL);
        // Waits for the killed process to be gone, so that the review below meets a dead server
        // and not one that is still ending.
        daemon.wait();
    }
    const Finished refused =
        run({"state-data", "review", "--state-dir", d(), "--operation-id", op()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "HostRecoveryRequired\n");
    // The refusal comes before anything is written: not even the folder for the records has been
    // made.
    EXPECT_FALSE(fs::exists(state() / "erasure-records"));

    // Inspection still answers for a host that was not stopped in order, and it supplies the host
    // id and public key that recover has to be given as confirmation.
    const auto inspection = HostDataInspection::fromDaemonJSON(
        boost::json::parse(run({"state-data", "inspect", "--state-dir", d()}).output));
    ASSERT_EQ(run({"state-data", "recover", "--state-dir", d(), "--confirm-host", inspection.host,
                   "--public-key", inspection.publicKey})
                  .status,
              0);
    // The socket the killed server left is gone with the marker, so nothing unsafe remains.
    EXPECT_FALSE(fs::exists(state() / "host.sock"));
    // After the recovery the same operation id is accepted; the refused attempt did not use it up.
    EXPECT_EQ(review(op()).phase, HostDataErasureRecord::Phase::reviewed);
}

TEST_F(StandinStateErasureTest, ALinkInTheStateFolderIsNeverReviewed) {
    // The link sits one level down and points at a folder outside the state folder. The whole
    // review is refused; the link is neither followed nor left out of the count.
    fs::create_symlink("/etc", state() / "logs" / "elsewhere");
    const Finished refused =
        run({"state-data", "review", "--state-dir", d(), "--operation-id", op()});
    EXPECT_EQ(refused.status, 1);
    EXPECT_EQ(refused.output, "UnsafeStateFile\n");
}

} // namespace
} // namespace pelko::standin
