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
#include "core/channel/noise_key_pair.h"

#include <boost/asio/io_context.hpp>
#include <boost/asio/steady_timer.hpp>
#include <chrono>
#include <exception>
#include <filesystem>
#include <memory>
#include <optional>
#include <sys/socket.h>
#include <thread>
#include <unistd.h>
#include <utility>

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
        // The dial's outcome does not matter: it only has to have run.
    }
}

// The exception `body` throws, if any.
template <class Body> std::exception_ptr failureOf(Body&& body) {
    try {
        body();
    } catch (...) {
        return std::current_exception();
    }
    return nullptr;
}

// The case of `failure` when it is an `Error`.
template <class Error>
std::optional<typename Error::Case> caseOf(const std::exception_ptr& failure) {
    try {
        if (failure)
            std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.errorCase();
    } catch (...) {
        // Any other error has no case: the caller sees none.
    }
    return std::nullopt;
}

// One loopback address a dial can be pointed at. A refused one has nobody listening; a silent
// one is a listener with backlog 0 whose queue holds one connection never accepted, so further
// SYNs are dropped and a connect waits; a live one completes the connect (nobody accepts, the
// kernel does).
class TestPeer {
  public:
    enum class Kind { refused4, silent4, silent6, live4, live6 };

    explicit TestPeer(Kind kind) {
        const bool six = kind == Kind::silent6 || kind == Kind::live6;
        listener_ = ::socket(six ? AF_INET6 : AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        endpoint_ = boost::asio::ip::tcp::endpoint(
            boost::asio::ip::make_address(six ? "::1" : "127.0.0.1"), 0);
        if (::bind(listener_, endpoint_.data(), static_cast<socklen_t>(endpoint_.size())) != 0)
            std::abort();
        socklen_t length = static_cast<socklen_t>(endpoint_.capacity());
        ::getsockname(listener_, endpoint_.data(), &length);
        endpoint_.resize(length);
        if (kind == Kind::refused4) {
            ::close(std::exchange(listener_, -1));
            return;
        }
        const bool silent = kind == Kind::silent4 || kind == Kind::silent6;
        ::listen(listener_, silent ? 0 : 16);
        if (silent) {
            filler_ = ::socket(endpoint_.protocol().family(), SOCK_STREAM | SOCK_CLOEXEC, 0);
            if (::connect(filler_, endpoint_.data(), static_cast<socklen_t>(endpoint_.size())) != 0)
                std::abort();
        }
    }
    ~TestPeer() {
        if (filler_ >= 0)
            ::close(filler_);
        if (listener_ >= 0)
            ::close(listener_);
    }
    TestPeer(const TestPeer&) = delete;
    TestPeer& operator=(const TestPeer&) = delete;

    CoreTCPDial::Address address() const { return CoreTCPDial::Address::of(endpoint_); }

  private:
    int listener_ = -1;
    int filler_ = -1;
    boost::asio::ip::tcp::endpoint endpoint_;
};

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
