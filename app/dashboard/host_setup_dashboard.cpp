/*
 * Keeps what was typed into the install form and passes each button's press on to the setup or
 * update controller. Nothing of the controllers' state is cached here: content() reads them anew
 * on each call.
 */
#include "app/dashboard/host_setup_dashboard.h"

#include "host-installation/setup/host_display_name.h"

#include <variant>

namespace pelko {

// The payload and controller are held by reference and must outlive this object. A name passed in
// is kept even when empty; only nullopt falls back to HostDisplayName::current().
HostSetupDashboard::HostSetupDashboard(const HostSetupPayload& payload,
                                       HostSetupController& controller,
                                       HostUpdateController* updater,
                                       std::optional<std::string> computerName)
    : payload_(payload), controller_(controller), updater_(updater),
      computerName_(computerName ? std::move(computerName) : HostDisplayName::current()) {}

void HostSetupDashboard::reloadForm() {
    relay_ = payload_.relay;
    pushURL_ = payload_.pushURL.value_or("");
}

async::Awaitable<void> HostSetupDashboard::appear() {
    reloadForm();
    if (updater_ && std::holds_alternative<HostUpdateState::Idle>(updater_->state().value))
        co_await updater_->check(false);
}

// Undoes reloadForm()'s mapping: a missing push address becomes "" in the field, and "" becomes
// nullopt again here.
async::Awaitable<void> HostSetupDashboard::install() {
    std::optional<std::string> push;
    if (!pushURL_.empty())
        push = pushURL_;
    co_await controller_.install(relay_, std::move(push));
}

async::Awaitable<void> HostSetupDashboard::refresh() {
    co_await controller_.refresh();
}

async::Awaitable<void> HostSetupDashboard::checkForUpdates() {
    if (updater_)
        co_await updater_->check(true);
}

void HostSetupDashboard::dismissOffer() {
    if (!updater_)
        return;
    if (auto offer = updater_->visibleOffer())
        updater_->dismiss(*offer);
}

// The typed addresses are not part of the content; the view reads them through relay() and
// pushURL().
HostSetupDashboardContent HostSetupDashboard::content() const {
    return HostSetupDashboardContent::of({.payload = payload_,
                                          .controller = controller_,
                                          .updater = updater_,
                                          .computerName = computerName_});
}

} // namespace pelko
