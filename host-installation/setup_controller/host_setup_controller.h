#pragma once

// The setup application's observable model of this computer as a host. Views read its fields
// and start its operations; it reaches the host only through the setup service and turns every
// failure into people's words (`error`), keeping the error's own description apart for copying
// (`errorDetails`).
//
//   HostSetupController controller(service, async::SystemClock::shared());
//   auto seen = controller.observe([&](HostSetupController::Field field) { redraw(field); });
//   co_spawn(main, controller.refresh(), detached);
//
// Confined to the main executor: construct it, call it and spawn its operations there. One
// operation that waits on the service runs at a time (`busy`); a refresh that arrives meanwhile
// is dropped, not queued. An operation the owner asked for that arrives while a refresh runs (the
// window refreshes every 2 seconds while the owner waits) waits for the refresh to end and then
// runs, rather than being dropped without a word; one that arrives while another such operation
// runs is ignored, as its controls are off then (`acting`). `busy` is cleared however the operation
// ends, also when its task is cancelled while it waits: left set, it would refuse every later
// operation. Answers are applied only while the generation they began under is current and the
// controller is in the foreground, except failures, which are always shown. Fields with equality
// notify only when they change; `inspection`, `readout`, `administration`, `invitation` and
// `provider` notify on every assignment.

#include "core-client/catalog/host_records.h"
#include "core-client/devices/device_permission.h"
#include "core-client/enrollment/enrollment_invitation.h"
#include "core/async/clock.h"
#include "core/async/observable.h"
#include "core/async/task_context.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "host-installation/service_manager/host_service_inspection.h"
#include "host-installation/setup/host_administration_intent.h"
#include "host-installation/setup/host_setup_readout.h"
#include "host-installation/setup/host_setup_serving.h"

#include <cstdint>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

class HostSetupController {
  public:
    enum class Field {
        inspection,
        readout,
        intents,
        administration,
        commands,
        invitation,
        review,
        provider,
        busy,
        maintaining,
        error,
        errorDetails,
        message,
        connected,
        replacedHost,
    };

    HostSetupController(std::shared_ptr<HostSetupServing> service, async::Clock& clock);

    const std::optional<HostServiceInspection>& inspection() const { return inspection_; }
    const std::optional<HostSetupReadout>& readout() const { return readout_; }
    const std::vector<HostAdministrationIntent>& intents() const { return intents_; }
    const std::optional<HostSetupAdministration>& administration() const { return administration_; }
    const std::vector<CorePendingCommand>& commands() const { return commands_; }
    const std::optional<CoreEnrollmentInvitation>& invitation() const { return invitation_; }
    const std::optional<HostAdministrationIntent>& review() const { return review_; }
    const std::optional<CoreProviderInstallation>& provider() const { return provider_; }
    bool busy() const { return busy_; }
    // Busy with a refresh, which an operation the owner asks for waits for; it changes only
    // together with `busy`, and is told through it.
    bool refreshing() const { return busy_ && refreshing_; }
    // Busy with an operation the owner asked for: what the views' controls are off for.
    bool acting() const { return busy_ && !refreshing_; }
    const std::optional<HostSetupMaintenance>& maintaining() const { return maintaining_; }
    const std::optional<std::string>& error() const { return error_; }
    const std::optional<std::string>& errorDetails() const { return errorDetails_; }
    const std::optional<std::string>& message() const { return message_; }
    bool connected() const { return connected_; }
    // The new identity this computer's host answered with when the last read failed because it
    // is no longer the host bound here (its data was deleted, say); none otherwise.
    const std::optional<CoreIdentity>& replacedHost() const { return replacedHost_; }
    bool foreground() const { return foreground_; }
    const Uuid& generation() const { return generation_; }
    const std::shared_ptr<HostSetupServing>& service() const { return service_; }

    // Told once per change (or assignment) of a field.
    [[nodiscard]] async::Subscription observe(std::function<void(const Field&)> callback) {
        return observers_.add(std::move(callback));
    }

    // Installs and starts the host; only while the inspection says it is absent.
    async::Awaitable<void> install(std::string relay, std::optional<std::string> pushURL);
    // One maintenance action; `confirmed` is the owner's leave to interrupt running agents.
    async::Awaitable<void> maintain(HostSetupMaintenance action, bool confirmed);
    // Reloads everything unless busy.
    async::Awaitable<void> refresh();
    // The same for the window's 2-second tick while the owner waits: the words of what a press
    // did not do stay (only the owner's next operation, a plain refresh or dismissing them takes
    // them away), and those of a failed read give way to the next read.
    async::Awaitable<void> poll();
    // Returns once no refresh runs (at once when none does).
    async::Awaitable<void> afterRefresh();
    // The person accepts the new identity of `replacedHost` as this computer's host; then
    // reloads. Does nothing while busy or without one.
    async::Awaitable<void> adoptReplacedHost();
    void clearError();
    // Shows a failure that reached the application from outside the controller's own
    // operations (a task of a view), worded like the controller's own.
    void report(const std::exception_ptr& failure);
    // Shows why a press did nothing, in the caller's words and without details: a press is
    // never dropped without a word.
    void reportRefusal(std::string words);
    void enterForeground() { foreground_ = true; }
    // Drops the live state and the service's connection; answers still on their way are
    // dropped, except failures.
    async::Awaitable<void> enterBackground();
    // The host holds an action for the owner's confirmation on a paired device: `phrase` is
    // what both screens show, shown as the message; none once it was confirmed.
    void ownerConfirmationAsked(const std::optional<std::string>& phrase);
    // Drops the invitation once its expiry is not later than now.
    void dropExpiredInvitation();
    // Whether an invitation over the current relay route can be offered.
    bool canInvite() const;

    // Reviewed administration: each preparation builds an intent into `review` without
    // touching the host; only `confirmReview` sends it. A preparation does nothing while the
    // controller is `acting`; during a refresh it goes by the readout shown. Device keys are
    // lower-case hexadecimal.
    void prepareInvite(CoreDevicePermission permission,
                       std::optional<CoreRelayEndpoint::Version> version = std::nullopt);
    void prepareApproval(const std::string& deviceKey, CoreDevicePermission permission);
    void prepareRemoval(const std::string& deviceKey);
    void prepareInvitationRevocation(const std::string& invitationID);
    void prepareRelayUpgrade();
    void prepareRelayRetirement();
    void cancelReview() { setReview(std::nullopt); }
    async::Awaitable<void> confirmReview();
    // Reads one saved command's receipt again; never resends it.
    async::Awaitable<void> checkCommand(CorePendingCommand command);
    async::Awaitable<void> checkProvider(std::string id);
    // The older (or newer) page of administration receipts.
    async::Awaitable<void> loadReceipts(bool older);

  private:
    async::Awaitable<void> reread(bool keepingWordsOfPresses);
    async::Awaitable<void> reload(bool keepingError);
    void finishMaintenance();
    bool current(const Uuid& generation) const { return generation == generation_ && foreground_; }
    void readFailed(const std::exception_ptr& error);
    void applyAdministration(HostSetupAdministration administration);
    bool administrationAllowed();
    bool upgradedRelayReady() const;
    HostAdministrationIntent newIntent(HostAdministrationIntent::Kind kind,
                                       const CoreIdentity& host) const;
    json::Date nowDate() const;
    // An operation the owner asked for failed: its words replace the outcome of an earlier one.
    void fail(std::string words, const std::exception_ptr& error);
    // The words of a failure and its details, and nothing else.
    void word(std::string words, const std::exception_ptr& error);

    void setInspection(std::optional<HostServiceInspection> value);
    void setReadout(std::optional<HostSetupReadout> value);
    void setIntents(std::vector<HostAdministrationIntent> value);
    void setAdministration(std::optional<HostSetupAdministration> value);
    void setCommands(std::vector<CorePendingCommand> value);
    void setInvitation(std::optional<CoreEnrollmentInvitation> value);
    void setReview(std::optional<HostAdministrationIntent> value);
    void setProvider(std::optional<CoreProviderInstallation> value);
    void setBusy(bool value);
    void setMaintaining(std::optional<HostSetupMaintenance> value);
    void setError(std::optional<std::string> value);
    void setErrorDetails(std::optional<std::string> value);
    void setMessage(std::optional<std::string> value);
    void setConnected(bool value);
    void setReplacedHost(std::optional<CoreIdentity> value);
    void changed(Field field) { observers_.notify(field); }

    std::optional<HostServiceInspection> inspection_;
    std::optional<HostSetupReadout> readout_;
    std::vector<HostAdministrationIntent> intents_;
    std::optional<HostSetupAdministration> administration_;
    std::vector<CorePendingCommand> commands_;
    std::optional<CoreEnrollmentInvitation> invitation_;
    std::optional<HostAdministrationIntent> review_;
    std::optional<CoreProviderInstallation> provider_;
    bool busy_ = false;
    // What keeps the controller busy is a refresh.
    bool refreshing_ = false;
    std::optional<HostSetupMaintenance> maintaining_;
    std::optional<std::string> error_;
    // `error_` says why a read of the host failed, not what a press did not do.
    bool errorOfRead_ = false;
    // How many reads have failed, which tells a poll whether its own read did.
    std::uint64_t readsFailed_ = 0;
    std::optional<std::string> errorDetails_;
    std::optional<std::string> message_;
    std::optional<std::string> ownerPhraseMessage_;
    bool connected_ = false;
    std::optional<CoreIdentity> replacedHost_;
    std::shared_ptr<HostSetupServing> service_;
    async::Clock& clock_;
    bool foreground_ = true;
    Uuid generation_ = Uuid::random();
    async::ObserverList<Field> observers_;
};

} // namespace pelko
