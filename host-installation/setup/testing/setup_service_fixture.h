#pragma once

// A private installation for setup service tests: install, configuration and state folders under
// a temporary root, the stand-in daemon as the payload, an engine, a virtual clock, and helpers
// that wait for the service's operations and catch their errors.

#include "core/async/clock.h"
#include "core/async/engine.h"
#include "core/base/testing/temp_dir.h"
#include "host-installation/service_manager/testing/scripted_host_service_runner.h"
#include "host-installation/setup/host_setup_service.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <future>
#include <gtest/gtest.h>
#include <thread>

namespace pelko::test_support {

namespace fs = std::filesystem;

class SetupServiceFixture : public ::testing::Test {
  protected:
    SetupServiceFixture() {
        fs::create_directories(root() / "payload");
        fs::permissions(root() / "payload", fs::perms(0700));
        fs::copy_file(PELKO_STANDIN_PROGRAM, payload());
        fs::permissions(payload(), fs::perms(0700));
    }

    const fs::path& root() const { return root_.path(); }
    fs::path installDirectory() const { return root() / "install"; }
    fs::path stateDirectory() const { return root() / "state"; }
    fs::path payload() const { return root() / "payload" / "pelko-host"; }

    HostServiceConfiguration configuration() const {
        return HostServiceConfiguration::create("sh.pelko.host",
                                                {.installDirectory = installDirectory(),
                                                 .configurationDirectory = root() / "config",
                                                 .platform = HostServicePlatform::linux,
                                                 .userID = ::getuid()});
    }

    std::shared_ptr<HostSetupService>
    service(std::shared_ptr<HostServiceCommandRunning> runner,
            std::optional<fs::path> state = std::nullopt,
            std::optional<CoreTrustContext> trust = std::nullopt) {
        return HostSetupService::make({.configuration = configuration(),
                                       .binary = payload(),
                                       .stateDirectory = state.value_or(stateDirectory()),
                                       .runner = std::move(runner),
                                       .trustContext = std::move(trust)},
                                      engine_->executor(), engine_->blockingExecutor(),
                                      *serviceClock_);
    }

    template <class T> std::future<T> start(async::Awaitable<T> operation) {
        return boost::asio::co_spawn(engine_->executor(), std::move(operation),
                                     boost::asio::use_future);
    }
    template <class T> T await(async::Awaitable<T> operation) {
        return start(std::move(operation)).get();
    }
    // The error `operation` fails with, as its own type.
    template <class E, class T> std::optional<E> failure(async::Awaitable<T> operation) {
        try {
            await(std::move(operation));
        } catch (const E& error) {
            return error;
        } catch (const std::exception& other) {
            ADD_FAILURE() << "failed otherwise: " << other.what();
            return std::nullopt;
        }
        ADD_FAILURE() << "the operation did not fail";
        return std::nullopt;
    }

    // Real waits for the engine's threads to reach a point the virtual clock stands still at.
    template <class Condition> static bool eventually(Condition condition) {
        for (int i = 0; i < 2000; ++i) {
            if (condition())
                return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return condition();
    }

    TempDir root_{"pelko-setup"};
    async::VirtualClock clock_;
    // The clock the services wait on; the virtual one unless a test chooses the system's.
    async::Clock* serviceClock_ = &clock_;
    // Optional so that a test can fork without the engine's threads.
    std::optional<async::Engine> engine_{std::in_place};
};

} // namespace pelko::test_support
