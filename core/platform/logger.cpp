#include "core/platform/logger.h"

#include <atomic>
#include <paths.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <syslog.h>
#include <unistd.h>

namespace pelko::platform {

std::string_view levelName(LogLevel level) {
    switch (level) {
    case LogLevel::debug:
        return "debug";
    case LogLevel::info:
        return "info";
    case LogLevel::notice:
        return "notice";
    case LogLevel::error:
        return "error";
    case LogLevel::fault:
        return "fault";
    }
    return "unknown";
}

namespace {

enum class Privacy { shown, hidden };

struct Placeholder {
    std::size_t length = 0; // 0: no placeholder here
    Privacy privacy = Privacy::shown;
};

// "%", an optional "{public}" or "{private}", length modifiers and one conversion: the value is
// always handed over as text, so "%{public}ld" and "%{public}s" read alike.
Placeholder placeholderAt(std::string_view rest) {
    static constexpr std::string_view kPublic = "{public}";
    static constexpr std::string_view kPrivate = "{private}";
    std::size_t i = 1;
    Privacy privacy = Privacy::shown;
    if (rest.substr(i).starts_with(kPublic)) {
        i += kPublic.size();
    } else if (rest.substr(i).starts_with(kPrivate)) {
        i += kPrivate.size();
        privacy = Privacy::hidden;
    }
    while (i < rest.size() && std::string_view("hlqjzt").find(rest[i]) != std::string_view::npos)
        ++i;
    if (i < rest.size() && std::string_view("sduixXf@").find(rest[i]) != std::string_view::npos)
        return {i + 1, privacy};
    return {};
}

} // namespace

std::string renderLogMessage(std::string_view format, const std::vector<std::string>& arguments) {
    std::string out;
    std::size_t next = 0;
    auto argument = [&]() -> std::string_view {
        if (next < arguments.size())
            return arguments[next++];
        return "(null)";
    };
    for (std::size_t i = 0; i < format.size();) {
        auto rest = format.substr(i);
        if (rest.starts_with("%%")) {
            out += '%';
            i += 2;
            continue;
        }
        const Placeholder placeholder = rest.starts_with('%') ? placeholderAt(rest) : Placeholder{};
        if (placeholder.length == 0) {
            out += format[i++];
            continue;
        }
        const std::string_view value = argument();
        out += placeholder.privacy == Privacy::hidden ? std::string_view("<private>") : value;
        i += placeholder.length;
    }
    return out;
}

bool LogDaemonReach::connects() const {
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (path_.size() >= sizeof(address.sun_path))
        return false;
    path_.copy(address.sun_path, sizeof(address.sun_path) - 1);
    const int fd = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0)
        return false;
    const bool connected =
        ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof(address)) == 0;
    ::close(fd);
    return connected;
}

bool LogDaemonReach::reachable(std::chrono::steady_clock::time_point now) const {
    if (connected_.load(std::memory_order_relaxed))
        return true;
    const std::int64_t at = now.time_since_epoch().count();
    if (at < quietUntil_.load(std::memory_order_relaxed))
        return false;
    if (connects()) {
        connected_.store(true, std::memory_order_relaxed);
        return true;
    }
    quietUntil_.store((now + retry_).time_since_epoch().count(), std::memory_order_relaxed);
    return false;
}

SyslogSink::SyslogSink(LogLevel minimum) : minimum_(minimum), reach_(_PATH_LOG) {}

bool SyslogSink::isEnabled(std::string_view, std::string_view, LogLevel level) const {
    return level >= minimum_ && reach_.reachable(std::chrono::steady_clock::now());
}

void SyslogSink::write(const LogRecord& record) {
    if (!reach_.reachable(std::chrono::steady_clock::now()))
        return;
    int priority = LOG_INFO;
    switch (record.level) {
    case LogLevel::debug:
        priority = LOG_DEBUG;
        break;
    case LogLevel::info:
        priority = LOG_INFO;
        break;
    case LogLevel::notice:
        priority = LOG_NOTICE;
        break;
    case LogLevel::error:
        priority = LOG_ERR;
        break;
    case LogLevel::fault:
        priority = LOG_CRIT;
        break;
    }
    // The message is passed as an argument, never as the format: it may contain '%'.
    ::syslog(LOG_USER | priority, "[%s:%s] %s", record.subsystem.c_str(), record.category.c_str(),
             record.message.c_str());
}

bool MemoryLogSink::isEnabled(std::string_view, std::string_view, LogLevel level) const {
    return level >= minimum_;
}

void MemoryLogSink::write(const LogRecord& record) {
    std::lock_guard lock(mutex_);
    records_.push_back(record);
}

std::vector<LogRecord> MemoryLogSink::records() const {
    std::lock_guard lock(mutex_);
    return records_;
}

void MemoryLogSink::clear() {
    std::lock_guard lock(mutex_);
    records_.clear();
}

namespace {

std::shared_ptr<LogSink>& defaultSink() {
    static std::shared_ptr<LogSink> sink = std::make_shared<SyslogSink>();
    return sink;
}

std::mutex& sinkMutex() {
    static std::mutex mutex;
    return mutex;
}

std::shared_ptr<LogSink>& installedSink() {
    static std::shared_ptr<LogSink> sink;
    return sink;
}

} // namespace

void installLogSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinkMutex());
    installedSink() = std::move(sink);
}

std::shared_ptr<LogSink> currentLogSink() {
    std::lock_guard lock(sinkMutex());
    if (installedSink())
        return installedSink();
    return defaultSink();
}

ScopedLogSink::ScopedLogSink(std::shared_ptr<LogSink> sink) {
    std::lock_guard lock(sinkMutex());
    previous_ = std::exchange(installedSink(), std::move(sink));
}

ScopedLogSink::~ScopedLogSink() {
    std::lock_guard lock(sinkMutex());
    installedSink() = std::move(previous_);
}

bool Logger::isEnabled(LogLevel level) const {
    return currentLogSink()->isEnabled(subsystem_, category_, level);
}

void Logger::log(LogLevel level, std::string_view format,
                 std::initializer_list<std::string_view> arguments) const noexcept {
    auto sink = currentLogSink();
    if (!sink->isEnabled(subsystem_, category_, level))
        return;
    LogRecord record{subsystem_, category_, level, std::string(format), {}, {}};
    for (auto argument : arguments)
        record.arguments.emplace_back(argument);
    record.message = renderLogMessage(record.format, record.arguments);
    sink->write(record);
}

} // namespace pelko::platform
