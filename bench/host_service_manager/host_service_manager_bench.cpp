// The verified read of an installation with a 40 MiB executable beside reading and hashing the
// same bytes once; one runner command beside a bare posix_spawn and wait of the same program.
// Goals: owned within 1.3x of the raw hash, the runner within 1.5x of the bare spawn.

#include "bench/support/goal_summary.h"
#include "core/async/engine.h"
#include "core/base/bytes.h"
#include "core/bytes/byte_helpers.h"
#include "host-installation/service_manager/host_service_manager.h"
#include "host-installation/service_manager/native_host_service_runner.h"
#include "host-installation/service_manager/testing/scripted_host_service_runner.h"

#include <benchmark/benchmark.h>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/use_future.hpp>
#include <cstdlib>
#include <fcntl.h>
#include <filesystem>
#include <fstream>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

extern char** environ;

namespace {

using namespace pelko;
namespace fs = std::filesystem;

constexpr std::size_t kExecutableSize = 40 * 1024 * 1024;

template <class T> T await(async::Engine& engine, async::Awaitable<T> operation) {
    return boost::asio::co_spawn(engine.executor(), std::move(operation), boost::asio::use_future)
        .get();
}

// A Linux installation of a 40 MiB executable in a private temporary folder.
struct Installed {
    Installed() {
        std::string pattern = (fs::temp_directory_path() / "pelko-bench-XXXXXX").string();
        if (!::mkdtemp(pattern.data()))
            std::abort();
        root = pattern;
        fs::create_directories(root / "payload");
        fs::permissions(root / "payload", fs::perms(0700));
        executable = root / "payload" / "pelko-host";
        {
            std::ofstream out(executable, std::ios::binary);
            std::string chunk(1024 * 1024, '\0');
            for (std::size_t i = 0; i < kExecutableSize / chunk.size(); ++i) {
                for (std::size_t j = 0; j < chunk.size(); j += 97)
                    chunk[j] = static_cast<char>(i + j);
                out << chunk;
            }
        }
        fs::permissions(executable, fs::perms(0700));
        auto runner = std::make_shared<test_support::ScriptedHostServiceRunner>();
        runner->answer({"/usr/bin/systemctl", "--user", "show",
                        "--property=LoadState,FragmentPath,ActiveState", "sh.pelko.host.service"},
                       {4, "LoadState=not-found\n"});
        auto config = HostServiceConfiguration::create("sh.pelko.host",
                                                       {.installDirectory = root / "install",
                                                        .configurationDirectory = root / "config",
                                                        .platform = HostServicePlatform::linux});
        manager =
            HostServiceManager::make(config, runner, engine.executor(), engine.blockingExecutor());
        await(engine, manager->install({.binary = executable,
                                        .stateDirectory = root / "state",
                                        .relay = "https://relay.example",
                                        .start = false}));
        installed = config.executableURL();
    }
    ~Installed() {
        manager.reset();
        engine.stop();
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }

    fs::path root, executable, installed;
    async::Engine engine;
    std::shared_ptr<HostServiceManager> manager;
};

Installed& installation() {
    static Installed instance;
    return instance;
}

void BM_Owned(benchmark::State& state) {
    auto& setup = installation();
    for (auto _ : state)
        benchmark::DoNotOptimize(await(setup.engine, setup.manager->owned()));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kExecutableSize));
}

void BM_RawSha256(benchmark::State& state) {
    auto& setup = installation();
    for (auto _ : state) {
        const int fd = ::open(setup.installed.c_str(), O_RDONLY | O_CLOEXEC);
        Bytes bytes(kExecutableSize);
        std::size_t have = 0;
        while (have < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (got <= 0)
                break;
            have += static_cast<std::size_t>(got);
        }
        ::close(fd);
        benchmark::DoNotOptimize(CoreDigest::sha256(bytes));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * kExecutableSize));
}

// The caller is an actor on the engine, as the service manager is: the commands are awaited one
// after the other by one coroutine there, so the program's own hand-off from its thread to the
// engine and back is not counted with each command.
void BM_RunnerCommand(benchmark::State& state) {
    async::Engine engine;
    NativeHostServiceRunner runner(engine.blockingExecutor());
    await(engine, [&]() -> async::Awaitable<void> {
        for (auto _ : state) {
            std::vector<std::string> commandLine{"/bin/true"};
            benchmark::DoNotOptimize(co_await runner.run(std::move(commandLine)));
        }
    }());
}

// The same command awaited from the program's own thread, each through a future: reported beside
// the goal, for the cost of that hand-off.
void BM_RunnerCommandFromThread(benchmark::State& state) {
    async::Engine engine;
    NativeHostServiceRunner runner(engine.blockingExecutor());
    for (auto _ : state) {
        std::vector<std::string> commandLine{"/bin/true"};
        auto operation = runner.run(std::move(commandLine));
        benchmark::DoNotOptimize(await(engine, std::move(operation)));
    }
}

void BM_RunnerExecute(benchmark::State& state) {
    for (auto _ : state)
        benchmark::DoNotOptimize(NativeHostServiceRunner::execute({"/bin/true"}, 65'536, {}));
}

void BM_BareSpawn(benchmark::State& state) {
    char program[] = "/bin/true";
    char* argv[] = {program, nullptr};
    for (auto _ : state) {
        pid_t child = -1;
        if (::posix_spawn(&child, program, nullptr, nullptr, argv, environ) != 0)
            state.SkipWithError("spawn failed");
        int status = 0;
        ::waitpid(child, &status, 0);
        benchmark::DoNotOptimize(status);
    }
}

// The work of owned runs on the manager's threads, so wall time is what counts.
BENCHMARK(BM_Owned)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RawSha256)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_RunnerCommand)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RunnerCommandFromThread)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_RunnerExecute)->Unit(benchmark::kMicrosecond)->UseRealTime();
BENCHMARK(BM_BareSpawn)->Unit(benchmark::kMicrosecond)->UseRealTime();

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(argc, argv,
                                      {Goal::within("BM_Owned", "BM_RawSha256", 1.3),
                                       Goal::within("BM_RunnerCommand", "BM_BareSpawn", 1.5),
                                       Goal::report("BM_RunnerCommandFromThread", "BM_BareSpawn")});
}
