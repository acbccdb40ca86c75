#pragma once

// Turns a host's liveness records and other signs of life into responding and not-responding
// reports and a final lapse. Every field is guarded by the watch's lock; the callbacks run with
// the lock released. Timer tasks hold the watch weakly, so releasing it ends its timing.
//
//   auto watch = CoreHostLivenessWatch::make(strand, report, lapse,
//                                            [&clock](auto d) { return clock.sleep(d); });
//   watch->observe(CoreHostLiveness::fromData(body));   // a liveness record
//   watch->observe(std::nullopt);                        // any other frame from the host
//   watch->cancel();                                     // stop watching

#include "core-client/host/host_liveness.h"
#include "core/async/task.h"
#include "core/policy/carrier_policy.h"

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>

namespace pelko {

class CoreHostLivenessWatch : public std::enable_shared_from_this<CoreHostLivenessWatch> {
  public:
    using Report = std::function<void(bool responding)>;
    using Lapse = std::function<void()>;
    // Sleeps on the watch's clock; throws when the sleeping task is cancelled.
    using Sleep = std::function<async::Awaitable<void>(std::chrono::milliseconds)>;

    // Timer tasks run on `executor`, which should run one handler at a time (a strand or a
    // one-thread context). The starting plan is the policy's plan for `interval`.
    static std::shared_ptr<CoreHostLivenessWatch>
    make(async::asio::any_io_executor executor, Report report, Lapse lapse, Sleep sleep,
         std::chrono::milliseconds interval = defaultLivenessInterval);

    ~CoreHostLivenessWatch();
    CoreHostLivenessWatch(const CoreHostLivenessWatch&) = delete;
    CoreHostLivenessWatch& operator=(const CoreHostLivenessWatch&) = delete;

    // A sign of life; with a record whose interval the policy accepts, also a new plan.
    void observe(const std::optional<CoreHostLiveness>& liveness);
    // Ends the timing until the next sign of life; no callback follows.
    void cancel();

    bool responding() const;
    std::optional<CoreCarrierPolicy::Liveness> plan() const;

  private:
    CoreHostLivenessWatch(async::asio::any_io_executor executor, Report report, Lapse lapse,
                          Sleep sleep, std::chrono::milliseconds interval);

    static async::Awaitable<void> quietTimer(std::weak_ptr<CoreHostLivenessWatch> watch,
                                             Sleep sleep, std::chrono::milliseconds quiet,
                                             std::int64_t generation);
    static async::Awaitable<void> lapseTimer(std::weak_ptr<CoreHostLivenessWatch> watch,
                                             Sleep sleep, std::chrono::milliseconds remaining,
                                             std::int64_t generation);
    void quietStep(std::int64_t generation);
    void lapseStep(std::int64_t generation);
    // Installs `task` as the timer when `generation` is still current, else cancels it.
    void install(async::TaskHandle<void> task, std::int64_t generation);

    const async::asio::any_io_executor executor_;
    const Report report_;
    const Lapse lapse_;
    const Sleep sleep_;

    mutable std::mutex lock_;
    bool responding_ = true;
    std::optional<CoreCarrierPolicy::Liveness> plan_;
    std::optional<async::TaskHandle<void>> timer_;
    std::int64_t generation_ = 0;
};

} // namespace pelko
