// The trust service against a scripted runner that answers as the daemon's `trust-generation`
// verbs do.

#include "core/json/json_error.h"
#include "host-installation/key_trust/host_trust_service_texts.h"
#include "host-installation/key_trust/tests/trust_service_fixture.h"
#include "host-installation/key_trust_records/host_trust_texts.h"
#include "host-installation/service_files/host_service_lock.h"

namespace pelko {
namespace {

namespace texts = host_trust_service_texts;
namespace fs = std::filesystem;
using Lines = std::vector<std::vector<std::string>>;

class TrustService : public test_support::TrustServiceFixture {
  protected:
    static HostServiceError invalidReadout() {
        // The same sentence the journal uses, here for a review copy, a digest or a readout that
        // fails its check.
        return HostServiceError::invalid("The original host-key review could not be verified. "
                                         "Preserve it and check its saved status.");
    }
};

TEST_F(TrustService, AReviewIsStampedByTheServicesClock) {
    async::VirtualClock clock;
    // Moves the clock away from its starting point, so a stamp taken from the system clock or from
    // the start value would not match.
    clock.advance(std::chrono::hours(30));
    const HostTrustIntent fresh = prepared(trustService(clock));
    const auto stamp = json::Date::fromTimePoint(clock.wallNow());
    EXPECT_EQ(fresh.createdAt, stamp);
    // The date must survive writing and reading without loss, because later calls compare the
    // caller's copy with the saved review.
    EXPECT_EQ(saved(fresh).createdAt, stamp);
}

TEST_F(TrustService, WholeRotationRunsEachVerbWithItsExactCommandLine) {
    auto service = trustService();
    const HostTrustIntent fresh = prepared(service);
    // The first save has revision 0. From here a status or a retirement review adds one and an
    // action adds two, so the run goes 0, 1, 3, 5, 6, 8.
    EXPECT_EQ(fresh.revision, 0u);
    EXPECT_EQ(fresh.inspection.stateDirectory, stateText());
    EXPECT_NE(fresh.id, fresh.retirementID);
    EXPECT_EQ(fresh.completionObserved, false);
    EXPECT_TRUE(trustCalls().empty()) << "prepare only inspects";
    EXPECT_TRUE(fs::exists(trustJournal().fileOf(fresh.id)));
    EXPECT_EQ(trustJournal().fileOf(fresh.id).filename(), fresh.id.string() + ".json");

    runner_->answer(trustLine("status", fresh), ok(trust_.daemonStatus("key_pending")));
    const HostTrustIntent pending = await(service->status(fresh));
    EXPECT_EQ(pending.revision, 1u);
    EXPECT_EQ(pending.status->record.phase, "key_pending");

    runner_->answer(prepareLine(pending), ok(trust_.daemonStatus("claimed")));
    const HostTrustIntent claimed = await(service->perform(pending, HostTrustAction::prepare));
    // An action saves twice: the attempt before the daemon is called, then the answer. A crash in
    // between therefore leaves a trace of the attempt.
    EXPECT_EQ(claimed.revision, 3u);
    ASSERT_EQ(claimed.attempts.size(), 1u);
    EXPECT_EQ(claimed.attempts[0].action, HostTrustAction::prepare);
    // The attempt records the digest known when it began. The pending status had none, and the
    // digest that the answer brings goes into the status below, not back into the attempt.
    EXPECT_EQ(claimed.attempts[0].contextDigest, std::nullopt);
    EXPECT_FALSE(claimed.outcomeUncertain);
    EXPECT_EQ(claimed.status->contextDigest, trust_.contextDigest());

    runner_->answer(publishLine(claimed), ok(trust_.daemonStatus("claimed")));
    const HostTrustIntent published = await(service->perform(claimed, HostTrustAction::publish));
    EXPECT_EQ(published.revision, 5u);
    // By now the saved status has a digest, and the attempt keeps the one that was sent to the
    // daemon.
    EXPECT_EQ(published.attempts[1].contextDigest, trust_.contextDigest());

    runner_->answer(trustLine("retirement-review", published), ok(trust_.daemonRetirement()));
    const HostTrustIntent reviewed = await(service->retirementReview(published));
    EXPECT_EQ(reviewed.revision, 6u);
    EXPECT_EQ(reviewed.retirement, trust_.retirement());
    // A retirement review is a readout and not an action: it leaves the status alone and adds no
    // attempt.
    EXPECT_EQ(reviewed.status, published.status);
    EXPECT_EQ(reviewed.attempts, published.attempts);

    auto retired = trust_.daemonStatus("claimed");
    // The phase stays "claimed"; the recovery value alone tells the service that the rotation is
    // complete.
    retired["recovery"] = "retired";
    runner_->answer(retireLine(reviewed), ok(retired));
    const HostTrustIntent done = await(service->perform(reviewed, HostTrustAction::retire));
    EXPECT_EQ(done.revision, 8u);
    EXPECT_EQ(done.completionObserved, true);
    // The attempt keeps the inventory digest and the grant revision it was based on, so the record
    // shows which set of devices was approved.
    EXPECT_EQ(done.attempts[2].retirement,
              (HostTrustRetirementReference{test_support::HostTrustFixture::hex(32, 0xAB), 7}));
    EXPECT_EQ(await(service->records()), std::vector<HostTrustIntent>{done});

    // The exact command lines: the operation id without hyphens in lower case, the grant
    // revision in decimal.
    const std::string daemon = config().executableURL().string();
    const std::string operation = operationIdText(fresh.id);
    // A UUID has 36 characters, and without its four hyphens 32 remain.
    ASSERT_EQ(operation.size(), 32u);
    EXPECT_EQ(operation.find('-'), std::string::npos);
    const std::vector<std::string> common{"--state-dir", stateText(), "--operation-id", operation};
    // Puts the expected lines together here instead of using the fixture's trustLine, so the check
    // does not depend on the helper that also registers the answers.
    auto line = [&](std::string verb, std::vector<std::string> extra) {
        std::vector<std::string> l{daemon, "trust-generation", std::move(verb)};
        l.insert(l.end(), common.begin(), common.end());
        l.insert(l.end(), extra.begin(), extra.end());
        return l;
    };
    // Written out as 32 and 64 hex digits, for 16 and 32 bytes, to pin the exact text the daemon
    // receives.
    const std::string host = "1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a1a";
    const std::string key = "5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c5c";
    const std::string inventory =
        "abababababababababababababababababababababababababababababababab";
    // Comparing the whole list also fixes the order and shows that each verb ran once, with no
    // additional status call in between.
    EXPECT_EQ(
        trustCalls(),
        (Lines{line("status", {}),
               line("prepare", {"--host", host, "--public-key", key, "--reason", "proactive"}),
               line("publish", {"--review-digest", trust_.contextDigest()}),
               line("retirement-review", {}),
               line("retire", {"--retirement-id", operationIdText(fresh.retirementID),
                               "--review-digest", inventory, "--grant-revision", "7"})}));
}

TEST_F(TrustService, PublishWithoutADigestAndRetireWithoutGrantsSaveNothing) {
    auto service = trustService();
    const HostTrustIntent fresh = prepared(service);
    // A status in the phase "key_pending" brings no context digest, which is what publish needs.
    runner_->answer(trustLine("status", fresh), ok(trust_.daemonStatus("key_pending")));
    const HostTrustIntent pending = await(service->status(fresh));
    runner_->clearCalls();
    // A snapshot of the files, taken after the status was saved, so a difference later can come
    // just from the refused actions.
    const auto before = files();

    // Refused before the attempt is saved. Otherwise the review would be marked uncertain for an
    // action that never reached the daemon.
    EXPECT_EQ(failure(service->perform(pending, HostTrustAction::publish)), invalidReadout());
    EXPECT_EQ(failure(service->perform(pending, HostTrustAction::retire)),
              HostServiceError::invalid("Update the host to show the complete affected-device "
                                        "inventory before retiring access."));
    EXPECT_EQ(files(), before);

    // A retirement review without its list of grants: still not enough to retire.
    runner_->answer(prepareLine(pending), ok(trust_.daemonStatus("claimed")));
    // Moves the review on to a claimed status with a digest, so the missing list of grants is the
    // remaining obstacle.
    const HostTrustIntent claimed = await(service->perform(pending, HostTrustAction::prepare));
    // The argument false leaves the list of grants out of the answer. The readout is still valid
    // and is saved; it is retire that demands the list.
    runner_->answer(trustLine("retirement-review", claimed), ok(trust_.daemonRetirement(false)));
    const HostTrustIntent bare = await(service->retirementReview(claimed));
    EXPECT_FALSE(bare.retirement->grants);
    runner_->clearCalls();
    // Taken anew, because the prepare and the retirement review above have changed the saved file.
    const auto reviewed = files();
    EXPECT_EQ(failure(service->perform(bare, HostTrustAction::retire)),
              HostServiceError::invalid("Update the host to show the complete affected-device "
                                        "inventory before retiring access."));
    EXPECT_EQ(files(), reviewed);
    EXPECT_TRUE(trustCalls().empty());
}

TEST_F(TrustService, AFailedActionStaysRecordedAsUncertainUntilTheNextStatus) {
    auto service = trustService();
    const HostTrustIntent fresh = prepared(service);
    struct Case {
        const char* name;
        HostServiceCommandResult answer;
    };
    // The second answer is a valid status followed by 131,072 spaces. It exceeds the limit by the
    // length of the JSON itself, so the size and not the content is what fails it.
    const Case cases[] = {
        {"non-zero exit", {1, "TrustOperationBusy\n"}},
        {"answer above 131,072 bytes",
         {0, json::write(trust_.daemonStatus("claimed")) + std::string(131072, ' ')}},
    };
    // Carried from one case to the next, so attempts pile up: the first case takes the revision
    // from 0 to 1 and its status to 2, the second goes on to 3 and 4.
    HostTrustIntent review = fresh;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        runner_->answer(prepareLine(review), c.answer);
        // Both failures give the same message. The daemon's own output is not passed on, because
        // neither case tells whether the action took effect.
        EXPECT_EQ(failure(service->perform(review, HostTrustAction::prepare)),
                  HostServiceError::unavailable("The key operation was not confirmed. Check this "
                                                "saved operation before explicitly continuing."));
        const HostTrustIntent uncertain = saved(review);
        // One step and not two: the attempt was saved before the call, and the save that follows
        // an answer never came.
        EXPECT_EQ(uncertain.revision, review.revision + 1);
        ASSERT_EQ(uncertain.attempts.size(), review.attempts.size() + 1);
        EXPECT_EQ(uncertain.attempts.back().action, HostTrustAction::prepare);
        EXPECT_TRUE(uncertain.outcomeUncertain);
        EXPECT_EQ(await(service->records()), std::vector<HostTrustIntent>{uncertain});

        // The way back is the status, which clears the uncertainty one revision later.
        runner_->answer(trustLine("status", uncertain), ok(trust_.daemonStatus("claimed")));
        review = await(service->status(uncertain));
        EXPECT_FALSE(review.outcomeUncertain);
        EXPECT_EQ(review.revision, uncertain.revision + 1);
        EXPECT_EQ(saved(review), review);
    }

    // A readout of exactly 131,072 bytes is read.
    std::string padded = json::write(trust_.daemonStatus("claimed"));
    // Trailing spaces keep the JSON valid while they bring the text to the limit exactly.
    padded += std::string(131072 - padded.size(), ' ');
    runner_->answer(trustLine("status", review), {0, padded});
    EXPECT_EQ(await(service->status(review)).revision, review.revision + 1);

    // A runner that cannot run the daemon: its own error, the attempt saved.
    review = saved(review);
    runner_->fail(trustLine("abandon", review),
                  HostServiceError::unavailable("Missing service manager."));
    EXPECT_EQ(failure(service->perform(review, HostTrustAction::abandon)),
              HostServiceError::unavailable("Missing service manager."));
    // Even when the daemon could not be run, the attempt was already saved, and the review stays
    // uncertain until a status clears it.
    EXPECT_TRUE(saved(review).outcomeUncertain);
}

TEST_F(TrustService, ReadoutsAreCheckedBeforeTheyAreSaved) {
    auto service = trustService();
    const HostTrustIntent fresh = prepared(service);
    runner_->answer(trustLine("status", fresh), ok(trust_.daemonStatus("claimed")));
    const HostTrustIntent claimed = await(service->status(fresh));
    const auto before = files();

    // A valid readout of another rotation: its digest differs from the saved one.
    test_support::HostTrustFixture other = trust_;
    // A different candidate key gives a different context digest. The readout is consistent in
    // itself and fails just against the digest already saved.
    other.rotation.candidateKey = 0x6F;
    runner_->answer(trustLine("status", claimed), ok(other.daemonStatus("claimed")));
    EXPECT_EQ(failure(service->status(claimed)), invalidReadout());
    // A readout that breaks the status check, one that does not decode, and a retirement
    // review whose counts disagree.
    auto wrongOrdinal = trust_.daemonStatus("claimed");
    wrongOrdinal["record"].as_object()["ordinal"] = 65;
    runner_->answer(trustLine("status", claimed), ok(wrongOrdinal));
    EXPECT_EQ(failure(service->status(claimed)), invalidReadout());
    // Here the decoder's own error reaches the caller; it is not replaced by the message for an
    // unverified review.
    runner_->answer(trustLine("status", claimed), {0, "{\"record\":{}}"});
    EXPECT_THROW(await(service->status(claimed)), json::JsonError);
    auto miscounted = trust_.daemonRetirement();
    // Changes the device count alone, so it no longer matches the rest of the same answer.
    miscounted["devices"] = 3;
    runner_->answer(trustLine("retirement-review", claimed), ok(miscounted));
    EXPECT_EQ(failure(service->retirementReview(claimed)), invalidReadout());
    // None of the four bad readouts changed a file, so the last good status stays the one to
    // continue from.
    EXPECT_EQ(files(), before);
}

TEST_F(TrustService, PreparingOnARunningHostOrPendingUpdateSaysSoInTheKeysOwnWords) {
    auto service = trustService();
    // One obstacle at a time: first a running host without an update, then a staged update on a
    // stopped host.
    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update pending" : "host running");
        if (update)
            updateStaged();
        hostRuns(!update);
        EXPECT_EQ(failure(service->prepare(HostTrustReason::proactive)),
                  HostServiceError::invalid(
                      "Stop the reviewed host and finish its update before changing keys."));
        // Removes the staged update again, so this obstacle does not outlast its round.
        if (update)
            fs::remove(installDirectory() / "update.json");
    }
    // The refusal comes before anything is saved; a leftover review would block the next prepare.
    EXPECT_TRUE(trustJournal().records().empty());
}

TEST_F(TrustService, OnlyTheSavedReviewOfAStoppedHostIsAdmitted) {
    auto service = trustService();
    const HostTrustIntent fresh = prepared(service);
    runner_->clearCalls();
    const auto before = files();
    // Publish and retire are left out, because a fresh review lacks the digest and the grants they
    // need, and that has messages of its own.
    auto everyVerb = [&](const HostTrustIntent& review, const HostServiceError& expected) {
        EXPECT_EQ(failure(service->status(review)), expected);
        EXPECT_EQ(failure(service->retirementReview(review)), expected);
        for (auto action : {HostTrustAction::prepare, HostTrustAction::abandon})
            EXPECT_EQ(failure(service->perform(review, action)), expected);
    };

    for (bool update : {false, true}) {
        SCOPED_TRACE(update ? "update pending" : "host running");
        if (update)
            updateStaged();
        hostRuns(!update);
        everyVerb(fresh, HostServiceError::invalid(
                             "Stop the reviewed host and finish its update before changing keys."));
        if (update)
            fs::remove(installDirectory() / "update.json");
    }
    // Stops the host, so the refusals that follow come from the review and not from the state of
    // the host.
    hostRuns(false);

    // A copy that is not the saved review: an older revision, a changed field.
    auto stale = fresh;
    stale.outcomeUncertain = false;
    // The id and the revision still match the saved review. The changed reason alone gets the copy
    // refused, so the comparison covers more than the revision.
    stale.reason = HostTrustReason::suspectedCompromise;
    everyVerb(stale, invalidReadout());

    // A review of another state directory than the installed one.
    auto elsewhere = fresh;
    // Needs ids of its own, since the journal refuses an id that is already saved.
    elsewhere.id = Uuid::random();
    elsewhere.retirementID = Uuid::random();
    elsewhere.createdAt = json::Date{fresh.createdAt.secondsSinceReference + 1};
    // A path that is not the installed one; the rest of the inspection stays as it was.
    elsewhere.inspection.stateDirectory += "-moved";
    auto journal = trustJournal();
    auto dismissedFresh = fresh;
    dismissedFresh.dismissed = true;
    dismissedFresh.revision = 1;
    // This has to come before the prepare: the journal accepts the second review just because the
    // first is now finished.
    journal.update(dismissedFresh, fresh);
    journal.prepare(elsewhere);
    // A foreign state directory gets the same message as a running host, although the host is
    // stopped here.
    everyVerb(elsewhere, HostServiceError::invalid(
                             "Stop the reviewed host and finish its update before changing keys."));
    EXPECT_TRUE(trustCalls().empty());

    // A dismissed review is refused before the installation lock is asked for.
    auto held = HostServiceLock::acquire(installDirectory());
    // With the lock held elsewhere, the answer shows which check runs first. Had the service asked
    // for the lock before looking at the review, the lock's message would appear here.
    everyVerb(dismissedFresh, invalidReadout());
    // This review is not dismissed, so it gets as far as the lock. The lock's message also shows
    // that the folder is compared after the lock is taken.
    EXPECT_EQ(failure(service->status(elsewhere)).message(),
              "Another service operation owns this installation.");
    EXPECT_TRUE(trustCalls().empty());
    (void)before;
}

TEST_F(TrustService, DismissOnlyAReviewNeverActedOn) {
    auto service = trustService();
    const HostTrustIntent fresh = prepared(service);
    runner_->answer(trustLine("status", fresh), ok(trust_.daemonStatus("key_pending")));
    const HostTrustIntent checked = await(service->status(fresh));
    // Reading a status is already enough to rule out dismissal, although no action was attempted.
    EXPECT_EQ(failure(service->dismiss(checked)), invalidReadout());
    EXPECT_FALSE(saved(checked).dismissed);
    // Abandoned, it is finished; a new review may be prepared and dismissed.
    runner_->answer(trustLine("abandon", checked), ok(trust_.daemonStatus("abandoned")));
    const HostTrustIntent abandoned = await(service->perform(checked, HostTrustAction::abandon));
    EXPECT_EQ(abandoned.completionObserved, true);
    // A completed review cannot be dismissed either; it stays on record as it ended.
    EXPECT_EQ(failure(service->dismiss(abandoned)), invalidReadout());

    const HostTrustIntent second = prepared(service);
    // Drops the calls made while preparing, so the check below sees the dismissal alone.
    runner_->clearCalls();
    await(service->dismiss(second));
    const auto dismissed = saved(second);
    EXPECT_TRUE(dismissed.dismissed);
    EXPECT_EQ(dismissed.revision, second.revision + 1);
    EXPECT_TRUE(runner_->calls().empty()) << "no lock, no inspection, no daemon";
    // The copy the caller still holds is not the saved review any more.
    EXPECT_EQ(failure(service->dismiss(second)).message(),
              "This review changed. Read the original operation before continuing.");
}

TEST_F(TrustService, CompletionStaysObservedAndAttemptsAreBounded) {
    auto service = trustService();
    const HostTrustIntent fresh = prepared(service);
    // 127 earlier attempts, settled: one more action is accepted, the 129th is not.
    auto busy = fresh;
    // Gives the review a status, so it looks like one that has been checked and acted on before.
    busy.status = trust_.status("key_pending");
    for (int i = 0; i < 127; ++i)
        busy.attempts.push_back({Uuid::random(), HostTrustAction::prepare, std::nullopt, {}});
    // One step from the fresh review, although 127 attempts are new: the journal asks for a
    // revision one higher and for the saved attempts to stay unchanged at the front.
    busy.revision = 1;
    auto journal = trustJournal();
    journal.update(busy, fresh);
    runner_->answer(trustLine("abandon", busy), ok(trust_.daemonStatus("abandoned")));
    const HostTrustIntent full = await(service->perform(busy, HostTrustAction::abandon));
    // The 127 attempts and this one make 128, which is the limit.
    EXPECT_EQ(full.attempts.size(), 128u);
    EXPECT_EQ(full.completionObserved, true);
    runner_->clearCalls();
    // The 129th attempt is refused before the daemon is called, so no action runs that could not
    // be recorded.
    EXPECT_EQ(failure(service->perform(full, HostTrustAction::abandon)), invalidReadout());
    EXPECT_TRUE(trustCalls().empty());

    // A later readout that shows neither retirement nor abandonment keeps the completion.
    runner_->answer(trustLine("status", full), ok(trust_.daemonStatus("key_pending")));
    // A full review can still be read, because a status adds no attempt.
    const HostTrustIntent later = await(service->status(full));
    EXPECT_EQ(later.status->record.phase, "key_pending");
    // Completion is kept from the earlier answer and not worked out anew from the latest status.
    EXPECT_EQ(later.completionObserved, true);
}

// The installed state folder is reached through a link: to its parent folder, or, once the
// folder was moved and a link put in its place, as its last component. The review names the
// real folder, as the daemon's inspection does.
class TrustServiceBehindLink : public test_support::TrustServiceFixture {
  protected:
    // Chooses which part of the path is a link; the subclasses below differ in nothing else.
    virtual bool lastComponent() const = 0;
    // Resolved first, so a link above the temporary folder itself cannot disturb the comparison of
    // paths.
    fs::path real() const { return fs::canonical(root()) / "real"; }
    // Creates the folders as a side effect. A second call would throw, because the link "via"
    // would already exist.
    fs::path installedState() const override {
        fs::create_directories(real() / "state");
        fs::permissions(real(), fs::perms(0700));
        fs::permissions(real() / "state", fs::perms(0700));
        fs::create_symlink(real(), root() / "via");
        return root() / "via" / "state";
    }
    void SetUp() override {
        TrustServiceFixture::SetUp();
        // Runs after the base setup, so the installation already uses the path through "via". The
        // path then leads from via/state to real/state, and from there by a second link to
        // real/moved.
        if (lastComponent()) {
            fs::rename(real() / "state", real() / "moved");
            fs::create_directory_symlink(real() / "moved", real() / "state");
        }
    }

    // The status of a review saved for the real folder.
    void checkStatus(bool admitted) {
        auto service = trustService();
        trust_.reviewId = Uuid::random();
        // Names the folder that really holds the state in either layout, so the review never
        // mentions a link.
        trust_.stateDirectory = (real() / (lastComponent() ? "moved" : "state")).string();
        auto journal = trustJournal();
        const HostTrustIntent review = trust_.review();
        journal.prepare(review);
        auto line = trustLine("status", review);
        // Index 4 is the value after --state-dir, behind the daemon, the command, the verb and the
        // option name. It has to be the reviewed folder, not the installed path that goes through
        // the link.
        line[4] = trust_.stateDirectory;
        runner_->answer(line, ok(trust_.daemonStatus("key_pending")));
        if (admitted) {
            EXPECT_EQ(await(service->status(review)).revision, 1u);
            // The daemon is given the real folder from the review, so it works on the folder that
            // was reviewed even if the link is changed later.
            EXPECT_EQ(trustCalls(), Lines{line});
        } else {
            EXPECT_EQ(failure(service->status(review)),
                      HostServiceError::invalid(
                          "Stop the reviewed host and finish its update before changing keys."));
            // The mismatch is found before the daemon is called.
            EXPECT_TRUE(trustCalls().empty());
        }
    }
};

class TrustServiceBehindParentLink : public TrustServiceBehindLink {
    bool lastComponent() const override { return false; }
};
class TrustServiceBehindLastLink : public TrustServiceBehindLink {
    bool lastComponent() const override { return true; }
};

TEST_F(TrustServiceBehindParentLink, TheResolvedParentMatchesTheReviewedFolder) {
    // The link "via" resolves to the real parent, so via/state becomes real/state, the folder the
    // review names.
    checkStatus(/*admitted=*/true);
}

TEST_F(TrustServiceBehindLastLink, ALinkAsTheLastComponentIsNotResolved) {
    // Resolving the parent gives real/state, but the review names real/moved. Since the last link
    // is not followed, the two differ and the review is refused.
    checkStatus(/*admitted=*/false);
}

} // namespace
} // namespace pelko
