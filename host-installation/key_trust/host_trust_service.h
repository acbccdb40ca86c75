#pragma once

// Rotates the identity key of the stopped host through the daemon's `trust-generation`
// subcommands. Every operation works on one saved review: the service reads the review's file
// again before it touches the host, checks that the host is stopped and still installed for the
// reviewed state directory, saves every attempted action before the daemon runs, checks every
// readout against the review, and saves it one revision higher. An action whose outcome is not
// known stays marked uncertain until a later status readout is saved: the way back from an
// interrupted action is `status`, never the action again.
//
//   auto service = HostTrustService::make(config, runner, engine.executor(),
//                                         engine.blockingExecutor());
//   HostTrustIntent review = co_await service->prepare(HostTrustReason::proactive);
//   review = co_await service->perform(review, HostTrustAction::prepare);   // status saved
//   review = co_await service->perform(review, HostTrustAction::publish);
//
// An actor. The installation lock is held only while the installed service is looked at, never
// while the daemon runs; journal and file work runs on the blocking pool. Failures are
// HostServiceError with the texts of host_trust_service_texts.h or invalidTrustReadout; the
// journal's, the lock's, the manager's, the erasure service's inspection, the runner's and JSON
// decoding errors pass through unchanged.

#include "core/async/actor.h"
#include "core/async/clock.h"
#include "host-installation/key_trust/host_trust_journal.h"
#include "host-installation/key_trust/host_trust_serving.h"
#include "host-installation/service/host_service_configuration.h"
#include "host-installation/service_manager/host_service_command_running.h"
#include "host-installation/service_manager/host_service_manager.h"

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

class HostTrustService final : public async::Actor<HostTrustService>, public HostTrustServing {
  public:
    // A daemon readout longer than this is not read.
    static constexpr std::size_t kReadoutLimit = 131'072;

    static std::shared_ptr<HostTrustService>
    make(HostServiceConfiguration configuration, std::shared_ptr<HostServiceCommandRunning> runner,
         const boost::asio::any_io_executor& executor, boost::asio::any_io_executor blocking,
         async::Clock& clock = async::SystemClock::shared());

    const HostServiceConfiguration& configuration() const { return configuration_; }
    const HostTrustJournal& journal() const { return journal_; }

    async::Awaitable<std::vector<HostTrustIntent>> records() override;
    async::Awaitable<HostTrustIntent> prepare(HostTrustReason reason) override;
    async::Awaitable<HostTrustIntent> status(HostTrustIntent review) override;
    async::Awaitable<HostTrustIntent> retirementReview(HostTrustIntent review) override;
    async::Awaitable<HostTrustIntent> perform(HostTrustIntent review,
                                              HostTrustAction action) override;
    async::Awaitable<void> dismiss(HostTrustIntent review) override;

    // Test seam: called with "perform.attempt-saved" once an action's attempt is saved and with
    // "perform.daemon-ran" once the daemon answered it; a crash test kills the process there.
    void setStepHookForTesting(std::function<void(std::string_view)> hook) {
        stepHook_ = std::move(hook);
    }

  private:
    HostTrustService(HostServiceConfiguration configuration,
                     std::shared_ptr<HostServiceCommandRunning> runner,
                     const boost::asio::any_io_executor& executor,
                     boost::asio::any_io_executor blocking, async::Clock& clock);

    template <class Fn> auto blocking(const Fn& fn) { return async::runBlocking(blocking_, fn); }
    void step(std::string_view name) const {
        if (stepHook_)
            stepHook_(name);
    }

    // The review as saved, and the host stopped and installed for its state directory.
    async::Awaitable<void> admit(const HostTrustIntent& review);
    // Runs one verb for `review`; the readout's JSON, checked for status and size.
    async::Awaitable<boost::json::value> execute(std::string verb, const HostTrustIntent& review,
                                                 std::vector<std::string> arguments);
    // Checks a status readout for `review` and saves it one revision higher.
    async::Awaitable<HostTrustIntent> record(HostTrustStatus status, HostTrustIntent review);
    async::Awaitable<void> update(HostTrustIntent updated, HostTrustIntent original);

    async::Awaitable<HostTrustIntent> prepareStep(HostTrustReason reason);
    async::Awaitable<HostTrustIntent> statusStep(HostTrustIntent review);
    async::Awaitable<HostTrustIntent> retirementReviewStep(HostTrustIntent review);
    async::Awaitable<HostTrustIntent> performStep(HostTrustIntent review, HostTrustAction action);
    async::Awaitable<void> dismissStep(HostTrustIntent review);

    HostServiceConfiguration configuration_;
    std::shared_ptr<HostServiceCommandRunning> runner_;
    std::shared_ptr<HostServiceManager> manager_;
    HostTrustJournal journal_;
    boost::asio::any_io_executor executor_;
    boost::asio::any_io_executor blocking_;
    // Stamps new reviews.
    async::Clock& clock_;
    std::function<void(std::string_view)> stepHook_;
};

} // namespace pelko
