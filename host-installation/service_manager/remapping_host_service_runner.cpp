#include "host-installation/service_manager/remapping_host_service_runner.h"

namespace pelko {

RemappingHostServiceRunner::Programs
RemappingHostServiceRunner::serviceManagers(const std::filesystem::path& systemctl,
                                            const std::filesystem::path& launchctl) {
    return {{"/usr/bin/systemctl", systemctl.string()}, {"/bin/launchctl", launchctl.string()}};
}

RemappingHostServiceRunner::RemappingHostServiceRunner(
    std::shared_ptr<HostServiceCommandRunning> runner, Programs programs)
    : runner_(std::move(runner)), programs_(std::move(programs)) {}

async::Awaitable<HostServiceCommandResult>
RemappingHostServiceRunner::run(std::vector<std::string> commandLine) {
    if (!commandLine.empty())
        if (auto found = programs_.find(commandLine.front()); found != programs_.end())
            commandLine.front() = found->second;
    // Named, not a temporary inside the co_await: g++ 12 destroys such temporaries twice.
    auto operation = runner_->run(std::move(commandLine));
    co_return co_await std::move(operation);
}

} // namespace pelko
