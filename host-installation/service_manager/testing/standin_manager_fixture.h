#pragma once

// The stand-in daemon installed and running as a per-user service under the fake systemctl, a
// runner that maps the service managers to the fakes, and a strand standing in for the main
// thread. The test target defines PELKO_STANDIN_PROGRAM and links the fake service managers.

#include "host-installation/service_manager/native_host_service_runner.h"
#include "host-installation/service_manager/remapping_host_service_runner.h"
#include "host-installation/service_manager/testing/manager_fixture.h"
#include "host-standin/fake_systemctl/testing/fake_service_managers.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>

namespace pelko::test_support {

class StandinManagerFixture : public ManagerFixture {
  protected:
    explicit StandinManagerFixture(NativeHostServiceRunner::OutputLimit outputLimit)
        : runner_(runner(outputLimit)) {}

    void SetUp() override {
        using namespace std::chrono_literals;
        fakes_.setSystemdSettings(R"({"start_timeout_ms": 10000, "stop_timeout_ms": 20000})");
        auto installing = request(true);
        installing.binary = PELKO_STANDIN_PROGRAM;
        ASSERT_TRUE(await(manager_->install(installing)).active);
    }

    // `extra` (NAME=VALUE) is set over the fakes' environment, e.g. the stand-in's control folder.
    std::shared_ptr<HostServiceCommandRunning> runner(NativeHostServiceRunner::OutputLimit limit,
                                                      const std::vector<std::string>& extra = {}) {
        using namespace std::chrono_literals;
        std::vector<std::string> environment = fakes_.environment();
        environment.insert(environment.end(), extra.begin(), extra.end());
        auto native = std::make_shared<NativeHostServiceRunner>(
            engine_.blockingExecutor(), limit,
            NativeHostServiceRunner::Options{
                .deadline = 10'000ms, .grace = 200ms, .environment = std::move(environment)});
        return std::make_shared<RemappingHostServiceRunner>(
            native,
            RemappingHostServiceRunner::serviceManagers(FakeServiceManagers::systemctlProgram(),
                                                        FakeServiceManagers::launchctlProgram()));
    }
    HostServiceConfiguration config() const { return configuration(HostServicePlatform::linux); }

    // Runs a controller action on its strand, as on the main thread.
    void act(async::Awaitable<void> action) {
        boost::asio::co_spawn(main_, std::move(action), boost::asio::use_future).get();
    }

    FakeServiceManagers fakes_;
    std::shared_ptr<HostServiceCommandRunning> runner_;
    std::shared_ptr<HostServiceManager> manager_ = manager(config(), runner_);
    async::Strand main_ = engine_.makeStrand();
};

} // namespace pelko::test_support
