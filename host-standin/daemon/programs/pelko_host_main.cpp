// pelko-host, the development stand-in: the state folder, its lock, the socket loop, readiness
// and a clean end on SIGTERM. It writes nothing to standard error unless it fails.

#include "core/files/atomic_file.h"
#include "core/files/directory_checks.h"
#include "core/files/file_lock.h"
#include "core/platform/user_directories.h"
#include "host-standin/daemon/programs/standin_direct_listener.h"
#include "host-standin/daemon/programs/standin_server.h"
#include "host-standin/daemon/standin_host.h"
#include "host-standin/daemon/standin_options.h"
#include "host-standin/daemon/standin_subcommands.h"
#include "host-standin/notify/notify_service_manager.h"

#include <boost/asio/signal_set.hpp>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

constexpr int kFailed = 1;
constexpr const char* kDevelopmentVariable = "PELKO_STANDIN_DEVELOPMENT";

int fail(const std::string& message, int status = kFailed) {
    std::fprintf(stderr, "pelko-host: %s\n", message.c_str());
    return status;
}

// The state folder exists, is ours and is closed to everyone else.
void prepareStateDirectory(const std::filesystem::path& directory) {
    pelko::files::createDirectories(directory, 0700);
    struct stat info {};
    if (::lstat(directory.c_str(), &info) != 0 || !S_ISDIR(info.st_mode))
        throw std::runtime_error("the state folder is not a folder: " + directory.string());
    if (info.st_uid != ::getuid())
        throw std::runtime_error("the state folder belongs to another user: " + directory.string());
    if ((info.st_mode & 07777) != 0700 && ::chmod(directory.c_str(), 0700) != 0)
        throw std::runtime_error("the state folder cannot be made private: " + directory.string());
}

} // namespace

int main(int argc, char** argv) {
    using namespace pelko::standin;
    ::umask(0077);
    // A write past a file size limit fails as a full disk does, and is answered as one.
    std::signal(SIGXFSZ, SIG_IGN);
    DaemonOptions options;
    try {
        options = DaemonOptions::parse(std::vector<std::string>(argv + 1, argv + argc));
    } catch (const UsageError& e) {
        // A subcommand's runner reads standard output only: the code goes there too.
        if (argc > 1 && std::string(argv[1]).rfind("--", 0) != 0)
            std::printf("%s\n", kInvalidArguments);
        return fail(e.what(), UsageError::kStatus);
    }
    if (options.subcommand) {
        const SubcommandOutcome outcome = runSubcommand(options);
        std::fputs(outcome.output.c_str(), stdout);
        if (!outcome.diagnostic.empty())
            std::fprintf(stderr, "pelko-host: %s\n", outcome.diagnostic.c_str());
        return outcome.status;
    }
    // Started as the development host (PELKO_STANDIN_DEVELOPMENT set, as `scripts/run-app --try`
    // does): devices on this computer reach it on loopback, and that path stands in for a relay
    // route that is ready, so a person trying the application can make a code; and it answers
    // device-code sign-ins itself.
    const char* development = std::getenv(kDevelopmentVariable);
    const bool developmentHost = development && *development;
    if (developmentHost && !options.directPort)
        options.directPort = 0;
    const std::filesystem::path directory = options.stateDirectory;
    try {
        prepareStateDirectory(directory);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    std::optional<pelko::files::FileLock> lock;
    try {
        lock.emplace(pelko::files::FileLock::tryExclusive(directory / "host.lock"));
    } catch (const pelko::files::FileError& e) {
        if (e.errorCase() == pelko::files::FileErrorCase::locked)
            return fail("another pelko-host already runs with " + directory.string());
        return fail(e.description());
    }
    try {
        // Writes interrupted by an earlier end of the process left these; nothing else writes
        // in the folder while its lock is held.
        removeStaleTemporaries(directory);
        std::optional<StandinHooks> hooks = StandinHooks::fromEnvironment();
        StandinServerLimits limits;
        if (hooks) {
            const StandinHooks::ServerLimits set = hooks->serverLimits();
            limits.frameDeadline = set.frameDeadline.value_or(limits.frameDeadline);
            limits.peers = set.peers.value_or(limits.peers);
        }
        StandinHost host(options, StandinStateFile(directory / kStateFileName), {},
                         std::move(hooks));
        boost::asio::io_context context;
        StandinServer server(context, host, directory / pelko::platform::kHostSocketName, limits);
        server.start();
        StandinDirectListener direct(context, host, limits);
        if (options.directPort) {
            const std::uint16_t port = direct.start(*options.directPort);
            host.setDirectPort(port);
            const std::string text = std::to_string(port) + "\n";
            pelko::files::writeAtomically(
                directory / kDirectPortFile,
                pelko::ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        }
        if (developmentHost) {
            host.setRelayHealth(false, true, std::nullopt);
            host.setRelayHealth(true, true, std::nullopt);
            // No provider to type a device code at: the host answers it, so a Codex sign-in
            // tried here ends signed in.
            host.answerDeviceCodesAfter(StandinHost::kDevelopmentDeviceCodeSeconds);
        }
        boost::asio::signal_set signals(context, SIGTERM, SIGINT);
        signals.async_wait([&](boost::system::error_code, int) {
            direct.stop();
            server.stop();
            context.stop();
        });
        std::signal(SIGPIPE, SIG_IGN);
        // Present until a clean end: a server killed another way leaves the host unclean.
        markLaunched(directory);
        notifyServiceManager("READY=1");
        context.run();
        notifyServiceManager("STOPPING=1");
        std::filesystem::remove(directory / kRunningMarker);
    } catch (const std::exception& e) {
        return fail(e.what());
    }
    return 0;
}
