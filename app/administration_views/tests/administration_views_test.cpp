// The administration views' content from controller values: the relay upgrade's stages, the
// devices box, the review of each command kind, the saved commands and the maintenance box.

#include "app/administration_views/host_administration_content.h"
#include "app/administration_views/host_devices_content.h"
#include "app/administration_views/host_maintenance_content.h"
#include "app/administration_views/host_providers_content.h"
#include "app/administration_views/host_relay_upgrade_content.h"
#include "app/administration_views/host_review_content.h"
#include "host-installation/setup_controller/testing/fake_host_setup_service.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace test_support;
using Kind = HostAdministrationIntent::Kind;
using State = CoreDeviceStatus::State;
using Stage = HostRelayUpgradeContent::Stage;
using Style = HostReviewContent::Style;
using Tone = HostReviewContent::Tone;
using Maintenance = HostSetupMaintenance;

// Swaps only the relay status of the standard readout. Passing nullopt gives a readout that exists
// but carries no status, which the stage table tells apart from having no readout at all; both
// must end in the unknown stage.
HostSetupReadout withStatus(std::optional<CoreRelayStatus> status) {
    auto out = readout();
    out.relayStatus = std::move(status);
    return out;
}

TEST(HostRelayUpgradeContentTest, StagesFollowTheRelayStatus) {
    // Starts from the same status as the "offer" case and clears one flag, so the stage stays at
    // offer and only the upgrade button's enabled state can differ.
    auto unconfigured = relayStatus(false, false);
    unconfigured.configured = false;
    // The two optional bools have three meanings: empty expects no button, false expects a button
    // that is shown but disabled, and true expects one that can be pressed. An empty headline
    // likewise expects no headline.
    struct Case {
        const char* name;
        std::optional<HostSetupReadout> readout;
        bool busy;
        Stage stage;
        std::optional<bool> upgradeEnabled;
        std::optional<bool> retireEnabled;
        std::optional<std::string> headline;
        bool retired;
        bool hint;
    };
    // The flags of relayStatus walk through the stages: (false, false) is offer, (true, false) is
    // waiting, (true, true) is ready, and a third true is retired. Busy never changes the stage;
    // it only disables the button that the stage shows.
    const std::vector<Case> cases = {
        {"no readout", std::nullopt, false, Stage::unknown, {}, {}, {}, false, false},
        {"no status", withStatus(std::nullopt), false, Stage::unknown, {}, {}, {}, false, false},
        {"offer",
         withStatus(relayStatus(false, false)),
         false,
         Stage::offer,
         true,
         {},
         {},
         false,
         false},
        {"offer while busy",
         withStatus(relayStatus(false, false)),
         true,
         Stage::offer,
         false,
         {},
         {},
         false,
         false},
        {"not configured",
         withStatus(unconfigured),
         false,
         Stage::offer,
         false,
         {},
         {},
         false,
         false},
        {"waiting",
         withStatus(relayStatus(true, false)),
         false,
         Stage::waiting,
         {},
         false,
         "Relay v2 is waiting for a connection",
         false,
         true},
        {"ready",
         withStatus(relayStatus(true, true)),
         false,
         Stage::ready,
         {},
         true,
         "Relay v2 is ready",
         false,
         false},
        {"ready while busy",
         withStatus(relayStatus(true, true)),
         true,
         Stage::ready,
         {},
         false,
         "Relay v2 is ready",
         false,
         false},
        {"retired",
         withStatus(relayStatus(true, true, true)),
         false,
         Stage::retired,
         {},
         {},
         "Relay v2 is ready",
         true,
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = HostRelayUpgradeContent::of(c.readout, c.busy);
        EXPECT_EQ(content.title, "Relay connection upgrade");
        EXPECT_EQ(content.stage, c.stage);
        // Presence is compared first and the details only when both sides have a value. EXPECT
        // lets the test run on after a mismatch, so without the guard below an unexpected empty
        // optional would be dereferenced.
        EXPECT_EQ(content.upgrade.has_value(), c.upgradeEnabled.has_value());
        if (content.upgrade && c.upgradeEnabled) {
            EXPECT_EQ(content.upgrade->title, "Review Relay upgrade");
            EXPECT_EQ(content.upgrade->enabled, *c.upgradeEnabled);
        }
        // The retirement button belongs to waiting and ready: disabled in the first, enabled in
        // the second unless busy, and gone once the old route is retired.
        EXPECT_EQ(content.retirement.has_value(), c.retireEnabled.has_value());
        if (content.retirement && c.retireEnabled) {
            EXPECT_EQ(content.retirement->title, "Review retiring the old route");
            EXPECT_EQ(content.retirement->enabled, *c.retireEnabled);
        }
        EXPECT_EQ(content.headline, c.headline);
        // The endpoint has no column of its own because it comes and goes with the headline:
        // waiting, ready and retired show both, unknown and offer show neither.
        EXPECT_EQ(content.endpoint.has_value(), c.headline.has_value());
        if (content.endpoint) {
            EXPECT_EQ(*content.endpoint, test_support::upgradedRelay().link());
        }
        EXPECT_EQ(content.retired.has_value(), c.retired);
        // Of the stages here, only waiting carries the refresh hint.
        EXPECT_EQ(content.refreshHint.has_value(), c.hint);
    }
    // The captions are checked outside the table. Having no readout asks the user to connect,
    // while the offer explains what the upgrade adds and what it leaves alone.
    EXPECT_EQ(HostRelayUpgradeContent::of(std::nullopt, false).caption,
              "Connect to the host to check upgrade availability.");
    EXPECT_EQ(HostRelayUpgradeContent::of(withStatus(relayStatus(false, false)), false).caption,
              "Add a self-certifying Relay connection. Saved device connections stay available.");
}

// 2026-01-15 12:00 UTC.
constexpr double kNow = 1768478400;

// One readout holds a device for each state and permission wording, plus one code for each mix of
// consumed and revoked, so a single call shows how the rows are worded, ordered and filtered.
TEST(HostDevicesContentTest, RowsStateWordsAndInvitations) {
    auto viewer = device(1, State::approved, CoreDevicePermission::view, 100, "Viewer");
    // Built with control and then stripped of its status permission. The row must read "View
    // only", so a missing permission is worded as the lesser right, and the words follow the
    // status rather than the permission the device was built with.
    auto unnamedPermission = device(2, State::approved, CoreDevicePermission::control, 100, "Bare");
    unnamedPermission.status.permission.reset();
    auto controller = device(3, State::approved, CoreDevicePermission::control, 100, "Tablet");
    controller.status.permission = CoreDevicePermission::control;
    auto pending = device(4, State::pending, CoreDevicePermission::control, 100, "New");
    auto gone = device(5, State::revoked, CoreDevicePermission::control, 100, "Old");
    auto missing = device(6, State::notFound, CoreDevicePermission::control, 100, "Lost");
    // The open code expires 86,400 seconds after kNow, which is noon UTC on the next day and is
    // worded "tomorrow". Clock and locale are passed in, so the wording depends on neither the
    // machine's time nor its language.
    const auto content = HostDevicesContent::of(
        readout({viewer, unnamedPermission, controller, pending, gone, missing},
                {inviteEntry("open", static_cast<std::int64_t>(kNow) + 86'400),
                 inviteEntry("used", 0, true), inviteEntry("revoked", 0, false, true),
                 inviteEntry("both", 0, true, true)}),
        false, true, {.now = kNow, .locale = "en_US"});

    EXPECT_EQ(content.title, "Devices");
    EXPECT_TRUE(content.enabled);
    EXPECT_TRUE(content.relayUpgrade) << "no trust context: the upgrade sits at the top";
    EXPECT_EQ(content.add, (HostViewButton{"Add a Device…", true}));
    // Flattening the rows into name and state pairs lets one comparison check the words, the
    // number of rows and that the readout's order is kept.
    std::vector<std::pair<std::string, std::string>> rows;
    for (const auto& row : content.devices)
        rows.emplace_back(row.name, row.state);
    EXPECT_EQ(rows, (std::vector<std::pair<std::string, std::string>>{
                        {"Viewer", "View only"},
                        {"Bare", "View only"},
                        {"Tablet", "View and control"},
                        {"New", "Waiting for your approval"},
                        {"Old", "Access removed"},
                        {"Lost", "Not on this host"}}));
    // A row is identified by the device's key text, not its name, so two devices with the same
    // name would still be told apart.
    EXPECT_EQ(content.devices[0].id, keyText(1));
    // Only the device whose access is already removed lacks a Revoke button. A pending device and
    // one the host no longer finds keep theirs.
    for (const auto& row : content.devices)
        EXPECT_EQ(row.revoke.has_value(), row.name != "Old") << row.name;
    // Three of the four codes drop out. ASSERT is needed because the next lines index the first
    // invitation, which would be out of bounds in an empty list.
    ASSERT_EQ(content.invitations.size(), 1u) << "consumed or revoked codes are hidden";
    EXPECT_EQ(content.invitations[0].id, "open");
    EXPECT_EQ(content.invitations[0].expiry, "Unused code · expires tomorrow");
    // The third value is the spoken text. The title "Revoke" is the same on every row, so the
    // spoken form adds the expiry here, and the device's name on a device row, to say which one is
    // meant.
    EXPECT_EQ(content.invitations[0].revoke,
              (HostViewButton{"Revoke", true, "Revoke the unused code that expires tomorrow"}));
    EXPECT_EQ(content.devices[2].revoke, (HostViewButton{"Revoke", true, "Revoke Tablet"}));
}

// Separates the inputs that decide each part of the box: the trust context hides the upgrade, busy
// disables the buttons, and the right to invite controls Add a Device.
TEST(HostDevicesContentTest, ReadoutTrustContextInviteAndBusy) {
    struct Case {
        const char* name;
        std::optional<HostSetupReadout> readout;
        bool busy;
        bool canInvite;
        bool relayUpgrade;
        bool addEnabled;
    };
    // One approved device is enough: the row count below becomes one with a readout and zero
    // without.
    auto trusted = readout({device(1, State::approved)}, {inviteEntry("open", 0)});
    trusted.trustContext = test_support::trust();
    // Add is enabled exactly when inviting is allowed and nothing is busy. The second case shows
    // that it needs no readout, and the last that busy wins over the right to invite. The upgrade
    // shows whenever no trust context is known, which includes having no readout.
    const std::vector<Case> cases = {
        {"no readout", std::nullopt, false, false, true, false},
        {"no readout, can invite", std::nullopt, false, true, true, true},
        {"trust context", trusted, false, true, false, true},
        {"busy", trusted, true, true, false, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = HostDevicesContent::of(c.readout, c.busy, c.canInvite,
                                                    {.now = kNow, .locale = "en_US"});
        EXPECT_EQ(content.enabled, !c.busy);
        EXPECT_EQ(content.relayUpgrade.has_value(), c.relayUpgrade);
        EXPECT_EQ(content.add.enabled, c.addEnabled);
        EXPECT_EQ(content.devices.size(), c.readout ? 1u : 0u);
        // The button is dereferenced without a presence check, which holds because the fixture's
        // device is approved. A revoked device added to this fixture would have no button here.
        for (const auto& row : content.devices)
            EXPECT_EQ(row.revoke->enabled, !c.busy);
        for (const auto& row : content.invitations)
            EXPECT_EQ(row.revoke.enabled, !c.busy);
    }
}

// Calls the expiry wording directly, so locales and time spans can be tried without building a
// readout.
TEST(HostDevicesContentTest, ExpiryIsWordedInTheLocale) {
    const auto tomorrow = static_cast<std::int64_t>(kNow) + 86'400;
    EXPECT_EQ(HostDevicesContent::expiryLine(tomorrow, {.now = kNow, .locale = "en_US"}),
              "Unused code · expires tomorrow");
    // Only the relative time follows the locale: "tomorrow" becomes "morgen", while the words
    // around it stay English.
    EXPECT_EQ(HostDevicesContent::expiryLine(tomorrow, {.now = kNow, .locale = "de_DE"}),
              "Unused code · expires morgen");
    // The day added for tomorrow is taken off again, leaving kNow + 3 * 3,600 = kNow + 10,800
    // seconds. Under a day away, the wording counts hours instead of naming a day.
    EXPECT_EQ(HostDevicesContent::expiryLine(tomorrow + 3 * 3'600 - 86'400,
                                             {.now = kNow, .locale = "en_US"}),
              "Unused code · expires in 3 hours");
}

// Gives a bare intent of the wanted kind with a fresh random id and a fixed date. Callers fill in
// the fields that their kind needs, such as subject or permission, and overwrite the id when the
// intent must match a command.
HostAdministrationIntent intentOf(Kind kind) {
    return HostAdministrationIntent(Uuid::random(), host(), kind, json::Date{1});
}

// Collects the line ids in display order, so comparing the result checks both which lines appear
// and their sequence, without tying the test to their wording.
std::vector<std::string> lineIDs(const HostReviewContent& content) {
    std::vector<std::string> ids;
    for (const auto& line : content.lines)
        ids.push_back(line.id);
    return ids;
}

// Reviews one intent of each kind against the same readout and checks title, line order, confirm
// button and tone together.
TEST(HostReviewContentTest, TitleLinesAndToneOfEachKind) {
    // Only device 7 is listed. Intents whose subject is its key can be titled with its name, while
    // the one for key 9 must fall back to "this device".
    const auto listed =
        readout({device(7, State::pending, CoreDevicePermission::control, 100, "Ana’s iPhone")});
    auto invite = intentOf(Kind::invite);
    invite.permission = CoreDevicePermission::control;
    invite.relayVersion = CoreRelayEndpoint::Version::selfCertifying;
    // Copied from the Relay v2 invite. The legacy version is what makes the "relayV2" line
    // disappear; the changed permission affects only the text of the "access" line, which is still
    // present.
    auto legacyInvite = invite;
    legacyInvite.relayVersion = CoreRelayEndpoint::Version::legacy;
    legacyInvite.permission = CoreDevicePermission::view;
    auto approve = intentOf(Kind::approve);
    approve.subject = keyText(7);
    approve.permission = CoreDevicePermission::view;
    auto revoke = intentOf(Kind::revoke);
    revoke.subject = keyText(7);
    auto revokeGone = intentOf(Kind::revoke);
    revokeGone.subject = keyText(9);
    // Here the subject identifies a code, not a device key. This is also the only intent given a
    // trust context, and the only one expected to show the "trust" line.
    auto code = intentOf(Kind::revokeInvitation);
    code.subject = "00112233445566778899aabbccddeeff";
    code.trustContext = test_support::trust();
    const auto upgrade = intentOf(Kind::enableRelayV2);
    auto retire = intentOf(Kind::retireLegacyRelay);
    // The retirement review is derived from a status in the ready stage and may come back empty.
    // ASSERT stops the test at that point, before the table relies on the review for its "legacy"
    // and "replacement" lines.
    retire.relayRetirement = CoreRelayRetirementReview::fromStatus(relayStatus(true, true));
    ASSERT_TRUE(retire.relayRetirement);

    struct Case {
        const char* name;
        HostAdministrationIntent intent;
        std::string title;
        std::vector<std::string> lines;
        std::string confirm;
        Tone tone;
    };
    // The destructive tone goes to what takes something away: a device's access, an unused code or
    // the old route. Approving, inviting and upgrading are confirming. "sendsOnce" closes every
    // list.
    const std::vector<Case> cases = {
        {"invite",
         invite,
         "Make a code?",
         {"access", "relayV2", "sendsOnce"},
         "Make a code",
         Tone::confirming},
        {"legacy invite",
         legacyInvite,
         "Make a code?",
         {"access", "sendsOnce"},
         "Make a code",
         Tone::confirming},
        {"approve",
         approve,
         "Approve Ana’s iPhone?",
         {"access", "sendsOnce"},
         "Approve Ana’s iPhone",
         Tone::confirming},
        {"revoke",
         revoke,
         "Remove Ana’s iPhone’s access?",
         {"sendsOnce"},
         "Remove Ana’s iPhone",
         Tone::destructive},
        {"revoke of a device no longer listed",
         revokeGone,
         "Remove this device’s access?",
         {"sendsOnce"},
         "Remove Device",
         Tone::destructive},
        {"revoke a code",
         code,
         "Revoke this unused code?",
         {"trust", "sendsOnce"},
         "Revoke a code",
         Tone::destructive},
        {"upgrade",
         upgrade,
         "Upgrade the Relay connection?",
         {"upgrade", "sendsOnce"},
         "Upgrade the Relay connection",
         Tone::confirming},
        {"retire",
         retire,
         "Retire the old Relay route?",
         {"retireAfterTesting", "retireLosesAccess", "legacy", "replacement", "preserved",
          "sendsOnce"},
         "Retire the old Relay route",
         Tone::destructive},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content = HostReviewContent::of(c.intent, listed, false);
        // The content is optional and is dereferenced from here on. ASSERT leaves the whole test
        // at the first missing review, so later cases are not tried after such a failure.
        ASSERT_TRUE(content);
        EXPECT_EQ(content->title, c.title);
        EXPECT_EQ(lineIDs(*content), c.lines);
        EXPECT_EQ(content->confirm, (HostViewButton{c.confirm, true}));
        EXPECT_EQ(content->cancel, "Cancel");
        EXPECT_EQ(content->tone, c.tone);
        // Looks at the last line by position, so a new line added after the send-once notice would
        // fail here as well as in the id comparison.
        EXPECT_EQ(content->lines.back().text,
                  "Pelko sends it once. If the answer is lost, Check outcome reads its receipt.");
        EXPECT_EQ(content->lines.back().style, Style::captionSecondary);
    }
}

// Checks the wording behind the line ids, reading lines by index in the order that the previous
// test fixes.
TEST(HostReviewContentTest, LineTextsAndBusy) {
    auto invite = intentOf(Kind::invite);
    invite.permission = CoreDevicePermission::control;
    invite.relayVersion = CoreRelayEndpoint::Version::selfCertifying;
    // Passes no readout and busy at once: an invitation names no device, so its review is complete
    // without a readout, and busy still builds the content but disables the confirm button.
    auto content = HostReviewContent::of(invite, std::nullopt, true);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->lines[0].text, "Access: View and control");
    EXPECT_EQ(content->lines[1].text,
              "This code uses Relay v2. Devices need a compatible Pelko version.");
    EXPECT_FALSE(content->confirm.enabled) << "busy: only Cancel works";

    auto retire = intentOf(Kind::retireLegacyRelay);
    retire.relayRetirement = CoreRelayRetirementReview::fromStatus(relayStatus(true, true));
    content = HostReviewContent::of(retire, std::nullopt, false);
    ASSERT_TRUE(content);
    // Indices 2 and 3 are the "legacy" and "replacement" lines, after the two warnings at 0 and 1.
    // Swapping them would tell the user that the wrong route is being retired.
    EXPECT_EQ(content->lines[2].text, "Retires " + test_support::legacyRelay().link());
    EXPECT_EQ(content->lines[2].style, Style::caption);
    EXPECT_EQ(content->lines[3].text, "Keeps " + test_support::upgradedRelay().link());

    auto approve = intentOf(Kind::approve);
    approve.subject = keyText(7);
    approve.permission = CoreDevicePermission::view;
    // Key 7 has a name only through a readout, so without one both the title and the button use
    // the general wording, as for a device that is not listed.
    content = HostReviewContent::of(approve, std::nullopt, false);
    EXPECT_EQ(content->title, "Approve this device?") << "no readout: no name";
    EXPECT_EQ(content->confirm.title, "Approve Device");

    // The intent alone decides whether there is a review; a readout without one yields no content.
    EXPECT_FALSE(HostReviewContent::of(std::nullopt, readout(), false)) << "nothing at all";
}

// Goes from no administration, to an empty one, to a full one with commands, a matching intent and
// two intents without commands.
TEST(HostAdministrationContentTest, CommandsPagingAndMissingIntents) {
    EXPECT_FALSE(HostAdministrationContent::of(std::nullopt, {}, {}, false));

    // An empty administration still draws the box with its title and caption, unlike a missing
    // one, which gives no content at all.
    HostSetupAdministration empty;
    auto content = HostAdministrationContent::of(empty, {}, {}, false);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->title, "Saved administration commands");
    EXPECT_EQ(content->caption,
              "Check outcome reads the original receipt. It never sends the request again.");
    EXPECT_TRUE(content->commands.empty());
    EXPECT_FALSE(content->older);
    EXPECT_FALSE(content->newer);
    EXPECT_TRUE(content->missing.empty());

    // Only the older flag is set, so the Older button must appear while the Newer one stays absent
    // rather than disabled.
    auto administration = page({3, 2});
    administration.page->hasOlder = true;
    // The first two kinds have titles of their own. The third has none in this box and must come
    // out as the general "A host command" instead of its raw kind or a dropped row.
    const std::vector<CorePendingCommand> commands = {
        command("device.revoke", CoreCommand::State::dispatched),
        command("device.invite_revoke", CoreCommand::State::uncertain),
        command("session.start", CoreCommand::State::failed)};
    auto revoke = intentOf(Kind::revoke);
    // An intent is matched to its command by id. Without this assignment the random id would match
    // nothing and the first row would have no subject.
    revoke.id = commands[0].id;
    revoke.subject = keyText(7);
    auto authorised = intentOf(Kind::approve);
    // The flag decides how an intent without a command is worded: once dispatch was authorised the
    // outcome may be unknown, so it needs review, while the unauthorised one is reported as not
    // dispatched.
    authorised.dispatchAuthorized = true;
    administration.missingIntents = {authorised, intentOf(Kind::enableRelayV2)};
    content = HostAdministrationContent::of(administration, commands, {revoke}, true);
    ASSERT_TRUE(content);
    ASSERT_EQ(content->commands.size(), 3u);
    EXPECT_EQ(content->commands[0].title, "Remove a device");
    EXPECT_EQ(content->commands[0].lifecycle, "Sent");
    EXPECT_EQ(content->commands[0].subject, keyText(7));
    EXPECT_EQ(content->commands[1].title, "Revoke a code");
    EXPECT_EQ(content->commands[1].lifecycle, "Not confirmed");
    // No saved intent shares this command's id, so there is no subject to show, although the
    // command has its title and lifecycle.
    EXPECT_FALSE(content->commands[1].subject);
    EXPECT_EQ(content->commands[2].title, "A host command");
    EXPECT_EQ(content->commands[2].lifecycle, "Didn’t happen");
    // Kept in the same order as the commands, since the loop pairs them by index. No device is
    // named yet because the call above passes no readout.
    const char* spoken[] = {"Check outcome of Remove a device", "Check outcome of Revoke a code",
                            "Check outcome of A host command"};
    for (std::size_t i = 0; i < content->commands.size(); ++i)
        EXPECT_EQ(content->commands[i].check, (HostViewButton{"Check outcome", false, spoken[i]}))
            << "busy";
    // With the readout, a command that acts on a device is read with the device's name.
    auto known = readout({device(7, State::approved, CoreDevicePermission::view, 100, "Tablet")});
    // The nullopt is the id of the checked command, passed here only to reach the readout after
    // it. The first command's intent has key 7 as its subject, which the readout resolves to
    // "Tablet".
    content = HostAdministrationContent::of(administration, commands, {revoke}, true, std::nullopt,
                                            known);
    ASSERT_TRUE(content);
    EXPECT_EQ(content->commands[0].check.spoken, "Check outcome of Remove a device for Tablet");
    // Even with the readout this command stays unnamed, because no intent links it to a device.
    EXPECT_EQ(content->commands[1].check.spoken, "Check outcome of Revoke a code");
    EXPECT_EQ(content->older, (HostViewButton{"Older commands", true})) << "paging stays enabled";
    EXPECT_FALSE(content->newer);
    ASSERT_EQ(content->missing.size(), 2u);
    EXPECT_EQ(content->missing[0].title, "Approve a device");
    EXPECT_EQ(content->missing[0].status, "Outcome needs review; receipt unavailable");
    EXPECT_EQ(content->missing[1].title, "Upgrade the Relay connection");
    EXPECT_EQ(content->missing[1].status, "Not dispatched; no saved reservation");
}

TEST(HostAdministrationContentTest, RefusalsOfOneActionCollapseIntoTheLatest) {
    using State = CoreCommand::State;
    // The page is given six numbers to go with the six commands below.
    auto administration = page({6, 5, 4, 3, 2, 1});
    // Newest first, as the page lists them: four refused codes, a refused removal between them
    // and a code still in flight.
    const std::vector<CorePendingCommand> commands = {
        command("device.invite", State::failed), command("device.invite", State::failed),
        command("device.revoke", State::failed), command("device.invite", State::pending),
        command("device.invite", State::failed), command("device.invite", State::failed)};
    // The refused code at index 0 stands for those at 1, 4 and 5, although a removal and a pending
    // code lie between them: merging goes by action and not by neighbouring rows. The refused
    // removal is another action and stays, and the pending code stays because it was not refused.
    auto content = HostAdministrationContent::of(administration, commands, {}, false);
    ASSERT_TRUE(content);
    // Ids are compared along with the words, because two of the remaining rows both read "Didn’t
    // happen" and only the id proves that the newest refusal is the one kept.
    std::vector<std::pair<Uuid, std::string>> rows;
    for (const auto& row : content->commands)
        rows.emplace_back(row.id, row.lifecycle);
    EXPECT_EQ(rows,
              (std::vector<std::pair<Uuid, std::string>>{{commands[0].id, "Didn’t happen"},
                                                         {commands[2].id, "Didn’t happen"},
                                                         {commands[3].id, "Waiting to send"}}));
}

// After "Check outcome" the checked row says what the check found, whether the receipt holds an
// outcome or none is known yet; the other rows say nothing.
TEST(HostAdministrationContentTest, TheCheckedRowSaysWhatTheCheckFound) {
    using State = CoreCommand::State;
    // Pending and uncertain commands have no known outcome, so the check reports none. For
    // dispatched and failed ones the line points to the lifecycle already shown in the row.
    const std::vector<std::pair<State, const char*>> cases = {
        {State::pending, "Checked just now. No outcome is known yet."},
        {State::uncertain, "Checked just now. No outcome is known yet."},
        {State::dispatched, "Checked just now. The host's receipt says what is shown above."},
        {State::failed, "Checked just now. The host's receipt says what is shown above."}};
    for (const auto& [state, said] : cases) {
        // Both commands share the state but differ in action. With the same action the failed pair
        // would collapse into one row, and the count of two below would not hold.
        const std::vector<CorePendingCommand> commands = {command("device.revoke", state),
                                                          command("device.invite", state)};
        // The last argument names the checked command. The repeated call further down leaves it
        // out, which shows that the line comes from the check and not from the command's state.
        auto content =
            HostAdministrationContent::of(page({2, 1}), commands, {}, false, commands[0].id);
        ASSERT_TRUE(content);
        ASSERT_EQ(content->commands.size(), 2u);
        EXPECT_EQ(content->commands[0].checked, std::optional<std::string>(said));
        EXPECT_FALSE(content->commands[1].checked) << "only the checked row";
        EXPECT_FALSE(
            HostAdministrationContent::of(page({2, 1}), commands, {}, false)->commands[0].checked)
            << "nothing before a check";
    }
}

// Builds a ready installation whose action text is derived from its executable name. The
// executable path is left unset, so a test that expects one has to fill it in.
CoreProviderInstallation installation(std::string id, std::string name,
                                      std::optional<std::string> version = std::nullopt) {
    CoreProviderInstallation out;
    out.id = std::move(id);
    out.executableName = std::move(name);
    out.state = CoreProviderInstallation::State::ready;
    out.version = std::move(version);
    out.action = "Sign in with " + out.executableName;
    return out;
}

TEST(HostProvidersContentTest, RowsInspectionAndClosingLine) {
    const auto words = [](const CoreProviderInstallation& entry) { return "state of " + entry.id; };
    auto shown = readout();
    shown.catalog.providers = {installation("claude", "claude", "1.0.3"),
                               installation("codex", "codex")};
    // The inspected entry is separate from the catalogue's: it carries a version and a path that
    // the listed codex lacks, so the values checked below can only come from the inspection.
    auto inspected = installation("codex", "codex", "0.9.1");
    inspected.executable = "/usr/local/bin/codex";

    auto content = HostProvidersContent::of(shown, inspected, false, words);
    EXPECT_EQ(content.title, "Agent software on this Mac");
    ASSERT_EQ(content.providers.size(), 2u);
    // The fixture supplies only "claude". The content adds the display name "Claude Code" itself
    // and uses it in the spoken text, while the state words come from the caller's function.
    EXPECT_EQ(content.providers[0],
              (HostProvidersContent::Provider{"claude", "claude", "state of claude",
                                              HostViewButton{"Inspect installation", true,
                                                             "Inspect installation of Claude Code"},
                                              "Claude Code"}));
    EXPECT_EQ(content.providers[1].id, "codex");
    ASSERT_TRUE(content.inspection);
    EXPECT_EQ(content.inspection->action, "Sign in with codex");
    EXPECT_EQ(content.inspection->executable, "/usr/local/bin/codex");
    EXPECT_EQ(content.inspection->version, "Version 0.9.1");
    EXPECT_EQ(content.note,
              "Inspect checks the local provider. Use the provider's tools to install or sign in.");

    // An inspection without path or version leaves both lines out instead of showing them blank.
    // Busy disables the inspect buttons but keeps the rows and the inspection.
    content = HostProvidersContent::of(shown, installation("claude", "claude"), true, words);
    EXPECT_FALSE(content.providers[0].inspect.enabled) << "busy";
    EXPECT_FALSE(content.inspection->executable);
    EXPECT_FALSE(content.inspection->version);

    content = HostProvidersContent::of(std::nullopt, std::nullopt, false, words);
    EXPECT_TRUE(content.providers.empty()) << "no readout: only the closing line";
    EXPECT_FALSE(content.inspection);
    // The inspection is passed on its own and does not depend on the catalogue, so losing the
    // readout empties the provider list but not this part.
    content = HostProvidersContent::of(std::nullopt, inspected, false, words);
    EXPECT_TRUE(content.inspection) << "the last inspection shows without a readout too";
}

// The standard readout with the given number of running sessions, for the confirmation that lists
// them.
HostSetupReadout running(int count) {
    return withRunningSessions(readout(), count);
}

TEST(HostMaintenanceContentTest, VersionsProgressButtonsAndBusy) {
    // The first version is the installed one and the second the one that the app carries. The
    // installed line is expected only for 1.1.0 against 1.2.0; equal or unknown versions leave it
    // out.
    const HostMaintenancePlan same("1.2.0", "1.2.0", {});
    const HostMaintenancePlan older("1.1.0", "1.2.0", {});
    const HostMaintenancePlan unknown(std::nullopt, "1.2.0", {});
    const auto buttons = HostMaintenancePlan::buttons(installed(true));
    struct Case {
        const char* name;
        // Held by reference, so the plans must outlive the table. They are locals declared before
        // it; a temporary plan written into a case would leave the reference dangling.
        const HostMaintenancePlan& plan;
        std::vector<HostMaintenanceButton> buttons;
        // The running act and busy are separate inputs: progress follows the act, while busy alone
        // disables the buttons without showing any progress.
        std::optional<Maintenance> running;
        bool busy;
        std::optional<std::string> installed;
        bool progress;
    };
    const std::vector<Case> cases = {
        {"same version", same, buttons, std::nullopt, false, std::nullopt, false},
        {"no installed version", unknown, {}, std::nullopt, false, std::nullopt, false},
        {"older installed", older, buttons, std::nullopt, false, "This Mac runs Pelko Host 1.1.0.",
         false},
        {"running a stop", same, buttons, Maintenance::stop, true, std::nullopt, true},
        {"busy without an act", same, buttons, std::nullopt, true, std::nullopt, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto content =
            HostMaintenanceContent::of(c.plan, c.buttons, c.running, c.busy, std::nullopt);
        EXPECT_EQ(content.title, "Maintenance");
        EXPECT_EQ(content.bundled, "This app carries Pelko Host 1.2.0.");
        EXPECT_EQ(content.installed, c.installed);
        EXPECT_EQ(content.progress.has_value(), c.progress);
        // The expected text is taken from the plan, so the check is that the right act's progress
        // is passed through, whatever its wording.
        if (c.running) {
            EXPECT_EQ(content.progress, c.plan.progress(*c.running));
        }
        EXPECT_EQ(content.buttons, c.buttons) << "an empty list draws an empty row";
        EXPECT_EQ(content.buttonsEnabled, !c.busy);
        EXPECT_FALSE(content.confirmation);
    }
}

TEST(HostMaintenanceContentTest, ConfirmationNamesTheSessionsItEnds) {
    // Built from a readout with three running sessions, which gives the stop confirmation a
    // heading and a list.
    const HostMaintenancePlan plan(running(3), "1.2.0");
    auto content = HostMaintenanceContent::of(plan, HostMaintenancePlan::buttons(installed(true)),
                                              std::nullopt, false, Maintenance::stop);
    ASSERT_TRUE(content.confirmation);
    const auto planned = plan.confirmation(Maintenance::stop);
    // Both optionals are required here: the confirmation is dereferenced below, and a missing
    // heading would let the heading comparison pass with both sides empty.
    ASSERT_TRUE(planned && planned->heading);
    EXPECT_EQ(content.confirmation->title, planned->title);
    EXPECT_EQ(content.confirmation->message, planned->message);
    EXPECT_EQ(content.confirmation->heading, planned->heading);
    // The fixed count keeps the next comparison meaningful, since two empty lists would also be
    // equal.
    EXPECT_EQ(content.confirmation->sessions.size(), 3u);
    EXPECT_EQ(content.confirmation->sessions, planned->sessions);
    EXPECT_EQ(content.confirmation->confirm, planned->confirm);
    EXPECT_TRUE(content.confirmation->destructive);
    EXPECT_EQ(content.confirmation->cancel, "Cancel");

    // An act the plan has no confirmation for asks with its progress line and "Continue".
    const auto start = HostMaintenanceContent::confirmationOf(plan, Maintenance::start);
    EXPECT_EQ(start.title, plan.progress(Maintenance::start));
    EXPECT_EQ(start.message, "");
    EXPECT_FALSE(start.heading);
    EXPECT_TRUE(start.sessions.empty());
    EXPECT_EQ(start.confirm, "Continue");
    // The fallback for an act without a planned confirmation is not marked destructive, in
    // contrast to the stop above.
    EXPECT_FALSE(start.destructive);

    // Nothing running: no session list.
    const HostMaintenancePlan idle(readout(), "1.2.0");
    const auto stop = HostMaintenanceContent::confirmationOf(idle, Maintenance::stop);
    // The heading introduces the session list, so the two go together: three running sessions give
    // both, and an idle host gives neither.
    EXPECT_FALSE(stop.heading);
    EXPECT_TRUE(stop.sessions.empty());
}

} // namespace
} // namespace pelko
