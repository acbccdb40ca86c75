/*
 * Turns a snapshot of the erasure state into a tree of nodes, without changing the state or
 * calling the controller. The snapshot is copied out of the controller first;
 * hostDataErasureNode() then appends the parts from top to bottom, taking one row per saved
 * operation and the confirmation blocks from the helpers. Callbacks are only stored in the buttons
 * here and run when one is pressed. The order of appending is the order of the nodes in the box,
 * and disabling for a busy state comes last so that it reaches them all.
 */
#include "app/erasure_views/host_data_erasure_nodes.h"

#include "app/design_system/pelko_design_system.h"
#include "app/erasure_views/erasure_views_texts.h"
#include "core/platform/pelko_copy.h"

#include <QLocale>
#include <QString>
#include <filesystem>

namespace pelko::app {

using namespace erasure_views_texts;
using Phase = HostDataErasureRecord::Phase;

// The values are matched to the fields by position, so a field added or moved in the struct must
// be followed here. actionRefusal is not taken from the controller: it stays empty until the
// caller sets it.
HostDataErasureContent HostDataErasureContent::of(const HostDataErasureController& controller) {
    const auto& state = controller.state();
    return {state.inspection,   controller.visibleIntents(), state.page,  controller.hasNextPage(),
            state.confirmation, state.recoveryConfirmation,  state.error, state.busy};
}

// Completion is tested first, because a finished operation has usually been attempted too and
// would otherwise read as attempted. An operation without a record falls through to the attempted
// flag; intentRow() shows its own sentence for that case and does not ask here.
const platform::LocalizedText& erasureStatusText(const HostDataErasureIntent& intent) {
    if (intent.record && intent.record->phase == Phase::complete)
        return kComplete;
    if (!intent.attempted)
        return kReady;
    return kAttempted;
}

namespace {

// Plain decimal digits without grouping, whatever the locale: 34567 gives "34567". The checkout
// count in keptBox() is grouped by the locale instead.
std::string digits(std::uint64_t value) {
    return std::to_string(value);
}

Node monospacedCaption(std::string id, std::string words) {
    return styled(literal(std::move(id), NodeRole::Caption, std::move(words)),
                  PelkoType::identifier);
}

// The folder is derived, not stored: a state directory "/home/ana/.local/state/pelko" gives
// "/home/ana/.local/state/pelko/workspaces". The count goes through QLocale, so 1234 may read
// "1,234".
Node keptBox(const std::string& id, const HostDataReview& review, const RetainedWorkspaces& kept) {
    const auto count = QLocale().toString(static_cast<qulonglong>(kept.checkouts)).toStdString();
    const auto folder = (std::filesystem::path(review.stateDirectory) / "workspaces").string();
    Node box = groupBox(
        id, platform::localized(kKept),
        {hbox(id + ".checkouts", {text(id + ".checkouts.label", NodeRole::Text, kProjects),
                                  literal(id + ".checkouts.value", NodeRole::Text, count)}),
         literal(id + ".path", NodeRole::Caption, folder)});
    // groupBox() receives the title already localized, so the key is set by hand to keep the node
    // identifiable by its text key.
    box.textKey = std::string(kKept.key);
    return box;
}

} // namespace

// One item per line: the operation, then the host and its state directory. Without a record the
// result is the first line alone.
std::string erasureIntentDetails(const HostDataErasureIntent& intent) {
    std::string out = PelkoCopy::erasureOperation_9dc5de(intent.id.string());
    if (intent.record)
        out += "\n" + PelkoCopy::erasureHost_fb3a3e(intent.record->review.host) + "\n" +
               intent.record->review.stateDirectory;
    return out;
}

namespace {

// The id of the operation prefixes the id of each node in its row, which keeps rows apart when
// several are listed. The row owns copies of what its buttons need, so it does not depend on the
// intent or the actions staying alive.
Node intentRow(const HostDataErasureIntent& intent, const HostDataErasureActions& actions) {
    const std::string id = "erasure.intent." + intent.id.string();
    std::vector<Node> children;
    // The operation's id is for asking for help, so it is copied rather than shown.
    std::vector<Node> heading{
        styled(text(id + ".operation", NodeRole::Text, kOperationTitle), PelkoType::rowTitle)};
    if (actions.pasteboard)
        heading.push_back(copyButton(id + ".copyDetails", kCopyDetails,
                                     erasureIntentDetails(intent), *actions.pasteboard));
    children.push_back(hbox(id + ".heading", std::move(heading)));
    // Without a record there is no host, size or phase to state and nothing that could be
    // confirmed, so such a row has no status and no review button, only the sentence and the check
    // below.
    if (!intent.record) {
        children.push_back(text(id + ".unknown", NodeRole::Text, kOutcomeUnknown));
    } else {
        const auto& review = intent.record->review;
        children.push_back(
            literal(id + ".host", NodeRole::Text, PelkoCopy::erasureHost_fb3a3e(review.host)));
        children.push_back(literal(id + ".directory", NodeRole::Caption, review.stateDirectory));
        if (review.retainedWorkspaces)
            children.push_back(keptBox(id + ".kept", review, *review.retainedWorkspaces));
        children.push_back(
            literal(id + ".sessions", NodeRole::Caption,
                    PelkoCopy::erasureSessions_823d8f(digits(review.counts.sessions),
                                                      digits(review.counts.receipts))));
        children.push_back(
            literal(id + ".unresolved", NodeRole::Caption,
                    PelkoCopy::erasureUnresolved_f9fce1(digits(review.counts.unresolvedReceipts))));
        children.push_back(text(id + ".status", NodeRole::Text, erasureStatusText(intent)));
        // A completed operation offers no review. For the others only the attempted flag picks the
        // label, not the phase.
        if (intent.record->phase != Phase::complete)
            children.push_back(asksForKeyboard(
                capsuleButton(id + ".review", intent.attempted ? kReviewResuming : kReviewErasure,
                              [review = actions.reviewErasure, intent] { review(intent); })));
    }
    // Added outside the branch, so an operation whose outcome is unknown can still be checked.
    children.push_back(capsuleButton(id + ".check", kCheckOne,
                                     [check = actions.checkStatus, intent] { check(intent); }));
    return spaced(group(id, NodeRole::Stack, std::move(children)), 6);
}

// Requires an intent with a record, which is dereferenced unchecked; hostDataErasureNode() tests
// for it before calling.
std::vector<Node> confirmationBlock(const HostDataErasureIntent& intent,
                                    const HostDataErasureActions& actions) {
    const auto& review = intent.record->review;
    std::vector<Node> nodes;
    nodes.push_back(group("erasure.confirmation.divider", NodeRole::Separator, {}));
    nodes.push_back(styled(text("erasure.confirmation.title", NodeRole::Text, kConfirmTitle),
                           PelkoType::rowTitle));
    nodes.push_back(monospacedCaption(
        "erasure.confirmation.identity",
        PelkoCopy::erasureIdentity_ddc6b6(review.host, review.publicKey, review.stateDirectory)));
    nodes.push_back(
        literal("erasure.confirmation.size", NodeRole::Text,
                PelkoCopy::erasureSize_b46897(digits(review.files), digits(review.bytes),
                                              digits(review.counts.unresolvedReceipts))));
    // Starting and resuming share the same erase callback; only the label differs. The callback
    // takes no intent, so what gets deleted is whatever the controller holds as its confirmation.
    nodes.push_back(hbox("erasure.confirmation.buttons",
                         {defaultAction(capsuleButton("erasure.confirmation.confirm",
                                                      intent.attempted ? kResume : kErase,
                                                      actions.erase, CapsuleForm::destructive)),
                          cancelAction(capsuleButton("erasure.confirmation.cancel", kCancel,
                                                     actions.cancelConfirmation))}));
    return nodes;
}

// Names the host and directory of the inspection passed in, which is the one awaiting confirmation
// and not necessarily the one displayed above. Its cancel button uses the same callback as the
// deletion's.
std::vector<Node> recoveryBlock(const HostDataInspection& inspection,
                                const HostDataErasureActions& actions) {
    std::vector<Node> nodes;
    nodes.push_back(group("erasure.recovery.divider", NodeRole::Separator, {}));
    nodes.push_back(styled(literal("erasure.recovery.title", NodeRole::Text,
                                   PelkoCopy::recoverShutdownTitle_3c03f2(inspection.host)),
                           PelkoType::rowTitle));
    nodes.push_back(
        literal("erasure.recovery.directory", NodeRole::Caption, inspection.stateDirectory));
    nodes.push_back(text("erasure.recovery.body", NodeRole::Text, kRecoveryBody));
    nodes.push_back(
        hbox("erasure.recovery.buttons",
             {defaultAction(capsuleButton("erasure.recovery.confirm", kRecover, actions.recover)),
              cancelAction(
                  capsuleButton("erasure.recovery.cancel", kCancel, actions.cancelConfirmation))}));
    return nodes;
}

} // namespace

Node hostDataErasureNode(const HostDataErasureContent& state,
                         const HostDataErasureActions& actions) {
    std::vector<Node> children;
    children.push_back(text("erasure.stopFirst", NodeRole::Text, kStopFirst));
    Node scope = text("erasure.scope", NodeRole::Caption, kScope);
    scope.tone = NodeTone::Secondary;
    children.push_back(styled(std::move(scope), PelkoType::callout));
    // The refusal below addresses these buttons by index, so inspect and prepare must stay the
    // first two.
    std::vector<Node> row = {capsuleButton("erasure.inspect", kInspect, actions.inspect),
                             capsuleButton("erasure.prepare", kPrepare, actions.prepareReview),
                             capsuleButton("erasure.reload", kCheckSaved, actions.reload)};
    // Reading the saved operations needs no stopped host; the two others would only be refused.
    if (state.actionRefusal) {
        row[0].enabled = false;
        row[1].enabled = false;
    }
    children.push_back(hbox("erasure.actions", std::move(row)));
    if (state.actionRefusal) {
        Node why = literal("erasure.actions.reason", NodeRole::Caption, *state.actionRefusal);
        why.tone = NodeTone::Secondary;
        children.push_back(std::move(why));
    }
    if (state.inspection) {
        children.push_back(literal("erasure.inspection.host", NodeRole::Text,
                                   PelkoCopy::stoppedHost_1750e9(state.inspection->host)));
        children.push_back(literal("erasure.inspection.directory", NodeRole::Caption,
                                   state.inspection->stateDirectory));
        // Recovery is offered only for a host that did not stop cleanly; this button opens the
        // confirmation and does not recover anything yet.
        if (!state.inspection->clean) {
            Node warning = text("erasure.inspection.unclean", NodeRole::Text, kUnclean);
            warning.tone = NodeTone::Caution;
            children.push_back(std::move(warning));
            children.push_back(capsuleButton("erasure.inspection.recover", kReviewRecovery,
                                             actions.reviewRecovery));
        }
    }
    std::vector<Node> rows;
    for (const auto& intent : state.visibleIntents)
        rows.push_back(intentRow(intent, actions));
    // The rows are items of the box's column, as far apart as its other items.
    children.push_back(spaced(group("erasure.intents", NodeRole::Stack, std::move(rows)), 12));
    // Both paging buttons are present on every page and only switched off at the ends. With nine
    // operations shown eight at a time, page 0 enables only the older button and page 1 only the
    // newer one.
    Node newer = capsuleButton("erasure.newer", kNewer, actions.showNewer);
    newer.enabled = state.page != 0;
    Node older = capsuleButton("erasure.older", kOlder, actions.showOlder);
    older.enabled = state.hasOlder;
    children.push_back(hbox("erasure.paging", {std::move(newer), std::move(older)}));
    // A confirmation of an operation without a record has nothing to state, so it shows nothing.
    if (state.confirmation && state.confirmation->record)
        for (auto& node : confirmationBlock(*state.confirmation, actions))
            children.push_back(std::move(node));
    if (state.recoveryConfirmation)
        for (auto& node : recoveryBlock(*state.recoveryConfirmation, actions))
            children.push_back(std::move(node));
    if (state.error) {
        children.push_back(cautionLine("erasure.error", *state.error));
    }
    if (state.busy)
        children.push_back(group("erasure.progress", NodeRole::Progress, {}));
    Node box = spaced(groupBox("erasure", platform::localized(kTitle), std::move(children)), 12);
    box.textKey = std::string(kTitle.key);
    // Must follow the last push_back and the assembly of the box: it overrides the enabled flags
    // set earlier, and a control added afterwards would stay clickable. The cancel buttons are
    // disabled too.
    if (state.busy)
        disableAll(box);
    return box;
}

} // namespace pelko::app
