#include "host-installation/service_manager/native_host_service_runner.h"

#include "core/async/one_shot.h"
#include "core/base/utf8.h"
#include "core/base/uuid.h"
#include "core/files/file_descriptor.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_manager/host_service_manager_texts.h"

#include <atomic>
#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/posix/stream_descriptor.hpp>
#include <boost/asio/post.hpp>
#include <boost/asio/steady_timer.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/use_awaitable.hpp>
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

using Clock = std::chrono::steady_clock;

namespace {

[[noreturn]] void throwErrno(int code, const char* what) {
    throw std::system_error(code, std::generic_category(), what);
}

// Where a child's standard output and standard error go: a file only this process can open.
// Where the file system allows it the file has no name at all (it cannot be opened, replaced or
// followed through a link by anyone, and it goes with its last descriptor, whatever ends the
// call); elsewhere it is a 0600 file created in a fresh 0700 folder and unlinked, with the
// folder, before the child starts.
class OutputFile {
  public:
    explicit OutputFile(bool allowUnnamed) {
        const std::filesystem::path folder = std::filesystem::temp_directory_path();
#ifdef O_TMPFILE
        if (allowUnnamed) {
            fd_.reset(::open(folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600));
            if (fd_.valid())
                return;
            if (errno != EOPNOTSUPP && errno != EISDIR && errno != EINVAL)
                throw HostServiceError::unavailable(
                    platform::localized(host_service_manager_texts::kCapture));
        }
#else
        (void)allowUnnamed;
#endif
        const std::filesystem::path own = folder / ("pelko-manager-" + Uuid::random().string());
        if (::mkdir(own.c_str(), 0700) != 0)
            throwErrno(errno, "mkdir");
        const std::filesystem::path path = own / "output";
        fd_.reset(::open(path.c_str(), O_RDWR | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600));
        ::unlink(path.c_str());
        ::rmdir(own.c_str());
        if (!fd_.valid() || ::fchmod(fd_.get(), 0600) != 0)
            throw HostServiceError::unavailable(
                platform::localized(host_service_manager_texts::kCapture));
    }
    int get() const {
        return fd_.get();
    }

  private:
    files::FileDescriptor fd_;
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

// One started child with its output file. Whoever holds it last ends and reaps a child
// still running (after an error, or when the pool is torn down), so no child outlives it.
class RunningChild {
  public:
    static std::shared_ptr<RunningChild> spawn(const std::vector<std::string>& commandLine,
                                               const NativeHostServiceRunner::Options& options) {
        if (commandLine.empty())
            throw HostServiceError::invalid(
                platform::localized(host_service_manager_texts::kMissingManager));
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
        throw HostServiceError::unavailable(
            platform::localized(host_service_manager_texts::kOutcomeUnknown));
    }

    // The status and text of an ended child.
    HostServiceCommandResult collect(std::size_t limit) const {
        // The child moved the shared offset; the text is read from the start.
        std::string text(limit + 1, '\0');
        std::size_t have = 0;
        while (have < text.size()) {
            const ssize_t got = ::pread(output_.get(), text.data() + have, text.size() - have,
                                        static_cast<off_t>(have));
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
            throw HostServiceError::unavailable(
                platform::localized(host_service_manager_texts::kOutputLimit));
        return {terminationStatus(status_), std::move(text)};
    }

  private:
    RunningChild(const std::vector<std::string>& commandLine,
                 const NativeHostServiceRunner::Options& options)
        : output_(options.unnamedOutput) {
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
        posix_spawn_file_actions_adddup2(&actions, output_.get(), STDOUT_FILENO);
        posix_spawn_file_actions_adddup2(&actions, output_.get(), STDERR_FILENO);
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

    OutputFile output_;
    pid_t pid_ = -1;
    files::FileDescriptor pidfd_;
    Clock::time_point launched_;
    int status_ = 0;
    bool reaped_ = false;
};

// One call of `run`: the child is started on the blocking pool and its end (its pidfd becoming
// readable) or the deadline is waited for on the pool's reactor, holding no thread; the output
// is collected where the wait ends and the result handed to the caller in one step. Everything
// of one call runs on its own strand, so the two waits never race.
class ChildWatch : public std::enable_shared_from_this<ChildWatch> {
  public:
    ChildWatch(const boost::asio::any_io_executor& blocking, std::size_t limit,
               NativeHostServiceRunner::Options options)
        : strand_(boost::asio::make_strand(blocking)), limit_(limit), options_(std::move(options)),
          ended_(strand_), timer_(strand_) {}

    void start(std::vector<std::string> commandLine) {
        boost::asio::post(strand_, [self = shared_from_this(), line = std::move(commandLine)] {
            self->begin(line);
        });
    }

    template <class Token> auto outcome(Token&& token) {
        return outcome_.wait(std::forward<Token>(token));
    }

  private:
    void begin(const std::vector<std::string>& commandLine) {
        if (settled_.load())
            return;
        try {
            child_ = RunningChild::spawn(commandLine, options_);
        } catch (...) {
            settle(std::current_exception());
            return;
        }
        deadline_ = child_->launched() + options_.deadline;
        const int pidfd = child_->pidfd() >= 0 ? ::fcntl(child_->pidfd(), F_DUPFD_CLOEXEC, 0) : -1;
        if (pidfd < 0) {
            // Without a pidfd this thread waits for the child instead.
            finish();
            return;
        }
        ended_.assign(pidfd);
        timer_.expires_at(deadline_);
        auto self = shared_from_this();
        ended_.async_wait(boost::asio::posix::stream_descriptor::wait_read,
                          [self](const boost::system::error_code& error) {
                              if (!error)
                                  self->finish();
                          });
        timer_.async_wait([self](const boost::system::error_code& error) {
            if (!error)
                self->finish();
        });
    }

    void finish() {
        if (settled_.load())
            return;
        try {
            if (!child_->waitUntil(deadline_))
                child_->endAfterDeadline(options_.grace);
            HostServiceCommandResult result = child_->collect(limit_);
            settled_.store(true);
            stopWaiting();
            outcome_.resume(std::move(result));
        } catch (...) {
            settle(std::current_exception());
        }
    }

    void settle(std::exception_ptr error) {
        settled_.store(true);
        stopWaiting();
        outcome_.fail(std::move(error));
    }

    void stopWaiting() {
        boost::system::error_code ignored;
        ended_.cancel(ignored);
        timer_.cancel();
    }

    boost::asio::strand<boost::asio::any_io_executor> strand_;
    std::size_t limit_;
    NativeHostServiceRunner::Options options_;
    boost::asio::posix::stream_descriptor ended_;
    boost::asio::steady_timer timer_;
    std::shared_ptr<RunningChild> child_;
    Clock::time_point deadline_;
    std::atomic<bool> settled_{false};
    async::OneShot<HostServiceCommandResult> outcome_;
};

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
    // The watch is held by its own waits alone, never by this frame: the watch holds this
    // caller's resumption, so an engine stopped before the child ends frees both (and ends the
    // child) rather than keeping each alive through the other.
    auto waiting = [&] {
        auto watch = std::make_shared<ChildWatch>(blocking_, static_cast<std::size_t>(outputLimit_),
                                                  options_);
        watch->start(std::move(commandLine));
        // A service manager stopped half-way leaves the service in a state nobody reported: the
        // caller's cancellation reaches neither the child nor this wait, which ends with the
        // child's outcome or at its deadline.
        return watch->outcome(boost::asio::bind_cancellation_slot(boost::asio::cancellation_slot(),
                                                                  boost::asio::use_awaitable));
    }();
    co_return co_await std::move(waiting);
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
