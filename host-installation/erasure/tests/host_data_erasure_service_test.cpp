// The erasure service against a scripted runner that answers as the stand-in daemon does.

#include "core/json/json_error.h"
#include "host-installation/erasure/host_data_erasure_service_texts.h"
#include "host-installation/erasure/testing/erasure_service_fixture.h"
#include "host-installation/erasure_records/host_data_erasure_texts.h"
#include "host-installation/service_files/host_service_lock.h"

#include <sys/wait.h>
#include <unistd.h>

namespace pelko {
namespace {

namespace texts = host_data_erasure_service_texts;
namespace fs = std::filesystem;
using Phase = HostDataErasureRecord::Phase;

// Tests script the runner's answer for a command line, call the service, then read the journal and
// the runner's recorded calls, so they see both what was saved and what was run.
class ErasureService : public test_support::ErasureServiceFixture {};

// The complete order of one deletion: inspect, review, status, confirm, recover. The inspection is
// kept because recover needs the host and public key it reported.
TEST_F(ErasureService, WholeDeletionRunsEachVerbWithItsExactCommandLine) {
    auto erasure = service();
    runner_->answer(inspectLine(), ok(inspectAnswer()));
    const HostDataInspection inspection = await(erasure->inspect());
    EXPECT_EQ(inspection.stateDirectory, stateText());
    EXPECT_EQ(inspection.counts.receipts, 3u);
    EXPECT_TRUE(await(erasure->intents()).empty()) << "inspect saves nothing";

    const Uuid id = Uuid::random();
    runner_->answer(reviewLine(id), ok(recordAnswer(id, "reviewed")));
    const HostDataErasureIntent prepared = await(erasure->review(id));
    ASSERT_TRUE(prepared.record);
    EXPECT_EQ(prepared.stateDirectory, stateText());
    EXPECT_FALSE(prepared.attempted);
    EXPECT_EQ(await(erasure->intents()), std::vector{prepared});

    // The daemon reports the same record again, so status changes nothing and the intent stays
    // unattempted.
    runner_->answer(statusLine(id), ok(recordAnswer(id, "reviewed")));
    EXPECT_EQ(await(erasure->status(id)), prepared);

    runner_->answer(eraseLine(id), ok(recordAnswer(id, "complete")));
    // The last argument is the resume flag; a first erase goes without it. The reviewed record is
    // passed back so that the service can match it with the saved one.
    const HostDataErasureIntent erased = await(erasure->confirm(id, *prepared.record, false));
    EXPECT_TRUE(erased.attempted);
    EXPECT_EQ(erased.record->phase, Phase::complete);
    EXPECT_EQ(await(erasure->intents()), std::vector{erased});

    runner_->answer(recoverLine(), ok(boost::json::object{{"recovered", true}, {"host", kHost}}));
    await(erasure->recover(inspection));

    // The operation id travels as 32 lower-case digits without hyphens.
    EXPECT_EQ(operationIdText(id).size(), 32u);
    // Five daemon commands in this order and no more: the calls to intents() ran none.
    EXPECT_EQ(daemonCalls(),
              (std::vector<std::vector<std::string>>{inspectLine(), reviewLine(id), statusLine(id),
                                                     eraseLine(id), recoverLine()}));
}

// The whole output is trimmed and then looked up as one code, so a code inside a longer line is
// not recognised. Several codes share one text: StateReviewExpired, StateDirectoryChanged and
// StateIdentityChanged all say that the reviewed host or its files changed. Anything unknown gets
// the text that the outcome could not be confirmed, which sends the caller to status and does not
// claim that nothing happened.
TEST_F(ErasureService, RefusalCodesAreTrimmedAndComparedWhole) {
    const std::string leaseChanged = "Process ownership changed. Preserve the directory and "
                                     "investigate before recovery or deletion.";
    const std::string recoveryRequired = "The host stopped unexpectedly. Inspect its identity and "
                                         "recover clean shutdown before a new review.";
    const std::string changed = "The reviewed host or its files changed. Nothing further was "
                                "deleted; check the original operation.";
    const std::string unsafe = "The host directory contains an unsafe or unrecognized entry. Its "
                               "contents remain for inspection.";
    const std::string reviewMissing = "No authoritative record is available. The original "
                                      "operation remains saved; deletion was not replayed.";
    const std::string notStopped = "The host or its agent processes have not finished stopping. "
                                   "Their data remains saved.";
    const std::string unconfirmed = "The host-data operation could not be confirmed. Check its "
                                    "original status before any further action.";
    struct Case {
        std::string output;
        std::string words;
    };
    // For example, "  HostAlreadyRunning \r\n" trims to HostAlreadyRunning and matches, while
    // "error: HostAlreadyRunning\n" loses only its line end and matches nothing. Case counts as
    // well, so the lower-case spelling falls through.
    const Case cases[] = {
        {"HostProcessLeaseChanged\n", leaseChanged},
        {"HostRecoveryRequired", recoveryRequired},
        {"StateReviewExpired\n", changed},
        {"StateDirectoryChanged\n", changed},
        {"StateIdentityChanged\n", changed},
        {"UnrecognizedHostState\n", unsafe},
        {"UnsafeStateFile\n", unsafe},
        {"UnsafeStateDirectory\n", unsafe},
        {"StateReviewMissing\n", reviewMissing},
        {"HostAgentsNotDrained\n", notStopped},
        {"  HostAlreadyRunning \r\n", notStopped},
        {"\tStateErasureBusy\n\n", notStopped},
        // White space beyond ASCII is trimmed too: no-break and ideographic spaces, the next-line
        // mark and the line and paragraph separators.
        {"\u00a0HostAlreadyRunning\u3000", notStopped},
        {"StateReviewMissing\u0085", reviewMissing},
        {"\u2028UnsafeStateFile\u2029", unsafe},
        {"\v\fHostRecoveryRequired\f", recoveryRequired},
        // A code among other words, another case, or nothing at all: the last row.
        {"error: HostAlreadyRunning\n", unconfirmed},
        {"HostAlreadyRunning StateErasureBusy", unconfirmed},
        {"hostalreadyrunning", unconfirmed},
        {"", unconfirmed},
        {"{\"ended\":0}", unconfirmed},
        {"HostAlreadyRunning\u200b", unconfirmed}, // a zero-width space is no white space
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostDataErasureService::message(c.output), c.words) << c.output;

    // Through the service: a non-zero status is `unavailable` with those words.
    auto erasure = service();
    runner_->answer(inspectLine(), {1, "  HostAlreadyRunning \n"});
    EXPECT_EQ(failure(erasure->inspect()),
              HostServiceError::unavailable("The host or its agent processes have not finished "
                                            "stopping. Their data remains saved."));
    runner_->answer(inspectLine(), {1, "error: HostAlreadyRunning\n"});
    EXPECT_EQ(failure(erasure->inspect()),
              HostServiceError::unavailable("The host-data operation could not be confirmed. Check "
                                            "its original status before any further action."));
}

// The limit is on the raw bytes, padding included. Trailing spaces leave the JSON valid, so 16,384
// bytes parse and one more space gives 16,385, which is refused although the exit status is zero.
TEST_F(ErasureService, AnswersOfAtMost16384BytesAreRead) {
    auto erasure = service();
    std::string answer = json::write(inspectAnswer());
    answer += std::string(16384 - answer.size(), ' ');
    runner_->answer(inspectLine(), {0, answer});
    EXPECT_EQ(await(erasure->inspect()).host, kHost);
    runner_->answer(inspectLine(), {0, answer + " "});
    EXPECT_EQ(failure(erasure->inspect()),
              HostServiceError::unavailable("The host-data operation could not be confirmed. Check "
                                            "its original status before any further action."));
}

// Each verb checks the installation before it runs the daemon or changes the journal, so a refusal
// costs nothing and the call can be repeated once the host is stopped or the update finished.
TEST_F(ErasureService, RunningHostOrPendingUpdateIsRefusedBeforeAnyCommand) {
    // A saved, reviewed operation for the verbs that load one first.
    auto erasure = service();
    const HostDataErasureIntent saved = reviewed(erasure);
    const auto journalBefore = files();

    // The two causes are tried apart: first the host runs with no update, then an update is staged
    // with the host stopped.
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update pending" : "host running");
        if (update)
            updateStaged();
        hostRuns(!update);
        runner_->clearCalls();
        const HostServiceError refused = HostServiceError::invalid(
            "Stop the reviewed host and finish any update before deleting its data.");
        EXPECT_EQ(failure(erasure->inspect()), refused);
        // A new id, yet no intent for it may be left behind; the comparison of files below would
        // show it.
        EXPECT_EQ(failure(erasure->review(Uuid::random())), refused);
        EXPECT_EQ(failure(erasure->status(saved.id)), refused);
        EXPECT_EQ(failure(erasure->confirm(saved.id, *saved.record, false)), refused);
        EXPECT_EQ(failure(erasure->recover(HostDataInspection::fromDaemonJSON(inspectAnswer()))),
                  refused);
        EXPECT_TRUE(daemonCalls().empty());
        if (update)
            fs::remove(installDirectory() / "update.json");
        EXPECT_EQ(files(), journalBefore);
    }
}

TEST_F(ErasureService, TheInstallationLockHeldElsewhereRefusesEveryOperation) {
    auto erasure = service();
    // The lock belongs to this test until the variable goes out of scope, so it covers the whole
    // call to inspect.
    auto held = HostServiceLock::acquire(installDirectory());
    const auto error = failure(erasure->inspect());
    EXPECT_EQ(error.errorCase(), HostServiceErrorCase::unavailable);
    EXPECT_EQ(error.message(), "Another service operation owns this installation.");
    // No command of any kind: the lock is tried before the runner is used.
    EXPECT_TRUE(runner_->calls().empty());
}

// The folder, host and key in an answer are what later commands confirm with, so an inspection
// that is off in one of them is refused as a whole.
TEST_F(ErasureService, InspectionMustBeVersionOneOfThisFolderWithLowerCaseIdentity) {
    auto erasure = service();
    struct Case {
        const char* name;
        const char* key;
        boost::json::value value;
    };
    // Folders are compared as text against the resolved path. Putting /x/../ in front of it leads
    // to the same place on paper but is still another string. Identity values must have the exact
    // length and lower-case digits: the short host lacks two characters and the long key has two
    // too many.
    const Case cases[] = {
        {"version 2", "version", 2},
        {"another folder", "state_directory", boost::json::string(stateText() + "-other")},
        {"folder as recorded, not resolved", "state_directory",
         boost::json::string("/x/../" + stateText())},
        {"upper-case host", "host", "0123456789ABCDEF0123456789ABCDEF"},
        {"short host", "host", boost::json::string(kHost.substr(2))},
        {"long key", "public_key", boost::json::string(std::string(kPublicKey) + "00")},
    };
    // Every case starts from a valid answer and changes one field, so the refusal can come only
    // from that field.
    for (const auto& c : cases) {
        auto answer = inspectAnswer();
        answer[c.key] = c.value;
        runner_->answer(inspectLine(), ok(answer));
        EXPECT_EQ(failure(erasure->inspect()),
                  HostServiceError::invalid("The saved host identity could not be verified."))
            << c.name;
    }
    // A malformed answer is the JSON layer's error, unchanged.
    runner_->answer(inspectLine(), {0, "{\"version\":1"});
    // Cut off inside the object. Callers must be ready for JsonError as well as HostServiceError.
    EXPECT_THROW(await(erasure->inspect()), json::JsonError);
    runner_->answer(inspectLine(), ok(boost::json::object{{"version", 1}}));
    EXPECT_THROW(await(erasure->inspect()), json::JsonError);
}

TEST_F(ErasureService, AReviewIsStampedByTheServicesClock) {
    async::VirtualClock clock;
    // Moves the clock off its starting value, so a stamp taken from that start would not match.
    clock.advance(std::chrono::hours(30));
    auto erasure = service(clock);
    const Uuid id = Uuid::random();
    // A null answer is accepted and leaves the intent without a record, which is enough to check
    // its date.
    runner_->answer(reviewLine(id), ok(nullptr));
    const auto intent = await(erasure->review(id));
    const auto stamp = json::Date::fromTimePoint(clock.wallNow());
    EXPECT_EQ(intent.createdAt, stamp);
    EXPECT_EQ(journal().get(id).createdAt, stamp);
}

// Saving first means that the id is known to the journal whatever becomes of the command, so
// status can ask about it later. Null answers, refusals and foreign records all leave the same
// trace: an intent with no record.
TEST_F(ErasureService, ReviewSavesTheIntentBeforeTheDaemonRuns) {
    auto erasure = service();
    struct Case {
        const char* name;
        std::function<HostServiceCommandResult(const Uuid&)> answer;
        std::optional<HostServiceError> failure;
        bool recorded;
    };
    const Case cases[] = {
        {"null answer", [](const Uuid&) { return ok(nullptr); }, std::nullopt, false},
        {"refused",
         [](const Uuid&) {
             return HostServiceCommandResult{1, "StateErasureBusy\n"};
         },
         HostServiceError::unavailable("The host or its agent processes have not finished "
                                       "stopping. Their data remains saved."),
         false},
        {"another operation's record",
         [this](const Uuid&) { return ok(recordAnswer(Uuid::random(), "reviewed")); },
         HostServiceError::invalid("The host-data review does not match its saved operation."),
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const Uuid id = Uuid::random();
        runner_->answer(reviewLine(id), c.answer(id));
        if (c.failure) {
            EXPECT_EQ(failure(erasure->review(id)), *c.failure);
        } else {
            const auto intent = await(erasure->review(id));
            EXPECT_FALSE(intent.record);
        }
        // Saved without a record either way, not attempted: it blocks nothing.
        const auto saved = journal().get(id);
        EXPECT_EQ(saved.record.has_value(), c.recorded);
        EXPECT_FALSE(saved.attempted);
    }
    // One intent per case: an unattempted intent does not block the next review, so all three are
    // saved.
    EXPECT_EQ(await(erasure->intents()).size(), 3u);

    // A runner that cannot run the daemon: its error, unchanged, after the intent was saved.
    const Uuid id = Uuid::random();
    runner_->fail(reviewLine(id), HostServiceError::unavailable("Missing service manager."));
    EXPECT_EQ(failure(erasure->review(id)),
              HostServiceError::unavailable("Missing service manager."));
    EXPECT_NO_THROW(journal().get(id));
}

// Confirm first checks the given record against the saved one, then saves attempted, and only then
// runs the erase. That order is why a lost daemon leaves an open attempt that a plain second
// confirm cannot repeat, and why resume has to be asked for explicitly.
TEST_F(ErasureService, ConfirmRunsTheEraseOncePerAuthorisation) {
    auto erasure = service();
    const HostDataErasureIntent intent = reviewed(erasure);
    const HostDataErasureRecord& record = *intent.record;

    // Refusals that run nothing and change nothing.
    HostDataErasureRecord other = record;
    other.review.bytes += 1;
    runner_->clearCalls();
    const auto before = files();
    EXPECT_EQ(failure(erasure->confirm(intent.id, other, false)),
              HostServiceError::invalid("Check the original deletion, then explicitly resume it."));
    EXPECT_EQ(failure(erasure->confirm(Uuid::random(), record, false)).errorCase(),
              HostServiceErrorCase::invalid);
    EXPECT_TRUE(runner_->calls().empty());
    EXPECT_EQ(files(), before);

    // The daemon is lost mid-erase: the intent stays attempted with its reviewed record.
    runner_->fail(eraseLine(intent.id),
                  HostServiceError::unavailable(
                      "Service-manager outcome is unknown. Check status before another action."));
    EXPECT_EQ(failure(erasure->confirm(intent.id, record, false)).errorCase(),
              HostServiceErrorCase::unavailable);
    auto saved = journal().get(intent.id);
    EXPECT_TRUE(saved.attempted);
    // No answer came back, so the record is still in the reviewed phase; attempted alone tells
    // that an erase may have begun.
    EXPECT_EQ(saved.record, intent.record);
    EXPECT_EQ(daemonCalls().size(), 1u);

    // Without resume nothing runs again; a new review is refused while it is open.
    runner_->clearCalls();
    EXPECT_EQ(failure(erasure->confirm(intent.id, record, false)),
              HostServiceError::invalid("Check the original deletion, then explicitly resume it."));
    EXPECT_TRUE(runner_->calls().empty());
    const Uuid blocked = Uuid::random();
    // The open attempt blocks review even with a fresh id, and it does so before the daemon is
    // asked.
    EXPECT_EQ(failure(erasure->review(blocked)).message(),
              "Check the existing deletion before preparing another review.");
    EXPECT_TRUE(daemonCalls().empty());

    // Resume sends the same id and confirmations again.
    runner_->answer(eraseLine(intent.id), ok(recordAnswer(intent.id, "complete")));
    // The same reviewed record is passed again. It still matches, because the failed run never
    // moved the saved phase.
    const auto complete = await(erasure->confirm(intent.id, record, true));
    EXPECT_EQ(complete.record->phase, Phase::complete);
    EXPECT_EQ(daemonCalls(), std::vector<std::vector<std::string>>{eraseLine(intent.id)});

    // Complete: never again, resume or not.
    runner_->clearCalls();
    // The completed record is passed here, so it matches what is saved and the phase is the reason
    // for the refusal.
    for (bool resume : {false, true})
        EXPECT_EQ(
            failure(erasure->confirm(intent.id, *complete.record, resume)),
            HostServiceError::invalid("Check the original deletion, then explicitly resume it."));
    EXPECT_TRUE(runner_->calls().empty());
}

// The exit status is zero and the answer parses, but its operation id is another one. The saved
// review must not take over that record; it stays reviewed and attempted, since the erase command
// did run.
TEST_F(ErasureService, EraseRecordOfAnotherOperationLeavesTheAttemptedReview) {
    auto erasure = service();
    const HostDataErasureIntent intent = reviewed(erasure);
    runner_->answer(eraseLine(intent.id), ok(recordAnswer(Uuid::random(), "complete")));
    EXPECT_EQ(
        failure(erasure->confirm(intent.id, *intent.record, false)),
        HostServiceError::invalid("The host-data review does not match its saved operation."));
    const auto saved = journal().get(intent.id);
    EXPECT_TRUE(saved.attempted);
    EXPECT_EQ(saved.record, intent.record);

    // Status settles it with the daemon's record for this operation.
    runner_->answer(statusLine(intent.id), ok(recordAnswer(intent.id, "complete")));
    // Status runs no erase. It takes the daemon's record for this id and moves the saved phase
    // from reviewed to complete.
    EXPECT_EQ(await(erasure->status(intent.id)).record->phase, Phase::complete);
    EXPECT_EQ(journal().get(intent.id).record->phase, Phase::complete);
}

TEST_F(ErasureService, StatusAndConfirmRequireTheHostStillInstalledForTheSavedFolder) {
    auto erasure = service();
    // Saved for another folder than the installed host's.
    HostDataErasureIntent elsewhere(Uuid::random(), stateText() + "-moved", json::Date::now());
    auto folder = journal();
    folder.prepare(elsewhere);
    elsewhere.record = record(elsewhere.id, "reviewed");
    // Intent and record name the same moved folder, so the installed folder is the only mismatch
    // left.
    elsewhere.record->review.stateDirectory = elsewhere.stateDirectory;
    folder.update(elsewhere);
    EXPECT_EQ(failure(erasure->status(elsewhere.id)),
              HostServiceError::invalid(
                  "Stop the reviewed host and finish any update before deleting its data."));
    EXPECT_EQ(failure(erasure->confirm(elsewhere.id, *elsewhere.record, false)),
              HostServiceError::invalid(
                  "Stop the reviewed host and finish any update before deleting its data."));
    // The folder is checked before authorization, so the refused confirm left no open attempt that
    // would block later reviews.
    EXPECT_FALSE(folder.get(elsewhere.id).attempted);
    EXPECT_TRUE(daemonCalls().empty());

    // An operation never saved is the journal's refusal.
    EXPECT_EQ(failure(erasure->status(Uuid::random())).message(),
              "The original host-data operation is missing.");
}

// Recovery counts only when the daemon says it recovered and names the host from the inspection. A
// true answer for another host is refused, and so is the right host with false.
TEST_F(ErasureService, RecoverMustConfirmTheInspectedHost) {
    auto erasure = service();
    const auto inspection = HostDataInspection::fromDaemonJSON(inspectAnswer(false));
    struct Case {
        boost::json::value answer;
        bool accepted;
    };
    const Case cases[] = {
        {boost::json::object{{"recovered", true}, {"host", kHost}}, true},
        {boost::json::object{{"recovered", false}, {"host", kHost}}, false},
        {boost::json::object{{"recovered", true}, {"host", std::string(32, 'e')}}, false},
    };
    for (const auto& c : cases) {
        runner_->answer(recoverLine(), ok(c.answer));
        if (c.accepted)
            EXPECT_NO_THROW(await(erasure->recover(inspection)));
        else
            EXPECT_EQ(failure(erasure->recover(inspection)),
                      HostServiceError::invalid("Recovery did not confirm the reviewed host."));
    }
    // A missing host field is a malformed answer and raises the JSON error, not the refusal above.
    runner_->answer(recoverLine(), ok(boost::json::object{{"recovered", true}}));
    EXPECT_THROW(await(erasure->recover(inspection)), json::JsonError);
    EXPECT_TRUE(await(erasure->intents()).empty());
}

// Only the parent has to exist. It is resolved through links and the last component is added back
// as given, so link/state becomes real/state although neither state folder exists.
TEST(ErasureCanonical, ParentIsResolvedAndTheFolderNeedNotExist) {
    test_support::TempDir root("pelko-canonical");
    // The temporary root may itself be reached through a link, so it is resolved before it is used
    // in an expected path.
    const fs::path real = fs::canonical(root.path()) / "real";
    fs::create_directories(real);
    fs::create_symlink(real, root.path() / "link");
    EXPECT_EQ(HostDataErasureService::canonical(root.path() / "link" / "state"),
              (real / "state").string());
    EXPECT_EQ(HostDataErasureService::canonical("/state"), "/state");
    try {
        HostDataErasureService::canonical(root.path() / "missing" / "state");
        ADD_FAILURE() << "a missing parent was resolved";
    } catch (const HostServiceError& error) {
        EXPECT_EQ(error.message(), std::string("The host-data parent directory is unavailable."));
    }
}

// The installed state folder is reached through a link to its parent.
class ErasureServiceBehindLink : public test_support::ErasureServiceFixture {
  protected:
    fs::path real() const { return fs::canonical(root()) / "real"; }
    // Makes the folder and the link when the path is asked for. create_symlink throws if the link
    // is there already, so this can run once per test. The state folder itself is not created
    // here.
    fs::path installedState() const override {
        fs::create_directories(real());
        fs::permissions(real(), fs::perms(0700));
        fs::create_symlink(real(), root() / "via");
        return root() / "via" / "state";
    }
};

// Inspect runs with the path as installed, through the link, and the daemon answers with the
// resolved one. Review then passes the resolved path, so the saved operation keeps naming the same
// folder should the link be changed later.
TEST_F(ErasureServiceBehindLink, ReviewAndInspectNameTheResolvedFolder) {
    auto erasure = service();
    const std::string recorded = (root() / "via" / "state").string();
    const std::string resolved = (real() / "state").string();

    auto inspection = inspectAnswer();
    inspection["state_directory"] = resolved;
    runner_->answer(daemon({"inspect", "--state-dir", recorded}), ok(inspection));
    EXPECT_EQ(await(erasure->inspect()).stateDirectory, resolved);

    const Uuid id = Uuid::random();
    auto answer = recordAnswer(id, "reviewed");
    answer["review"].as_object()["state_directory"] = resolved;
    runner_->answer(
        daemon({"review", "--state-dir", resolved, "--operation-id", operationIdText(id)}),
        ok(answer));
    EXPECT_EQ(await(erasure->review(id)).stateDirectory, resolved);
}

} // namespace
} // namespace pelko
