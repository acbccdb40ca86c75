/*
 * Turns the replacement controller's current state into a Node tree: explanation, create button,
 * an optional notice, the visible records and, when they overflow a page, paging. The code only
 * reads the controller; changes go through the callbacks in HostReplacementBoxActions, which the
 * buttons carry along with a copy of their record. Node ids are built from fixed prefixes and, for
 * rows, the record id, so a record keeps its ids when its position changes. The busy flag disables
 * the create button and the row buttons, but not those of the notice or paging.
 */
#include "app/replacement_views/host_replacement_box_nodes.h"

#include "app/design_system/pelko_design_system.h"
#include "app/replacement_views/host_replacement_track.h"
#include "app/replacement_views/replacement_views_texts.h"
#include "core/platform/pelko_copy.h"
#include "core/text/date_format.h"
#include "host-installation/replacement/host_replacement_words.h"
#include "host-installation/setup_controller/host_setup_words.h"

namespace pelko::app {

namespace texts = replacement_views_texts;
using Phase = HostReplacementRecord::Phase;

std::string replacementComputerName(const std::optional<std::string>& systemName) {
    // An empty name is treated like an absent one, so the text never has a gap where the computer
    // should be.
    if (systemName && !systemName->empty())
        return *systemName;
    return platform::localized(texts::kThisMac);
}

// Searches all records, not just the visible page, and returns a copy. An empty result can mean
// that nothing failed or that the failed id is no longer among the records, so callers that need
// to tell these apart must look at state.failed.
std::optional<HostReplacementRecord> failedRecord(const HostReplacementController::State& state) {
    if (!state.failed)
        return std::nullopt;
    for (const auto& record : state.records)
        if (record.id == *state.failed)
            return record;
    return std::nullopt;
}

namespace {

Node disabledWhile(Node node, bool busy) {
    // This overwrites `enabled` in both directions: a node disabled earlier for another reason is
    // enabled again when `busy` is false. Combine all reasons into the one flag, as the create
    // button does.
    node.enabled = !busy;
    return node;
}

Node helped(Node node, const platform::LocalizedText& help) {
    node.help = platform::localized(help);
    return node;
}

// Requires state.error to be set, because both returns dereference it; replacementBoxNode checks
// this before calling.
Node noticeNode(const HostReplacementController::State& state,
                const HostReplacementBoxActions& actions, Pasteboard& pasteboard) {
    const std::string id = "replacement.notice";
    const auto failed = failedRecord(state);
    std::vector<Node> buttons;
    // Trying again needs the record itself, so a failed id with no matching record gets a notice
    // without this button. The closure copies the record because `failed` ends with this function.
    if (failed)
        buttons.push_back(helped(
            capsuleButton(id + ".tryAgain", texts::kTryAgain,
                          [tryAgain = actions.tryAgain, record = *failed] { tryAgain(record); }),
            texts::kTryAgainHelp));
    if (state.errorDetails)
        buttons.push_back(
            copyButton(id + ".copyDetails", texts::kCopyDetails, *state.errorDetails, pasteboard));
    std::optional<Node> row;
    // The spacer is added only after this check; added earlier, it would make the list non-empty
    // and produce a row with no buttons.
    if (!buttons.empty()) {
        buttons.push_back(literal(id + ".actions.spacer", NodeRole::Spacer, ""));
        row = group(id + ".actions", NodeRole::Row, std::move(buttons));
    }
    // After a failed confirmation the notice says so and gives the failure as its reason; any
    // other failure is the title itself. Either way the service's or the check's own sentence
    // follows, so why it refused shows where the person looks, not only in the copied details.
    const auto why = [&](std::optional<std::string> first) -> std::optional<std::string> {
        // The reason is dropped when the error text already contains it, so it isn't read twice.
        // With the error "Setup stopped. Disk is full." and the reason "Disk is full.", only
        // `first` is returned. With the error "Setup stopped." a failed confirmation gives "Setup
        // stopped. Disk is full.", and any other failure gives just the reason, as the title
        // already holds the error.
        const auto& reason = state.errorReason;
        if (!reason || reason->empty() ||
            (state.error && state.error->find(*reason) != std::string::npos))
            return first;
        return first ? *first + " " + *reason : *reason;
    };
    // Tests state.failed, not the looked-up record, so the wording stays right even when the
    // record can't be found.
    if (state.failed)
        return notice(id, platform::localized(texts::kDidNotStart), why(*state.error),
                      NoticeTone::caution, NoticePlacement::banner, std::move(row));
    return notice(id, *state.error, why(std::nullopt), NoticeTone::caution, NoticePlacement::banner,
                  std::move(row));
}

// Each button's closure holds the record as it was when the tree was built, so a row must be
// rebuilt for its buttons to pass on a newer phase.
Node rowNode(const HostReplacementRecord& record, const HostReplacementController::State& state,
             const HostReplacementBoxActions& actions, Pasteboard& pasteboard,
             const HostReplacementDates& dates) {
    const std::string id = "replacement.row." + record.id.string();
    const bool busy = state.busy;
    std::vector<Node> column;
    // The time zone decides the day shown: a record created at 23:30 UTC is dated the next day in
    // a zone one hour ahead.
    const std::string date =
        text::formatSkeleton(record.createdAt.unixSeconds(), "yMMMd", dates.locale, dates.timeZone);
    column.push_back(
        styled(literal(id + ".title", NodeRole::Text,
                       PelkoCopy::prepared_7c3832(date, HostSetupWords::replacement(record.phase))),
               PelkoType::rowTitle));
    // A dismissed record gets no track. When nothing has failed, state.failed is empty and
    // compares unequal to every id, so no track is marked as failed.
    if (record.phase != Phase::dismissed)
        column.push_back(
            replacementTrackNode(id + ".track", record.phase, state.failed == record.id));

    std::vector<Node> buttons;
    // The ready phase is tested first, so it gets the open button whatever
    // HostReplacementWords::action would return for it. Other phases get a review button labelled
    // with their action, or no primary button when there is none.
    if (record.phase == Phase::ready) {
        buttons.push_back(
            disabledWhile(capsuleButton(id + ".primary", texts::kOpenReplacement,
                                        [open = actions.open, record] { open(record); }),
                          busy));
    } else if (auto action = HostReplacementWords::action(record.phase)) {
        buttons.push_back(
            disabledWhile(capsuleButton(id + ".primary", *action + "…", "",
                                        [review = actions.review, record] { review(record); }),
                          busy));
    }
    buttons.push_back(
        disabledWhile(helped(capsuleButton(id + ".check", texts::kCheckAgain,
                                           [check = actions.check, record] { check(record); }),
                             texts::kCheckAgainHelp),
                      busy));
    // Only a reviewed record can be discarded from its row; checking again and copying details are
    // offered in every phase.
    if (record.phase == Phase::reviewed)
        buttons.push_back(
            disabledWhile(capsuleButton(id + ".discard", texts::kDiscardReview,
                                        [dismiss = actions.dismiss, record] { dismiss(record); }),
                          busy));
    buttons.push_back(disabledWhile(copyButton(id + ".copyDetails", texts::kCopyDetails,
                                               HostReplacementWords::details(record), pasteboard),
                                    busy));
    buttons.push_back(literal(id + ".buttons.spacer", NodeRole::Spacer, ""));
    column.push_back(group(id + ".buttons", NodeRole::Row, std::move(buttons)));
    return spaced(group(id, NodeRole::Stack, std::move(column)), 8);
}

} // namespace

// A present `createRefusal` both disables creation and supplies the text shown beside the button;
// the rest of the box is built the same way with or without it.
Node replacementBoxNode(const HostReplacementController& controller, std::string_view computer,
                        const HostReplacementBoxActions& actions, Pasteboard& pasteboard,
                        const HostReplacementDates& dates,
                        const std::optional<std::string>& createRefusal) {
    const auto& state = controller.state();
    std::vector<Node> column;
    column.push_back(muted(styled(literal("replacement.explanation", NodeRole::Caption,
                                          PelkoCopy::ifTheHostOnCanT_5f86da(computer)),
                                  PelkoType::caption)));
    // The optional counts as true when it holds a value, so even an empty refusal string disables
    // the button.
    Node create = disabledWhile(capsuleButton("replacement.create", texts::kCreate, actions.create),
                                state.busy || createRefusal);
    if (createRefusal) {
        Node why = muted(literal("replacement.create.reason", NodeRole::Caption, *createRefusal));
        column.push_back(
            group("replacement.create.row", NodeRole::Row, {std::move(create), std::move(why)}));
    } else {
        column.push_back(std::move(create));
    }
    // A failed id without an error shows no notice, though the record's track is still marked if
    // its row is visible.
    if (state.error)
        column.push_back(noticeNode(state, actions, pasteboard));
    for (const auto& record : controller.visibleRecords()) {
        column.push_back(
            literal("replacement.divider." + record.id.string(), NodeRole::Separator, ""));
        column.push_back(rowNode(record, state, actions, pasteboard, dates));
    }
    // Compares the count of all records, not of those on this page. Exactly kPageSize records fit
    // without paging; one more brings in the row.
    if (state.records.size() > HostReplacementController::kPageSize) {
        Node newer = capsuleButton("replacement.paging.newer", texts::kNewer, actions.newer);
        // Both buttons stay in the row at either end of the list and are merely disabled, newer on
        // page 0 and older when no page follows.
        newer.enabled = state.page != 0;
        Node older = capsuleButton("replacement.paging.older", texts::kOlder, actions.older);
        older.enabled = controller.hasNextPage();
        column.push_back(group("replacement.paging", NodeRole::Row,
                               {std::move(newer), std::move(older),
                                literal("replacement.paging.spacer", NodeRole::Spacer, "")}));
    }
    return spaced(
        groupBox("dashboard.replacement", platform::localized(texts::kBoxTitle), std::move(column)),
        8);
}

} // namespace pelko::app
