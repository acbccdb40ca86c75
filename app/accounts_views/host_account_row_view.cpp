/*
 * Builds the node tree for one account in the accounts list from the row's data, the shared input
 * and a small per-account view state. hostAccountRowAction picks the control that fits the
 * account, and the builders after it add a part or give back nothing when it does not apply.
 * Handlers either change context.state.rows and ask for a redraw, or call context.operations, and
 * changed state shows when the tree is built again. They capture the account id by value but the
 * state, operations and URL opener by reference, so those objects must outlive the nodes.
 */
#include "app/accounts_views/host_account_row_view.h"

#include "app/accounts_views/host_accounts_text.h"
#include "core-client/account_controllers/core_account_presentation.h"
#include "core/platform/pelko_copy.h"
#include "core/text/date_format.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <cctype>

namespace pelko {

using app::Node;
using app::NodeRole;
using app::NodeTone;
using Authentication = CoreProviderAccountStatus::Authentication;
using Capacity = CoreProviderQuotaWindow::Capacity;

std::optional<double> hostAccountFractionLeft(const HostAccountRow& row) {
    auto window = row.busiestWindow();
    if (!window || !window->usedBasisPoints)
        return std::nullopt;
    // Basis points count against 10,000: 2,500 used gives 1 - 0.25 = 0.75 left, while 12,000 used
    // would give -0.2, which the clamp turns into 0. An empty result means unknown and is not the
    // same as 0, a spent window.
    return std::max(0.0, 1.0 - static_cast<double>(*window->usedBasisPoints) / 10000.0);
}

// The order decides. A sign-in under way wins over whatever status the row still holds, so its
// cancel button stays in reach. A missing status then counts as not signed in, and that test is
// also what makes the dereference in the switch valid.
HostAccountRowAction hostAccountRowAction(const HostAccountRow& row) {
    if (row.signingIn)
        return HostAccountRowAction::cancelSignIn;
    if (!row.status)
        return HostAccountRowAction::signIn;
    switch (row.status->authentication) {
    case Authentication::disconnected:
    case Authentication::reconnectRequired:
        return HostAccountRowAction::signIn;
    case Authentication::identityChanged:
        return HostAccountRowAction::signInAgain;
    case Authentication::unavailable:
        return HostAccountRowAction::tryAgain;
    // A signed-in account needs no button, so the place goes to the gauge, provided the use is
    // known. Without a figure the answer is none, so unknown use is not drawn as an empty gauge.
    case Authentication::signedIn: {
        auto window = row.busiestWindow();
        return window && window->usedBasisPoints ? HostAccountRowAction::gauge
                                                 : HostAccountRowAction::none;
    }
    }
    // Reached just for a value outside the listed cases. The switch has no default, so a compiler
    // that checks enum switches can point out a newly added case.
    return HostAccountRowAction::none;
}

// The prefixes keep the two kinds apart: attempt "x" gives "attempt:x" and page "x" gives
// "page:x", so one cannot be taken for the other. signInForm compares this text to tell whether
// typed input still belongs to the prompt.
std::string hostSignInFormIdentity(const CoreAccountLoginPrompt& prompt) {
    if (prompt.attemptID)
        return "attempt:" + *prompt.attemptID;
    return "page:" + std::string(prompt.url.buffer());
}

// Built from the account id and not the label, so node ids survive a rename: "a1" gives
// "account.a1", and its menu becomes "account.a1.menu".
std::string hostAccountRowID(const std::string& accountID) {
    return "account." + accountID;
}

Node hostAccountsErrorLine(std::string id, std::string error) {
    return app::poppy(app::styled(app::literal(std::move(id), NodeRole::Caption, std::move(error)),
                                  app::PelkoType::stepNote));
}

namespace {

// Empty as the controller sees a new name: nothing left once Unicode white space is gone from
// both ends.
bool blank(const std::string& words) {
    // A name of three spaces is blank, while " a " leaves "a" and is not. The trimmed text serves
    // this test alone; renamePrompt passes on the name as typed.
    return text::trimmingWhiteSpace(words).empty();
}

// Turns the chosen action into the nodes at the end of the account line. The result holds two
// nodes while signing in, one for a button or the gauge, and is empty for none.
std::vector<Node> rowAction(const HostAccountsViewContext& context, const HostAccountRow& row,
                            bool permitsSignIn, const std::string& id) {
    const HostAccountsViewInput& input = context.input;
    HostAccountsOperations& operations = context.operations;
    const std::string account = row.id();
    // input.signingIn is shared by the whole list, so a sign-in running for one account also
    // blocks starting one on the other rows. This row's own sign-in is row.signingIn, which has
    // already led to the cancel case.
    const bool signInDisabled =
        !permitsSignIn || input.busy || input.signingIn.has_value() || input.pendingControls;
    switch (hostAccountRowAction(row)) {
    case HostAccountRowAction::cancelSignIn: {
        Node cancel =
            app::capsuleButton(id + ".cancel", host_accounts_text::cancel,
                               [&operations, account] { operations.cancelSignIn(account); });
        // input.busy is left out on purpose of this test, so the button can work while an
        // operation runs. A cancel already running, or one whose outcome is unresolved, blocks it,
        // so a second request is not sent on top.
        cancel.enabled = !input.cancelling && !input.cancellationUnresolved;
        return {app::waiting(id + ".waiting", host_accounts_text::signingIn), std::move(cancel)};
    }
    case HostAccountRowAction::signIn:
    case HostAccountRowAction::signInAgain: {
        // Both cases share one button and one operation and differ in the caption, so the action
        // is worked out again to tell them apart.
        const bool again = hostAccountRowAction(row) == HostAccountRowAction::signInAgain;
        Node button = app::capsuleButton(
            id + ".action", again ? host_accounts_text::signInAgain : host_accounts_text::signIn,
            [&operations, account] { operations.signIn(account); });
        button.enabled = !signInDisabled;
        return {std::move(button)};
    }
    case HostAccountRowAction::tryAgain: {
        Node button =
            app::capsuleButton(id + ".action", host_accounts_text::tryAgain,
                               [&operations, account] { operations.refreshAccount(account); });
        // This button calls refreshAccount and starts no sign-in, so neither permitsSignIn nor a
        // sign-in on another account blocks it by itself.
        button.enabled = !input.busy && !input.pendingControls;
        return {std::move(button)};
    }
    case HostAccountRowAction::gauge: {
        // The gauge action implies a busiest window with known use, so the fallback 0 and the null
        // test are guards. Exhausted is read from the window's capacity and not from the fraction,
        // so a window marked exhausted shows as such even with some fraction left.
        auto window = row.busiestWindow();
        return {app::usageGauge(id + ".gauge", hostAccountFractionLeft(row).value_or(0),
                                window && window->capacity == Capacity::exhausted)};
    }
    case HostAccountRowAction::none:
        return {};
    }
    return {};
}

// Rename and remove change view state and redraw; renamePrompt and removal then draw the step that
// calls the operation. Pause, resume and refresh call their operation at once.
Node accountMenu(const HostAccountsViewContext& context, const HostAccountRow& row,
                 const std::string& id) {
    HostAccountsOperations& operations = context.operations;
    HostAccountsViewState& state = context.state;
    auto redraw = context.redraw;
    const std::string account = row.id();
    const std::string label = row.account.label;
    const bool enabled = row.account.enabled;
    Node rename = app::button(id + ".menu.rename", host_accounts_text::rename,
                              [&state, account, label, redraw] {
                                  // operator[] creates the entry when the account has no view
                                  // state yet. The name starts from the label again, so reopening
                                  // the prompt drops text left over from a cancelled edit.
                                  HostAccountRowState& own = state.rows[account];
                                  own.name = label;
                                  own.renaming = true;
                                  if (redraw)
                                      redraw();
                              });
    // The enabled flag read at build time sets id, caption and target together: an enabled account
    // gets ".menu.pause" and a call with false, a paused one ".menu.resume" and a call with true.
    // Capturing it makes the click do what the caption says, even if the account changes in
    // between.
    Node pause =
        app::button(id + (enabled ? ".menu.pause" : ".menu.resume"),
                    enabled ? host_accounts_text::pause : host_accounts_text::resume,
                    [&operations, account, enabled] { operations.setEnabled(account, !enabled); });
    Node refresh = app::button(id + ".menu.refresh", host_accounts_text::refreshBalance,
                               [&operations, account] { operations.refreshAccount(account); });
    Node divider = app::literal(id + ".menu.divider", NodeRole::Separator, "");
    Node remove = app::button(
        id + ".menu.remove", host_accounts_text::removeAccountEntry,
        [&state, account, redraw] {
            state.rows[account].disconnecting = true;
            if (redraw)
                redraw();
        },
        NodeTone::Destructive);
    Node menu = app::group(id + ".menu", NodeRole::Menu,
                           {std::move(rename), std::move(pause), std::move(refresh),
                            std::move(divider), std::move(remove)});
    menu.symbol = "ellipsis.circle";
    menu.accessibleLabel = PelkoCopy::moreActionsFor_56b64a(label);
    // Disabling the menu node covers its entries as a group, so they need no tests of their own
    // for a busy controller, this account's sign-in or pending controls.
    menu.enabled = !context.input.busy && !row.signingIn && !context.input.pendingControls;
    return menu;
}

std::optional<Node> signInForm(const HostAccountsViewContext& context, const HostAccountRow& row,
                               const std::string& id) {
    // The snapshot holds at most one login prompt, so the account test puts the form under the row
    // it was issued for and leaves the other rows without one.
    const auto& snapshot = context.input.snapshot;
    if (!snapshot || !snapshot->loginPrompt || snapshot->loginPrompt->account != row.id())
        return std::nullopt;
    const CoreAccountLoginPrompt& prompt = *snapshot->loginPrompt;
    HostAccountRowState& own = context.state.rows[row.id()];
    const std::string identity = hostSignInFormIdentity(prompt);
    // What was typed lives in own.form and survives redraws while the identity holds. A new
    // attempt, or a new page when there is no attempt id, resets it, so text typed for the old
    // prompt does not turn up in the new one.
    if (own.formIdentity != identity) {
        own.formIdentity = identity;
        own.form = {};
    }
    app::SignInFormValues values;
    values.page = std::string(prompt.url.buffer());
    values.deviceCode = prompt.userCode;
    values.expiresAt = prompt.expiresAt;
    values.inputLabel = CoreAccountPresentation::codeLabel(prompt);
    values.secretInput = prompt.secretInput == true;
    values.submitted = context.input.signInAttempted;
    HostAccountsOperations& operations = context.operations;
    // Account and attempt are copied from the prompt being drawn, so submitted text carries the
    // attempt it was typed for even if the snapshot has moved on by then.
    values.submit = [&operations, account = prompt.account,
                     attempt = prompt.attemptID](std::string text) {
        operations.submitInput(std::move(text), account, attempt);
    };
    Node form = app::accountSignInForm(id + ".signIn", values, own.form, context.redraw,
                                       context.urlOpener, context.pasteboard, context.now);
    // The form's identity is part of its node, so a new attempt is a new subtree.
    form.value = identity;
    return form;
}

Node limits(const HostAccountsViewContext& context, const CoreProviderAccountStatus& status,
            const std::string& id, const std::string& account) {
    std::vector<Node> lines;
    for (const CoreProviderQuotaWindow& window : status.windows) {
        app::AccountQuotaValues values;
        values.label = window.label;
        // The figure is set just when it is known; otherwise usedBasisPoints keeps its default
        // from AccountQuotaValues. Exhausted and unknown come from the capacity and are not worked
        // out from the figure.
        if (window.usedBasisPoints)
            values.usedBasisPoints = *window.usedBasisPoints;
        values.exhausted = window.capacity == Capacity::exhausted;
        values.unknown = window.capacity == Capacity::unknown;
        values.checked = CoreAccountPresentation::freshness(window, context.now);
        values.reset = CoreAccountPresentation::reset(window, context.now);
        lines.push_back(app::accountQuota(id + ".limits." + window.id, values));
    }
    Node group = app::group(id + ".limits", NodeRole::Disclosure, std::move(lines));
    group.textKey = std::string(host_accounts_text::limitsAndResets.key);
    group.text = platform::localized(host_accounts_text::limitsAndResets);
    group.textStyle = std::string(app::typeName(app::PelkoType::stepNote));
    HostAccountsViewState& state = context.state;
    auto redraw = context.redraw;
    // Whether the group is open is kept in the view state because the node itself is rebuilt on a
    // redraw and would forget it. operator[] adds an entry for an account seen for the first time.
    group.on = state.rows[account].limitsOpen;
    // Stores the value handed in instead of flipping the old one, so a repeated event gives the
    // same result.
    group.onToggle = [&state, account, redraw](bool open) {
        state.rows[account].limitsOpen = open;
        if (redraw)
            redraw();
    };
    return group;
}

Node usageLink(const HostAccountsViewContext& context, const boost::urls::url& url,
               const std::string& id, const std::string& account) {
    const std::string page(url.buffer());
    if (!app::isOpenableWebURL(page)) {
        // Not a web page: shown, never handed to the desktop.
        return app::styled(app::literal(id + ".usage", NodeRole::Caption, page),
                           app::PelkoType::detail);
    }
    Node link = app::text(id + ".usage", NodeRole::Link, host_accounts_text::manageUsage);
    link.textStyle = std::string(app::typeName(app::PelkoType::detail));
    app::URLOpener& opener = context.urlOpener;
    HostAccountsViewState& state = context.state;
    auto redraw = context.redraw;
    link.action = [&opener, &state, account, page, redraw] {
        // The negated result of open() is stored on success as well as on failure, so a later
        // successful click clears the note that hostAccountRowView puts by the link. The page text
        // is captured by value because the link outlives this call.
        state.rows[account].usageUnopened = !opener.open(page);
        if (redraw)
            redraw();
    };
    return link;
}

Node healthBlock(const CoreProviderAccountStatus& status, const CoreProviderAccountHealth& health,
                 const std::string& id) {
    auto note = [](std::string nodeID, std::string text) {
        return app::styled(app::literal(std::move(nodeID), NodeRole::Caption, std::move(text)),
                           app::PelkoType::stepNote);
    };
    std::vector<Node> lines;
    lines.push_back(
        note(id + ".health.text", CoreAccountPresentation::healthDetails(health, std::nullopt)));
    if (status.executablePath)
        lines.push_back(note(id + ".health.executable", *status.executablePath));
    lines.push_back(note(id + ".health.checked",
                         text::formatAbbreviatedDateTime(health.checkedAt.unixSeconds())));
    Node correlation = note(id + ".health.correlation", health.correlation);
    lines.push_back(std::move(correlation));
    return app::group(id + ".health", NodeRole::Stack, std::move(lines));
}

std::optional<Node> renamePrompt(const HostAccountsViewContext& context, const HostAccountRow& row,
                                 const std::string& id) {
    HostAccountsViewState& state = context.state;
    // find() is used here so that drawing a row without a prompt adds no entry to the map. The
    // end() test must come first, as the iterator is dereferenced right after it.
    auto found = state.rows.find(row.id());
    if (found == state.rows.end() || !found->second.renaming)
        return std::nullopt;
    const std::string account = row.id();
    auto redraw = context.redraw;
    HostAccountsOperations& operations = context.operations;
    auto close = [&state, account, redraw] {
        state.rows[account].renaming = false;
        if (redraw)
            redraw();
    };
    Node field = app::text(id + ".rename.name", NodeRole::TextField, host_accounts_text::name);
    // The field shows the stored text and not the account's label, so an edit survives the redraw
    // it causes. That same redraw brings the state of the Save button up to date.
    field.value = found->second.name;
    field.placeholder = field.text;
    field.onEdit = [&state, account, redraw](const std::string& typed) {
        state.rows[account].name = typed;
        if (redraw)
            redraw();
    };
    Node cancel = app::cancelAction(
        app::capsuleButton(id + ".rename.cancel", host_accounts_text::cancel, close));
    Node save = app::defaultAction(app::capsuleButton(
        id + ".rename.save", host_accounts_text::save,
        [&state, &operations, account, close] {
            // The name is read when Save is pressed, so the latest edit is the one sent. The
            // prompt closes before the operation begins and does not wait for its outcome.
            std::string name = state.rows[account].name;
            close();
            operations.rename(account, std::move(name));
        },
        app::CapsuleForm::primary));
    save.enabled = !blank(found->second.name);
    // The field shares Save's action just while the name is not blank, so the field cannot submit
    // a name that the button refuses.
    if (save.enabled)
        field.action = save.action;
    Node prompt = app::group(
        id + ".rename", NodeRole::Stack,
        {app::styled(app::text(id + ".rename.title", NodeRole::Heading, host_accounts_text::rename),
                     app::PelkoType::cardTitle),
         std::move(field),
         app::group(id + ".rename.actions", NodeRole::Row,
                    {app::literal(id + ".rename.spacer", NodeRole::Spacer, ""), std::move(cancel),
                     std::move(save)})});
    prompt.component = "card";
    return prompt;
}

std::optional<Node> removal(const HostAccountsViewContext& context, const HostAccountRow& row,
                            const std::string& id) {
    HostAccountsViewState& state = context.state;
    auto found = state.rows.find(row.id());
    if (found == state.rows.end() || !found->second.disconnecting)
        return std::nullopt;
    const std::string account = row.id();
    auto redraw = context.redraw;
    HostAccountsOperations& operations = context.operations;
    // The values are filled in by position, so their order must follow that of ConfirmationValues.
    app::ConfirmationValues values{PelkoCopy::removeNamed_d6bb20(row.account.label),
                                   platform::localized(host_accounts_text::removeMessage),
                                   {},
                                   host_accounts_text::removeAccountConfirm,
                                   host_accounts_text::cancel,
                                   true};
    return app::confirmation(
        id + ".remove", values,
        [&state, &operations, account, redraw] {
            // The flag is cleared and the redraw requested before disconnect is called, so the
            // confirmation is not left open for a second press while the removal runs.
            state.rows[account].disconnecting = false;
            if (redraw)
                redraw();
            operations.disconnect(account);
        },
        [&state, account, redraw] {
            // Cancelling clears the same flag but calls no operation, so the account stays as it
            // was.
            state.rows[account].disconnecting = false;
            if (redraw)
                redraw();
        });
}

} // namespace

// Parts are appended in display order, and a part that does not apply adds no node. permitsSignIn
// goes to rowAction, where it affects the sign-in buttons but not cancel, retry or the gauge.
Node hostAccountRowView(const HostAccountsViewContext& context, const HostAccountRow& row,
                        bool permitsSignIn) {
    const std::string id = hostAccountRowID(row.id());
    std::vector<Node> items;

    app::AccountRowValues values;
    // The adapter is matched by its beginning and with case, so longer names starting with "codex"
    // count too; other names take the second kind.
    values.provider = row.account.adapter.starts_with("codex") ? app::ProviderKind::codex
                                                               : app::ProviderKind::claude;
    values.accountID = row.id();
    values.title = row.account.label;
    values.detail =
        CoreAccountPresentation::detail(row.account, row.status, row.signingIn, context.now);
    values.signingIn = row.signingIn;
    values.paused = !row.account.enabled;
    values.fractionLeft = hostAccountFractionLeft(row);
    // The menu is appended after the action's nodes, so it stays last on the line whichever action
    // was chosen, and stands alone when there is none.
    std::vector<Node> trailing = rowAction(context, row, permitsSignIn, id);
    trailing.push_back(accountMenu(context, row, id));
    items.push_back(app::accountRow(id + ".line", values, std::move(trailing)));

    if (auto form = signInForm(context, row, id))
        items.push_back(std::move(*form));
    // Under the form the code was typed into, not under every provider.
    if (context.input.error && context.input.errorAccount == row.id())
        items.push_back(hostAccountsErrorLine(id + ".error", *context.input.error));
    // A status without windows adds no group, which avoids a heading that opens onto an empty
    // list.
    if (row.status && !row.status->windows.empty())
        items.push_back(limits(context, *row.status, id, row.id()));
    if (row.status && row.status->usageManagementURL) {
        items.push_back(usageLink(context, *row.status->usageManagementURL, id, row.id()));
        // Said right by the link when no browser took the page.
        if (auto own = context.state.rows.find(row.id());
            own != context.state.rows.end() && own->second.usageUnopened)
            items.push_back(app::pageNotOpened(id + ".usage.unopened"));
    }
    if (row.status && row.status->health && row.status->health->code != 0)
        items.push_back(healthBlock(*row.status, *row.status->health, id));
    if (row.account.exclusiveCredentials)
        items.push_back(app::muted(app::styled(
            app::text(id + ".exclusive", NodeRole::Caption, host_accounts_text::oneSessionAtATime),
            app::PelkoType::stepNote)));
    // Renaming and removal have separate flags, so both can be open at once; the rename prompt
    // then stands above the confirmation.
    if (auto prompt = renamePrompt(context, row, id))
        items.push_back(std::move(*prompt));
    if (auto confirm = removal(context, row, id))
        items.push_back(std::move(*confirm));

    Node node = app::spaced(app::group(id, NodeRole::Stack, std::move(items)), 8);
    node.text = row.account.label;
    return node;
}

} // namespace pelko
