#pragma once

// A runner that sends chosen executables elsewhere and runs everything through another runner:
// the application's test-only setting and the installer's tests point the system's service
// managers at the fake ones this way. Arguments are never changed.
//
//   auto runner = std::make_shared<RemappingHostServiceRunner>(
//       native, RemappingHostServiceRunner::serviceManagers(fakeSystemctl, fakeLaunchctl));

#include "host-installation/service_manager/host_service_command_running.h"

#include <filesystem>
#include <map>
#include <memory>
#include <string>

namespace pelko {

class RemappingHostServiceRunner final : public HostServiceCommandRunning {
  public:
    using Programs = std::map<std::string, std::string, std::less<>>;

    // "/usr/bin/systemctl" and "/bin/launchctl" to the given programs.
    static Programs serviceManagers(const std::filesystem::path& systemctl,
                                    const std::filesystem::path& launchctl);

    RemappingHostServiceRunner(std::shared_ptr<HostServiceCommandRunning> runner,
                               Programs programs);

    async::Awaitable<HostServiceCommandResult> run(std::vector<std::string> commandLine) override;

  private:
    std::shared_ptr<HostServiceCommandRunning> runner_;
    Programs programs_;
};

} // namespace pelko
