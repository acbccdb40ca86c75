/*
 * Sets up a second client, direct_, beside the one from ClientFixture and on the same database.
 * Its connector looks up the device key pair under reference_ and connects to the port of tcp_,
 * which passes the traffic on to host_, so tests script the replies on host_ and count connections
 * on tcp_.
 */
#pragma once

// A client of a direct host whose connections reach the fake host through the Noise test host:
// the host protocol is the fake host's scripts, the transport is the real direct connection.

#include "core-client/direct/core_direct_connector.h"
#include "core-client/direct/testing/noise_test_host.h"
#include "core-client/local_client/local_core_enrollment.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/storage_keys.h"

#include <boost/json.hpp>

namespace pelko::test_support {

class EnrollmentFixture : public ClientFixture {
  protected:
    void SetUp() override {
        ClientFixture::SetUp();
        // Stored under the same reference that the host record names, so the connector finds this
        // key pair when it asks for the credential.
        credentials_->insert(reference_, device_);
        hostRecord_ =
            CoreDirectHost(CoreNetworkEndpoint("127.0.0.1", tcp_.port()), NoiseTestHost::hostID(),
                           NoiseTestHost::publicKey(), reference_);
        connector_ = std::make_shared<CoreDirectConnector>(*hostRecord_, credentials_);
        profile_ = CoreHostProfile{Uuid::random(), "Direct host",
                                   CoreConnectionProfile::direct(*hostRecord_)};
        direct_ = LocalCoreClient::make(io_.get_executor(), *profile_, database_, connector_);
        // The greeting of a direct connection reads the device status as well, so a test that does
        // not care about the status still needs an answer here.
        host_.on("device.status", [this](const FakeHost::Request& r) {
            return FakeHost::ok(r, statusFields("pending"));
        });
    }
    void TearDown() override {
        // SetUp may have stopped before the client was made. The disconnect needs the base
        // fixture's executor, so it comes before the base is torn down.
        if (direct_)
            run([&] { return direct_->disconnect(); });
        ClientFixture::TearDown();
    }

    static std::string hostHex() { return NoiseTestHost::hostID().text(); }
    std::string deviceHex() const {
        static const char* digits = "0123456789abcdef";
        std::string out;
        // High half first: 0xa1 gives digits[10] and digits[1], "a1".
        for (std::uint8_t b : device_.publicKey) {
            out += digits[b >> 4];
            out += digits[b & 15];
        }
        return out;
    }
    // The keys of a status at the top level of a reply.
    boost::json::object statusFields(const std::string& state,
                                     std::optional<std::string> command = std::nullopt) const {
        boost::json::object fields{{"host", hostHex()},
                                   {"device", deviceHex()},
                                   {"state", state},
                                   {"enrollment_review", 1}};
        // A device the host does not know has no permission to report.
        if (state != "not_found")
            fields["permission"] = "control";
        if (command)
            fields["enrollment_command_id"] = *command;
        return fields;
    }

    CoreEnrollmentInvitation invitation(std::chrono::system_clock::time_point expiresAt) const {
        CoreEnrollmentInvitation::Fields fields;
        fields.hostID = NoiseTestHost::hostID();
        fields.hostPublicKey = NoiseTestHost::publicKey();
        fields.endpoint = CoreNetworkEndpoint("127.0.0.1", tcp_.port());
        fields.permission = CoreDevicePermission::control;
        fields.expiresAt = expiresAt;
        fields.invitationID = Bytes(16, 0xA1);
        // A test that expects the invitation in the handshake must give tcp_ these same 32 bytes.
        fields.secret = Bytes(32, 0x81);
        return CoreEnrollmentInvitation(std::move(fields));
    }

    // Empty when no command is kept under `id`.
    std::optional<CorePendingCommand> storedCommand(const Uuid& id) {
        auto read = [id](storage::CoreConversationDatabase& d) {
            return storage::commands::pendingCommand(d, storage::keys::command(id));
        };
        return turn(read);
    }

    std::size_t auxiliaries() {
        return run([&] { return local_client::enrollment::auxiliaryClientCount(*direct_); });
    }

    // Declared before direct_ and so destroyed after it: the client goes while its transport host
    // still exists.
    NoiseTestHost tcp_{host_.path()};
    Uuid reference_ = Uuid::random();
    NoiseKeyPair device_{Bytes(32, 0x01)};
    std::shared_ptr<CoreMemoryCredentialStore> credentials_ =
        std::make_shared<CoreMemoryCredentialStore>();
    std::optional<CoreDirectHost> hostRecord_;
    std::shared_ptr<CoreDirectConnector> connector_;
    std::optional<CoreHostProfile> profile_;
    std::shared_ptr<LocalCoreClient> direct_;
};

} // namespace pelko::test_support
