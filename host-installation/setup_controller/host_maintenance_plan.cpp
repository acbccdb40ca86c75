/*
 * Turns a host readout and a service inspection into the buttons, confirmations and progress lines
 * of the maintenance acts; it carries out none of them. A plan is built from a readout or from
 * plain values, and applyInspection then corrects it for a stopped service. That call has to come
 * before confirmation or updateMessage, because both read the stopped flag and the session count
 * it changes. The button list starts from the inspection alone, and offeredButtons then narrows it
 * with the plan's versions and the carried daemon's digest.
 */
#include "host-installation/setup_controller/host_maintenance_plan.h"

#include "core-client/catalog/session_launch.h"
#include "core-client/host/host_app_words.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"

#include <algorithm>

namespace pelko {
namespace {

using platform::localized;
using platform::LocalizedText;
using Action = HostSetupMaintenance;

// The button titles here that end in an ellipsis belong to acts offered with confirm set; Finish
// Update and Start Pelko Host run without asking and have none.
constexpr LocalizedText kRecoverInterrupted{"g.f73e0ef5f869f72e22f7", "Recover Interrupted Update…",
                                            "HostMaintenancePlan: buttons."};
constexpr LocalizedText kFinishUpdate{"g.9db822e700f729f8a528", "Finish Update",
                                      "HostMaintenancePlan: buttons."};
constexpr LocalizedText kRecoverPrevious{"g.81e548a23a5d0f3d6910", "Recover Previous Version…",
                                         "HostMaintenancePlan: buttons."};
constexpr LocalizedText kStopButton{"g.fd0a33f2d812765ba5e8", "Stop Pelko Host…",
                                    "HostMaintenancePlan: buttons."};
constexpr LocalizedText kStartButton{"g.fa63e13406ef1d69912a", "Start Pelko Host",
                                     "HostMaintenancePlan: buttons."};
constexpr LocalizedText kUninstallButton{"g.9c8b22beec930303f667", "Uninstall Pelko Host…",
                                         "HostMaintenancePlan: buttons."};
constexpr LocalizedText kStopTitle{"g.912b9b81b451869e07e9", "Stop Pelko Host?",
                                   "HostMaintenancePlan: confirmation."};
constexpr LocalizedText kStopConfirm{"g.9b2191de7a065324c958", "Stop Pelko Host",
                                     "HostMaintenancePlan: confirmation."};
constexpr LocalizedText kRecoverTitle{"g.4a6663f2cedbe9cceacd", "Recover the Previous Pelko Host?",
                                      "HostMaintenancePlan: confirmation."};
constexpr LocalizedText kRecoverConfirm{"g.770de34020c131b7626c", "Recover Previous Version",
                                        "HostMaintenancePlan: confirmation."};
constexpr LocalizedText kUninstallTitle{"g.4c8347e99b009f6f7179", "Uninstall Pelko Host?",
                                        "HostMaintenancePlan: confirmation."};
constexpr LocalizedText kUninstallConfirm{"g.b381050f9d16ac0275df", "Uninstall Pelko Host",
                                          "HostMaintenancePlan: confirmation."};
// Replaces the usual update-and-restart label when the plan is stopped, since there is no running
// host to restart.
constexpr LocalizedText kUpdateAndStart{
    "g.4b8e2d61f0a97c35e1d7", "Update and start",
    "HostMaintenancePlan: confirmation. The update of a stopped host, which starts it."};
constexpr LocalizedText kEndsOne{"g.465dc968b6b2505e3d18", "Ends 1 running session",
                                 "HostMaintenancePlan: confirmation."};
constexpr LocalizedText kStarting{"g.dcf553f6d683429326e9", "Starting Pelko Host…",
                                  "HostMaintenancePlan: progress."};
constexpr LocalizedText kStopping{"g.a8a3ca6a3602cde2d00e", "Stopping Pelko Host…",
                                  "HostMaintenancePlan: progress."};
constexpr LocalizedText kFinishing{"g.878c7d43d697648b97e4", "Finishing the update…",
                                   "HostMaintenancePlan: progress."};
constexpr LocalizedText kPuttingBack{"g.bcc29a9cf0ceb2c98dc7",
                                     "Putting back the previous Pelko Host…",
                                     "HostMaintenancePlan: progress."};
constexpr LocalizedText kUninstalling{"g.f449263f89d33557a4ce", "Uninstalling Pelko Host…",
                                      "HostMaintenancePlan: progress."};
// The stop, uninstall and recovery messages each have one fixed text for no session and one for a
// single session. From two on the number has to appear in the sentence, so those texts come from
// PelkoCopy functions that take the count.
constexpr LocalizedText kStopNone{"g.df5cbd976a9d0026035e",
                                  "Pelko Host stops. No session is running now. Your devices can’t "
                                  "reach this Mac until it starts "
                                  "again. Identity, history and unconfirmed receipts stay saved.",
                                  "HostMaintenancePlan: stopMessage."};
constexpr LocalizedText kStopOne{
    "g.ba8a9e4cb9e950681d81",
    "Pelko Host stops and ends the session running now. It won’t restart on its own. Your devices "
    "can’t reach this Mac until it starts again. Identity, history and unconfirmed receipts stay "
    "saved.",
    "HostMaintenancePlan: stopMessage."};
constexpr LocalizedText kUninstallNone{
    "g.dfd88ec9143fba97453c",
    "Uninstalling removes the login service. No session is running now. Saved state stays in its "
    "folder. Identity, history and unconfirmed receipts stay saved.",
    "HostMaintenancePlan: uninstallMessage."};
constexpr LocalizedText kUninstallOne{
    "g.2e56abff867e0baf6233",
    "Uninstalling removes the login service and ends the session running now. It won’t restart on "
    "its own. Saved state stays in its folder. Identity, history and unconfirmed receipts stay "
    "saved.",
    "HostMaintenancePlan: uninstallMessage."};
constexpr LocalizedText kRecoverNone{
    "g.7493ebe0ee33f8f29e52",
    "Recovering puts back the Pelko Host that ran before the update. No session is running now. "
    "Identity, history and unconfirmed receipts stay saved.",
    "HostMaintenancePlan: recoveryMessage."};
constexpr LocalizedText kRecoverOne{
    "g.0cb922cc0b0d64ccf184",
    "Recovering puts back the Pelko Host that ran before the update and ends the session running "
    "now. It won’t restart on its own. Identity, history and unconfirmed receipts stay saved.",
    "HostMaintenancePlan: recoveryMessage."};

// The last component of a project folder taken as a file path; trailing separators do not
// count.
std::string lastPathComponent(std::string_view path) {
    // Stops at one character so that a path made only of slashes shrinks to "/" and not to
    // nothing. For example, "/home/me/app//" becomes "/home/me/app" and then yields "app".
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // Without this case the search below would find the slash at index 0 and return an empty name.
    if (path == "/")
        return "/";
    // A path without a slash is returned whole, so an empty path gives an empty name.
    const auto slash = path.rfind('/');
    return std::string(slash == std::string_view::npos ? path : path.substr(slash + 1));
}

// A provider this build does not recognise is shown by its raw identifier, so the session still
// gets an agent name.
std::string agentWords(const std::string& provider) {
    if (auto known = CoreSessionLaunch::providerFrom(provider))
        return CoreGlanceRequest::agent(*known);
    return provider;
}

} // namespace

std::vector<HostMaintenanceSession>
HostMaintenanceSession::running(const std::vector<LocalCoreSession>& sessions) {
    std::vector<HostMaintenanceSession> out;
    for (const auto& session : sessions) {
        // Sessions in any other state are dropped here, so they neither appear in a confirmation
        // nor add to the listed count.
        if (session.state != "running")
            continue;
        // A label that is present wins even when it is empty; the project folder is used only when
        // there is no label.
        out.push_back({session.label ? *session.label : lastPathComponent(session.project),
                       agentWords(session.provider)});
    }
    return out;
}

HostMaintenancePlan::HostMaintenancePlan(std::optional<std::string> installed, std::string bundled,
                                         std::vector<HostMaintenanceSession> sessions,
                                         std::optional<std::int64_t> running)
    : installed(std::move(installed)), bundled(std::move(bundled)), sessions(std::move(sessions)) {
    // The parameter was moved from in the initializer list, so the count has to come from the
    // member through this->sessions. With two sessions, a reported 5 gives 5, a reported 1 is
    // raised to 2, and no report gives 2.
    const auto listed = static_cast<std::int64_t>(this->sessions.size());
    this->running = running ? std::max(*running, listed) : listed;
}

HostMaintenancePlan::HostMaintenancePlan(const std::optional<HostSetupReadout>& readout,
                                         std::string bundled)
    : bundled(std::move(bundled)) {
    // Without a readout the plan knows only the carried version: no installed version, no sessions
    // and a count of zero.
    if (!readout)
        return;
    // A readout can lack the status. The installed version then stays unknown and the count falls
    // back to the number of running sessions listed.
    if (readout->status)
        installed = readout->status->version;
    sessions = HostMaintenanceSession::running(readout->sessions);
    const std::int64_t reported = readout->status ? readout->status->runningSessions : 0;
    // Status and session list may disagree, so the larger number wins. A status of 0 with one
    // listed session gives 1, which keeps the messages from saying that nothing runs while a
    // session is named.
    running = std::max(reported, static_cast<std::int64_t>(sessions.size()));
}

std::vector<HostMaintenanceButton>
HostMaintenancePlan::buttons(const std::optional<HostServiceInspection>& inspection) {
    // The cases are tried from most to least restrictive, and each returns its own complete list.
    // No inspection means no buttons, since nothing is known about what may be done.
    if (!inspection)
        return {};
    if (const auto* attention =
            std::get_if<HostServiceInspection::NeedsAttention>(&inspection->value)) {
        // An installation that needs attention offers recovery or nothing; starting, stopping,
        // updating and uninstalling are all withheld.
        if (!attention->canRecover)
            return {};
        return {{localized(kRecoverInterrupted), Action::recover, true}};
    }
    // Any other inspection result that is not an installed service also ends without buttons.
    const auto* installed = std::get_if<HostServiceInspection::Installed>(&inspection->value);
    if (!installed)
        return {};
    // A pending update takes precedence over whether the service is active: it must be finished or
    // rolled back before the ordinary buttons come back.
    if (installed->snapshot.updatePending)
        return {{localized(kFinishUpdate), Action::completeUpdate, false},
                {localized(kRecoverPrevious), Action::recover, true}};
    // The order of insertion is the order on screen: stop or start, never both, then update, then
    // uninstall.
    std::vector<HostMaintenanceButton> out;
    if (installed->snapshot.active)
        out.push_back({localized(kStopButton), Action::stop, true});
    else
        out.push_back({localized(kStartButton), Action::start, false});
    out.push_back({CoreHostAppWords::updateFromApp(), Action::update, true});
    out.push_back({localized(kUninstallButton), Action::uninstall, true});
    return out;
}

// Works on the plan in place and returns it so that the call can be chained. The installed version
// is kept. Sessions cleared here do not come back when a later inspection finds the service active
// again; that takes a plan built from a new readout.
HostMaintenancePlan&
HostMaintenancePlan::applyInspection(const std::optional<HostServiceInspection>& inspection) {
    const auto* service =
        inspection ? std::get_if<HostServiceInspection::Installed>(&inspection->value) : nullptr;
    // A missing inspection, or one that is not an installed service, counts as not stopped and
    // leaves sessions and count alone.
    stopped = service != nullptr && !service->snapshot.active;
    if (stopped) {
        sessions.clear();
        running = 0;
    }
    return *this;
}

std::vector<HostMaintenanceButton>
HostMaintenancePlan::offeredButtons(const std::optional<HostServiceInspection>& inspection,
                                    std::string_view bundledSHA256) const {
    auto out = buttons(inspection);
    const auto* service =
        inspection ? std::get_if<HostServiceInspection::Installed>(&inspection->value) : nullptr;
    // An empty digest means the carried daemon's digest is not known, and must not count as a
    // match with the record.
    const bool carriedInstalled = service != nullptr && !bundledSHA256.empty() &&
                                  service->snapshot.installation.binarySHA256 == bundledSHA256;
    // Either match is enough to drop the update. Versions are compared for equality only: 1.4.0
    // against 1.4.0 removes the button, while an older or a newer installed version keeps it. When
    // the list holds no update button, as during a pending update, nothing is erased.
    if (carriedInstalled || (installed && *installed == bundled))
        std::erase_if(out, [](const HostMaintenanceButton& button) {
            return button.action == Action::update;
        });
    return out;
}

// Chooses title, message and confirming label by act, then adds the session lines in the same way
// for every act that asks. The texts and the lines use the same count, so they agree with each
// other.
std::optional<HostMaintenanceConfirmation>
HostMaintenancePlan::confirmation(HostSetupMaintenance action) const {
    HostMaintenanceConfirmation out;
    switch (action) {
    // Returns before the session lines are built, so the caller can take an empty result as leave
    // to run the act directly.
    case Action::start:
    case Action::completeUpdate:
        return std::nullopt;
    case Action::stop:
        out.title = localized(kStopTitle);
        out.message = stopMessage(running);
        out.confirm = localized(kStopConfirm);
        break;
    case Action::update:
        out.title = PelkoCopy::updatePelkoHostTo_c4aaed(bundled);
        out.message = updateMessage();
        // Only the update depends on the stopped flag, in this label as well as in updateMessage.
        out.confirm = stopped ? localized(kUpdateAndStart) : CoreHostAppWords::updateAndRestart();
        break;
    case Action::recover:
        out.title = localized(kRecoverTitle);
        out.message = recoveryMessage(running);
        out.confirm = localized(kRecoverConfirm);
        break;
    case Action::uninstall:
        out.title = localized(kUninstallTitle);
        out.message = uninstallMessage(running);
        out.confirm = localized(kUninstallConfirm);
        break;
    }
    // A count of zero leaves the heading unset. After applyInspection found a stopped service that
    // is the case for every act.
    if (running == 1)
        out.heading = localized(kEndsOne);
    else if (running >= 2)
        out.heading = PelkoCopy::endsRunningSessions_42ddca(running);
    for (const auto& session : sessions)
        out.sessions.push_back(session.name + " \u00B7 " + session.agent);
    // Covers sessions the count includes but the list does not name. With a count of 5 and three
    // listed sessions, three lines are followed by one for the remaining 2.
    const auto listed = static_cast<std::int64_t>(sessions.size());
    if (running > listed)
        out.sessions.push_back(PelkoCopy::andMore_ff95fc(std::to_string(running - listed)));
    return out;
}

std::string HostMaintenancePlan::progress(HostSetupMaintenance action) const {
    switch (action) {
    case Action::start:
        return localized(kStarting);
    case Action::stop:
        return localized(kStopping);
    case Action::update:
        return PelkoCopy::updatingPelkoHostTo_e0ba1f(bundled);
    case Action::completeUpdate:
        return localized(kFinishing);
    case Action::recover:
        return localized(kPuttingBack);
    // Uninstall leaves the switch for the shared return below, so the function returns a text on
    // every path.
    case Action::uninstall:
        break;
    }
    return localized(kUninstalling);
}

// Static and given the count, so the wording can be had without a plan. A negative count is
// treated like zero. The uninstall and recovery messages below divide the counts in the same way.
std::string HostMaintenancePlan::stopMessage(std::int64_t running) {
    if (running <= 0)
        return localized(kStopNone);
    if (running == 1)
        return localized(kStopOne);
    return PelkoCopy::pelkoHostStopsAndEndsThe_b557fe(running);
}

std::string HostMaintenancePlan::uninstallMessage(std::int64_t running) {
    if (running <= 0)
        return localized(kUninstallNone);
    if (running == 1)
        return localized(kUninstallOne);
    return PelkoCopy::uninstallingRemovesTheLoginServiceAnd_be9416(running);
}

// Recovery also ends the running sessions, so its wording depends on the count just as stopping
// does.
std::string HostMaintenancePlan::recoveryMessage(std::int64_t running) {
    if (running <= 0)
        return localized(kRecoverNone);
    if (running == 1)
        return localized(kRecoverOne);
    return PelkoCopy::recoveringPutsBackThePelkoHost_739d49(running);
}

// Tests stopped first, then whether the installed version equals the carried one, then whether it
// is known at all; within each of the last three groups the count selects none, one or several.
// Installed 1.3.0, carried 1.4.0 and two sessions reach the last return of the second group, which
// names both versions and the 2.
std::string HostMaintenancePlan::updateMessage() const {
    // Has to come first: a stopped host may still have an installed version in the plan, and the
    // texts below speak of a restart.
    if (stopped)
        return PelkoCopy::updatingInstallsPelkoHostAndStarts(bundled);
    // offeredButtons removes the update in this case, but confirmation can still be asked for it,
    // so the reinstall has its own wording.
    if (installed && *installed == bundled) {
        if (running <= 0)
            return PelkoCopy::thisMacAlreadyRunsUpdatingReinstalls_e808dd(bundled, bundled);
        if (running == 1)
            return PelkoCopy::thisMacAlreadyRunsUpdatingReinstalls_43116b(bundled, bundled);
        return PelkoCopy::thisMacAlreadyRunsUpdatingReinstalls_50987c(bundled, bundled, running);
    }
    if (installed) {
        if (running <= 0)
            return PelkoCopy::fromToPelkoHostRestartsWith_345d63(*installed, bundled, bundled);
        if (running == 1)
            return PelkoCopy::fromToPelkoHostRestartsWith_80fe88(*installed, bundled, bundled);
        return PelkoCopy::fromToPelkoHostRestartsWith_e3b1d6(*installed, bundled, bundled, running);
    }
    // The installed version is unknown here, so the text names only the version to be installed.
    if (running <= 0)
        return PelkoCopy::pelkoHostRestartsWithNothingIs_e22bd4(bundled);
    if (running == 1)
        return PelkoCopy::pelkoHostRestartsWithAndEnds_5ab953(bundled);
    return PelkoCopy::pelkoHostRestartsWithAndEnds_547b8e(bundled, running);
}

} // namespace pelko
