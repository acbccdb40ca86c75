#pragma once

// The runner the application uses: starts exactly the executable named first (an absolute
// path), collects its standard output and standard error together in a private unnamed file,
// waits until a deadline, refuses output over a fixed limit and hands back status and text. The
// child runs on a thread of the blocking pool, never on the calling actor.
//
//   NativeHostServiceRunner runner(engine.blockingExecutor());
//   auto result = co_await runner.run({"/usr/bin/systemctl", "--user", "daemon-reload"});
//
// A child still running at the deadline is sent SIGTERM, then SIGKILL after a short grace
// period, and reaped; the call fails with the outcome-unknown sentence either way. A caller that
// is cancelled still waits for that end: the command is never cut short by it.

#include "host-installation/service_manager/host_service_command_running.h"

#include <boost/asio/any_io_executor.hpp>
#include <chrono>
#include <cstddef>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

class NativeHostServiceRunner final : public HostServiceCommandRunning {
  public:
    enum class OutputLimit : std::size_t { standard = 65'536, publicInventory = 131'072 };
    // The limit with this byte count, or none.
    static std::optional<OutputLimit> outputLimit(std::size_t bytes);

    struct Options {
        std::chrono::milliseconds deadline{30'000};
        // How long a child has to exit after SIGTERM before it is killed.
        std::chrono::milliseconds grace{2'000};
        // NAME=VALUE entries set over the inherited environment; empty in the application.
        std::vector<std::string> environment = {};
        // False makes the output a named file in a private folder, as on file systems that
        // cannot make unnamed ones; for tests.
        bool unnamedOutput = true;
    };

    explicit NativeHostServiceRunner(boost::asio::any_io_executor blocking,
                                     OutputLimit outputLimit = OutputLimit::standard);
    NativeHostServiceRunner(boost::asio::any_io_executor blocking, OutputLimit outputLimit,
                            Options options);

    OutputLimit limit() const { return outputLimit_; }

    async::Awaitable<HostServiceCommandResult> run(std::vector<std::string> commandLine) override;

    // The blocking work of `run`, on the calling thread.
    static HostServiceCommandResult execute(const std::vector<std::string>& commandLine,
                                            std::size_t limit, const Options& options);

  private:
    boost::asio::any_io_executor blocking_;
    OutputLimit outputLimit_;
    Options options_;
};

} // namespace pelko
