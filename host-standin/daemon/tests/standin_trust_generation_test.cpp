// Host key rotation on a stopped stand-in, run as the trust service runs it: every readout is
// read back through the service's own readers and checked against the saved review it belongs
// to, and every trust context is taken apart by the native reader.

#include "core/base/testing/temp_dir.h"
#include "core/base/uuid.h"
#include "core/bytes/byte_helpers.h"
#include "core/trust/core_trust_context.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-installation/key_trust_records/host_trust_records.h"
#include "host-standin/daemon/standin_state.h"
#include "host-standin/daemon/testing/standin_process.h"
#include "host-standin/daemon/tests/standin_subcommand_runner.h"

#include <boost/json/parse.hpp>
#include <csignal>
#include <fstream>
#include <gtest/gtest.h>
#include <sodium.h>

namespace pelko::standin {
namespace {

using test_support::Finished;
using test_support::StandinProcess;
using test_support::TempDir;
namespace fs = std::filesystem;

// The review digest computed here, apart from the native reader: SHA-256 over the label and the
// 160 bytes.
std::string reviewDigest(const Bytes& record) {
    // The hash runs over the label's 32 characters, without a terminating zero, followed straight
    // by the record, so a 160-byte record gives 192 input bytes. A change to the label or to this
    // order gives a digest that no longer matches the one the program reports.
    const std::string label = "pelko-trust-generation-review-v1";
    Bytes input(label.begin(), label.end());
    input.insert(input.end(), record.begin(), record.end());
    Bytes out(32);
    crypto_hash_sha256(out.data(), input.data(), input.size());
    return coreHexString(out);
}

// The fixture drives the program from outside through its subcommands and touches the state file
// directly just to add or read devices. A HostTrustIntent travels through a test as the caller's
// saved memory: newReview fills it from an inspection, accept stores the latest status in it, and
// the following commands take their arguments from it.
class StandinTrustGenerationTest : public ::testing::Test {
  protected:
    // The daemon runs once so that the state folder is set up by the real program, and it has to
    // exit before the test body starts, because the subcommands answer HostAlreadyRunning while a
    // server holds the folder.
    void SetUp() override {
        StandinProcess daemon(state(), {"--store-key", "file"});
        ASSERT_TRUE(daemon.waitReady());
        ASSERT_EQ(daemon.terminate(), 0);
        addDevice(std::string(64, 'a'), "Ana's phone");
    }

    fs::path state() const { return folder_.path() / "state"; }
    std::string d() const { return state().string(); }

    // Writes an approved device into the state file without going through enrollment. The device
    // is appended, so a test that has just called this finds it at devices.back(), while the
    // fixture's own device stays at devices.front().
    void addDevice(const std::string& id, const std::string& name) {
        StandinStateFile file(state() / "state.json");
        StandinState s = file.loadOrCreate();
        CoreDeviceWire device;
        // The host comes from the loaded state and not from the caller, so the device belongs to
        // the host this folder was set up with.
        device.host = coreHexString(s.host.data(), s.host.size());
        device.device = id;
        device.state = CoreDeviceStatus::State::approved;
        device.permission = CoreDevicePermission::control;
        device.ceiling = CoreDevicePermission::control;
        device.name = name;
        device.enrollmentCommandID = Uuid::random().string();
        s.devices.push_back(device);
        file.save(s);
    }

    // EXPECT is used because a fatal assertion cannot return from a function with a value. If the
    // command fails and prints no JSON, parse throws and the test fails there, with the output
    // already reported by the line before.
    HostDataInspection inspect() {
        const Finished done = run({"state-data", "inspect", "--state-dir", d()});
        EXPECT_EQ(done.status, 0) << done.output;
        return HostDataInspection::fromDaemonJSON(boost::json::parse(done.output));
    }
    // A saved review of the stopped host as the trust service prepares one.
    HostTrustIntent newReview(HostTrustReason reason = HostTrustReason::proactive) {
        // The inspection is taken at this moment, so its publicKey is the key before the rotation.
        // Tests later compare a fresh inspect() with it to see whether the key has changed, and a
        // second rotation needs a new review because the first one still names the old key.
        HostTrustIntent review;
        review.id = Uuid::random();
        review.retirementID = Uuid::random();
        review.inspection = inspect();
        review.reason = reason;
        review.createdAt = json::Date::now();
        return review;
    }

    // The control folder goes to the program in an environment variable, so a table written by
    // hook reaches the next subcommand without a change to its arguments. The runner gets a folder
    // of its own, apart from the state under test.
    Finished run(const std::vector<std::string>& arguments) {
        return test_support::runSubcommandProgram(arguments, scratch_.path(),
                                                  {"PELKO_STANDIN_CONTROL=" + control().string()});
    }
    fs::path control() const { return folder_.path() / "control"; }
    // Opening the stream truncates the file, so a new table replaces the former one whole. The
    // temporary stream closes at the end of the statement, which puts the table on disk before the
    // next subcommand starts. The tests also count on a hook acting on one run: they repeat a held
    // or killed step without clearing the table.
    void hook(const std::string& table) {
        fs::create_directories(control());
        std::ofstream(control() / "subcommands.json") << table;
    }
    // Returns the finished run unchecked, since many tests expect a refusal and read its code from
    // the output. Steps that should succeed are passed on to accept.
    Finished verb(const std::string& name, const HostTrustIntent& review,
                  const std::vector<std::string>& own = {}) {
        std::vector<std::string> line{
            "trust-generation", name, "--state-dir", d(), "--operation-id", review.operationId()};
        line.insert(line.end(), own.begin(), own.end());
        return run(line);
    }
    // Host and key are the ones the review recorded, not the current ones, so the program can
    // compare what was reviewed with what it now holds. Another host is answered with
    // StateIdentityChanged.
    Finished prepare(const HostTrustIntent& review) {
        return verb("prepare", review,
                    {"--host", review.inspection.host, "--public-key", review.inspection.publicKey,
                     "--reason", std::string(rawValue(review.reason))});
    }
    // The readout, checked and saved into the review as the service saves it.
    HostTrustStatus accept(const Finished& done, HostTrustIntent& review) {
        EXPECT_EQ(done.status, 0) << done.output << done.errors;
        EXPECT_EQ(done.errors, "");
        HostTrustStatus status = HostTrustStatus::fromDaemonJSON(boost::json::parse(done.output));
        // Validation has to come before the assignment below: the review still holds the status of
        // the step before, so the new readout is judged against it. Saving first would compare the
        // status with itself.
        EXPECT_NO_THROW(status.validate(review)) << done.output;
        review.status = status;
        return status;
    }

    TempDir folder_{"pelko-standin-trust"};
    TempDir scratch_{"pelko-standin-trust-io"};
};

// Follows one review through prepare, publish, retirement-review and retire, then starts a second
// rotation on the result. Steps are repeated on the way to show that they answer with the same
// status instead of acting twice.
TEST_F(StandinTrustGenerationTest, ARotationGoesThroughPublishToRetired) {
    HostTrustIntent review = newReview();
    const HostTrustStatus prepared = accept(prepare(review), review);
    EXPECT_EQ(prepared.record.phase, "claimed");
    EXPECT_EQ(prepared.recovery, "prepared");
    EXPECT_TRUE(prepared.active);
    // Ordinals count operations from 1, while serials count generations. The key the host started
    // with is "legacy" with serial 0, so the first candidate below gets serial 1 and the one of
    // the next rotation gets serial 2.
    EXPECT_EQ(prepared.record.ordinal, 1);
    EXPECT_EQ(prepared.record.previous.kind, "legacy");
    EXPECT_EQ(prepared.record.previous.serial, 0u);
    EXPECT_EQ(prepared.record.anchorPublicKey, review.inspection.publicKey);
    EXPECT_TRUE(prepared.record.fence.has_value());

    // The context is the canonical record, accepted by the native reader, with its digest.
    const Bytes record = coreBase64URLDecode(*prepared.context).value();
    ASSERT_EQ(record.size(), 160u);
    const CoreTrustContext context = CoreTrustContext::fromCanonical(record);
    // The digest is checked from two sides: the native reader's own result and the separate hash
    // in reviewDigest must both equal what the program printed. One check alone would miss a
    // mistake shared by the reader and the program.
    EXPECT_EQ(coreHexString(context.digest), *prepared.contextDigest);
    EXPECT_EQ(reviewDigest(record), *prepared.contextDigest);
    EXPECT_EQ(context.previous.kind, CoreTrustGeneration::Kind::legacy);
    EXPECT_EQ(context.candidate.kind, CoreTrustGeneration::Kind::generation);
    EXPECT_EQ(context.candidate.serial, 1u);
    EXPECT_EQ(coreHexString(context.previous.publicKey), review.inspection.publicKey);

    // A repeated prepare and a status answer the same operation.
    EXPECT_EQ(HostTrustStatus::fromDaemonJSON(boost::json::parse(prepare(review).output)),
              prepared);
    // The whole status is compared, so a repeated command that took a new ordinal or made another
    // candidate key would show up here as a different ordinal or context.
    EXPECT_EQ(accept(verb("status", review), review), prepared);

    // Publishing names the digest of the context that was prepared, which ties the step to exactly
    // that candidate. Another digest is refused with TrustContextChanged, and the digest stays the
    // same after publishing.
    const HostTrustStatus published =
        accept(verb("publish", review, {"--review-digest", *prepared.contextDigest}), review);
    EXPECT_EQ(published.recovery, "available");
    EXPECT_EQ(published.contextDigest, prepared.contextDigest);

    // This verb prints a retirement review and not a status, so it cannot go through accept. The
    // test validates it itself and stores it in the review further down, before the retire.
    const Finished reviewed = verb("retirement-review", review);
    ASSERT_EQ(reviewed.status, 0) << reviewed.output;
    const HostTrustRetirementReview retirement =
        HostTrustRetirementReview::fromDaemonJSON(boost::json::parse(reviewed.output));
    EXPECT_NO_THROW(retirement.validate(review));
    // The fixture's device was approved under the old key, so it counts as the predecessor's one
    // grant and the candidate has no approved device yet.
    EXPECT_EQ(retirement.devices, 1u);
    EXPECT_EQ(retirement.candidateApprovedDevices, 0u);
    ASSERT_TRUE(retirement.grants.has_value());
    ASSERT_EQ(retirement.grants->size(), 1u);
    const HostTrustGrant& grant = retirement.grants->front();
    EXPECT_EQ(grant.role, HostTrustGrant::Role::predecessor);
    // The generation's kind is a number here, and 1 stands for the same predecessor that the
    // status record calls "legacy".
    EXPECT_EQ(grant.generation.kind, 1u);
    EXPECT_EQ(grant.device, std::string(64, 'a'));
    EXPECT_EQ(grant.name, "Ana's phone");
    EXPECT_EQ(grant.state, "approved");
    review.retirement = retirement;

    const std::string retirementId = operationIdText(review.retirementID);
    // The retire hands back the inventory digest and grant revision it was shown. They let the
    // program notice that the devices changed in between, which it answers with
    // TrustInventoryChanged.
    const std::vector<std::string> retireArguments = {
        "--retirement-id",          retirementId,       "--review-digest",
        retirement.inventoryDigest, "--grant-revision", std::to_string(retirement.grantRevision)};
    const HostTrustStatus retired = accept(verb("retire", review, retireArguments), review);
    // Progress shows in recovery, which goes from "prepared" to "available" to "retired", while
    // the record's phase stays "claimed" from the prepare on. Code that looks at the phase alone
    // cannot tell these steps apart.
    EXPECT_EQ(retired.recovery, "retired");
    EXPECT_FALSE(retired.active);
    EXPECT_EQ(retired.record.phase, "claimed");
    // Repeated, the retire answers what it reached.
    EXPECT_EQ(accept(verb("retire", review, retireArguments), review), retired);

    // The host now speaks with the candidate key; the old generation's device is revoked.
    const HostDataInspection after = inspect();
    // A rotation replaces the key but not the host's identity: host stays equal, and the public
    // key becomes the candidate from the context that was reviewed.
    EXPECT_EQ(after.host, review.inspection.host);
    EXPECT_EQ(after.publicKey, coreHexString(context.candidate.publicKey));
    EXPECT_EQ(StandinStateFile(state() / "state.json").loadOrCreate().devices.front().state,
              CoreDeviceStatus::State::revoked);

    // The next rotation replaces generation 1 with generation 2.
    HostTrustIntent next = newReview(HostTrustReason::suspectedCompromise);
    // The review behind this prepare was made after the retire, so its inspection already carries
    // generation 1's key, and that is the key prepare passes as the current one.
    const HostTrustStatus second = accept(prepare(next), next);
    EXPECT_EQ(second.record.ordinal, 2);
    EXPECT_EQ(second.record.previous.kind, "generation");
    EXPECT_EQ(second.record.previous.serial, 1u);
    EXPECT_EQ(second.record.previous.id, coreHexString(context.candidate.id));
    // The anchor is still the key from before the first rotation, although previous now names
    // generation 1. It does not move along with the rotations.
    EXPECT_EQ(second.record.anchorPublicKey, review.inspection.publicKey);
    const CoreTrustContext nextContext =
        CoreTrustContext::fromCanonical(coreBase64URLDecode(*second.context).value());
    EXPECT_EQ(nextContext.candidate.serial, 2u);
    EXPECT_EQ(nextContext.reason, CoreTrustContext::Reason::suspectedCompromise);
}

// Only a key still pending is abandoned: a claimed key's saved context would refuse the
// abandoned status, which carries none.
TEST_F(StandinTrustGenerationTest, OnlyAPendingKeyIsAbandonedAndKeepsItsEvidence) {
    HostTrustIntent review = newReview();
    // Holding the preparation stops it before a candidate key exists, which is the state in which
    // abandon is permitted.
    hook(R"({"trust-generation prepare": {"hold": true}})");
    const HostTrustStatus pending = accept(prepare(review), review);
    const HostTrustStatus abandoned = accept(verb("abandon", review), review);
    EXPECT_EQ(abandoned.record.phase, "abandoned");
    EXPECT_EQ(abandoned.record.ordinal, pending.record.ordinal);
    EXPECT_FALSE(abandoned.active);
    EXPECT_FALSE(abandoned.recovery.has_value());
    EXPECT_FALSE(abandoned.context.has_value());
    EXPECT_FALSE(abandoned.record.fence.has_value());
    EXPECT_EQ(accept(verb("abandon", review), review), abandoned) << "repeated";
    EXPECT_EQ(HostTrustStatus::fromDaemonJSON(boost::json::parse(prepare(review).output)),
              abandoned)
        << "an abandoned operation is not prepared again";
    // Abandoning leaves the host on the key it had when the review was made.
    EXPECT_EQ(inspect().publicKey, review.inspection.publicKey);

    // A new operation may start; once its key is claimed it is no longer abandoned.
    HostTrustIntent next = newReview();
    // No hook is set again here: the hold served the first prepare, so this one runs through to a
    // claimed key.
    const HostTrustStatus claimed = accept(prepare(next), next);
    // The abandoned operation keeps ordinal 1 as evidence, so the next one takes 2 instead of
    // using the number again.
    EXPECT_EQ(claimed.record.ordinal, 2);
    EXPECT_EQ(verb("abandon", next).output, "TrustOperationNotPermitted\n");
    EXPECT_EQ(accept(verb("status", next), next), claimed);
}

// A held preparation has a record and an ordinal but no key, hence no context and no fence. The
// test shows that this state can be left by repeating the same prepare, without abandoning the
// operation.
TEST_F(StandinTrustGenerationTest, AHeldPreparationStaysKeyPendingUntilPreparedAgain) {
    HostTrustIntent review = newReview();
    hook(R"({"trust-generation prepare": {"hold": true}})");
    const HostTrustStatus pending = accept(prepare(review), review);
    EXPECT_EQ(pending.record.phase, "key_pending");
    EXPECT_EQ(pending.recovery, "candidate_missing");
    EXPECT_TRUE(pending.active);
    EXPECT_FALSE(pending.context.has_value());
    EXPECT_FALSE(pending.record.fence.has_value());
    // The refusal is about the step and not about the digest: there is no context to compare with
    // yet. Once the key is claimed, a digest that does not match gives TrustContextChanged
    // instead.
    EXPECT_EQ(verb("publish", review, {"--review-digest", std::string(64, '0')}).output,
              "TrustOperationNotPermitted\n");

    // The same operation prepared again makes its key: the record is kept, now claimed.
    const HostTrustStatus claimed = accept(prepare(review), review);
    EXPECT_EQ(claimed.record.phase, "claimed");
    EXPECT_EQ(claimed.recovery, "prepared");
    // The ordinal is kept and the candidate's serial below is still 1, so the interrupted attempt
    // used up neither number.
    EXPECT_EQ(claimed.record.ordinal, pending.record.ordinal);
    EXPECT_EQ(CoreTrustContext::fromCanonical(coreBase64URLDecode(*claimed.context).value())
                  .candidate.serial,
              1u);
}

TEST_F(StandinTrustGenerationTest, StepsOutOfOrderOrOnChangedFactsAreRefusedAndChangeNothing) {
    // Both reviews are made before anything is prepared, so they name the same host and key. The
    // later refusal of the second one therefore comes from the active operation and not from an
    // outdated inspection.
    HostTrustIntent review = newReview();
    HostTrustIntent other = newReview();
    // The steps are stored as callables so that they run in the loop, one after another, and not
    // while the table is built. They capture by reference and see the reviews as they are at that
    // time.
    struct Case {
        const char* what;
        std::function<Finished()> step;
        const char* code;
    };
    std::string digest;
    const std::vector<Case> beforePrepare = {
        {"status of an unknown operation", [&] { return verb("status", review); },
         "TrustOperationMissing"},
        {"publish before prepare",
         [&] {
             return verb("publish", review, {"--review-digest", std::string(64, '0')});
         },
         "TrustOperationMissing"},
        {"prepare for another host",
         [&] {
             return verb("prepare", review,
                         {"--host", std::string(32, '0'), "--public-key",
                          review.inspection.publicKey, "--reason", "proactive"});
         },
         "StateIdentityChanged"},
    };
    // A refusal has a fixed form that callers can read: exit status 1, the bare code with a
    // newline on standard output, and nothing on standard error.
    for (const Case& c : beforePrepare) {
        const Finished refused = c.step();
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_EQ(refused.output, std::string(c.code) + "\n") << c.what;
        EXPECT_EQ(refused.errors, "") << c.what;
    }
    // Refused steps must not leave even an empty record behind. The file is first looked for again
    // after the successful prepare below.
    EXPECT_FALSE(fs::exists(state() / "trust-generations.json"));

    digest = *accept(prepare(review), review).contextDigest;
    // The raw text is kept, not a parsed form, so any rewrite that changes the file's contents
    // during the refusals is noticed.
    const std::string saved = test_support::fileText(state() / "trust-generations.json");
    const std::vector<Case> afterPrepare = {
        {"a second operation while one is active", [&] { return prepare(other); },
         "TrustOperationBusy"},
        {"publish of another context",
         [&] {
             return verb("publish", review, {"--review-digest", std::string(64, '0')});
         },
         "TrustContextChanged"},
        {"retirement review before publish", [&] { return verb("retirement-review", review); },
         "TrustOperationNotPermitted"},
        {"retire before publish",
         [&] {
             return verb("retire", review,
                         {"--retirement-id", std::string(32, 'c'), "--review-digest",
                          std::string(64, '0'), "--grant-revision", "1"});
         },
         "TrustOperationNotPermitted"},
    };
    for (const Case& c : afterPrepare) {
        const Finished refused = c.step();
        EXPECT_EQ(refused.status, 1) << c.what;
        EXPECT_EQ(refused.output, std::string(c.code) + "\n") << c.what;
    }
    EXPECT_EQ(test_support::fileText(state() / "trust-generations.json"), saved);

    accept(verb("publish", review, {"--review-digest", digest}), review);
    const auto retirement = HostTrustRetirementReview::fromDaemonJSON(
        boost::json::parse(verb("retirement-review", review).output));
    // A device admitted after the review changes the inventory the owner confirmed.
    addDevice(std::string(64, 'b'), "Ana's tablet");
    // The arguments below still carry the digest and revision from before the second device was
    // added, so the retire describes an inventory that is no longer the current one.
    const std::string retirementId = operationIdText(review.retirementID);
    const Finished stale =
        verb("retire", review,
             {"--retirement-id", retirementId, "--review-digest", retirement.inventoryDigest,
              "--grant-revision", std::to_string(retirement.grantRevision)});
    EXPECT_EQ(stale.output, "TrustInventoryChanged\n");
    EXPECT_EQ(verb("abandon", review).output, "TrustOperationNotPermitted\n");
    // After publishing and a refused retire the host still uses the old key. Publishing alone does
    // not switch it.
    EXPECT_EQ(inspect().publicKey, review.inspection.publicKey);

    // While a server holds the folder every verb is refused.
    StandinProcess daemon(state(), {"--store-key", "file"});
    // The check has to wait for readiness, since a server still starting might not hold the folder
    // yet and the verbs could then get through.
    ASSERT_TRUE(daemon.waitReady());
    // The same abandon was answered with TrustOperationNotPermitted just above, so
    // HostAlreadyRunning shows that the running server is noticed before the operation's own state
    // is judged.
    for (const char* name : {"status", "retirement-review", "abandon"})
        EXPECT_EQ(verb(name, review).output, "HostAlreadyRunning\n") << name;
    EXPECT_EQ(daemon.terminate(), 0);
}

// A publish or retire killed midway leaves a recovery state that the status shows and the same
// step, repeated, completes; nothing else is permitted meanwhile.
TEST_F(StandinTrustGenerationTest, AStepCutShortIsShownByTheStatusAndCompletedByTheSameStep) {
    HostTrustIntent review = newReview();
    // The digest is copied out of the optional inside a temporary status within this statement. A
    // reference to it would dangle on the next line.
    const std::string digest = *accept(prepare(review), review).contextDigest;
    hook(R"({"trust-generation publish": {"stop_after": 1}})");
    // A process ended by a signal is reported as 128 plus the signal number, so SIGKILL, 9, gives
    // 137. It leaves no readout to accept, which is why only the status is checked.
    EXPECT_EQ(verb("publish", review, {"--review-digest", digest}).status, 128 + SIGKILL);
    const HostTrustStatus unconfirmed = accept(verb("status", review), review);
    EXPECT_EQ(unconfirmed.recovery, "publication_unconfirmed");
    EXPECT_TRUE(unconfirmed.active);
    EXPECT_EQ(unconfirmed.contextDigest, digest);
    for (const char* name : {"abandon", "retirement-review"})
        EXPECT_EQ(verb(name, review).output, "TrustOperationNotPermitted\n") << name;
    // The interrupted publish stays bound to its context: repeating it with another digest is
    // still refused, and only the matching one completes it.
    EXPECT_EQ(verb("publish", review, {"--review-digest", std::string(64, '0')}).output,
              "TrustContextChanged\n");
    EXPECT_EQ(accept(verb("publish", review, {"--review-digest", digest}), review).recovery,
              "available");

    struct Case {
        std::size_t stopAfter;
        const char* recovery;
        CoreDeviceStatus::State device; // the previous key's device while cut short
    };
    // The two stops show the order inside a retire. After the first the device is still approved,
    // after the second it is revoked, and in both the host still has its old key, so the key is
    // switched after the devices are revoked.
    const std::vector<Case> cases = {
        {1, "retirement_fence_unconfirmed", CoreDeviceStatus::State::approved},
        {2, "retirement_unconfirmed", CoreDeviceStatus::State::revoked},
    };
    // The first pass uses the review published above. It ends with that operation retired, so the
    // second pass has to prepare and publish a new one before it can cut a retire short.
    for (const Case& c : cases) {
        if (c.stopAfter > 1) {
            // The next rotation, with a device of the key it replaces.
            addDevice(coreHexString(coreRandomBytes(32)), "Ana's laptop");
            // A new review is needed because the current key is now the candidate of the first
            // pass. The device above was added first, so it belongs to the key this rotation
            // replaces.
            review = newReview();
            const std::string next = *accept(prepare(review), review).contextDigest;
            accept(verb("publish", review, {"--review-digest", next}), review);
        }
        const auto retirement = HostTrustRetirementReview::fromDaemonJSON(
            boost::json::parse(verb("retirement-review", review).output));
        const std::vector<std::string> arguments = {
            "--retirement-id",  operationIdText(review.retirementID),
            "--review-digest",  retirement.inventoryDigest,
            "--grant-revision", std::to_string(retirement.grantRevision)};
        // The pieces join into one JSON table; for the second case the inner object reads
        // {"stop_after": 2}. It replaces the table of the pass before.
        hook(R"({"trust-generation retire": {"stop_after": )" + std::to_string(c.stopAfter) + "}}");
        EXPECT_EQ(verb("retire", review, arguments).status, 128 + SIGKILL) << c.recovery;
        const HostTrustStatus cut = accept(verb("status", review), review);
        EXPECT_EQ(cut.recovery, c.recovery);
        EXPECT_TRUE(cut.active) << c.recovery;
        EXPECT_EQ(inspect().publicKey, review.inspection.publicKey) << c.recovery;
        // The last device is the one to look at: in the second pass the fixture's device at the
        // front was already revoked by the first retire and would prove nothing.
        EXPECT_EQ(StandinStateFile(state() / "state.json").loadOrCreate().devices.back().state,
                  c.device)
            << c.recovery;
        EXPECT_EQ(verb("retirement-review", review).output, "TrustOperationNotPermitted\n");
        std::vector<std::string> other = arguments;
        // Index 1 is the value after --retirement-id. An interrupted retire can be completed only
        // under the retirement it was begun with, even if digest and revision match.
        other[1] = std::string(32, 'e');
        EXPECT_EQ(verb("retire", review, other).output, "TrustOperationNotPermitted\n");

        // The arguments are those from before the interruption. They are still accepted although
        // the second case has already revoked a device, so completing a retire does not fail on
        // changes it made itself.
        const HostTrustStatus retired = accept(verb("retire", review, arguments), review);
        EXPECT_EQ(retired.recovery, "retired") << c.recovery;
        EXPECT_FALSE(retired.active);
        const CoreTrustContext context =
            CoreTrustContext::fromCanonical(coreBase64URLDecode(*retired.context).value());
        EXPECT_EQ(inspect().publicKey, coreHexString(context.candidate.publicKey));
        EXPECT_EQ(StandinStateFile(state() / "state.json").loadOrCreate().devices.back().state,
                  CoreDeviceStatus::State::revoked);
    }
}

} // namespace
} // namespace pelko::standin
