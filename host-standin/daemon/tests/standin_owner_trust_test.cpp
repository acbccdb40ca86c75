// Device administration under a published candidate key, through the engine's owner-trust
// requests against the running stand-in: the candidate's identity, its own grants kept apart from
// the current key's, the trust status every reply carries, the retirement review that counts the
// candidate's grants, and the host after retirement speaking with the candidate key.

#include "core-client/addressing/connection_error.h"
#include "core-client/enrollment/enrollment_invitation.h"
#include "core-client/local_client/local_core_devices.h"
#include "core-client/local_client/local_core_owner_trust.h"
#include "core/bytes/byte_helpers.h"
#include "core/trust/core_trust_context.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-installation/key_trust_records/host_trust_records.h"
#include "host-standin/daemon/tests/standin_client_fixture.h"
#include "host-standin/daemon/tests/standin_subcommand_runner.h"

#include <boost/json/parse.hpp>

namespace pelko::test_support {
namespace {

// Adds the steps that need a stopped host to the client fixture. The subcommands work on the same
// state folder as the daemon, so a test stops the daemon, runs its verbs and starts the daemon
// again, and what the verbs changed is then seen through the client.
class StandinOwnerTrustTest : public StandinClientFixture {
  protected:
    // The client is disconnected before its server goes away, and the daemon has to exit with 0,
    // so the verbs that follow find a host that was stopped in an orderly way. A failed ASSERT_EQ
    // leaves this helper alone; the calling test goes on.
    void stop() {
        disconnect();
        ASSERT_EQ(daemon_->terminate(), 0);
        daemon_.reset();
    }
    Finished program(const std::vector<std::string>& arguments) {
        return runSubcommandProgram(arguments, scratch_.path());
    }
    // The verb's own options follow the ones shared by all verbs. A failure is recorded with
    // EXPECT_EQ and the output is still returned, so a caller that parses it as JSON may throw
    // after the real reason has been reported.
    std::string verb(const std::string& name, const std::vector<std::string>& own = {}) {
        std::vector<std::string> line{"trust-generation", name,
                                      "--state-dir",      state().string(),
                                      "--operation-id",   operation_};
        line.insert(line.end(), own.begin(), own.end());
        const Finished done = program(line);
        EXPECT_EQ(done.status, 0) << name << ": " << done.output;
        return done.output;
    }
    // A rotation prepared on the stopped host, and published unless `publish` is false; the
    // server runs again afterwards.
    CoreTrustContext rotation(bool publish = true) {
        stop();
        const Finished inspected =
            program({"state-data", "inspect", "--state-dir", state().string()});
        // The host id and public key that prepare has to be given are read from the stopped host,
        // so they always belong to the state folder of this test.
        const auto inspection =
            HostDataInspection::fromDaemonJSON(boost::json::parse(inspected.output));
        const auto status = HostTrustStatus::fromDaemonJSON(
            boost::json::parse(verb("prepare", {"--host", inspection.host, "--public-key",
                                                inspection.publicKey, "--reason", "proactive"})));
        // Publishing names the digest that prepare answered, which ties it to the context that is
        // returned below.
        if (publish)
            verb("publish", {"--review-digest", *status.contextDigest});
        startDaemon();
        // The context arrives as base64url text of its canonical bytes. It is decoded into the
        // type that the owner-trust calls take, and value() throws if the text cannot be decoded.
        return CoreTrustContext::fromCanonical(coreBase64URLDecode(*status.context).value());
    }
    // Plays the part of a phone: 32 random bytes stand for its public key and are handed to the
    // daemon with the invitation id. The returned hex text is what the tests approve and later
    // look for in the inventories. The ceiling is control, so the same helper serves the device
    // approved for view and the one approved for control.
    std::string enroll(const CoreEnrollmentInvitation& invitation) {
        const std::string device = coreHexString(coreRandomBytes(32));
        hook("enroll.json", {{"invitation", invitation.invitationIDHex()},
                             {"device", device},
                             {"name", "New phone"},
                             {"ceiling", "control"}});
        return device;
    }
    // The result of a call whose value has no empty form.
    template <class Make> auto once(Make make) {
        using Value = typename decltype(make())::value_type;
        // The optional gives the coroutine's result an empty form, which Value itself lacks. The
        // coroutine refers to make by reference, which holds because run hands back the finished
        // result before this function returns.
        auto result =
            run([&]() -> async::Awaitable<std::optional<Value>> { co_return co_await make(); });
        return std::move(result).value();
    }

    // One id for all verbs of a test, so that prepare, publish, retirement-review and retire speak
    // of the same operation. GoogleTest builds a new fixture for each test, so no id is shared
    // between tests.
    std::string operation_ = coreHexString(coreRandomBytes(16));
    TempDir scratch_{"pelko-standin-owner-trust"};
};

// Follows one rotation from end to end. The old device is approved before the rotation, so at
// retirement there is one approved device under each key, and a list that mixed the two would show
// a wrong count.
TEST_F(StandinOwnerTrustTest, APublishedCandidateAdministersItsOwnGrantsUntilRetirement) {
    // A device of the current key, which the candidate's grants never include.
    const CoreEnrollmentInvitation old = once([&] {
        return local_client::devices::inviteDevice(*client_, CoreDevicePermission::view, 600,
                                                   CoreRelayEndpoint::Version::legacy, "Old",
                                                   Uuid::random());
    });
    const std::string oldDevice = enroll(old);
    run([&] {
        return local_client::devices::approveDevice(*client_, coreDataFromHex(oldDevice).value(),
                                                    CoreDevicePermission::view, Uuid::random());
    });
    const CoreTrustContext trust = rotation();

    const CoreHostIdentity identity =
        run([&] { return local_client::owner_trust::hostIdentity(*client_, trust); });
    // A rotation replaces the key and not the host: the id stays the same while the public key is
    // the candidate's.
    EXPECT_EQ(identity.hostID, trust.host);
    EXPECT_EQ(identity.publicKey, trust.candidate.publicKey);
    EXPECT_NE(identity.publicKey, trust.previous.publicKey);
    // The list is empty although oldDevice is already approved, so asking with the trust context
    // does not fall back to the current key's devices.
    EXPECT_TRUE(run([&] {
                    return local_client::owner_trust::deviceList(*client_, trust);
                }).devices.empty());

    // A generation invitation for the candidate key, a device enrolled with it and approved.
    const CoreEnrollmentInvitation invitation = once([&] {
        return local_client::owner_trust::inviteDevice(
            *client_, trust, CoreDevicePermission::control, 600, "New", Uuid::random());
    });
    // The invitation carries the whole trust context and the candidate's key, so the device that
    // enrolls with it comes under the candidate.
    EXPECT_EQ(invitation.trust(), trust);
    EXPECT_EQ(invitation.hostPublicKey(), trust.candidate.publicKey);
    const std::string device = enroll(invitation);
    const CoreDeviceStatus approved = run([&] {
        return local_client::owner_trust::approveDevice(
            *client_, trust, coreDataFromHex(device).value(), CoreDevicePermission::control,
            Uuid::random());
    });
    EXPECT_EQ(approved.state, CoreDeviceStatus::State::approved);
    const CoreDeviceInventory candidateDevices =
        run([&] { return local_client::owner_trust::deviceList(*client_, trust); });
    // The size is asserted, not just expected, because the next line reads the first element.
    ASSERT_EQ(candidateDevices.devices.size(), 1u);
    EXPECT_EQ(coreHexString(candidateDevices.devices[0].status.publicKey), device);
    // The current key's inventory is unchanged.
    const CoreDeviceInventory current =
        run([&] { return local_client::devices::deviceList(*client_); });
    ASSERT_EQ(current.devices.size(), 1u);
    EXPECT_EQ(coreHexString(current.devices[0].status.publicKey), oldDevice);

    // Retiring: the review counts the approved candidate grant beside the predecessor's.
    stop();
    const auto inspection = HostDataInspection::fromDaemonJSON(boost::json::parse(
        program({"state-data", "inspect", "--state-dir", state().string()}).output));
    // Inspection counts devices across both keys, 1 + 1 = 2. The review below splits the same two
    // into one device of the current key and one approved for the candidate.
    EXPECT_EQ(inspection.counts.pairedDevices, 2u);
    const auto review =
        HostTrustRetirementReview::fromDaemonJSON(boost::json::parse(verb("retirement-review")));
    EXPECT_EQ(review.devices, 1u);
    EXPECT_EQ(review.candidateApprovedDevices, 1u);
    ASSERT_TRUE(review.grants);
    ASSERT_EQ(review.grants->size(), 2u);
    // The predecessor's grant is listed first and the candidate's last, so back() is the
    // candidate's.
    const HostTrustGrant& grant = review.grants->back();
    EXPECT_EQ(grant.role, HostTrustGrant::Role::candidate);
    EXPECT_EQ(grant.generation.kind, 2u);
    // The context holds the generation id as bytes and the review holds it as hex text, so it is
    // converted before the comparison.
    EXPECT_EQ(grant.generation.id, coreHexString(trust.candidate.id));
    EXPECT_EQ(grant.generation.serial, trust.candidate.serial);
    EXPECT_EQ(grant.device, device);
    EXPECT_EQ(grant.state, "approved");
    // The digest and the grant revision are taken from the review just read, so the retirement is
    // bound to the grants that it counted. The retirement has a fresh id of its own beside the
    // operation id.
    verb("retire",
         {"--retirement-id", coreHexString(coreRandomBytes(16)), "--review-digest",
          review.inventoryDigest, "--grant-revision", std::to_string(review.grantRevision)});
    startDaemon();

    // The host now speaks with the candidate key; its device is the host's own, the old one
    // revoked, and the selector still answers, at the stage "retired".
    const CoreHostIdentity plain =
        run([&] { return local_client::devices::hostIdentity(*client_); });
    // This call passes no trust context, so the key it answers is the one the host now uses by
    // default.
    EXPECT_EQ(plain.publicKey, trust.candidate.publicKey);
    const CoreDeviceInventory after =
        run([&] { return local_client::owner_trust::deviceList(*client_, trust); });
    // The list for this context held one device before the retirement and now holds two. The old
    // device comes first and is kept as revoked instead of being dropped.
    ASSERT_EQ(after.devices.size(), 2u);
    EXPECT_EQ(after.devices[0].status.state, CoreDeviceStatus::State::revoked);
    EXPECT_EQ(coreHexString(after.devices[1].status.publicKey), device);
    EXPECT_EQ(after.devices[1].status.state, CoreDeviceStatus::State::approved);
    // deviceList hands back the inventory, while the trust status sits on the reply itself, so the
    // request is built and sent by hand here.
    const auto reply = [&] {
        LocalCoreRequest request = once([&] {
            return local_client::owner_trust::ownerTrustRequest(*client_, "device.list", trust,
                                                                Uuid::random());
        });
        return send(std::move(request));
    }();
    ASSERT_TRUE(reply.response.trust);
    EXPECT_EQ(reply.response.trust->stage, CoreTrustContext::Stage::retired);
}

TEST_F(StandinOwnerTrustTest, ACandidateThatIsNotPublishedOrNotKnownIsRefused) {
    // The candidate exists on disk but was not published, so the context is a real one and the
    // refusals below come from its stage.
    const CoreTrustContext prepared = rotation(false);
    // The three calls return different types; wrapping each in a function without a result lets
    // one loop run them and compare the refusal code.
    for (const auto& [what, step] : std::vector<std::pair<std::string, std::function<void()>>>{
             {"identity",
              [&] {
                  run([&] { return local_client::owner_trust::hostIdentity(*client_, prepared); });
              }},
             {"list",
              [&] {
                  run([&] { return local_client::owner_trust::deviceList(*client_, prepared); });
              }},
             {"invite",
              [&] {
                  once([&] {
                      return local_client::owner_trust::inviteDevice(*client_, prepared,
                                                                     CoreDevicePermission::view, 60,
                                                                     std::nullopt, Uuid::random());
                  });
              }},
         })
        EXPECT_EQ(refusalOf(step), "TrustGenerationUnavailable") << what;

    // A selector of another generation, or a malformed one, changes nothing either.
    struct Case {
        // Kept as plain JSON so that a case can hold what the typed selector cannot, such as a
        // bare string.
        boost::json::value selector;
        const char* code;
    };
    // A selector is checked for form as well as for a match. Thirty-two times '1' is a well-formed
    // id that fits no generation and gives TrustGenerationUnavailable. Thirty-two times 'A' has
    // the right length but upper-case digits, and thirty times '1' is too short, so both give
    // InvalidRequest, as do a negative serial and a selector that is not an object.
    const std::vector<Case> cases = {
        {boost::json::object{{"id", std::string(32, '1')}, {"serial", 1}},
         "TrustGenerationUnavailable"},
        {boost::json::object{{"id", coreHexString(prepared.candidate.id)}, {"serial", 2}},
         "TrustGenerationUnavailable"},
        {boost::json::object{{"id", std::string(32, 'A')}, {"serial", 1}}, "InvalidRequest"},
        {boost::json::object{{"id", std::string(30, '1')}, {"serial", 1}}, "InvalidRequest"},
        {boost::json::object{{"id", std::string(32, '1')}, {"serial", -1}}, "InvalidRequest"},
        {boost::json::value("selector"), "InvalidRequest"},
    };
    for (const Case& c : cases) {
        LocalCoreRequest request("device.list", Uuid::random());
        // The body is written by hand to carry the raw selector. It repeats the op and id of the
        // request, so the selector is the one thing in it that can be refused.
        request.coreEncodedBody = json::writeBytes(boost::json::object{
            {"op", "device.list"}, {"id", request.id}, {"trust_generation", c.selector}});
        EXPECT_EQ(refusalOf([&] { send(std::move(request)); }), c.code) << json::write(c.selector);
    }
    // The selector is well formed here, yet the answer is InvalidRequest and not
    // TrustGenerationUnavailable: host.status does not take a selector, whatever the stage of the
    // candidate.
    LocalCoreRequest hello("host.status", Uuid::random());
    hello.trustGeneration =
        CoreOwnerTrustSelector{coreHexString(prepared.candidate.id), prepared.candidate.serial};
    EXPECT_EQ(refusalOf([&] { send(std::move(hello)); }), "InvalidRequest");
}

} // namespace
} // namespace pelko::test_support
