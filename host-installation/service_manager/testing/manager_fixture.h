#pragma once

// A private installation for one manager test: install, configuration and state folders under a
// temporary root, a payload executable (the notify daemon), an engine, and helpers that wait for
// the manager's operations and check their refusals.

#include "core/async/engine.h"
#include "core/base/testing/temp_dir.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_manager/host_service_manager.h"
#include "host-installation/service_manager/testing/scripted_host_service_runner.h"

#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <sstream>

namespace pelko::test_support {

namespace fs = std::filesystem;

inline std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline void writeText(const fs::path& path, std::string_view text,
                      fs::perms mode = fs::perms(0600)) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << text;
    fs::permissions(path, mode);
}

// The installation the manager tests use: its install and configuration folders under `root`,
// owned by user 501.
inline HostServiceConfiguration
configurationUnder(const fs::path& root, HostServicePlatform platform,
                   std::optional<HostServiceSecurityPolicy> security = std::nullopt) {
    return HostServiceConfiguration::create("sh.pelko.host",
                                            {.installDirectory = root / "install",
                                             .configurationDirectory = root / "config",
                                             .platform = platform,
                                             .security = std::move(security),
                                             .userID = 501});
}

class ManagerFixture : public ::testing::Test {
  protected:
    ManagerFixture() {
        fs::create_directories(root() / "payload");
        fs::permissions(root() / "payload", fs::perms(0700));
        fs::copy_file(PELKO_TEST_NOTIFY_DAEMON, payload());
        fs::permissions(payload(), fs::perms(0700));
        // The same program with other bytes: a different executable that runs alike.
        fs::copy_file(payload(), candidate());
        std::ofstream(candidate(), std::ios::binary | std::ios::app) << "candidate";
        fs::permissions(candidate(), fs::perms(0700));
    }

    const fs::path& root() const { return root_.path(); }
    fs::path installDirectory() const { return root() / "install"; }
    fs::path configurationDirectory() const { return root() / "config"; }
    fs::path stateDirectory() const { return root() / "state"; }
    fs::path payload() const { return root() / "payload" / "pelko-host"; }
    fs::path candidate() const { return root() / "payload" / "candidate"; }

    HostServiceConfiguration
    configuration(HostServicePlatform platform,
                  std::optional<HostServiceSecurityPolicy> security = std::nullopt) const {
        return configurationUnder(root(), platform, std::move(security));
    }

    std::shared_ptr<HostServiceManager> manager(HostServiceConfiguration config,
                                                std::shared_ptr<HostServiceCommandRunning> runner) {
        return HostServiceManager::make(std::move(config), std::move(runner), engine_.executor(),
                                        engine_.blockingExecutor());
    }

    HostServiceInstallRequest request(bool start = true) const {
        return {.binary = payload(),
                .stateDirectory = stateDirectory(),
                .relay = "https://relay.example",
                .pushURL = std::nullopt,
                .start = start};
    }

    template <class T> T await(async::Awaitable<T> operation) {
        return boost::asio::co_spawn(engine_.executor(), std::move(operation),
                                     boost::asio::use_future)
            .get();
    }

    // The HostServiceError the operation fails with.
    template <class T> HostServiceError failure(async::Awaitable<T> operation) {
        try {
            await(std::move(operation));
        } catch (const HostServiceError& error) {
            return error;
        }
        ADD_FAILURE() << "the operation did not fail with a HostServiceError";
        return HostServiceError::interruptionRequired();
    }

    static HostServiceError invalid(const platform::LocalizedText& text) {
        return HostServiceError::invalid(std::string(text.english));
    }
    static HostServiceError unavailable(const platform::LocalizedText& text) {
        return HostServiceError::unavailable(std::string(text.english));
    }

    // Every file under the root with its bytes, to show that nothing changed.
    std::map<std::string, std::string> files() const {
        std::map<std::string, std::string> found;
        for (const auto& entry : fs::recursive_directory_iterator(root()))
            if (entry.is_regular_file() &&
                !entry.path().string().starts_with((root() / "payload").string()))
                found[entry.path().string()] = readText(entry.path());
        return found;
    }

  public:
    // Scripted answers of the service managers.
    static std::vector<std::string> systemdShow() {
        return {"/usr/bin/systemctl", "--user", "show",
                "--property=LoadState,FragmentPath,ActiveState", "sh.pelko.host.service"};
    }
    static HostServiceCommandResult shown(const std::string& path, const std::string& active) {
        return {0, "LoadState=loaded\nFragmentPath=" + path + "\nActiveState=" + active + "\n"};
    }
    static HostServiceCommandResult notFound() {
        return {4, "LoadState=not-found\nFragmentPath=\nActiveState=inactive\n"};
    }
    static std::vector<std::string> launchdPrint() {
        return {"/bin/launchctl", "print", "gui/501/sh.pelko.host"};
    }
    static HostServiceCommandResult printed(const std::string& path, bool running) {
        return {0, "gui/501/sh.pelko.host = {\n\tactive count = 1\n\tpath = " + path +
                       "\n\tstate = " + (running ? "running" : "not running") + "\n}\n"};
    }
    static HostServiceCommandResult couldNotFind() {
        return {113, "Could not find service \"sh.pelko.host\" in domain for user gui: 501\n"};
    }

  protected:
    TempDir root_{"pelko-manager-test"};
    async::Engine engine_;
};

} // namespace pelko::test_support
