#pragma once

// What the setup controller may ask of this computer's host: whether it is installed, to install
// it, one reading of it, the reviewed-administration page, a reviewed change sent at most once,
// a saved command brought up to date, the maintenance actions, one provider's installation, and
// the end of the kept connection. `HostSetupService` is the one implementation; tests hand the
// controller a scripted one.
//
//   std::shared_ptr<HostSetupServing> service = HostSetupService::make(...);
//   co_await service->install("https://relay.example", std::nullopt);
//   HostSetupReadout readout = co_await service->readout();
//
// Every operation may be called while another one waits; none of them queues behind another.

#include "core-client/catalog/host_records.h"
#include "core-client/enrollment/enrollment_invitation.h"
#include "core/async/task_context.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"
#include "host-installation/service_manager/host_service_inspection.h"
#include "host-installation/setup/host_administration_intent.h"
#include "host-installation/setup/host_setup_readout.h"

#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

// The maintenance actions, in the order the maintenance page offers them.
enum class HostSetupMaintenance { start, stop, update, completeUpdate, recover, uninstall };

class HostSetupServing {
  public:
    virtual ~HostSetupServing() = default;

    // Never fails: a failure to look is itself an installation that needs attention.
    virtual async::Awaitable<HostServiceInspection> inspect() = 0;
    // Installs and starts the host, then waits until it answers.
    virtual async::Awaitable<void> install(std::string relay,
                                           std::optional<std::string> pushURL) = 0;
    virtual async::Awaitable<HostSetupReadout> readout() = 0;
    // At most one of the two receipt orders; neither for the newest page.
    virtual async::Awaitable<HostSetupAdministration>
    administration(std::optional<std::uint64_t> olderThan,
                   std::optional<std::uint64_t> newerThan) = 0;
    // Sends the reviewed change once; the invitation only for an invite.
    virtual async::Awaitable<std::optional<CoreEnrollmentInvitation>>
    dispatch(HostAdministrationIntent intent) = 0;
    // Asks the host for the command's receipt; the saved receipt is brought up to date.
    virtual async::Awaitable<void> check(CorePendingCommand command) = 0;
    // `confirmed`: the owner's leave to interrupt running agents.
    virtual async::Awaitable<void> maintain(HostSetupMaintenance action, bool confirmed) = 0;
    virtual async::Awaitable<CoreProviderInstallation> provider(std::string id) = 0;
    // Never fails.
    virtual async::Awaitable<void> disconnect() = 0;
    // Binds this computer's host endpoint to `identity`, the new identity its host answered
    // with, once the person accepted it (after its data was deleted, say); the next read
    // connects to it.
    virtual async::Awaitable<void> adoptReplacedHost(CoreIdentity identity) = 0;
};

} // namespace pelko
