/*
 * Turns a maintenance plan and the state of the box into display values. The confirmation is built
 * only while an act awaits one, and its wording comes from the plan where the plan has any.
 */
#include "app/administration_views/host_maintenance_content.h"

#include "app/administration_views/administration_views_texts.h"
#include "core/platform/pelko_copy.h"

namespace pelko {

using namespace administration_views_texts;
using platform::localized;

HostMaintenanceContent::Confirmation
HostMaintenanceContent::confirmationOf(const HostMaintenancePlan& plan,
                                       HostSetupMaintenance action) {
    Confirmation out;
    out.action = action;
    out.cancel = localized(kCancel);
    if (auto planned = plan.confirmation(action)) {
        out.title = std::move(planned->title);
        out.message = std::move(planned->message);
        // The session list is taken over only together with its heading; without one it stays
        // empty.
        if (planned->heading) {
            out.heading = std::move(planned->heading);
            out.sessions = std::move(planned->sessions);
        }
        out.confirm = std::move(planned->confirm);
        // Follows from the plan having its own confirmation, not from the kind of action; the
        // fallback below keeps the default of false and an empty message.
        out.destructive = true;
    } else {
        out.title = plan.progress(action);
        out.confirm = localized(kContinue);
    }
    return out;
}

HostMaintenanceContent
HostMaintenanceContent::of(const HostMaintenancePlan& plan,
                           const std::vector<HostMaintenanceButton>& buttons,
                           const std::optional<HostSetupMaintenance>& running, bool busy,
                           const std::optional<HostSetupMaintenance>& confirming) {
    HostMaintenanceContent content;
    content.title = localized(kMaintenanceTitle);
    content.bundled = PelkoCopy::thisAppCarriesPelkoHost_7dfd04(plan.bundled);
    // With 1.4 carried and 1.4 installed there is no second line; with 1.3 installed there is. An
    // unknown installed version adds none either.
    if (plan.installed && *plan.installed != plan.bundled)
        content.installed = PelkoCopy::thisMacRunsPelkoHost_3430d3(*plan.installed);
    // Depends on the running act alone, so the box can be busy, with its buttons disabled, and
    // show no progress line.
    if (running)
        content.progress = plan.progress(*running);
    content.buttons = buttons;
    content.buttonsEnabled = !busy;
    if (confirming)
        content.confirmation = confirmationOf(plan, *confirming);
    return content;
}

} // namespace pelko
