// The replacement service against a scripted runner: the review of the stopped original (clean,
// or proven erased), the caller's copy checked against the saved one, the fresh-host command and
// its answers, the four steps and their saved phases, `check`, and the verification's attempts
// on a virtual clock.

#include "host-installation/replacement/host_replacement_service_texts.h"
#include "host-installation/replacement/tests/replacement_service_fixture.h"

namespace pelko {
namespace {

namespace service_texts = host_replacement_service_texts;
namespace fs = std::filesystem;
using Phase = HostReplacementRecord::Phase;
using Lines = std::vector<std::vector<std::string>>;

// Adds two longer flows to the shared fixture: an original whose data is already erased, and a run
// from a review to a ready replacement. Commands go to the scripted runner, so each answer has to
// be set before the call that asks for it.
class ReplacementServiceTest : public test_support::ReplacementServiceFixture {
  protected:
    // The erasure of the original's data completed through the erasure service, the state
    // folder gone, and the daemon unable to inspect it.
    HostDataErasureIntent erasedOriginal() {
        // Goes through the real erasure service so that the saved intent is one the replacement
        // service can later find and check.
        auto erasure = service();
        const HostDataErasureIntent intent = reviewed(erasure);
        runner_->answer(eraseLine(intent.id), ok(recordAnswer(intent.id, "complete")));
        await(erasure->confirm(intent.id, *intent.record, false));
        // The proof of an erasure asks the daemon for its status again, so that command needs an
        // answer of its own besides the one to the erase command.
        runner_->answer(statusLine(intent.id), ok(recordAnswer(intent.id, "complete")));
        // The scripted runner deletes nothing, so the folder is removed here to match the
        // completed erasure.
        fs::remove_all(stateDirectory());
        runner_->answer(inspectLine(), {1, "UnrecognizedHostState\n"});
        return intent;
    }
    // Proceeds from `record` to ready with every step scripted.
    HostReplacementRecord proceedToReady(const std::shared_ptr<HostReplacementService>& service,
                                         const HostReplacementRecord& record) {
        runner_->answer(freshLine(record, "prepare"), ok(freshAnswer(record, true)));
        replacementSystemd(record);
        hostAnswers(record);
        return await(service->proceed(record));
    }

    // Built with the test object, after the base fixture's members and before any SetUp runs, so
    // it can depend on what the base class constructs but not on what a SetUp would add.
    std::shared_ptr<HostReplacementService> service_ = replacementService();
};

TEST_F(ReplacementServiceTest, PrepareSavesAReviewOfTheStoppedOriginalAndCreatesNothingElse) {
    // Taken before the review so that the comparison below shows every file that prepare adds or
    // changes.
    const auto before = files();
    const HostReplacementRecord record = prepared(service_);
    const std::string op = operationIdText(record.id);
    EXPECT_EQ(record.phase, Phase::reviewed);
    EXPECT_EQ(record.original, await(manager(config(), runner_)->owned()));
    EXPECT_EQ(record.originalIdentity, HostDataInspection::fromDaemonJSON(inspectAnswer()));
    EXPECT_FALSE(record.originalErased);
    EXPECT_EQ(record.replacementName, "sh.pelko.host.replacement-" + op);
    EXPECT_EQ(record.replacementInstallation,
              (fs::canonical(installDirectory() / "host-replacements") / record.id.string() /
               "installation")
                  .string());
    EXPECT_EQ(record.replacementState, (fs::canonical(root()) / ("r-" + op)).string());
    // The readout stays empty until the fresh-host command has answered in a later phase.
    EXPECT_FALSE(record.creation);
    EXPECT_EQ(saved(record), record);
    EXPECT_EQ(await(service_->records()), std::vector{record});

    // Only the record's file is new: no home, no state folder, no unit.
    auto after = files();
    // The count of 1 proves that the record's file was written. Taking it out leaves a listing
    // that must equal the earlier one.
    EXPECT_EQ(after.erase(replacementJournal().fileOf(record.id).string()), 1u);
    // The lock file may have existed before or not, so its removal from the listing is not
    // counted.
    after.erase((replacementJournal().directory() / ".lock").string());
    EXPECT_EQ(after, before);
    EXPECT_FALSE(fs::exists(record.replacementState));
    // The parent of the installation path is the operation's home folder, which must not exist yet
    // either.
    EXPECT_FALSE(fs::exists(fs::path(record.replacementInstallation).parent_path()));
    EXPECT_TRUE(freshCalls().empty());
}

TEST_F(ReplacementServiceTest, AReviewIsStampedByTheServicesClock) {
    // Moves the virtual clock 30 hours away from its start, so a stamp taken from the system's
    // time would not match.
    clock_.advance(std::chrono::hours(30));
    const HostReplacementRecord record = prepared(service_);
    const auto stamp = json::Date::fromTimePoint(clock_.wallNow());
    EXPECT_EQ(record.createdAt, stamp);
    // Read back from the file, which shows that the time survives being written as JSON without
    // loss.
    EXPECT_EQ(replacementJournal().get(record.id).createdAt, stamp);
}

// A refused review must leave no record, since an open one would block the next prepare. The cases
// share one original, so each is undone before the next.
TEST_F(ReplacementServiceTest, PrepareRefusesAnOriginalThatRunsIsUpdatingOrIsNotClean) {
    struct Case {
        const char* name;
        std::function<void()> arrange;
        // Holds a reference, which works because the texts it is bound to are namespace constants
        // that outlive the table.
        const platform::LocalizedText& refusal;
    };
    const Case cases[] = {
        {"running", [this] { hostRuns(true); }, service_texts::kStopFirst},
        {"update pending", [this] { updateStaged(); }, service_texts::kStopFirst},
        {"not clean, nothing erased",
         [this] { runner_->answer(inspectLine(), ok(inspectAnswer(false))); },
         service_texts::kRecoverFirst},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange();
        EXPECT_EQ(failure(service_->prepare()), invalid(c.refusal));
        EXPECT_TRUE(await(service_->records()).empty());
        // Brings back the stopped, clean original. Removing update.json does nothing when the case
        // did not stage an update.
        hostRuns(false);
        fs::remove(installDirectory() / "update.json");
        runner_->answer(inspectLine(), ok(inspectAnswer()));
    }
}

// The daemon can no longer inspect the erased state, so the identity has to be rebuilt from the
// saved erasure: its host and key, and the counts of its review.
TEST_F(ReplacementServiceTest, AnErasedOriginalIsReviewedWithTheIdentityOfItsErasure) {
    const HostDataErasureIntent erasure = erasedOriginal();
    const HostReplacementRecord record = prepared(service_);
    EXPECT_TRUE(record.originalErased);
    HostDataInspection expected;
    expected.version = 1;
    expected.stateDirectory = stateText();
    expected.host = std::string(kHost);
    expected.publicKey = std::string(kPublicKey);
    // The rebuilt identity counts as clean although the inspection failed, because the proven
    // erasure takes the place of that check.
    expected.clean = true;
    expected.counts = erasure.record->review.counts;
    EXPECT_EQ(record.originalIdentity, expected);
}

// An erasure excuses a failed inspection just as long as the state folder is gone and the daemon
// still reports the erasure complete. Each case breaks one of these, and the kind of error tells
// which check stopped it.
TEST_F(ReplacementServiceTest, AnUncleanOriginalIsRefusedUnlessItsErasureIsProven) {
    struct Case {
        const char* name;
        std::function<void(const HostDataErasureIntent&)> arrange;
        // The inspection's own failure, or the refusal of a later check.
        HostServiceErrorCase refusal;
    };
    const Case cases[] = {
        {"the state folder is back",
         [this](const auto&) { fs::create_directories(stateDirectory()); },
         HostServiceErrorCase::unavailable},
        {"a link at the state folder",
         [this](const auto&) { fs::create_directory_symlink(root(), stateDirectory()); },
         HostServiceErrorCase::invalid},
        {"the daemon's status does not fit the saved erasure",
         [this](const auto& intent) {
             runner_->answer(statusLine(intent.id), ok(recordAnswer(intent.id, "erasing")));
         },
         HostServiceErrorCase::invalid},
    };
    // One erasure serves all cases, because an attempt that is refused changes nothing in it.
    const HostDataErasureIntent erasure = erasedOriginal();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        c.arrange(erasure);
        EXPECT_EQ(failure(service_->prepare()).errorCase(), c.refusal);
        EXPECT_TRUE(await(service_->records()).empty());
        // Removes the folder or the link that a case made. remove_all does not follow links, so
        // the second case loses its link and not the root it points to. The status answer is then
        // set back to complete.
        fs::remove_all(stateDirectory());
        runner_->answer(statusLine(erasure.id), ok(recordAnswer(erasure.id, "complete")));
    }
}

// The caller hands in a whole record, and dismiss, proceed and check each compare it with the
// saved one before acting. Each copy differs in one field, so a field left out of the comparison
// would show up by name.
TEST_F(ReplacementServiceTest, ACallersCopyMustBeTheSavedOneOfThisService) {
    const HostReplacementRecord record = prepared(service_);
    std::vector<std::pair<const char*, HostReplacementRecord>> changed;
    auto add = [&](const char* name, auto change) {
        HostReplacementRecord copy = record;
        change(copy);
        changed.emplace_back(name, copy);
    };
    // A microsecond is enough to be refused, so the time is compared exactly and not rounded to
    // seconds.
    add("createdAt", [](auto& r) { r.createdAt.secondsSinceReference += 1e-6; });
    add("phase", [](auto& r) { r.phase = Phase::creating; });
    add("erased flag", [](auto& r) { r.originalErased = true; });
    add("identity", [](auto& r) { r.originalIdentity.counts.sessions += 1; });
    add("state", [](auto& r) { r.replacementState += "x"; });
    add("store key", [](auto& r) { r.storeKeyOverride = HostStoreKeyPolicy::file; });
    for (const auto& [name, copy] : changed) {
        SCOPED_TRACE(name);
        EXPECT_EQ(failure(service_->dismiss(copy)),
                  HostServiceError::invalid("The saved replacement review changed."));
        EXPECT_EQ(failure(service_->proceed(copy)),
                  HostServiceError::invalid("The saved replacement review changed."));
        EXPECT_EQ(failure(service_->check(copy)),
                  HostServiceError::invalid("The saved replacement review changed."));
    }
    // The same record given to a service of another name.
    auto other = HostReplacementService::make(
        HostServiceConfiguration::create("sh.pelko.host.other",
                                         {.installDirectory = installDirectory(),
                                          .configurationDirectory = configurationDirectory(),
                                          .platform = HostServicePlatform::linux,
                                          .userID = 501}),
        runner_, engine_.executor(), engine_.blockingExecutor(), {});
    // The copy is unchanged this time. It is still refused, because a record has to belong to the
    // service that is asked, even when two services share an install directory.
    EXPECT_EQ(failure(other->proceed(record)),
              HostServiceError::invalid("The saved replacement review changed."));
    // None of the refused calls may have moved the phase or run the fresh-host command.
    EXPECT_EQ(saved(record), record);
    EXPECT_TRUE(freshCalls().empty());
}

// The paths are not taken on trust from the file: the service derives them again from the id and
// compares.
TEST_F(ReplacementServiceTest, NamesAndPathsMustDeriveAgainFromTheId) {
    const HostReplacementRecord first = prepared(service_);
    // Closes the first record, which would otherwise block the journal from taking the second.
    await(service_->dismiss(first));
    // The paths of another operation saved under a new id.
    HostReplacementRecord moved = first;
    moved.id = Uuid::random();
    moved.replacementName = replacementServiceName(moved.id);
    // The journal accepts the record, since its id and name agree. The check on the paths belongs
    // to the service.
    replacementJournal().prepare(moved);
    EXPECT_EQ(failure(service_->proceed(moved)),
              HostServiceError::invalid("The replacement paths changed."));
    EXPECT_EQ(failure(service_->check(moved)),
              HostServiceError::invalid("The replacement paths changed."));
    EXPECT_EQ(saved(moved).phase, Phase::reviewed);
}

// Once the creation has begun there may be a host to account for, so the record has to stay. A
// second dismissal gets the same refusal as a started record.
TEST_F(ReplacementServiceTest, DismissMovesOnlyAReviewedRecord) {
    const HostReplacementRecord record = prepared(service_);
    await(service_->dismiss(record));
    const HostReplacementRecord dismissed = saved(record);
    EXPECT_EQ(dismissed.phase, Phase::dismissed);
    EXPECT_EQ(failure(service_->dismiss(dismissed)),
              HostServiceError::invalid(
                  "Started replacements retain their original recovery operation."));

    // A new review is possible here because the first one is dismissed and so no longer open.
    const HostReplacementRecord creating = advancedTo(service_, Phase::creating);
    EXPECT_EQ(failure(service_->dismiss(creating)),
              HostServiceError::invalid(
                  "Started replacements retain their original recovery operation."));
    EXPECT_EQ(saved(creating), creating);
}

TEST_F(ReplacementServiceTest, ProceedReturnsAReadyRecordAndRefusesADismissedOneWithoutLooking) {
    for (Phase phase : {Phase::ready, Phase::dismissed}) {
        SCOPED_TRACE(std::string(rawValue(phase)));
        const HostReplacementRecord record = advancedTo(service_, phase);
        // Drops the commands that were needed to reach the phase, so that an empty list below
        // means that proceed itself ran none.
        runner_->clearCalls();
        if (phase == Phase::ready)
            EXPECT_EQ(await(service_->proceed(record)), record);
        else
            EXPECT_EQ(failure(service_->proceed(record)),
                      HostServiceError::invalid("This review was dismissed."));
        EXPECT_TRUE(runner_->calls().empty());
    }
}

TEST_F(ReplacementServiceTest, ProceedCreatesInstallsStartsAndVerifiesTheFreshHost) {
    const HostReplacementRecord record = prepared(service_);
    // Taken after the review, so it already holds the record's own file. That file is skipped in
    // the comparison below because each saved phase rewrites it.
    const auto original = files();
    const HostReplacementRecord ready = proceedToReady(service_, record);
    EXPECT_EQ(ready.phase, Phase::ready);
    ASSERT_TRUE(ready.creation);
    // Saved as the daemon gave it, with no field lost or altered on the way into the record.
    EXPECT_EQ(*ready.creation, HostFreshCreation::fromDaemonJSON(freshAnswer(record, true)));
    EXPECT_EQ(saved(record), ready);
    // One command in all: a creation that reports itself finished is not asked for again.
    EXPECT_EQ(freshCalls(), Lines{freshLine(record, "prepare")});

    // The second service: installed from the original's daemon with its relay, enabled once.
    const auto replacement = ready.configuration();
    // Read through a manager for the replacement's own configuration, which shows that the second
    // service stands as an installation by itself.
    const auto installed = await(manager(replacement, runner_)->owned());
    EXPECT_EQ(installed.name, record.replacementName);
    EXPECT_EQ(installed.stateDirectory, record.replacementState);
    EXPECT_EQ(installed.relay, "https://relay.example");
    // The same hash as the original's shows that the replacement runs the same daemon binary.
    EXPECT_EQ(installed.binarySHA256, record.original.binarySHA256);
    EXPECT_EQ(installed.unit, replacementDefinition(record));
    const auto calls = runner_->calls();
    // The call is counted and not just looked for, because enabling the unit twice would be an
    // error as well.
    EXPECT_EQ(std::count(calls.begin(), calls.end(),
                         std::vector<std::string>{"/usr/bin/systemctl", "--user", "enable", "--now",
                                                  replacementDefinition(record)}),
              1);

    // The original's files are as they were.
    auto after = files();
    // Goes over the files that existed before, so the new ones of the replacement are allowed
    // while a changed original is not.
    for (const auto& [path, bytes] : original) {
        if (path == replacementJournal().fileOf(record.id).string())
            continue;
        // Indexing gives an empty value for a path that is gone, so a deleted file that had
        // content fails here too.
        EXPECT_EQ(after[path], bytes) << path;
    }
}

TEST_F(ReplacementServiceTest, TheInstallSendsTheDefaultRelayWhenTheOriginalHasNone) {
    // The original's record rewritten without a relay.
    auto installedRecord = await(manager(config(), runner_)->owned());
    // The file is rewritten directly, before the review, because prepare copies the original's
    // record and the install takes the relay from that copy.
    installedRecord.relay.reset();
    const Bytes bytes = installedRecord.encode();
    test_support::writeText(config().recordURL(), std::string(bytes.begin(), bytes.end()));
    const HostReplacementRecord ready = proceedToReady(service_, prepared(service_));
    const auto installed = await(manager(ready.configuration(), runner_)->owned());
    EXPECT_EQ(installed.relay, std::string(kDefaultRelay));
    // The default fills in the relay alone; no push address appears that the original did not
    // have.
    EXPECT_FALSE(installed.pushURL);
}

// The fresh host has to keep its store key the way the original does. An override is recorded when
// the configured policy differs from what the original's record implies; with the system policy
// there is nothing to override, yet the command still gets the word "os".
TEST_F(ReplacementServiceTest, TheStoreKeyWordFollowsThePolicyTheOriginalRunsWith) {
    struct Case {
        HostStoreKeyPolicy configured;
        std::optional<HostStoreKeyPolicy> override;
        const char* word;
    };
    const Case cases[] = {
        {HostStoreKeyPolicy::file, HostStoreKeyPolicy::file, "file"},
        {HostStoreKeyPolicy::system, std::nullopt, "os"},
    };
    // An original recorded without a security policy: Linux implies the system store key.
    auto installedRecord = await(manager(config(), runner_)->owned());
    // Without a saved policy the implied one comes from the platform, which gives the two cases a
    // common starting point.
    installedRecord.security.reset();
    const Bytes bytes = installedRecord.encode();
    test_support::writeText(config().recordURL(), std::string(bytes.begin(), bytes.end()));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.word);
        HostServiceSecurityPolicy security;
        security.storeKey = c.configured;
        auto configured = HostReplacementService::make(
            configuration(HostServicePlatform::linux, security), runner_, engine_.executor(),
            engine_.blockingExecutor(), {.defaultRelay = {}, .clock = &clock_});
        const HostReplacementRecord record = await(configured->prepare());
        EXPECT_EQ(record.storeKeyOverride, c.override);
        EXPECT_FALSE(record.securityOverride);
        // An answer that is not ready ends proceed right after the command, so neither systemd nor
        // the host needs a script to see which word was sent.
        runner_->answer(freshLine(record, "prepare", c.word), ok(freshAnswer(record, false)));
        EXPECT_EQ(failure(configured->proceed(record)),
                  HostServiceError::unavailable("Fresh host is not ready."));
        // Takes the last call because the list still holds the one from the earlier case.
        EXPECT_EQ(freshCalls().back(), freshLine(record, "prepare", c.word));
        // The failed run leaves its record open, which would block the next case's prepare, so it
        // is moved to a closed phase.
        moveTo(saved(record), Phase::ready);
    }
}

} // namespace
} // namespace pelko
