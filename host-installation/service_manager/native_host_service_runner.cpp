#include "host-installation/service_manager/native_host_service_runner.h"

#include "core/async/one_shot.h"
#include "core/async/run_on.h"
#include "core/base/utf8.h"
#include "core/base/uuid.h"
#include "core/files/file_descriptor.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_manager/host_service_manager_texts.h"

#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/steady_timer.hpp>
#include <cerrno>
#include <csignal>
#include <fcntl.h>
#include <filesystem>
#include <poll.h>
#include <spawn.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <system_error>
#include <thread>
#include <unistd.h>

extern char** environ;

namespace pelko {

namespace texts = host_service_manager_texts;
using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void throwErrno(int code, const char* what) {
    throw std::system_error(code, std::generic_category(), what);
}

// The call's private folder, removed with its contents on every way out.
class PrivateFolder {
  public:
    explicit PrivateFolder(std::filesystem::path path) : path_(std::move(path)) {
        if (::mkdir(path_.c_str(), 0700) != 0)
            throwErrno(errno, "mkdir");
    }
    ~PrivateFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    PrivateFolder(const PrivateFolder&) = delete;
    PrivateFolder& operator=(const PrivateFolder&) = delete;
    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// The inherited environment with `overrides` replacing entries of the same name.
std::vector<std::string> environmentWith(const std::vector<std::string>& overrides) {
    std::vector<std::string> result;
    for (char** entry = environ; entry && *entry; ++entry) {
        std::string_view text(*entry);
        std::string_view name = text.substr(0, text.find('=') + 1);
        bool replaced = false;
        for (const auto& override : overrides)
            replaced =
                replaced || std::string_view(override).substr(0, override.find('=') + 1) == name;
        if (!replaced)
            result.emplace_back(text);
    }
    result.insert(result.end(), overrides.begin(), overrides.end());
    return result;
}

// Waits for `child` to end until `until`; true with its status when it did.
bool waitUntil(pid_t child, int pidfd, Clock::time_point until, int& status) {
    for (;;) {
        pid_t done = ::waitpid(child, &status, WNOHANG);
        if (done == child)
            return true;
        if (done < 0 && errno != EINTR)
            throwErrno(errno, "waitpid");
        auto now = Clock::now();
        if (now >= until)
            return false;
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(until - now).count();
        if (pidfd >= 0) {
            pollfd entry{pidfd, POLLIN, 0};
            ::poll(&entry, 1, static_cast<int>(std::min<long long>(left + 1, 1'000'000)));
        } else {
            std::this_thread::sleep_for(std::chrono::milliseconds(std::min<long long>(left, 5)));
        }
    }
}

std::int32_t terminationStatus(int status) {
    if (WIFEXITED(status))
        return WEXITSTATUS(status);
    if (WIFSIGNALED(status))
        return WTERMSIG(status);
    return status;
}

// One started child with its private folder. Whoever holds it last ends and reaps a child
// still running (after a cancellation or an error), so no child outlives its call.
class RunningChild {
  public:
    static std::shared_ptr<RunningChild> spawn(const std::vector<std::string>& commandLine,
                                               const NativeHostServiceRunner::Options& options) {
        if (commandLine.empty())
            throw HostServiceError::invalid(platform::localized(texts::kMissingManager));
        return std::shared_ptr<RunningChild>(new RunningChild(commandLine, options));
    }
    ~RunningChild() {
        if (reaped_)
            return;
        ::kill(pid_, SIGKILL);
        int status = 0;
        while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
        }
    }
    RunningChild(const RunningChild&) = delete;
    RunningChild& operator=(const RunningChild&) = delete;

    int pidfd() const { return pidfd_.get(); }
    Clock::time_point launched() const { return launched_; }

    // True with the status once the child has ended, false at `until`.
    bool waitUntil(Clock::time_point until) {
        reaped_ = pelko::waitUntil(pid_, pidfd_.get(), until, status_);
        return reaped_;
    }

    // The outcome is unknown either way; the child is still ended and reaped so that it neither
    // keeps running unseen nor stays behind as a zombie.
    [[noreturn]] void endAfterDeadline(std::chrono::milliseconds grace) {
        ::kill(pid_, SIGTERM);
        if (!waitUntil(Clock::now() + grace)) {
            ::kill(pid_, SIGKILL);
            while (::waitpid(pid_, &status_, 0) < 0 && errno == EINTR) {
            }
            reaped_ = true;
        }
        throw HostServiceError::unavailable(platform::localized(texts::kOutcomeUnknown));
    }

    // The status and text of an ended child.
    HostServiceCommandResult collect(std::size_t limit) const {
        files::FileDescriptor reader(
            ::open(outputPath().c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
        if (!reader.valid())
            throwErrno(errno, "open");
        std::string text(limit + 1, '\0');
        std::size_t have = 0;
        while (have < text.size()) {
            const ssize_t got = ::read(reader.get(), text.data() + have, text.size() - have);
            if (got < 0 && errno == EINTR)
                continue;
            if (got < 0)
                throwErrno(errno, "read");
            if (got == 0)
                break;
            have += static_cast<std::size_t>(got);
        }
        text.resize(have);
        if (have > limit || !isValidUTF8(std::string_view(text)))
            throw HostServiceError::unavailable(platform::localized(texts::kOutputLimit));
        return {terminationStatus(status_), std::move(text)};
    }

  private:
    RunningChild(const std::vector<std::string>& commandLine,
                 const NativeHostServiceRunner::Options& options)
        : folder_(std::filesystem::temp_directory_path() /
                  ("pelko-manager-" + Uuid::random().string())) {
        files::FileDescriptor output(::open(
            outputPath().c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        if (!output.valid() || ::fchmod(output.get(), 0600) != 0)
            throw HostServiceError::unavailable(platform::localized(texts::kCapture));

        std::vector<std::string> arguments = commandLine;
        std::vector<char*> argv;
        for (auto& argument : arguments)
            argv.push_back(argument.data());
        argv.push_back(nullptr);
        std::vector<std::string> environment = environmentWith(options.environment);
        std::vector<char*> envp;
        for (auto& entry : environment)
            envp.push_back(entry.data());
        envp.push_back(nullptr);

        posix_spawn_file_actions_t actions;
        posix_spawn_file_actions_init(&actions);
        posix_spawn_file_actions_adddup2(&actions, output.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output.get(), STDERR_FILENO);
        // The child starts with nothing blocked and the usual dispositions, whatever this
        // process's threads have set, so that the terminate request at the deadline reaches it.
        posix_spawnattr_t attributes;
        posix_spawnattr_init(&attributes);
        sigset_t none, defaults;
        sigemptyset(&none);
        sigemptyset(&defaults);
        for (int signal : {SIGTERM, SIGINT, SIGPIPE, SIGHUP})
            sigaddset(&defaults, signal);
        posix_spawnattr_setsigmask(&attributes, &none);
        posix_spawnattr_setsigdefault(&attributes, &defaults);
        posix_spawnattr_setflags(&attributes, POSIX_SPAWN_SETSIGMASK | POSIX_SPAWN_SETSIGDEF);
        const int spawned =
            ::posix_spawn(&pid_, argv[0], &actions, &attributes, argv.data(), envp.data());
        posix_spawn_file_actions_destroy(&actions);
        posix_spawnattr_destroy(&attributes);
        if (spawned != 0) {
            reaped_ = true;
            throwErrno(spawned, "posix_spawn");
        }
        launched_ = Clock::now();
        pidfd_.reset(static_cast<int>(::syscall(SYS_pidfd_open, pid_, 0)));
    }

    std::filesystem::path outputPath() const { return folder_.path() / "output"; }

    PrivateFolder folder_;
    pid_t pid_ = -1;
    files::FileDescriptor pidfd_;
    Clock::time_point launched_;
    int status_ = 0;
    bool reaped_ = false;
};

// Whether the child's pidfd became readable (it ended) before `until`, waiting on `executor`
// without holding a thread.
async::Awaitable<bool> endsBefore(const boost::asio::any_io_executor& executor, int pidfd,
                                  Clock::time_point until) {
    auto ended = std::make_shared<async::OneShot<bool>>();
    boost::asio::posix::stream_descriptor descriptor(executor, ::fcntl(pidfd, F_DUPFD_CLOEXEC, 0));
    boost::asio::steady_timer timer(executor, until);
    descriptor.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                          [ended](const boost::system::error_code& error) {
                              if (!error)
                                  ended->resume(true);
                          });
    timer.async_wait([ended](const boost::system::error_code& error) {
        if (!error)
            ended->resume(false);
    });
    auto waiting = ended->wait();
    const bool result = co_await std::move(waiting);
    descriptor.cancel();
    timer.cancel();
    co_return result;
}

} // namespace

std::optional<NativeHostServiceRunner::OutputLimit>
NativeHostServiceRunner::outputLimit(std::size_t bytes) {
    for (auto limit : {OutputLimit::standard, OutputLimit::publicInventory})
        if (static_cast<std::size_t>(limit) == bytes)
            return limit;
    return std::nullopt;
}

NativeHostServiceRunner::NativeHostServiceRunner(boost::asio::any_io_executor blocking,
                                                 OutputLimit outputLimit)
    : NativeHostServiceRunner(std::move(blocking), outputLimit, Options{}) {}

NativeHostServiceRunner::NativeHostServiceRunner(boost::asio::any_io_executor blocking,
                                                 OutputLimit outputLimit, Options options)
    : blocking_(std::move(blocking)), outputLimit_(outputLimit), options_(std::move(options)) {}

async::Awaitable<HostServiceCommandResult>
NativeHostServiceRunner::run(std::vector<std::string> commandLine) {
    const auto limit = static_cast<std::size_t>(outputLimit_);
    const Options options = options_;
    // Callables are named, not temporaries inside the co_await: g++ 12 destroys those twice.
    auto start = [&commandLine, &options] { return RunningChild::spawn(commandLine, options); };
    std::shared_ptr<RunningChild> child = co_await async::runBlocking(blocking_, start);
    const Clock::time_point deadline = child->launched() + options.deadline;
    // The wait holds no thread; without a pidfd the pool's thread waits instead.
    if (child->pidfd() >= 0)
        co_await endsBefore(blocking_, child->pidfd(), deadline);
    auto finish = [&child, limit, deadline, grace = options.grace] {
        if (!child->waitUntil(deadline))
            child->endAfterDeadline(grace);
        return child->collect(limit);
    };
    co_return co_await async::runBlocking(blocking_, finish);
}

HostServiceCommandResult
NativeHostServiceRunner::execute(const std::vector<std::string>& commandLine, std::size_t limit,
                                 const Options& options) {
    std::shared_ptr<RunningChild> child = RunningChild::spawn(commandLine, options);
    if (!child->waitUntil(child->launched() + options.deadline))
        child->endAfterDeadline(options.grace);
    return child->collect(limit);
}

} // namespace pelko
