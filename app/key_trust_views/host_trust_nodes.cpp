/*
 * Draws the host-key panel afresh from a content snapshot on each call and keeps no panel state in
 * between. hostTrustNode lays out the fixed controls, then a block per visible record, the paging,
 * an open confirmation, the error and the progress, and disables the whole box last while busy.
 * What a record may do is decided by trustSteps and verifiedContext, and recordBlock turns their
 * answers into buttons. The caller's actions may be a local that ends before a button is pressed,
 * so callbacks and records are copied into the buttons.
 */
#include "app/key_trust_views/host_trust_nodes.h"

#include "app/design_system/pelko_design_system.h"
#include "app/key_trust_views/key_trust_views_texts.h"
#include "core/bytes/byte_helpers.h"
#include "core/platform/pelko_copy.h"
#include "host-installation/setup_controller/host_setup_words_texts.h"

#include <algorithm>
#include <cctype>
#include <string_view>

namespace pelko::app {

using namespace key_trust_views_texts;
using platform::LocalizedText;

HostTrustContent HostTrustContent::of(const HostTrustController& controller,
                                      HostTrustReason reason) {
    const auto& state = controller.state();
    // Filled by position, so this order must follow the field order of HostTrustContent. The
    // fields after the reason are left at their defaults for the caller to set.
    return {controller.visibleRecords(),
            state.page,
            controller.hasNextPage(),
            state.confirmation,
            state.busy,
            state.error,
            reason};
}

namespace {

// True when the record's status carries a recovery equal to one of the values. A missing status or
// recovery matches nothing, so callers need not check for either first.
bool recoveryIs(const HostTrustIntent& record, std::initializer_list<std::string_view> values) {
    if (!record.status || !record.status->recovery)
        return false;
    for (auto value : values)
        if (*record.status->recovery == value)
            return true;
    return false;
}

} // namespace

// Recovery is tested before the phase, so a recovery named here wins over an abandoned phase.
// Whatever matches nothing, such as "candidate_missing", falls through to the same words as a
// record without a status.
const LocalizedText& trustStateText(const HostTrustIntent& record) {
    if (!record.status)
        return kReviewFirst;
    if (recoveryIs(record, {"prepared"}))
        return kPrepared;
    if (recoveryIs(record, {"publication_unconfirmed"}))
        return kPublicationUnconfirmed;
    if (recoveryIs(record, {"available"}))
        return kAvailable;
    if (recoveryIs(record, {"retirement_unconfirmed", "retirement_fence_unconfirmed"}))
        return kRetirementUnconfirmed;
    if (recoveryIs(record, {"retired"}))
        return kRetired;
    if (record.status->record.phase == "abandoned")
        return kAbandoned;
    return kReviewFirst;
}

// The guards run from the most restrictive down and the first match returns, so their order
// matters. A step's name ends its button's id, as in "trust.record.<ID>.step.publish", and must
// therefore differ from the others in the same list.
std::vector<HostTrustStep> trustSteps(const HostTrustIntent& record) {
    using Kind = HostTrustStep::Kind;
    using Action = HostTrustAction;
    if (record.dismissed)
        return {};
    if (!record.status) {
        // Dismissal is offered only while no attempt is recorded; after one, the sole step is to
        // continue it. The action in the dismiss step is a filler that recordBlock does not read.
        if (record.attempts.empty())
            return {{Kind::confirm, Action::prepare, kReviewCreating, "prepare"},
                    {Kind::dismiss, Action::prepare, kDismiss, "dismiss"}};
        return {{Kind::confirm, Action::prepare, kReviewContinuing, "prepare"}};
    }
    // An inactive operation offers nothing, whatever its recovery says.
    if (!record.status->active)
        return {};
    if (recoveryIs(record, {"candidate_missing"}))
        return {{Kind::confirm, Action::prepare, kReviewCompletingKey, "prepare"}};
    if (recoveryIs(record, {"prepared", "publication_unconfirmed"}))
        return {{Kind::confirm, Action::publish, kReviewPublishing, "publish"}};
    if (recoveryIs(record, {"available"})) {
        std::vector<HostTrustStep> steps{
            {Kind::reviewRetirement, Action::retire, kReviewAffected, "reviewRetirement"}};
        // Retiring can be confirmed only once the review has brought back the grants. The test is
        // for presence: a list that is there but empty still adds the step, so the record goes
        // from one step to two.
        if (record.retirement && record.retirement->grants)
            steps.push_back({Kind::confirm, Action::retire, kReviewRetiring, "retire"});
        return steps;
    }
    if (recoveryIs(record, {"retirement_unconfirmed", "retirement_fence_unconfirmed"}))
        return {{Kind::confirm, Action::retire, kReviewCompletingRetirement, "retire"}};
    // Reached when no recovery above matched, so the phase decides: the pending key is either
    // recovered or abandoned.
    if (record.status->record.phase == "key_pending")
        return {{Kind::confirm, Action::prepare, kReviewRecovering, "prepare"},
                {Kind::confirm, Action::abandon, kReviewAbandoning, "abandon"}};
    // An active record with another recovery, such as "retired", or with an unfamiliar one, gets
    // no step.
    return {};
}

// trustContext() signals failure by throwing. Turning that into an empty result lets recordBlock
// and trustRecordDetails drop the new key's line and still show the rest of the record.
std::optional<CoreTrustContext> verifiedContext(const HostTrustIntent& record) {
    if (!record.status)
        return std::nullopt;
    try {
        return record.status->trustContext();
    } catch (const std::exception&) {
        // A context that does not verify is left out without a word.
        return std::nullopt;
    }
}

const LocalizedText& trustEffectText(HostTrustAction action) {
    switch (action) {
    case HostTrustAction::prepare:
        return kEffectPrepare;
    case HostTrustAction::publish:
        return kEffectPublish;
    case HostTrustAction::retire:
        return kEffectRetire;
    case HostTrustAction::abandon:
        // Leaves the switch for the return below it, so the function returns a text on every path,
        // even for a value outside the enumerators.
        break;
    }
    return kEffectAbandon;
}

namespace {

Node monospaced(std::string id, std::string words) {
    return styled(literal(std::move(id), NodeRole::Caption, std::move(words)),
                  PelkoType::identifier);
}

// The mark follows `reason`, not the press: choosing an option runs chooseReason, and the mark
// moves when a tree is drawn with the new reason.
Node reasonPicker(HostTrustReason reason, const HostTrustActions& actions) {
    auto option = [&](std::string id, const LocalizedText& title, HostTrustReason value) {
        Node choice =
            button(std::move(id), title, [choose = actions.chooseReason, value] { choose(value); });
        choice.on = value == reason;
        return choice;
    };
    Node picker = group("trust.reason.picker", NodeRole::Picker,
                        {option("trust.reason.proactive", kProactive, HostTrustReason::proactive),
                         option("trust.reason.suspectedCompromise", kSuspected,
                                HostTrustReason::suspectedCompromise)});
    Node label = text("trust.reason.label", NodeRole::Text, kReason);
    // Taken before the picker is moved into the row below, which would leave its id unspecified.
    label.labelFor = picker.id;
    // The picker stands beside its label at its own width, the rest of the row left bare.
    return hbox("trust.reason", {std::move(label), std::move(picker),
                                 literal("trust.reason.end", NodeRole::Spacer, "")});
}

// Compares hexadecimal host ids without regard to letter case, so "AB12" equals "ab12". Ids of
// different lengths are unequal, as both ends are given to std::equal.
bool sameHost(std::string_view a, std::string_view b) {
    return std::equal(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
        // std::tolower is undefined for negative values other than EOF, which a plain char can
        // hold; hence the cast.
        return std::tolower(static_cast<unsigned char>(x)) ==
               std::tolower(static_cast<unsigned char>(y));
    });
}

// Builds a record from its identity down to its steps, returning early once nothing more may be
// offered. `gone` means that the record's host was erased or is not the one this computer runs.
Node recordBlock(const HostTrustIntent& record, const HostTrustActions& actions, bool gone) {
    const std::string id = "trust.record." + record.id.string();
    std::vector<Node> children;
    // The operation's id is for asking for help, so it is copied rather than shown.
    std::vector<Node> heading{
        styled(text(id + ".operation", NodeRole::Text, kOperationTitle), PelkoType::rowTitle)};
    if (actions.pasteboard)
        heading.push_back(copyButton(id + ".copyDetails", kCopyDetails, trustRecordDetails(record),
                                     *actions.pasteboard));
    children.push_back(hbox(id + ".heading", std::move(heading)));
    children.push_back(
        literal(id + ".host", NodeRole::Text, PelkoCopy::trustHost_5e69f3(record.inspection.host)));
    children.push_back(monospaced(id + ".previousKey",
                                  PelkoCopy::previousKey_0a38a6(record.inspection.publicKey)));
    if (auto context = verifiedContext(record)) {
        std::vector<Node> key{
            monospaced(id + ".newKey.line",
                       PelkoCopy::newKey_ae0e7d(coreHexString(context->candidate.publicKey)))};
        // Managing devices needs a verified context, a host that is still here, and either an
        // observed completion or a recovery of "available" or "retired". An unknown completion
        // counts as not observed. The context is copied into the button.
        if (!gone && (record.completionObserved.value_or(false) ||
                      recoveryIs(record, {"available", "retired"})))
            key.push_back(capsuleButton(
                id + ".newKey.manage", kManage,
                [manage = actions.manageDevices, context = *context] { manage(context); }));
        children.push_back(group(id + ".newKey", NodeRole::Stack, std::move(key)));
    }
    // Tested before dismissal, so a record that is both shows the words about its host. Returning
    // here also leaves out the status check, which would ask about a host that is gone.
    if (gone) {
        Node other = text(id + ".otherHost", NodeRole::Text, kOtherHost);
        other.tone = NodeTone::Secondary;
        children.push_back(std::move(other));
        return group(id, NodeRole::Stack, std::move(children));
    }
    if (record.dismissed) {
        children.push_back(text(id + ".dismissed", NodeRole::Text, kDismissed));
        return group(id, NodeRole::Stack, std::move(children));
    }
    // A warning only: the state, the check button and the steps still follow.
    if (record.outcomeUncertain) {
        Node uncertain = text(id + ".uncertain", NodeRole::Text, kUncertain);
        uncertain.tone = NodeTone::Caution;
        children.push_back(std::move(uncertain));
    }
    children.push_back(text(id + ".state", NodeRole::Text, trustStateText(record)));
    // The callback and the record are both captured by value, because the press comes after this
    // call has returned.
    children.push_back(capsuleButton(id + ".check", kCheck,
                                     [check = actions.checkStatus, record] { check(record); }));
    for (const auto& step : trustSteps(record)) {
        std::function<void()> run;
        // A confirm step only asks for the inline confirmation, while the retirement review and
        // the dismissal call their action at once. The step's action is used by the confirm case
        // alone.
        switch (step.kind) {
        case HostTrustStep::Kind::confirm:
            run = [request = actions.requestConfirmation, record, action = step.action] {
                request(record, action);
            };
            break;
        case HostTrustStep::Kind::reviewRetirement:
            run = [review = actions.reviewRetirement, record] { review(record); };
            break;
        case HostTrustStep::Kind::dismiss:
            run = [dismiss = actions.dismiss, record] { dismiss(record); };
            break;
        }
        children.push_back(
            asksForKeyboard(capsuleButton(id + ".step." + step.name, step.title, std::move(run))));
    }
    return group(id, NodeRole::Stack, std::move(children));
}

// The daemon's words for a grant's state and permissions in the person's words; a value of no
// known meaning is shown as it is. The device list's own words, but for the approval.
std::string grantWords(const std::string& value) {
    namespace device = host_setup_words_texts;
    // Holds pointers to the texts rather than resolved strings, so the words are looked up anew on
    // each call. Matching is exact: "approved" is translated, "Approved" would come back
    // unchanged.
    static const std::pair<std::string_view, const LocalizedText*> known[] = {
        {"pending", &device::kDevicePending},
        {"approved", &kGrantApproved},
        {"revoked", &device::kDeviceRevoked},
        {"view", &device::kPermissionView},
        {"control", &device::kPermissionControl}};
    for (const auto& [raw, words] : known)
        if (value == raw)
            return platform::localized(*words);
    return value;
}

// A device is named as its owner knows it; its key and enrollment are ids for asking for help, so
// they are copied rather than shown.
Node grantBlock(const std::string& id, const HostTrustGrant& grant, Pasteboard* pasteboard) {
    // Despite its id, this node shows the device's name; the key itself goes only into the copied
    // details. Any role other than candidate is worded as a grant of the previous key.
    std::vector<Node> heading{literal(id + ".key", NodeRole::Text,
                                      grant.role == HostTrustGrant::Role::candidate
                                          ? PelkoCopy::newKeyGrant_6827a0(grant.name)
                                          : PelkoCopy::previousKeyGrant_c44a16(grant.name))};
    if (pasteboard)
        heading.push_back(
            copyButton(id + ".copyDetails", kCopyDetails, trustGrantDetails(grant), *pasteboard));
    return group(
        id, NodeRole::Stack,
        {hbox(id + ".heading", std::move(heading)),
         literal(id + ".limit", NodeRole::Text,
                 PelkoCopy::grantLimit_15b903(grantWords(grant.state), grantWords(grant.permission),
                                              grantWords(grant.ceiling)))});
}

// Returns a flat list that hostTrustNode appends to the panel's own children. It reads the record
// held in the confirmation, so it does not depend on that record being on the page shown.
std::vector<Node> confirmationSection(const HostTrustController::Confirmation& confirmation,
                                      const HostTrustActions& actions) {
    const auto& review = confirmation.review;
    std::vector<Node> nodes;
    nodes.push_back(group("trust.confirmation.divider", NodeRole::Separator, {}));
    nodes.push_back(styled(text("trust.confirmation.title", NodeRole::Text, kConfirmTitle),
                           PelkoType::rowTitle));
    nodes.push_back(literal("trust.confirmation.host", NodeRole::Text,
                            PelkoCopy::confirmHost_90e437(review.inspection.host)));
    nodes.push_back(literal("trust.confirmation.directory", NodeRole::Caption,
                            review.inspection.stateDirectory));
    nodes.push_back(
        text("trust.confirmation.effect", NodeRole::Text, trustEffectText(confirmation.action)));
    // The device counts, the warning and the grants belong to retirement; other actions show just
    // the host, the directory and the effect.
    if (confirmation.action == HostTrustAction::retire && review.retirement) {
        const auto& retirement = *review.retirement;
        nodes.push_back(
            literal("trust.confirmation.previousGrants", NodeRole::Text,
                    PelkoCopy::previousGrants_df1141(std::to_string(retirement.devices))));
        // An absent count is shown as 0.
        nodes.push_back(literal("trust.confirmation.approved", NodeRole::Text,
                                PelkoCopy::approvedForNewKey_fbc2a7(std::to_string(
                                    retirement.candidateApprovedDevices.value_or(0)))));
        Node names = text("trust.confirmation.names", NodeRole::Text, kNamesWarning);
        names.tone = NodeTone::Caution;
        nodes.push_back(std::move(names));
        std::vector<Node> grants;
        if (retirement.grants)
            for (const auto& grant : *retirement.grants)
                grants.push_back(grantBlock("trust.confirmation.grant." + grant.id(), grant,
                                            actions.pasteboard));
        // Added even when there are no grants, so the id is present in each retirement
        // confirmation that has its review.
        nodes.push_back(group("trust.confirmation.grants", NodeRole::Stack, std::move(grants)));
    }
    // Neither callback takes a record: the controller already holds what is being confirmed. The
    // weights let Return confirm and Escape cancel.
    nodes.push_back(
        hbox("trust.confirmation.buttons",
             {defaultAction(capsuleButton("trust.confirmation.confirm", kConfirm, actions.confirm)),
              cancelAction(capsuleButton("trust.confirmation.cancel", kCancel,
                                         actions.cancelConfirmation))}));
    return nodes;
}

} // namespace

// Gives three lines, or four when the context verifies, with no newline at the end. The block
// shows the same host and keys, but the operation id appears only here.
std::string trustRecordDetails(const HostTrustIntent& record) {
    std::string out = PelkoCopy::trustOperation_028aec(record.id.string());
    out += "\n" + PelkoCopy::trustHost_5e69f3(record.inspection.host);
    out += "\n" + PelkoCopy::previousKey_0a38a6(record.inspection.publicKey);
    if (auto context = verifiedContext(record))
        out += "\n" + PelkoCopy::newKey_ae0e7d(coreHexString(context->candidate.publicKey));
    return out;
}

std::string trustGrantDetails(const HostTrustGrant& grant) {
    return grant.device + "\n" + PelkoCopy::grantEnrollment_587b85(grant.enrollmentCommandId);
}

// The order in which children are added is the order on screen. All nodes must be in place before
// the box is closed and disabled at the end.
Node hostTrustNode(const HostTrustContent& state, const HostTrustActions& actions) {
    std::vector<Node> children;
    children.push_back(text("trust.stopFirst", NodeRole::Text, kStopFirst));
    Node kept = text("trust.kept", NodeRole::Caption, kKept);
    kept.tone = NodeTone::Secondary;
    children.push_back(styled(std::move(kept), PelkoType::callout));
    children.push_back(reasonPicker(state.reason, actions));
    if (state.reason == HostTrustReason::suspectedCompromise) {
        Node warning = text("trust.reason.warning", NodeRole::Text, kVerifyWarning);
        warning.tone = NodeTone::Caution;
        children.push_back(std::move(warning));
    }
    Node prepare = capsuleButton("trust.prepare", kPrepare, actions.prepare);
    std::vector<Node> row = {std::move(prepare), capsuleButton("trust.read", kRead, actions.read)};
    if (state.prepareRefusal) {
        // The prepare button was moved into the row, so it has to be changed there, and it must
        // stay the row's first element for this to reach it.
        row.front().enabled = false;
        Node why = literal("trust.prepare.reason", NodeRole::Caption, *state.prepareRefusal);
        why.tone = NodeTone::Secondary;
        row.push_back(std::move(why));
    }
    children.push_back(hbox("trust.actions", std::move(row)));
    std::vector<Node> records;
    for (const auto& record : state.visibleRecords) {
        const std::string& host = record.inspection.host;
        // Erased hosts count even while the current host is unknown. With "ab12" erased and no
        // host read, a record of "AB12" is gone but one of "cd34" is not; once the host is read as
        // "ef56", both are.
        const bool erased =
            std::any_of(state.erasedHosts.begin(), state.erasedHosts.end(),
                        [&](const std::string& gone) { return sameHost(host, gone); });
        records.push_back(
            recordBlock(record, actions, erased || (state.host && !sameHost(host, *state.host))));
    }
    children.push_back(group("trust.records", NodeRole::Stack, std::move(records)));
    Node newer = capsuleButton("trust.newer", kNewer, actions.showNewer);
    // Page 0 holds the newest records, so there is nothing newer to go to from it.
    newer.enabled = state.page != 0;
    Node older = capsuleButton("trust.older", kOlder, actions.showOlder);
    older.enabled = state.hasOlder;
    children.push_back(hbox("trust.paging", {std::move(newer), std::move(older)}));
    // The returned list lives until the loop ends, so its nodes can be moved out one by one.
    if (state.confirmation)
        for (auto& node : confirmationSection(*state.confirmation, actions))
            children.push_back(std::move(node));
    if (state.error) {
        children.push_back(cautionLine("trust.error", *state.error));
    }
    if (state.busy)
        children.push_back(group("trust.progress", NodeRole::Progress, {}));
    Node box = groupBox("trust", platform::localized(kTitle), std::move(children));
    // groupBox gets the title already resolved, so the key it came from is recorded by hand.
    box.textKey = std::string(kTitle.key);
    // Has to come last: a node added afterwards would stay enabled. It also covers the
    // confirmation's buttons, Cancel included, and nothing needs enabling again because the next
    // tree is built anew.
    if (state.busy)
        disableAll(box);
    return box;
}

} // namespace pelko::app
