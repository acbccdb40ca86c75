#pragma once

// The signpost stand-in: named performance intervals. They are recorded only while a
// SignpostRecorder is installed (a trace is configured); otherwise begin and end cost one atomic
// load and allocate nothing.
//
//   static pelko::platform::Signposter signposter("ai.vornhale.pelko", "performance");
//   auto interval = signposter.beginInterval("host_connect");   // names are string literals
//   ...
//   signposter.endInterval(interval);
//   SignpostScope scope(signposter, "client_reserve");            // ends once, on any way out
//
//   auto recorder = std::make_shared<pelko::platform::MemorySignpostRecorder>();
//   pelko::platform::ScopedSignpostRecorder scoped(recorder);    // tests and trace sessions

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko::platform {

struct SignpostInterval {
    std::string_view name; // must outlive the interval: pass literals
    std::uint64_t id = 0;  // 0: not recorded
    std::uint64_t beginNanoseconds = 0;
    std::string beginMessage; // kept only while recorded
    // Shared by the interval's copies: set by its first end, so a second end is told apart.
    std::shared_ptr<std::atomic<bool>> ended;
};

struct SignpostRecord {
    std::string subsystem;
    std::string category;
    std::string name;
    std::uint64_t id;
    std::uint64_t beginNanoseconds;
    std::uint64_t endNanoseconds;
    // Empty, or "[Error] Interval already ended" for an interval ended before.
    std::string message;
    // What the caller said at the interval's begin and at its end; empty when it said nothing.
    std::string beginMessage;
    std::string endMessage;
};

class SignpostRecorder {
  public:
    virtual ~SignpostRecorder() = default;
    virtual void record(const SignpostRecord& interval) = 0;
};

class MemorySignpostRecorder final : public SignpostRecorder {
  public:
    void record(const SignpostRecord& interval) override;
    std::vector<SignpostRecord> records() const;

  private:
    mutable std::mutex mutex_;
    std::vector<SignpostRecord> records_;
};

void installSignpostRecorder(std::shared_ptr<SignpostRecorder> recorder);

class ScopedSignpostRecorder {
  public:
    explicit ScopedSignpostRecorder(std::shared_ptr<SignpostRecorder> recorder);
    ~ScopedSignpostRecorder();
    ScopedSignpostRecorder(const ScopedSignpostRecorder&) = delete;
    ScopedSignpostRecorder& operator=(const ScopedSignpostRecorder&) = delete;

  private:
    std::shared_ptr<SignpostRecorder> previous_;
};

class Signposter {
  public:
    Signposter(std::string subsystem, std::string category)
        : subsystem_(std::move(subsystem)), category_(std::move(category)) {}

    const std::string& subsystem() const { return subsystem_; }
    const std::string& category() const { return category_; }

    bool isEnabled() const;
    // A message is formatted only by callers that check `isEnabled()`; it is dropped when
    // signposts are off.
    SignpostInterval beginInterval(std::string_view name, std::string message = {}) const;
    // Ending an interval a second time records the end again, with the error message.
    void endInterval(const SignpostInterval& interval, std::string message = {}) const;

  private:
    std::string subsystem_;
    std::string category_;
};

// An interval that ends exactly once: at `end()` or, on every other way out, when the scope
// closes. Coroutines keep one across their suspensions.
//
//   SignpostScope reserving(signposter, "client_reserve");
class SignpostScope {
  public:
    SignpostScope(const Signposter& signposter, std::string_view name)
        : signposter_(&signposter), interval_(signposter.beginInterval(name)) {}
    ~SignpostScope() { end(); }
    SignpostScope(const SignpostScope&) = delete;
    SignpostScope& operator=(const SignpostScope&) = delete;

    void end() {
        if (!ended_) {
            ended_ = true;
            signposter_->endInterval(interval_);
        }
    }

  private:
    const Signposter* signposter_;
    SignpostInterval interval_;
    bool ended_ = false;
};

} // namespace pelko::platform
