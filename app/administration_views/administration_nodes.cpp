#include "app/administration_views/administration_nodes.h"

#include "app/administration_views/administration_views_texts.h"
#include "app/design_system/pelko_design_system.h"

namespace pelko::app {

using namespace administration_views_texts;

Node boxNode(std::string id, const platform::LocalizedText& title, std::vector<Node> children) {
    Node box = groupBox(std::move(id), platform::localized(title), std::move(children));
    box.textKey = std::string(title.key);
    return box;
}

Node literalButton(std::string id, const HostViewButton& button, std::function<void()> action,
                   NodeTone tone) {
    Node node = literal(std::move(id), NodeRole::Button, button.title);
    node.enabled = button.enabled;
    node.accessibleLabel = button.spoken;
    node.action = std::move(action);
    node.tone = tone;
    // Drawn as the design system's capsule, like every button of the dashboard.
    node.component = "capsuleButton";
    return node;
}

Node fixedButton(std::string id, const platform::LocalizedText& title, const HostViewButton& button,
                 std::function<void()> action, NodeTone tone) {
    Node node = app::button(std::move(id), title, std::move(action), tone);
    node.enabled = button.enabled;
    node.accessibleLabel = button.spoken;
    node.component = "capsuleButton";
    return node;
}

namespace {

Node caption(std::string id, const platform::LocalizedText& words) {
    Node node = text(std::move(id), NodeRole::Caption, words);
    node.tone = NodeTone::Secondary;
    return node;
}

} // namespace

Node relayUpgradeNode(const HostRelayUpgradeContent& content,
                      const HostRelayUpgradeActions& actions) {
    using Stage = HostRelayUpgradeContent::Stage;
    std::vector<Node> children;
    children.push_back(
        styled(text("relayUpgrade.title", NodeRole::Text, kUpgradeTitle), PelkoType::rowTitle));
    if (content.stage == Stage::unknown)
        children.push_back(caption("relayUpgrade.caption", kUpgradeUnknown));
    if (content.stage == Stage::offer)
        children.push_back(caption("relayUpgrade.caption", kUpgradeOffer));
    if (content.upgrade)
        children.push_back(fixedButton("relayUpgrade.upgrade", kReviewUpgrade, *content.upgrade,
                                       actions.reviewUpgrade));
    if (content.headline)
        children.push_back(text("relayUpgrade.headline", NodeRole::Text,
                                content.upgradeReady ? kUpgradeReady : kUpgradeWaiting));
    if (content.endpoint)
        children.push_back(literal("relayUpgrade.endpoint", NodeRole::Caption, *content.endpoint));
    if (content.retirement)
        children.push_back(fixedButton("relayUpgrade.retire", kReviewRetirement,
                                       *content.retirement, actions.reviewRetirement));
    if (content.retired)
        children.push_back(caption("relayUpgrade.retired", kRouteRetired));
    if (content.refreshHint)
        children.push_back(caption("relayUpgrade.refreshHint", kRefreshHint));
    children.push_back(group("relayUpgrade.divider", NodeRole::Separator, {}));
    return spaced(group("relayUpgrade", NodeRole::Stack, std::move(children)), 8);
}

Node devicesNode(const HostDevicesContent& content, const HostDevicesActions& actions) {
    std::vector<Node> children;
    if (content.relayUpgrade)
        children.push_back(relayUpgradeNode(*content.relayUpgrade, actions.relay));
    Node add = fixedButton("devices.add", kAddDevice, content.add, actions.add);
    add.symbol = "plus";
    children.push_back(std::move(add));
    for (const auto& device : content.devices) {
        const std::string id = "devices.device." + device.id;
        Node state = literal(id + ".state", NodeRole::Caption, device.state);
        state.tone = NodeTone::Secondary;
        std::vector<Node> row = {
            spaced(group(id + ".labels", NodeRole::Stack,
                         {styled(literal(id + ".name", NodeRole::Text, device.name),
                                 PelkoType::rowTitle),
                          std::move(state)}),
                   2),
            group(id + ".spacer", NodeRole::Spacer, {})};
        if (device.revoke)
            row.push_back(fixedButton(id + ".revoke", kRevoke, *device.revoke,
                                      [revoke = actions.revokeDevice, key = device.id] {
                                          if (revoke)
                                              revoke(key);
                                      }));
        children.push_back(group(id, NodeRole::Row, std::move(row)));
    }
    for (const auto& invitation : content.invitations) {
        const std::string id = "devices.invitation." + invitation.id;
        children.push_back(
            group(id, NodeRole::Row,
                  {literal(id + ".expiry", NodeRole::Caption, invitation.expiry),
                   fixedButton(id + ".revoke", kRevoke, invitation.revoke,
                               [revoke = actions.revokeInvitation, invitationID = invitation.id] {
                                   if (revoke)
                                       revoke(invitationID);
                               })}));
    }
    Node box = spaced(boxNode("devices", kDevicesTitle, std::move(children)), 12);
    box.enabled = content.enabled;
    return box;
}

Node reviewNode(const HostReviewContent& content, const HostReviewActions& actions) {
    using Style = HostReviewContent::Style;
    std::vector<Node> children;
    children.push_back(group("review.divider", NodeRole::Separator, {}));
    children.push_back(
        styled(literal("review.title", NodeRole::Text, content.title), PelkoType::rowTitle));
    for (const auto& line : content.lines) {
        Node node =
            literal("review." + line.id,
                    line.style == Style::body ? NodeRole::Text : NodeRole::Caption, line.text);
        if (line.style == Style::captionSecondary)
            node.tone = NodeTone::Secondary;
        children.push_back(std::move(node));
    }
    const bool destructive = content.tone == HostReviewContent::Tone::destructive;
    // Only the confirming button carries the review's tone; cancelling destroys nothing.
    Node cancel = cancelAction(capsuleButton("review.cancel", kCancel, actions.cancel));
    Node confirm =
        defaultAction(capsuleButton("review.confirm", content.confirm.title, "", actions.confirm,
                                    destructive ? CapsuleForm::destructive : CapsuleForm::primary));
    confirm.enabled = content.confirm.enabled;
    children.push_back(group("review.buttons", NodeRole::Row,
                             {group("review.buttons.spacer", NodeRole::Spacer, {}),
                              std::move(cancel), std::move(confirm)}));
    return spaced(group("review", NodeRole::Stack, std::move(children)), 8);
}

Node administrationNode(const HostAdministrationContent& content,
                        const HostAdministrationActions& actions) {
    std::vector<Node> children;
    children.push_back(caption("administration.caption", kCheckCaption));
    for (const auto& command : content.commands) {
        const std::string id = "administration.command." + command.id.string();
        Node lifecycle = literal(id + ".lifecycle", NodeRole::Caption, command.lifecycle);
        lifecycle.tone = NodeTone::Secondary;
        std::vector<Node> lines = {
            styled(literal(id + ".title", NodeRole::Text, command.title), PelkoType::rowTitle),
            std::move(lifecycle)};
        if (command.subject)
            lines.push_back(styled(literal(id + ".subject", NodeRole::Text, *command.subject),
                                   PelkoType::identifier));
        if (command.checked) {
            Node checked = literal(id + ".checked", NodeRole::Caption, *command.checked);
            checked.tone = NodeTone::Secondary;
            lines.push_back(std::move(checked));
        }
        lines.push_back(fixedButton(id + ".check", kCheckOutcome, command.check,
                                    [check = actions.check, commandID = command.id] {
                                        if (check)
                                            check(commandID);
                                    }));
        children.push_back(spaced(group(id, NodeRole::Stack, std::move(lines)), 4));
    }
    const auto page = [&](bool older) {
        return [load = actions.loadReceipts, older] {
            if (load)
                load(older);
        };
    };
    if (content.older)
        children.push_back(
            fixedButton("administration.older", kOlderCommands, *content.older, page(true)));
    if (content.newer)
        children.push_back(
            fixedButton("administration.newer", kNewerCommands, *content.newer, page(false)));
    for (const auto& missing : content.missing) {
        const std::string id = "administration.missing." + missing.id.string();
        children.push_back(
            group(id, NodeRole::Stack,
                  {literal(id + ".title", NodeRole::Text, missing.title),
                   text(id + ".status", NodeRole::Caption,
                        missing.dispatchAuthorized ? kNeedsReview : kNotDispatched)}));
    }
    return spaced(boxNode("administration", kSavedCommandsTitle, std::move(children)), 8);
}

Node providersNode(const HostProvidersContent& content,
                   const std::function<void(const std::string& id)>& inspect) {
    std::vector<Node> children;
    for (const auto& provider : content.providers) {
        const std::string id = "providers.provider." + provider.id;
        Node state = literal(id + ".state", NodeRole::Text, provider.state);
        state.tone = NodeTone::Secondary;
        // The agent and where it stands read as a phrase; the program's name, which few know,
        // is said to be one on a line of its own.
        Node executable =
            literal(id + ".name", NodeRole::Caption,
                    platform::localizedFormat(kProgramName, {provider.executableName}));
        executable.tone = NodeTone::Secondary;
        Node line = group(
            id + ".line", NodeRole::Row,
            {styled(literal(id + ".agent", NodeRole::Text, provider.agent), PelkoType::rowTitle),
             std::move(state), group(id + ".spacer", NodeRole::Spacer, {}),
             fixedButton(id + ".inspect", kInspect, provider.inspect,
                         [inspect, providerID = provider.id] {
                             if (inspect)
                                 inspect(providerID);
                         })});
        children.push_back(group(id, NodeRole::Stack, {std::move(line), std::move(executable)}));
    }
    if (const auto& inspection = content.inspection) {
        children.push_back(
            literal("providers.inspection.action", NodeRole::Text, inspection->action));
        if (inspection->executable)
            children.push_back(literal("providers.inspection.executable", NodeRole::Caption,
                                       *inspection->executable));
        if (inspection->version)
            children.push_back(
                literal("providers.inspection.version", NodeRole::Text, *inspection->version));
    }
    children.push_back(caption("providers.note", kInspectNote));
    return spaced(boxNode("providers", kProvidersTitle, std::move(children)), 8);
}

std::string maintenanceName(HostSetupMaintenance action) {
    switch (action) {
    case HostSetupMaintenance::start:
        return "start";
    case HostSetupMaintenance::stop:
        return "stop";
    case HostSetupMaintenance::update:
        return "update";
    case HostSetupMaintenance::completeUpdate:
        return "completeUpdate";
    case HostSetupMaintenance::recover:
        return "recover";
    case HostSetupMaintenance::uninstall:
        break;
    }
    return "uninstall";
}

Node maintenanceNode(const HostMaintenanceContent& content, const HostMaintenanceActions& actions) {
    std::vector<Node> children;
    Node bundled = literal("maintenance.bundled", NodeRole::Text, content.bundled);
    bundled.tone = NodeTone::Secondary;
    children.push_back(std::move(bundled));
    if (content.installed) {
        Node installed = literal("maintenance.installed", NodeRole::Text, *content.installed);
        installed.tone = NodeTone::Secondary;
        children.push_back(std::move(installed));
    }
    if (content.progress) {
        Node progress =
            spaced(group("maintenance.progress", NodeRole::Row,
                         {group("maintenance.progress.indicator", NodeRole::Progress, {}),
                          literal("maintenance.progress.text", NodeRole::Text, *content.progress)}),
                   8);
        progress.accessibleLabel = *content.progress;
        children.push_back(std::move(progress));
    }
    std::vector<Node> buttons;
    for (const auto& button : content.buttons)
        buttons.push_back(literalButton("maintenance.button." + maintenanceName(button.action),
                                        HostViewButton{button.title, true},
                                        [press = actions.press, button] {
                                            if (press)
                                                press(button);
                                        }));
    Node row = spaced(group("maintenance.buttons", NodeRole::Row, std::move(buttons)), 8);
    row.enabled = content.buttonsEnabled;
    children.push_back(std::move(row));
    if (const auto& confirmation = content.confirmation) {
        std::vector<Node> sheet = {
            literal("maintenance.confirmation.title", NodeRole::Heading, confirmation->title)};
        if (!confirmation->message.empty())
            sheet.push_back(
                literal("maintenance.confirmation.message", NodeRole::Text, confirmation->message));
        if (confirmation->heading) {
            std::vector<Node> sessions = {literal("maintenance.confirmation.heading",
                                                  NodeRole::Caption, *confirmation->heading)};
            for (std::size_t i = 0; i < confirmation->sessions.size(); ++i)
                sessions.push_back(literal("maintenance.confirmation.session." + std::to_string(i),
                                           NodeRole::Text, confirmation->sessions[i]));
            sheet.push_back(
                group("maintenance.confirmation.sessions", NodeRole::Stack, std::move(sessions)));
        }
        Node cancel =
            cancelAction(capsuleButton("maintenance.confirmation.cancel", kCancel, actions.cancel));
        Node confirm = defaultAction(capsuleButton(
            "maintenance.confirmation.confirm", confirmation->confirm,
            confirmation->destructive ? std::string() : std::string(kContinue.key),
            [confirmAction = actions.confirm, action = confirmation->action] {
                if (confirmAction)
                    confirmAction(action);
            },
            confirmation->destructive ? CapsuleForm::destructive : CapsuleForm::secondary));
        // The controller takes no act while it carries out another one, so the confirmation
        // waits with the other buttons (a refresh leaves them on: an act waits for its end).
        confirm.enabled = content.buttonsEnabled;
        sheet.push_back(group("maintenance.confirmation.buttons", NodeRole::Row,
                              {std::move(cancel), std::move(confirm)}));
        children.push_back(group("maintenance.confirmation", NodeRole::Stack, std::move(sheet)));
    }
    return spaced(boxNode("maintenance", kMaintenanceTitle, std::move(children)), 8);
}

} // namespace pelko::app
