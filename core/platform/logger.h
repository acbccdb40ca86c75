#pragma once

// The unified-log stand-in: a Logger per (subsystem, category) writing through one installed
// LogSink. The default sink is syslog (the journal captures it); tests install a MemoryLogSink.
//
//   static pelko::platform::Logger log("ai.vornhale.pelko", "storage");
//   log.log(pelko::platform::LogLevel::error, "%{public}s failed: %{public}s", {name, words});
//   if (log.isEnabled(LogLevel::debug)) ...               // skip formatting work when off
//
//   auto sink = std::make_shared<pelko::platform::MemoryLogSink>();
//   pelko::platform::ScopedLogSink scoped(sink);          // a test captures every record
//   sink->records()[0].message                            // "open failed: system I/O error (28)"
//
// Formats use the unified log's placeholders: "%{public}s" (and "%s") print the argument;
// "%{private}s" prints "<private>" so that user data never reaches the log; "%%" is "%".

#include <atomic>
#include <chrono>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko::platform {

enum class LogLevel { debug, info, notice, error, fault };

std::string_view levelName(LogLevel level);

struct LogRecord {
    std::string subsystem;
    std::string category;
    LogLevel level;
    std::string format;
    std::vector<std::string> arguments;
    std::string message; // the format with its placeholders filled in (private ones redacted)
};

// Fills "%{public}s"/"%s" with the next argument, "%{private}s" with "<private>"; any other
// conversion ("%{public}ld", "%u") takes the next argument as text too.
std::string renderLogMessage(std::string_view format, const std::vector<std::string>& arguments);

class LogSink {
  public:
    virtual ~LogSink() = default;
    virtual bool isEnabled(std::string_view subsystem, std::string_view category,
                           LogLevel level) const = 0;
    virtual void write(const LogRecord& record) = 0;
};

// Whether the log daemon's socket at `path` takes a connection. A failed connect is remembered
// for `retry` before the socket is tried again; once one succeeded, it stays reachable (syslog(3)
// keeps its own connection from then on and reconnects itself).
class LogDaemonReach {
  public:
    explicit LogDaemonReach(std::string path,
                            std::chrono::steady_clock::duration retry = std::chrono::seconds(30))
        : path_(std::move(path)), retry_(retry) {}
    bool reachable(std::chrono::steady_clock::time_point now) const;

  private:
    bool connects() const;

    std::string path_;
    std::chrono::steady_clock::duration retry_;
    mutable std::atomic<bool> connected_{false};
    // The steady clock's count before which no connect is tried again; 0: try now.
    mutable std::atomic<std::int64_t> quietUntil_{0};
};

// syslog(3) with the identity of the subsystem; debug records are dropped unless enabled, and
// every record while the system log has no socket that takes one (without one, syslog(3) would
// try to connect again for every record).
class SyslogSink final : public LogSink {
  public:
    explicit SyslogSink(LogLevel minimum = LogLevel::info);
    bool isEnabled(std::string_view, std::string_view, LogLevel level) const override;
    void write(const LogRecord& record) override;

  private:
    LogLevel minimum_;
    LogDaemonReach reach_;
};

// Keeps every record in memory (tests).
class MemoryLogSink final : public LogSink {
  public:
    explicit MemoryLogSink(LogLevel minimum = LogLevel::debug) : minimum_(minimum) {}
    bool isEnabled(std::string_view, std::string_view, LogLevel level) const override;
    void write(const LogRecord& record) override;
    std::vector<LogRecord> records() const;
    void clear();

  private:
    LogLevel minimum_;
    mutable std::mutex mutex_;
    std::vector<LogRecord> records_;
};

// The process-wide sink; installing null restores syslog.
void installLogSink(std::shared_ptr<LogSink> sink);
std::shared_ptr<LogSink> currentLogSink();

class ScopedLogSink {
  public:
    explicit ScopedLogSink(std::shared_ptr<LogSink> sink);
    ~ScopedLogSink();
    ScopedLogSink(const ScopedLogSink&) = delete;
    ScopedLogSink& operator=(const ScopedLogSink&) = delete;

  private:
    std::shared_ptr<LogSink> previous_;
};

class Logger {
  public:
    Logger(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    bool isEnabled(LogLevel level) const;
    // Never throws; a record that cannot be built is dropped.
    void log(LogLevel level, std::string_view format,
             std::initializer_list<std::string_view> arguments = {}) const noexcept;

    void debug(std::string_view format, std::initializer_list<std::string_view> a = {}) const {
        log(LogLevel::debug, format, a);
    }
    void info(std::string_view format, std::initializer_list<std::string_view> a = {}) const {
        log(LogLevel::info, format, a);
    }
    void notice(std::string_view format, std::initializer_list<std::string_view> a = {}) const {
        log(LogLevel::notice, format, a);
    }
    void error(std::string_view format, std::initializer_list<std::string_view> a = {}) const {
        log(LogLevel::error, format, a);
    }
    void fault(std::string_view format, std::initializer_list<std::string_view> a = {}) const {
        log(LogLevel::fault, format, a);
    }

  private:
    std::string subsystem_;
    std::string category_;
};

} // namespace pelko::platform
