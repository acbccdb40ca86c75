#pragma once

// Inspects, reviews and erases the data of the stopped host daemon, and recovers a host whose
// last shutdown was not clean. The daemon's `state-data` subcommands do the work on the state
// folder; this service chooses their command lines, refuses everything while the installed
// service runs or an update is pending, saves each operation in the review journal before and
// after the daemon runs, and checks every answer against what was saved. An erase runs at most
// once per authorisation: the journal marks the operation attempted before the daemon is asked.
//
//   auto service = HostDataErasureService::make(config, runner, engine.executor(),
//                                               engine.blockingExecutor());
//   HostDataInspection found = co_await service->inspect();
//   HostDataErasureIntent reviewed = co_await service->review(Uuid::random());
//   co_await service->confirm(reviewed.id, *reviewed.record, /*resume=*/false);
//
// An actor. The installation lock is held only while the installed service is looked at, never
// while the daemon runs; journal and file work runs on the blocking pool. Failures are
// HostServiceError with the texts of host_data_erasure_service_texts.h; the journal's, the
// lock's, the manager's, the runner's and JSON decoding errors pass through unchanged.

#include "core/async/actor.h"
#include "core/async/clock.h"
#include "host-installation/erasure/host_data_erasure_journal.h"
#include "host-installation/erasure/host_data_erasure_serving.h"
#include "host-installation/service/host_service_configuration.h"
#include "host-installation/service/host_service_record.h"
#include "host-installation/service_manager/host_service_command_running.h"
#include "host-installation/service_manager/host_service_manager.h"

#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

class HostDataErasureService final : public async::Actor<HostDataErasureService>,
                                     public HostDataErasureServing {
  public:
    // A daemon answer longer than this is not read.
    static constexpr std::size_t kAnswerLimit = 16'384;

    static std::shared_ptr<HostDataErasureService>
    make(HostServiceConfiguration configuration, std::shared_ptr<HostServiceCommandRunning> runner,
         const boost::asio::any_io_executor& executor, boost::asio::any_io_executor blocking,
         async::Clock& clock = async::SystemClock::shared());

    const HostServiceConfiguration& configuration() const { return configuration_; }
    const HostDataErasureJournal& journal() const { return journal_; }

    async::Awaitable<std::vector<HostDataErasureIntent>> intents() override;
    async::Awaitable<HostDataInspection> inspect() override;
    async::Awaitable<HostDataErasureIntent> review(Uuid id) override;
    async::Awaitable<HostDataErasureIntent> status(Uuid id) override;
    async::Awaitable<HostDataErasureIntent> confirm(Uuid id, HostDataErasureRecord record,
                                                    bool resume) override;
    async::Awaitable<void> recover(HostDataInspection inspection) override;

    // The words for a daemon's refusal: its output trimmed and compared whole with the codes.
    static std::string message(std::string_view output);
    // `path` with its parent folder resolved through every link and its last name unchanged;
    // the folder itself need not exist.
    static std::string canonical(const std::filesystem::path& path);

  private:
    HostDataErasureService(HostServiceConfiguration configuration,
                           std::shared_ptr<HostServiceCommandRunning> runner,
                           const boost::asio::any_io_executor& executor,
                           boost::asio::any_io_executor blocking, async::Clock& clock);

    template <class Fn> auto blocking(const Fn& fn) { return async::runBlocking(blocking_, fn); }

    // The installed service, stopped with no update pending (and installed for `expected` when
    // given); taken under the installation lock.
    async::Awaitable<HostServiceSnapshot> stopped(std::optional<std::string> expected);
    // Runs `state-data` with the verb, "--state-dir", the folder and the verb's own arguments;
    // the answer's JSON, once its status and size are checked.
    async::Awaitable<boost::json::value> run(std::vector<std::string> arguments);
    // The saved intent of `id`, from a private journal folder.
    async::Awaitable<HostDataErasureIntent> saved(const Uuid& id);
    async::Awaitable<HostDataErasureIntent> settle(HostDataErasureIntent intent,
                                                   boost::json::value answer);

    async::Awaitable<HostDataInspection> inspectStep();
    async::Awaitable<HostDataErasureIntent> reviewStep(Uuid id);
    async::Awaitable<HostDataErasureIntent> statusStep(Uuid id);
    async::Awaitable<HostDataErasureIntent> confirmStep(Uuid id, HostDataErasureRecord record,
                                                        bool resume);
    async::Awaitable<void> recoverStep(HostDataInspection inspection);

    std::shared_ptr<HostServiceManager> manager_;
    HostServiceConfiguration configuration_;
    std::shared_ptr<HostServiceCommandRunning> runner_;
    HostDataErasureJournal journal_;
    boost::asio::any_io_executor blocking_;
    // Stamps new reviews.
    async::Clock& clock_;
};

} // namespace pelko
