#pragma once

// Replaces this computer's host by a fresh host beside the stopped original. The original is
// only read: its install record, identity and data stay as they are. A review of the stopped
// original is saved first; on the owner's word the replacement runs four steps (the daemon's
// "fresh-host prepare" makes a new identity in a state folder of its own, the fresh host is
// installed as a second per-user service, that service is started, and the fresh host is asked
// for its identity over its own socket). Each step's phase is saved before the step runs, so an
// interrupted replacement carries on from where it stopped.
//
//   auto service = HostReplacementService::make(config, runner, engine.executor(),
//                                               engine.blockingExecutor(),
//                                               {.defaultRelay = "https://relay.example"});
//   HostReplacementRecord review = co_await service->prepare();
//   review = co_await service->proceed(review);     // phase ready
//
// An actor: its operations run one at a time on its strand but may interleave at their waits;
// the journal refuses a move from a copy that is no longer the saved one, so two overlapping
// `proceed` calls never run one step twice. The original's installation lock is held only while
// its snapshot is taken. Failures are HostServiceError with the texts of
// host_replacement_service_texts.h; the journal's, the lock's, the managers', the erasure
// service's, the runner's, the database's, the local client's and JSON decoding errors pass
// through unchanged.

#include "core-client/frame_connection/local_core_socket.h"
#include "core/async/actor.h"
#include "core/async/clock.h"
#include "core/async/turn_queue.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-installation/replacement/host_fresh_host_command.h"
#include "host-installation/replacement/host_replacement_journal.h"
#include "host-installation/replacement/host_replacement_serving.h"
#include "host-installation/service/host_service_configuration.h"
#include "host-installation/service/host_service_record.h"
#include "host-installation/service_manager/host_service_command_running.h"
#include "host-installation/service_manager/host_service_manager.h"

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko {

class HostReplacementService final : public async::Actor<HostReplacementService>,
                                     public HostReplacementServing {
  public:
    // A fresh-host answer longer than this is not read.
    static constexpr std::size_t kAnswerLimit = 4'096;
    static constexpr int kVerifyAttempts = 30;
    static constexpr std::chrono::milliseconds kVerifyPause{100};

    struct Options {
        // The relay handed to the fresh host when the original names none.
        std::string defaultRelay;
        // Paces the verification's attempts and stamps new records; the boot clock when none.
        async::Clock* clock = nullptr;
        LocalCoreSocketOptions socketOptions = {};
    };

    // Touches no file.
    static std::shared_ptr<HostReplacementService>
    make(HostServiceConfiguration configuration, std::shared_ptr<HostServiceCommandRunning> runner,
         const boost::asio::any_io_executor& executor, boost::asio::any_io_executor blocking,
         Options options);

    const HostServiceConfiguration& configuration() const { return configuration_; }
    const HostReplacementJournal& journal() const { return journal_; }

    async::Awaitable<std::vector<HostReplacementRecord>> records() override;
    async::Awaitable<HostReplacementRecord> prepare() override;
    async::Awaitable<void> dismiss(HostReplacementRecord record) override;
    async::Awaitable<HostReplacementRecord> proceed(HostReplacementRecord record) override;
    async::Awaitable<HostReplacementRecord> check(HostReplacementRecord record) override;

    // Test seam: called with "<phase>.saved" once `proceed` saved a phase and before its step
    // runs ("creating.saved", "installing.saved", "starting.saved"), and with the steps of the
    // replacement's own service manager ("install.executable", ...); a crash test kills the
    // process there.
    void setStepHookForTesting(std::function<void(std::string_view)> hook) {
        stepHook_ = std::move(hook);
    }

  private:
    struct Identity {
        HostDataInspection inspection;
        bool erased = false;
    };

    HostReplacementService(HostServiceConfiguration configuration,
                           std::shared_ptr<HostServiceCommandRunning> runner,
                           const boost::asio::any_io_executor& executor,
                           boost::asio::any_io_executor blocking, Options options);

    template <class Fn> auto blocking(const Fn& fn) { return async::runBlocking(blocking_, fn); }
    void step(std::string_view name) const {
        if (stepHook_)
            stepHook_(name);
    }

    // The original's install record, once it is seen stopped with no update pending.
    async::Awaitable<HostServiceRecord> stopped();
    // Who the original is: its clean inspection, or the identity of a completed, saved erasure
    // whose state directory is gone.
    async::Awaitable<Identity> originalIdentity(HostServiceRecord original);
    async::Awaitable<void> originalUnchanged(const HostReplacementRecord& record);
    // The saved record, when it equals the caller's and its names and paths derive again.
    async::Awaitable<HostReplacementRecord> exact(const HostReplacementRecord& record);
    // The daemon's validated fresh-host answer.
    async::Awaitable<HostFreshCreation> creation(const HostReplacementRecord& record,
                                                 FreshHostVerb verb);
    async::Awaitable<HostReplacementRecord> save(HostReplacementRecord next,
                                                 HostReplacementRecord expected);

    // The replacement host itself (host_replacement_steps.cpp).
    async::Awaitable<void> install(const HostReplacementRecord& record,
                                   std::shared_ptr<HostServiceManager> manager);
    async::Awaitable<void> start(std::shared_ptr<HostServiceManager> manager);
    async::Awaitable<void> verify(const HostReplacementRecord& record);
    std::shared_ptr<HostServiceManager> replacementManager(const HostServiceConfiguration& c);

    async::Awaitable<HostReplacementRecord> prepareStep();
    async::Awaitable<void> dismissStep(HostReplacementRecord record);
    async::Awaitable<HostReplacementRecord> proceedStep(HostReplacementRecord record);
    async::Awaitable<HostReplacementRecord> checkStep(HostReplacementRecord record);

    HostServiceConfiguration configuration_;
    std::shared_ptr<HostServiceCommandRunning> runner_;
    std::shared_ptr<HostServiceManager> manager_;
    HostReplacementJournal journal_;
    boost::asio::any_io_executor executor_;
    boost::asio::any_io_executor blocking_;
    std::string defaultRelay_;
    async::Clock& clock_;
    LocalCoreSocketOptions socketOptions_;
    std::function<void(std::string_view)> stepHook_;
    // Operations interleave at their waits, so two of them may look at the original or save at
    // the same moment; the locks those take never wait (the original's installation lock, which
    // the erasure inspection's own manager takes too, and the journal folder's), so the service's
    // own calls take turns at just those moments instead of refusing one another. An overlapping
    // step still finds the record moved on: the journal refuses a save from a stale copy.
    async::TurnQueue lookingAtOriginal_;
    async::TurnQueue saving_;
};

} // namespace pelko
