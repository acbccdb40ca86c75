#pragma once

// For crash tests: one installation under a temporary root and a manager over it with its own
// engine, under a scripted systemd that reports it loaded and running. Parents create and destroy
// these around each fork, so the forking process has no other threads.

#include "host-installation/service_manager/tests/update_fixture.h"

namespace pelko::test_support {

// The payload folder under `root`: "pelko-host" (the notify daemon) and "candidate", the same
// program with other bytes.
inline void carryPayload(const fs::path& root) {
    fs::create_directories(root / "payload");
    fs::permissions(root / "payload", fs::perms(0700));
    const fs::path payload = root / "payload" / "pelko-host";
    const fs::path candidate = root / "payload" / "candidate";
    fs::copy_file(PELKO_TEST_NOTIFY_DAEMON, payload);
    fs::copy_file(payload, candidate);
    std::ofstream(candidate, std::ios::binary | std::ios::app) << "candidate";
}

class Installation {
  public:
    explicit Installation(const fs::path& root)
        : config_(test_support::configurationUnder(root, HostServicePlatform::linux)), root_(root) {
        test_support::scriptRunningSystemd(*runner_, config_);
    }

    HostServiceManager& manager() { return *manager_; }
    const HostServiceConfiguration& config() const { return config_; }
    ScriptedHostServiceRunner& runner() { return *runner_; }
    template <class T> T await(async::Awaitable<T> operation) {
        return boost::asio::co_spawn(engine_.executor(), std::move(operation),
                                     boost::asio::use_future)
            .get();
    }
    bool pending() const { return fs::exists(config_.updateRecordURL()); }

    void install() {
        runner_->answer(ManagerFixture::systemdShow(), ManagerFixture::notFound());
        runner_->thenAnswer(ManagerFixture::systemdShow(), ManagerFixture::notFound());
        runner_->thenAnswer(ManagerFixture::systemdShow(),
                            ManagerFixture::shown(config_.definitionURL(), "active"));
        await(manager_->install({.binary = root_ / "payload" / "pelko-host",
                                 .stateDirectory = root_ / "state",
                                 .relay = "https://relay.example"}));
    }

  private:
    HostServiceConfiguration config_;
    fs::path root_;
    async::Engine engine_;
    std::shared_ptr<ScriptedHostServiceRunner> runner_ =
        std::make_shared<ScriptedHostServiceRunner>();
    std::shared_ptr<HostServiceManager> manager_ =
        HostServiceManager::make(config_, runner_, engine_.executor(), engine_.blockingExecutor());
};

} // namespace pelko::test_support
