/*
 * Checks what a maintenance plan offers and says before anything is done to the host: which
 * buttons appear, which sessions are named as ending, how many are counted, and the wording of
 * confirmations and progress. Small builders make inspections and readouts, a plan is built from a
 * readout and the version on offer, and the tests compare its results. No service is installed or
 * run, and the tests share no state, so their order does not matter. Some sentences are compared
 * whole, others through PelkoCopy or by the version or count they must contain.
 */
#include "core/platform/pelko_copy.h"
#include "host-installation/setup_controller/host_maintenance_plan.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <set>

namespace pelko {
namespace {

using Action = HostSetupMaintenance;

// Without a label a session is named by the last folder of its project; with one, the label wins.
LocalCoreSession session(std::string state, std::string project, std::string provider,
                         std::optional<std::string> label = std::nullopt) {
    LocalCoreSession out;
    out.state = std::move(state);
    out.project = std::move(project);
    out.provider = std::move(provider);
    out.label = std::move(label);
    return out;
}

HostServiceInspection maintenanceInstalled(bool active, bool updatePending) {
    HostServiceSnapshot snapshot;
    snapshot.active = active;
    snapshot.updatePending = updatePending;
    return {HostServiceInspection::Installed{snapshot}};
}

// Without a status the plan has no installed version, even though a readout exists.
HostSetupReadout maintenanceReadout(std::optional<CoreComputerStatus> status,
                                    std::vector<LocalCoreSession> sessions) {
    HostSetupReadout out;
    out.status = std::move(status);
    out.sessions = std::move(sessions);
    return out;
}

// The running count is what the host reports and is set apart from the session list, so a test can
// make the two disagree.
CoreComputerStatus status(std::string version, std::int64_t running) {
    CoreComputerStatus out;
    out.version = std::move(version);
    out.runningSessions = running;
    return out;
}

// A pending update outranks the active state: running or stopped, the host then offers finishing
// or recovering, and start, stop, update and uninstall are hidden.
TEST(HostMaintenancePlanTest, ButtonsFollowTheInspection) {
    const struct {
        std::string name;
        std::optional<HostServiceInspection> inspection;
        // The order of the buttons is compared too. The last value of a button is true for the
        // titles that end in an ellipsis, and those are the same actions for which confirmation
        // returns a text.
        std::vector<HostMaintenanceButton> buttons;
    } cases[] = {
        {"not inspected", std::nullopt, {}},
        {"absent", HostServiceInspection{HostServiceInspection::Absent{}}, {}},
        {"attention without recovery",
         HostServiceInspection{HostServiceInspection::NeedsAttention{"Damaged.", false}},
         {}},
        {"attention with recovery",
         HostServiceInspection{HostServiceInspection::NeedsAttention{"Interrupted.", true}},
         {{"Recover Interrupted Update…", Action::recover, true}}},
        {"update pending",
         maintenanceInstalled(true, true),
         {{"Finish Update", Action::completeUpdate, false},
          {"Recover Previous Version…", Action::recover, true}}},
        {"update pending while stopped",
         maintenanceInstalled(false, true),
         {{"Finish Update", Action::completeUpdate, false},
          {"Recover Previous Version…", Action::recover, true}}},
        {"active",
         maintenanceInstalled(true, false),
         {{"Stop Pelko Host…", Action::stop, true},
          {"Update from This App…", Action::update, true},
          {"Uninstall Pelko Host…", Action::uninstall, true}}},
        {"not active",
         maintenanceInstalled(false, false),
         {{"Start Pelko Host", Action::start, false},
          {"Update from This App…", Action::update, true},
          {"Uninstall Pelko Host…", Action::uninstall, true}}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(HostMaintenancePlan::buttons(c.inspection), c.buttons) << c.name;
}

// Nine sessions go in and seven come out, in their order. The state must be exactly "running", so
// both "idle" and "Running" with a capital are left out.
TEST(HostMaintenancePlanTest, SessionsAreTheRunningOnesNamedByLabelOrProjectFolder) {
    const auto sessions = HostMaintenanceSession::running({
        session("running", "/home/me/work/app", "claude"),
        session("Running", "/home/me/a", "codex"),
        session("idle", "/home/me/b", "codex"),
        session("running", "/home/me/c", "codex", "Fix the build"),
        session("running", "/home/me/site/", "opencode"),
        session("running", "/srv/x", "acp"),
        session("running", "/srv/y", "terminal"),
        session("running", "/srv/z", "acp:agy"),
        session("running", "relative", "Claude"),
    });
    // A slash at the end of the project is ignored, so "/home/me/site/" gives "site", and a path
    // without a slash is used whole. Providers are matched exactly: "acp" has a name of its own,
    // while "acp:agy" and "Claude" are shown as they came.
    const std::vector<HostMaintenanceSession> expected{
        {"app", "Claude Code"}, {"Fix the build", "Codex"}, {"site", "OpenCode"},
        {"x", "ACP agent"},     {"y", "Terminal"},          {"z", "acp:agy"},
        {"relative", "Claude"},
    };
    EXPECT_EQ(sessions, expected);
}

// The count is the larger of the number reported and the number listed. Either can be the smaller
// one, and a confirmation must not claim fewer sessions than it names.
TEST(HostMaintenancePlanTest, RunningCountIsNeverBelowTheListedSessions) {
    EXPECT_EQ(HostMaintenancePlan(std::nullopt, "1.2", {{"a", "Codex"}, {"b", "Codex"}}).running,
              2);
    EXPECT_EQ(HostMaintenancePlan(std::nullopt, "1.2", {{"a", "Codex"}}, 0).running, 1);
    EXPECT_EQ(HostMaintenancePlan(std::nullopt, "1.2", {{"a", "Codex"}}, 5).running, 5);

    const std::vector<LocalCoreSession> two{session("running", "/p/one", "codex"),
                                            session("running", "/p/two", "claude")};
    // Five reported and two listed: the count is 5, but only the two known sessions are kept. The
    // other three have no names to show.
    const HostMaintenancePlan reportedMore(maintenanceReadout(status("1.0", 5), two), "1.2");
    EXPECT_EQ(reportedMore.installed, "1.0");
    EXPECT_EQ(reportedMore.running, 5);
    EXPECT_EQ(reportedMore.sessions.size(), 2u);
    EXPECT_EQ(HostMaintenancePlan(maintenanceReadout(status("1.0", 0), two), "1.2").running, 2);
    EXPECT_EQ(HostMaintenancePlan(maintenanceReadout(std::nullopt, two), "1.2").installed,
              std::nullopt);

    const HostMaintenancePlan none(std::nullopt, "1.2");
    // Leaving out the sessions and the count equals passing no sessions and no count, so both
    // forms describe an idle host.
    EXPECT_EQ(none, HostMaintenancePlan(std::nullopt, "1.2", {}, std::nullopt));
    EXPECT_EQ(none.running, 0);
}

TEST(HostMaintenancePlanTest, ConfirmationsNameTheSessionsTheyEnd) {
    const std::vector<LocalCoreSession> two{session("running", "/p/one", "codex"),
                                            session("running", "/p/two", "claude", "Review")};
    const HostMaintenancePlan five(maintenanceReadout(status("1.0", 5), two), "1.2");
    const auto stop = five.confirmation(Action::stop);
    ASSERT_TRUE(stop);
    EXPECT_EQ(stop->title, "Stop Pelko Host?");
    EXPECT_EQ(stop->confirm, "Stop Pelko Host");
    EXPECT_EQ(stop->message, HostMaintenancePlan::stopMessage(5));
    ASSERT_TRUE(stop->heading);
    EXPECT_NE(stop->heading->find('5'), std::string::npos) << *stop->heading;
    // Two named sessions and one line for the rest: 5 counted minus 2 listed leaves 3, the digit
    // looked for in the last line.
    ASSERT_EQ(stop->sessions.size(), 3u);
    EXPECT_EQ(stop->sessions[0], "one \u00B7 Codex");
    // These two bytes are the UTF-8 form of the middle dot that the line above writes as a Unicode
    // escape. The space after them matters: a hex escape takes every hex digit that follows, so
    // the C of Claude directly behind it would be read as part of the escape.
    EXPECT_EQ(stop->sessions[1], "Review \xC2\xB7 Claude Code");
    EXPECT_NE(stop->sessions[2].find('3'), std::string::npos) << stop->sessions[2];

    const HostMaintenancePlan one(std::nullopt, "1.2", {{"app", "Codex"}});
    const auto uninstall = one.confirmation(Action::uninstall);
    ASSERT_TRUE(uninstall);
    EXPECT_EQ(uninstall->title, "Uninstall Pelko Host?");
    EXPECT_EQ(uninstall->confirm, "Uninstall Pelko Host");
    // Comparing the optional itself makes a missing heading a plain failure, with no need to look
    // inside it first. One session takes the singular form.
    EXPECT_EQ(uninstall->heading, "Ends 1 running session");
    EXPECT_EQ(uninstall->sessions, std::vector<std::string>{"app · Codex"});
    EXPECT_EQ(uninstall->message,
              "Uninstalling removes the login service and ends the session running now. It won’t "
              "restart on its own. Saved state stays in its folder. Identity, history and "
              "unconfirmed receipts stay saved.");

    const HostMaintenancePlan idle(std::nullopt, "1.2");
    const auto recover = idle.confirmation(Action::recover);
    ASSERT_TRUE(recover);
    EXPECT_EQ(recover->title, "Recover the Previous Pelko Host?");
    EXPECT_EQ(recover->confirm, "Recover Previous Version");
    // With nothing running there is nothing to end, so the heading and the list stay empty and the
    // message says that no session is running.
    EXPECT_EQ(recover->heading, std::nullopt);
    EXPECT_TRUE(recover->sessions.empty());
    EXPECT_EQ(recover->message, "Recovering puts back the Pelko Host that ran before the update. "
                                "No session is running now. Identity, history and unconfirmed "
                                "receipts stay saved.");

    const auto update = idle.confirmation(Action::update);
    ASSERT_TRUE(update);
    EXPECT_NE(update->title.find("1.2"), std::string::npos);
    EXPECT_EQ(update->confirm, "Update and Restart");
    EXPECT_EQ(update->message, idle.updateMessage());

    // Starting and finishing an update return no confirmation, which fits their buttons having
    // neither an ellipsis nor the flag.
    EXPECT_EQ(idle.confirmation(Action::start), std::nullopt);
    EXPECT_EQ(idle.confirmation(Action::completeUpdate), std::nullopt);
}

// None, one and several running sessions have separate wordings: none is said outright, and one is
// "the session running now" without a number.
TEST(HostMaintenancePlanTest, MessagesByRunningCount) {
    EXPECT_EQ(
        HostMaintenancePlan::stopMessage(0),
        "Pelko Host stops. No session is running now. Your devices can’t reach this Mac until "
        "it starts again. Identity, history and unconfirmed receipts stay saved.");
    EXPECT_EQ(HostMaintenancePlan::stopMessage(1),
              "Pelko Host stops and ends the session running now. It won’t restart on its own. "
              "Your devices can’t reach this Mac until it starts again. Identity, history and "
              "unconfirmed receipts stay saved.");
    EXPECT_EQ(
        HostMaintenancePlan::uninstallMessage(0),
        "Uninstalling removes the login service. No session is running now. Saved state stays "
        "in its folder. Identity, history and unconfirmed receipts stay saved.");
    EXPECT_EQ(HostMaintenancePlan::recoveryMessage(1),
              "Recovering puts back the Pelko Host that ran before the update and ends the "
              "session running now. It won’t restart on its own. Identity, history and "
              "unconfirmed receipts stay saved.");
    for (auto message :
         {HostMaintenancePlan::stopMessage(7), HostMaintenancePlan::uninstallMessage(7),
          HostMaintenancePlan::recoveryMessage(7)}) {
        // For several sessions only the number is looked for, so the rest of that sentence can
        // change without touching this loop.
        EXPECT_NE(message.find('7'), std::string::npos) << message;
        EXPECT_NE(message, HostMaintenancePlan::stopMessage(1));
    }
}

TEST(HostMaintenancePlanTest, UpdateMessageTellsAReinstallFromAnUpdate) {
    // The version on offer is fixed at 2.0, so the installed one alone picks the kind of sentence:
    // 2.0 is a reinstall, 1.9 an update, and an unknown one leaves out the old version.
    const auto message = [](std::optional<std::string> installed, std::int64_t running) {
        return HostMaintenancePlan(std::move(installed), "2.0", {}, running).updateMessage();
    };
    // The same version is a reinstall, never a from-to sentence.
    EXPECT_EQ(message("2.0", 0),
              PelkoCopy::thisMacAlreadyRunsUpdatingReinstalls_e808dd("2.0", "2.0"));
    EXPECT_EQ(message("2.0", 1),
              PelkoCopy::thisMacAlreadyRunsUpdatingReinstalls_43116b("2.0", "2.0"));
    EXPECT_EQ(message("2.0", 3),
              PelkoCopy::thisMacAlreadyRunsUpdatingReinstalls_50987c("2.0", "2.0", 3));
    EXPECT_EQ(message("1.9", 0),
              PelkoCopy::fromToPelkoHostRestartsWith_345d63("1.9", "2.0", "2.0"));
    EXPECT_EQ(message("1.9", 1),
              PelkoCopy::fromToPelkoHostRestartsWith_80fe88("1.9", "2.0", "2.0"));
    EXPECT_EQ(message("1.9", 4),
              PelkoCopy::fromToPelkoHostRestartsWith_e3b1d6("1.9", "2.0", "2.0", 4));
    // Versions compare as texts, exactly.
    EXPECT_EQ(message("2.0.0", 0),
              PelkoCopy::fromToPelkoHostRestartsWith_345d63("2.0.0", "2.0", "2.0"));
    EXPECT_EQ(message(std::nullopt, 0), PelkoCopy::pelkoHostRestartsWithNothingIs_e22bd4("2.0"));
    EXPECT_EQ(message(std::nullopt, 1), PelkoCopy::pelkoHostRestartsWithAndEnds_5ab953("2.0"));
    EXPECT_EQ(message(std::nullopt, 2), PelkoCopy::pelkoHostRestartsWithAndEnds_547b8e("2.0", 2));

    // Nine different sentences, each keeping the versions and the count whole.
    std::set<std::string> all;
    // Three installed states times three counts give nine texts. The set drops duplicates, so a
    // size of 9 at the end proves that no two combinations share a sentence.
    for (std::optional<std::string> installed :
         {std::optional<std::string>("2.0"), std::optional<std::string>("1.9"),
          std::optional<std::string>()})
        for (std::int64_t running : {0, 1, 12}) {
            const auto text = message(installed, running);
            all.insert(text);
            EXPECT_NE(text.find("2.0"), std::string::npos) << text;
            if (installed == "1.9") {
                EXPECT_NE(text.find("1.9"), std::string::npos) << text;
            }
            // Neither "2.0" nor "1.9" contains 12, so finding it proves the count is there; a
            // count of 2 would be found in the version even if the sentence left it out.
            if (running == 12) {
                EXPECT_NE(text.find("12"), std::string::npos) << text;
            }
        }
    EXPECT_EQ(all.size(), 9u);
}

// No update is offered for the version the host already runs, nor for the daemon it already
// has installed: a stopped host reports no version, but its record's digest is the carried
// daemon's. A stopped host is started by the update, which ends nothing and restarts nothing.
TEST(HostMaintenancePlanTest, TheUpdateIsOfferedOnlyForAnotherDaemonAndStartsAStoppedHost) {
    const auto hasUpdate = [](const std::vector<HostMaintenanceButton>& buttons) {
        return std::any_of(buttons.begin(), buttons.end(), [](const HostMaintenanceButton& b) {
            return b.action == Action::update;
        });
    };
    // Only equality between these digests counts: carried is the daemon the app brings, other is a
    // different one.
    const std::string carried(64, 'a');
    const std::string other(64, 'b');
    const struct {
        const char* name;
        std::optional<std::string> installed;
        bool active;
        std::string installedSHA256;
        bool offered;
    } cases[] = {
        {"running, same version", "2.0", true, other, false},
        {"stopped, same version", "2.0", false, other, false},
        {"running, older version", "1.9", true, other, true},
        {"running, unknown version", std::nullopt, true, other, true},
        {"stopped, unknown version", std::nullopt, false, other, true},
        {"stopped, unknown version, carried daemon", std::nullopt, false, carried, false},
        {"running, unknown version, carried daemon", std::nullopt, true, carried, false},
        {"stopped, no record digest", std::nullopt, false, "", true},
    };
    // Either match is enough to hide the update. "stopped, same version" has another digest but
    // equal versions; "running, unknown version, carried daemon" has no version but equal digests.
    // With neither equal, as for 1.9 against 2.0, it is offered.
    for (const auto& c : cases) {
        auto inspection = maintenanceInstalled(c.active, false);
        std::get<HostServiceInspection::Installed>(inspection.value)
            .snapshot.installation.binarySHA256 = c.installedSHA256;
        HostMaintenancePlan plan(
            c.installed ? std::optional(maintenanceReadout(status(*c.installed, 0), {}))
                        : std::nullopt,
            "2.0");
        // A readout may date from before a stop. The inspection tells whether the service is
        // active now, and applying it sets stopped.
        plan.applyInspection(inspection);
        EXPECT_EQ(hasUpdate(plan.offeredButtons(inspection, carried)), c.offered) << c.name;
        EXPECT_EQ(plan.stopped, !c.active) << c.name;
    }
    // Without a carried digest only the version decides.
    const auto stoppedCarried = [&] {
        auto inspection = maintenanceInstalled(false, false);
        std::get<HostServiceInspection::Installed>(inspection.value)
            .snapshot.installation.binarySHA256 = "";
        return inspection;
    }();
    EXPECT_TRUE(hasUpdate(HostMaintenancePlan(std::optional<HostSetupReadout>(), "2.0")
                              .offeredButtons(stoppedCarried, "")));

    // Stopped, with a readout from before it stopped: nothing runs, nothing ends.
    const auto stoppedInspection = maintenanceInstalled(false, false);
    // The old readout still counts 2 sessions and lists one. Applying the stopped inspection must
    // drop both, or the confirmation would warn of ending sessions that are already gone.
    HostMaintenancePlan stopped(
        maintenanceReadout(status("1.9", 2), {session("running", "/p/app", "codex")}), "2.0");
    stopped.applyInspection(stoppedInspection);
    EXPECT_TRUE(hasUpdate(stopped.offeredButtons(stoppedInspection, carried)));
    const auto confirmation = stopped.confirmation(Action::update);
    ASSERT_TRUE(confirmation);
    EXPECT_EQ(confirmation->message,
              "Updating installs Pelko Host 2.0 and starts it. Nothing is running now. Identity, "
              "history and unconfirmed receipts stay saved.");
    // A stopped host has nothing to restart, so the word must not appear in the message.
    EXPECT_EQ(confirmation->message.find("restart"), std::string::npos);
    EXPECT_EQ(confirmation->confirm, "Update and start");
    EXPECT_FALSE(confirmation->heading);
    EXPECT_TRUE(confirmation->sessions.empty());
    // Running, the update restarts it.
    const auto running = maintenanceInstalled(true, false);
    EXPECT_EQ(HostMaintenancePlan(maintenanceReadout(status("1.9", 0), {}), "2.0")
                  .applyInspection(running)
                  .confirmation(Action::update)
                  ->confirm,
              "Update and Restart");
}

TEST(HostMaintenancePlanTest, ProgressLines) {
    const HostMaintenancePlan plan(std::nullopt, "3.1.4");
    const std::pair<Action, std::string> cases[] = {
        {Action::start, "Starting Pelko Host…"},
        {Action::stop, "Stopping Pelko Host…"},
        {Action::completeUpdate, "Finishing the update…"},
        {Action::recover, "Putting back the previous Pelko Host…"},
        {Action::uninstall, "Uninstalling Pelko Host…"},
    };
    for (const auto& [action, line] : cases)
        EXPECT_EQ(plan.progress(action), line);
    // Update is the one action here whose line names a version, so it is checked apart from the
    // table. The second check makes sure the version is in the text, whatever wording PelkoCopy
    // holds.
    EXPECT_EQ(plan.progress(Action::update), PelkoCopy::updatingPelkoHostTo_e0ba1f("3.1.4"));
    EXPECT_NE(plan.progress(Action::update).find("3.1.4"), std::string::npos);
}

} // namespace
} // namespace pelko
