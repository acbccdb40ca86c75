#pragma once

// What the direct-connection tests share: a fake host behind the Noise test host, host records
// that point at it, invitations for it and a count of this process's open descriptors.

#include "core-client/addressing/direct_host.h"
#include "core-client/direct/core_tcp_dial.h"
#include "core-client/direct/testing/noise_test_host.h"
#include "core-client/enrollment/enrollment_invitation.h"
#include "core-client/local_client/testing/fake_host.h"
#include "core/async/testing/run_coroutine.h"
#include "core/base/testing/open_descriptors.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <filesystem>
#include <memory>
#include <thread>

namespace pelko::test_support {

// An io_context whose reactor is already made, and the dials' shared pool with its timers, so
// their own descriptors are counted before.
inline void warmUp(boost::asio::io_context& io) {
    boost::asio::steady_timer timer(io, std::chrono::milliseconds(0));
    timer.async_wait([](boost::system::error_code) {});
    io.run();
    io.restart();
    try {
        runCoroutine(io, [] {
            // The budget's timer ends this dial, so the pool's reactor exists afterwards.
            return CoreTCPDial::connect(std::chrono::milliseconds(1), [] {
                std::this_thread::sleep_for(std::chrono::milliseconds(50));
                return std::optional<std::vector<CoreTCPDial::Address>>();
            });
        });
    } catch (...) {
    }
}

struct DirectPeer {
    FakeHost host;
    NoiseTestHost tcp{host.path()};
    Uuid reference = Uuid::random();
    NoiseKeyPair device{Bytes(32, 0x01)};

    DirectPeer() {
        host.on("hello", [](const FakeHost::Request& r) {
            return FakeHost::ok(r, {{"host", NoiseTestHost::hostID().text()}});
        });
    }

    CoreDirectHost record(std::uint16_t port = 0) const {
        return CoreDirectHost(CoreNetworkEndpoint("127.0.0.1", port ? port : tcp.port()),
                              NoiseTestHost::hostID(), NoiseTestHost::publicKey(), reference);
    }

    CoreEnrollmentInvitation invitation(std::chrono::system_clock::time_point expiresAt) const {
        CoreEnrollmentInvitation::Fields fields;
        fields.hostID = NoiseTestHost::hostID();
        fields.hostPublicKey = NoiseTestHost::publicKey();
        fields.endpoint = CoreNetworkEndpoint("127.0.0.1", tcp.port());
        fields.permission = CoreDevicePermission::control;
        fields.expiresAt = expiresAt;
        fields.invitationID = Bytes(16, 0xA1);
        fields.secret = Bytes(32, 0x81);
        return CoreEnrollmentInvitation(std::move(fields));
    }
    CoreEnrollmentInvitation liveInvitation() const {
        return invitation(std::chrono::system_clock::now() + std::chrono::minutes(10));
    }
};

} // namespace pelko::test_support
