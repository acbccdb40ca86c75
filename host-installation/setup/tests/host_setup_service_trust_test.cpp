// A setup service under the trust context of a key rotation: its readout reads identity and
// devices through the owner-trust variants and never asks for the relay status, and a dispatch of
// an intent reviewed without that context is refused before anything is recorded. The host is
// the scripted fake host, installed as the service's state folder.

#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core/bytes/byte_helpers.h"
#include "core/trust/testing/trust_status_json.h"
#include "host-installation/setup/testing/setup_service_fixture.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ScriptedHostServiceRunner;
namespace fs = std::filesystem;

// The constructor scripts three answers under this one command line, so the argument list is
// shared rather than typed out each time.
const std::vector<std::string> kHostSetupServiceTrustShow = {
    "/usr/bin/systemctl", "--user", "show", "--property=LoadState,FragmentPath,ActiveState",
    "sh.pelko.host.service"};

// A rotation of the fake host's key (host 0xaa) to the candidate key 0x66.
test_support::TrustRecordBuilder rotation() {
    // Only the host byte is set; everything else in the record keeps the builder's defaults. The
    // trust JSON and context() are both built from this function, so what the host reports and
    // what the service expects describe the same rotation.
    test_support::TrustRecordBuilder record;
    record.host = 0xaa;
    return record;
}

// Scripts both sides of a setup in its constructor: the systemctl answers on runner_ and the
// protocol replies on host_. A test then calls installed() to get a service that talks to that
// host, and afterwards counts the requests host_ recorded to see what was asked and what was not.
class HostSetupServiceTrustTest : public test_support::SetupServiceFixture {
  protected:
    HostSetupServiceTrustTest() {
        const auto config = configuration();
        runner_->answer({"/usr/bin/systemctl", "--user", "daemon-reload"}, {0, ""});
        runner_->answer(
            {"/usr/bin/systemctl", "--user", "enable", "--now", config.definitionURL().string()},
            {0, ""});
        // The show answers are queued in order: twice the unit is not found, then it is loaded
        // from the definition path and active. The install in installed() relies on that sequence,
        // so adding or dropping a show call there shifts which answer it gets.
        runner_->answer(kHostSetupServiceTrustShow,
                        {4, "LoadState=not-found\nFragmentPath=\nActiveState=inactive\n"});
        runner_->thenAnswer(kHostSetupServiceTrustShow,
                            {4, "LoadState=not-found\nFragmentPath=\nActiveState=inactive\n"});
        runner_->thenAnswer(kHostSetupServiceTrustShow,
                            {0, "LoadState=loaded\nFragmentPath=" +
                                    config.definitionURL().string() + "\nActiveState=active\n"});
        const boost::json::object trust = test_support::trustStatusJSON(rotation());
        // The reply carries the candidate key 0x66, the same 32 bytes the readout test expects as
        // the identity's public key.
        const std::string key = coreHexString(Bytes(32, 0x66));
        answer("host.identity",
               {{"host", FakeHost::hostIdentity()}, {"host_public_key", key}, {"trust", trust}});
        // Identity and device list carry the same trust object, so both replies describe one state
        // of the rotation.
        answer("device.list", {{"devices", boost::json::array{}},
                               {"invites", boost::json::array{}},
                               {"trust", trust}});
        answer("host.catalog", {{"host", FakeHost::hostIdentity()},
                                {"home", "/home/me"},
                                {"providers", boost::json::array{}}});
        // Zero running sessions agrees with the empty session.list below. No reply is scripted for
        // relay.status, which the readout is expected not to request.
        answer("host.status",
               {{"host", FakeHost::hostIdentity()},
                {"name", "Studio"},
                {"version", "1.4.0"},
                {"build", 140},
                {"protocol", 3},
                {"os", {{"name", "Linux"}, {"version", "6.1"}}},
                {"hardware", {{"kind", "server"}, {"model", "x"}}},
                {"paused", false},
                {"storage", {{"database_bytes", 1}, {"history_bytes", 2}, {"file_bytes", 3}}},
                {"update", {{"can_self_update", false}, {"method", "host_app"}}},
                {"running_sessions", 0}});
        answer("session.list", {{"sessions", boost::json::array{}}});
    }

    void answer(const std::string& op, boost::json::object fields) {
        // The lambda keeps its own copy of the fields because it runs after this call has
        // returned, and may run for several requests.
        host_.on(op, [fields](const FakeHost::Request& r) { return FakeHost::ok(r, fields); });
    }
    fs::path hostFolder() const { return fs::path(host_.path()).parent_path(); }
    // Counts over all requests the host has recorded so far, including those made during
    // installed().
    std::size_t requests(const std::string& op) const {
        std::size_t count = 0;
        for (const auto& request : host_.requests())
            count += request.op == op;
        return count;
    }

    // The folder that holds the fake host's path serves both as the service's folder and as the
    // installation's state directory, which is how the service reaches the fake host. The relay
    // uses the reserved .invalid domain, which never resolves.
    std::shared_ptr<HostSetupService> installed() {
        auto made = service(runner_, hostFolder(), context());
        await(made->manager()->install({.binary = payload(),
                                        .stateDirectory = hostFolder(),
                                        .relay = "https://relay.invalid"}));
        return made;
    }
    static CoreTrustContext context() {
        return CoreTrustContext::fromCanonical(rotation().build());
    }

    FakeHost host_;
    std::shared_ptr<ScriptedHostServiceRunner> runner_ =
        std::make_shared<ScriptedHostServiceRunner>();
};

// Checks the values read as well as the requests sent. An empty relayStatus alone would not prove
// that the relay was left unasked, so the request count is checked too.
TEST_F(HostSetupServiceTrustTest, ReadoutGoesThroughTheOwnerTrustVariantsWithoutRelayStatus) {
    auto made = installed();
    const HostSetupReadout readout = await(made->readout());
    EXPECT_EQ(readout.identity.hostID, CoreIdentity::fromHex(FakeHost::hostIdentity()));
    EXPECT_EQ(readout.identity.publicKey, Bytes(32, 0x66));
    EXPECT_EQ(readout.trustContext, context());
    EXPECT_FALSE(readout.relayStatus.has_value());
    EXPECT_EQ(requests("relay.status"), 0u);
    for (const char* op : {"host.identity", "device.list"}) {
        // Exactly one request is asserted first: with none the loop below would check nothing and
        // still pass, and a second one would mean an additional read.
        ASSERT_EQ(requests(op), 1u) << op;
        for (const auto& request : host_.requests()) {
            if (request.op == op) {
                EXPECT_TRUE(request.body.contains("trust_generation")) << op;
            }
        }
    }
}

// The service holds the rotation's context while the intent is created without one. The host ID
// matches, so the refusal comes from the missing context and not from a different host.
TEST_F(HostSetupServiceTrustTest, IntentReviewedWithoutTheContextIsAnotherHost) {
    auto made = installed();
    HostAdministrationIntent revoke(Uuid::random(), CoreIdentity::fromHex(FakeHost::hostIdentity()),
                                    HostAdministrationIntent::Kind::revoke, json::Date::now());
    revoke.subject = coreHexString(Bytes(32, 0xab));
    try {
        await(made->dispatch(revoke));
        // Reached only if dispatch returns normally; without it a dispatch that went through would
        // pass the test.
        ADD_FAILURE() << "dispatched";
    } catch (const CoreConnectionError& error) {
        EXPECT_EQ(error.errorCase(), CoreConnectionError::Case::hostIdentityChanged);
    }
    // Neither the administration folder nor a device.revoke request may exist, so the refusal
    // happened before both the local record and the host call.
    EXPECT_FALSE(fs::exists(installDirectory() / "administration"));
    EXPECT_EQ(requests("device.revoke"), 0u);
}

} // namespace
} // namespace pelko
