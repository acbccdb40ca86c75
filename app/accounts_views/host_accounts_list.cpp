/*
 * Builds the accounts list as one stack: a block per provider, followed by a notice while controls
 * are pending. hostAccountsList looks up a provider's installation in the catalog and passes it to
 * hostProviderAccounts, which draws the header, the rows through hostAccountRowView, and the add
 * button and switches. What is drawn comes from context.input, and handlers call
 * context.operations, captured by reference, so that object must outlive the nodes.
 * HostAccountsFeedback stands apart from the tree and passes input values on to haptics.
 */
#include "app/accounts_views/host_accounts_list.h"

#include "app/accounts_views/host_account_row_view.h"
#include "app/accounts_views/host_accounts_text.h"
#include "core/platform/pelko_copy.h"

namespace pelko {

using app::Node;
using app::NodeRole;

std::optional<CoreProviderInstallation>
hostProviderInstallation(const std::optional<CoreHostCatalog>& catalog,
                         HostAccountProvider provider) {
    if (!catalog)
        return std::nullopt;
    // Raw values are compared because the catalog and this list use different provider types. The
    // first match wins and is returned as a copy, so the result does not depend on the catalog
    // staying alive. No match gives the same empty result as no catalog.
    for (const CoreProviderInstallation& installation : catalog->providers)
        if (CoreSessionLaunch::rawValue(installation.provider) == provider.rawValue())
            return installation;
    return std::nullopt;
}

bool hostProviderNotReportedMissing(const std::optional<CoreProviderInstallation>& installation) {
    // Lack of information counts as usable: without a catalog or an entry this is true, so sign-in
    // stays open until the provider is reported missing.
    return !installation || installation->state != CoreProviderInstallation::State::missing;
}

namespace {

std::string providerID(HostAccountProvider provider) {
    return "accounts." + std::string(provider.rawValue());
}

app::Agent agentOf(HostAccountProvider provider) {
    return provider == HostAccountProvider::codex ? app::Agent::codex : app::Agent::claude;
}

// Ids are derived from the one given: "x" names the toggle, "x.detail" its caption and "x.group"
// the stack around both. flip receives the new value, while the drawn position comes from the
// input when the tree is next built.
Node switchNode(std::string id, const platform::LocalizedText& title,
                const platform::LocalizedText& detail, bool on, bool enabled,
                std::function<void(bool)> flip) {
    Node toggle = app::text(id, NodeRole::Toggle, title);
    toggle.on = on;
    toggle.enabled = enabled;
    toggle.onToggle = std::move(flip);
    Node detailNode = app::muted(app::styled(app::text(id + ".detail", NodeRole::Caption, detail),
                                             app::PelkoType::stepNote));
    return app::spaced(
        app::group(id + ".group", NodeRole::Stack, {std::move(toggle), std::move(detailNode)}), 4);
}

} // namespace

Node hostProviderHeader(const HostAccountsViewContext& context, HostAccountProvider provider,
                        const std::optional<CoreProviderInstallation>& installation) {
    const std::string id = providerID(provider) + ".header";
    std::vector<Node> children;
    children.push_back(app::agentMark(id + ".mark", agentOf(provider),
                                      std::string(provider.rawValue()), std::nullopt, 0, 28));
    children.push_back(
        app::styled(app::literal(id + ".title", NodeRole::Text, std::string(provider.title())),
                    app::PelkoType::cardTitle));
    children.push_back(app::literal(id + ".spacer", NodeRole::Spacer, ""));
    Node state =
        app::muted(app::styled(app::literal(id + ".state", NodeRole::Caption,
                                            host_accounts_text::installationState(installation)),
                               app::PelkoType::stepNote));
    children.push_back(std::move(state));
    // The copy button appears in the same state that makes hostProviderNotReportedMissing false,
    // so it goes together with disabled sign-in. The test for an entry comes first because
    // installation may be empty.
    if (installation && installation->state == CoreProviderInstallation::State::missing)
        children.push_back(app::copyButton(id + ".copyInstall", host_accounts_text::copyInstall,
                                           installation->action, context.pasteboard));
    Node header = app::spaced(app::group(id, NodeRole::Row, std::move(children)), 8);
    header.accessibleLabel = std::string(provider.title());
    return header;
}

Node hostProviderAccounts(const HostAccountsViewContext& context, HostAccountProvider provider,
                          const std::optional<CoreProviderInstallation>& installation) {
    const std::string id = providerID(provider);
    const HostAccountsViewInput& input = context.input;
    const HostAccountsViewInput::Provider& state = input.of(provider);
    const bool available = hostProviderNotReportedMissing(installation);
    std::vector<Node> children;
    children.push_back(hostProviderHeader(context, provider, installation));
    // A missing provider without accounts shows its header alone. With two saved accounts it still
    // shows both rows, their sign-in buttons disabled, and the install note in place of the add
    // button.
    if (available || !state.rows.empty()) {
        for (const HostAccountRow& row : state.rows)
            children.push_back(hostAccountRowView(context, row, available));
        if (available) {
            HostAccountsOperations& operations = context.operations;
            // Changes the caption and symbol but not the action: with 0 rows the button offers a
            // first sign-in, with 1 or more another account, and both call addAccount.
            const bool first = state.rows.empty();
            Node add =
                app::literal(id + ".add", NodeRole::Button,
                             first ? PelkoCopy::signInToProvider_f16ff1(provider.title())
                                   : PelkoCopy::addAnotherAccountTo_88ddd0(provider.title()));
            add.symbol = first ? "person.crop.circle.badge.checkmark" : "plus";
            add.component = "borderless";
            add.action = [&operations, provider] { operations.addAccount(provider); };
            // Adding asks for more than the switches do: no sign-in may be under way, and a
            // snapshot must be there. Until the first snapshot arrives the button is visible but
            // disabled.
            add.enabled = !input.busy && !input.signingIn && !input.pendingControls &&
                          input.snapshot.has_value();
            children.push_back(std::move(add));
        } else {
            children.push_back(
                app::muted(app::styled(app::text(id + ".installNote", NodeRole::Caption,
                                                 host_accounts_text::installToSignIn),
                                       app::PelkoType::stepNote)));
        }
        // The switches need at least one account but not an available provider, so saved accounts
        // of a missing provider keep them.
        if (!state.rows.empty()) {
            HostAccountsOperations& operations = context.operations;
            const bool enabled = !input.busy && !input.pendingControls;
            children.push_back(switchNode(
                id + ".automatic", host_accounts_text::shareTitle, host_accounts_text::shareDetail,
                state.usesAllAccounts, enabled,
                [&operations, provider](bool on) { operations.setUsesAllAccounts(provider, on); }));
            // This setting is shown just while sharing is on. Turning sharing off hides the
            // switch, but no change to allowsUnknownCapacity is sent from here.
            if (state.usesAllAccounts)
                children.push_back(switchNode(
                    id + ".unknownCapacity", host_accounts_text::unknownCapacityTitle,
                    host_accounts_text::unknownCapacityDetail, state.allowsUnknownCapacity, enabled,
                    [&operations, provider](bool on) {
                        operations.setAllowsUnknownCapacity(provider, on);
                    }));
        }
    }
    Node node = app::spaced(app::group(id, NodeRole::Stack, std::move(children)), 8);
    node.text = std::string(provider.title());
    return node;
}

Node hostAccountsList(const HostAccountsViewContext& context,
                      const std::optional<CoreHostCatalog>& catalog) {
    std::vector<Node> children;
    for (HostAccountProvider provider : HostAccountProvider::allCases())
        children.push_back(
            hostProviderAccounts(context, provider, hostProviderInstallation(catalog, provider)));
    if (context.input.pendingControls) {
        HostAccountsOperations& operations = context.operations;
        Node check = app::capsuleButton("accounts.pending.check", host_accounts_text::checkStatus,
                                        [&operations] { operations.followReceipts(); });
        // pendingControls is left out of this test because the button exists for that very state,
        // in which the add button and the switches above are disabled.
        check.enabled = !context.input.busy;
        children.push_back(app::notice(
            "accounts.pending", platform::localized(host_accounts_text::needsConfirmation),
            std::nullopt, app::NoticeTone::info, app::NoticePlacement::inline_, std::move(check)));
    }
    return app::spaced(app::group("accounts.list", NodeRole::Stack, std::move(children)), 16);
}

// Completed actions and errors go to separate trackers, so one does not stand in for the other.
// The trackers are members, so the same object should be kept from one input to the next.
void HostAccountsFeedback::update(const HostAccountsViewInput& input, app::Haptics& haptics) {
    approved_.update(input.completedActions, haptics);
    failed_.update(input.error, haptics);
}

} // namespace pelko
