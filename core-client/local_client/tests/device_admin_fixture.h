#pragma once

// A client of the fake host that administers devices and the relay route: the fake host's
// answers for those methods, clients over direct and relay profiles, and the bodies the host
// received.

#include "core-client/addressing/connection_error.h"
#include "core-client/frame_connection/local_core_socket.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core/bytes/byte_helpers.h"
#include "native/testing/invitation_builder.h"

#include <string>

namespace pelko::test_support {

class DeviceAdminFixture : public ReservedCommandFixture {
  protected:
    static std::string hostHex() { return FakeHost::hostIdentity(); }
    static CoreIdentity hostID() { return CoreIdentity::fromHex(hostHex()); }
    // A device key whose hexadecimal form has letters, to show its case.
    static Bytes deviceKey(std::uint8_t byte = 0xab) { return Bytes(32, byte); }
    static Bytes hostKey() { return Bytes(32, 0x66); }

    // One device as the host writes it; `permission` empty leaves the key out.
    static boost::json::object deviceRecord(const Bytes& key = deviceKey(),
                                            const std::string& state = "approved",
                                            const std::string& permission = "control") {
        boost::json::object o = {{"host", hostHex()}, {"device", coreHexString(key)}};
        o["state"] = state;
        if (!permission.empty())
            o["permission"] = permission;
        return o;
    }

    // The invitation the native reader's fixtures describe, issued by the fake host.
    static test_support::InvitationBuilder invitation() {
        test_support::InvitationBuilder b;
        b.host = test_support::InvitationBuilder::quoted(hostHex());
        b.relayUrl = test_support::InvitationBuilder::quoted("https://relay.example/v2");
        return b;
    }
    static boost::json::value invitationJSON(const test_support::InvitationBuilder& b) {
        return json::parse(b.json());
    }

    // Answers `op` as a settled command with `fields` beside the receipt.
    void answerCommand(const std::string& op, boost::json::object fields = {}) {
        host_.on(op, [fields](const FakeHost::Request& r) {
            return receipt(r, "dispatched", 0, fields);
        });
    }
    void answer(const std::string& op, boost::json::object fields) {
        host_.on(op, [fields](const FakeHost::Request& r) { return FakeHost::ok(r, fields); });
    }

    // The body of the last request of `op`; empty when none arrived.
    boost::json::object lastBody(const std::string& op) const {
        boost::json::object body;
        for (const auto& r : host_.requests())
            if (r.op == op)
                body = r.body;
        return body;
    }

    // A client of the fake host under a direct or relay profile pinning `key`.
    std::shared_ptr<LocalCoreClient> remoteClient(bool relay, Bytes key = hostKey()) {
        const auto connector = std::make_shared<CoreLocalConnector>(host_.path());
        std::optional<CoreConnectionProfile> connection;
        if (relay) {
            CoreRelayEndpoint endpoint("https://relay.example/", Bytes(16, 0x01));
            connection = CoreConnectionProfile::relay(
                CoreRelayHost(endpoint, hostID(), std::move(key), Uuid::random()));
            host_.on("hello", [](const FakeHost::Request& r) {
                auto fields = FakeHost::helloFields();
                fields["capabilities"] = {LocalCoreClient::kRelayReaderLiveness};
                return FakeHost::ok(r, fields);
            });
        } else {
            connection = CoreConnectionProfile::direct(
                CoreDirectHost(CoreNetworkEndpoint::validate("office.local", 7443), hostID(),
                               std::move(key), Uuid::random()));
        }
        return LocalCoreClient::make(io_.get_executor(),
                                     CoreHostProfile{Uuid::random(), "Office", *connection},
                                     database_, connector);
    }

    // Runs an invitation's request; the invitation has no empty value to start from.
    template <class Make> CoreEnrollmentInvitation invite(Make make) {
        auto wrapped = [&]() -> async::Awaitable<std::optional<CoreEnrollmentInvitation>> {
            co_return co_await make();
        };
        return *run(wrapped);
    }

    // As failureOf, with the case of a CoreConnectionError.
    std::string outcome(const std::function<void()>& step) {
        using Case = CoreConnectionError::Case;
        try {
            step();
        } catch (const CoreConnectionError& e) {
            switch (e.errorCase()) {
            case Case::invalidProfile:
                return "invalidProfile";
            case Case::invalidInvitation:
                return "invalidInvitation";
            case Case::hostIdentityChanged:
                return "hostIdentityChanged";
            default:
                return "CoreConnectionError";
            }
        } catch (...) {
            return outcomeOf(std::current_exception());
        }
        return "ok";
    }
};

} // namespace pelko::test_support
