#pragma once

// The setup service over the stand-in daemon under the fake systemctl, in a temporary home: the
// installed program is the stand-in under a control folder of hooks, the runner maps the service
// managers to the fakes, and the application's owner key is installed for the test's length.

#include "core-client/devices/testing/ed25519_owner_app_key.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_writer.h"
#include "host-installation/service_manager/native_host_service_runner.h"
#include "host-installation/service_manager/remapping_host_service_runner.h"
#include "host-installation/setup/testing/setup_service_fixture.h"
#include "host-standin/daemon/standin_request_log.h"
#include "host-standin/fake_systemctl/testing/fake_service_managers.h"

#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace pelko::test_support {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Kind = HostAdministrationIntent::Kind;

inline std::string readText(const fs::path& path) {
    std::ifstream file(path);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The stand-in installed under the fake systemctl in a temporary home, with the application's
// owner key installed, hooks the test writes and the order of the requests the host saw.
class StandinSetupFixture : public SetupServiceFixture {
  protected:
    // The application's signing key: the stand-in takes administration from a connection that
    // proved itself with it, as it would from the setup application.
    void SetUp() override {
        CoreOwnerAppProof::install(std::make_shared<test_support::Ed25519OwnerAppKey>());
    }
    void TearDown() override { CoreOwnerAppProof::install(nullptr); }

    StandinSetupFixture() {
        serviceClock_ = &async::SystemClock::shared();
        fs::create_directories(control());
        writeWrapper(payload(), "");
        writeWrapper(candidate(), "# another build\n");
        // No relay runs here; the first host reports its route connected, as one on the network
        // would, so codes can be made. A test about the relay writes its own hook.
        hook("relay.json", {{"generation", "legacy"}, {"ready", true}});
    }

    // The installed program: the stand-in under this test's control folder.
    void writeWrapper(const fs::path& path, const std::string& extra) const {
        fs::remove(path);
        std::ofstream(path) << "#!/bin/sh\n"
                            << extra << "PELKO_STANDIN_CONTROL='" << control().string()
                            << "' exec '" << PELKO_STANDIN_PROGRAM << "' \"$@\"\n";
        fs::permissions(path, fs::perms(0700));
    }

    fs::path control() const { return root() / "control"; }
    fs::path candidate() const { return root() / "payload" / "candidate"; }
    fs::path installDirectory() const { return fakes_.home() / ".local/libexec/pelko"; }
    fs::path stateDirectory() const { return fakes_.home() / ".local/share/Pelko/CoreHost"; }

    HostServiceConfiguration configuration() const {
        return HostServiceConfiguration::create(
            "sh.pelko.host", {.installDirectory = installDirectory(),
                              .configurationDirectory = fakes_.home() / ".config/systemd/user",
                              .platform = HostServicePlatform::linux,
                              .userID = ::getuid()});
    }

    std::shared_ptr<HostServiceCommandRunning> runner() {
        auto native = std::make_shared<NativeHostServiceRunner>(
            engine_->blockingExecutor(), NativeHostServiceRunner::OutputLimit::standard,
            NativeHostServiceRunner::Options{
                .deadline = 10'000ms, .grace = 200ms, .environment = fakes_.environment()});
        return std::make_shared<RemappingHostServiceRunner>(
            native,
            RemappingHostServiceRunner::serviceManagers(FakeServiceManagers::systemctlProgram(),
                                                        FakeServiceManagers::launchctlProgram()));
    }
    // A service over the stand-in; `trust` is the context of a key rotation it follows.
    std::shared_ptr<HostSetupService>
    service(fs::path binary = {}, std::optional<CoreTrustContext> trust = std::nullopt) {
        return HostSetupService::make({.configuration = configuration(),
                                       .binary = binary.empty() ? payload() : binary,
                                       .stateDirectory = stateDirectory(),
                                       .runner = runner(),
                                       .trustContext = std::move(trust)},
                                      engine_->executor(), engine_->blockingExecutor(),
                                      *serviceClock_);
    }

    void hook(const std::string& name, const boost::json::object& body) const {
        std::ofstream(control() / name) << json::write(body);
    }
    // The methods the host was asked for since the last call.
    std::vector<std::string> requests() {
        std::vector<std::string> lines;
        std::istringstream text(readText(control() / standin::kRequestLog));
        for (std::string line; std::getline(text, line);)
            lines.push_back(line);
        fs::remove(control() / standin::kRequestLog);
        return lines;
    }
    void recordRequests() const { std::ofstream(control() / standin::kRecordHook) << "{}"; }

    HostAdministrationIntent intent(const CoreIdentity& host, Kind kind) const {
        return HostAdministrationIntent(Uuid::random(), host, kind, json::Date::now());
    }
    std::size_t journalFiles() const {
        const auto folder = installDirectory() / "administration";
        if (!fs::exists(folder))
            return 0;
        std::size_t count = 0;
        for (const auto& entry : fs::directory_iterator(folder))
            count += entry.path().extension() == ".json";
        return count;
    }

    // A device answers `invitation` with a fresh key; returns the key in hex.
    std::string enroll(const CoreEnrollmentInvitation& invitation, const std::string& ceiling) {
        const std::string key = coreHexString(coreRandomBytes(32));
        hook("enroll.json", {{"invitation", invitation.invitationIDHex()},
                             {"device", key},
                             {"name", "Phone"},
                             {"ceiling", ceiling}});
        return key;
    }

    FakeServiceManagers fakes_;
};

} // namespace pelko::test_support
