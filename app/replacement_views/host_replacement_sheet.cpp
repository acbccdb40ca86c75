/*
 * Builds the review sheet as a tree of nodes from one record, the controller's state and the
 * caller's callbacks. Nothing is kept between calls: a phase change, a failure or an opened
 * disclosure shows only when the caller builds the tree again with the new values. The record's
 * phase picks the title, the track and the primary action's words, while the state decides the
 * failure mark and, together with the refusal, whether confirming is possible. The parts stand in
 * the order they are pushed into the column.
 */
#include "app/replacement_views/host_replacement_sheet.h"

#include "app/design_system/pelko_design_system.h"
#include "app/replacement_views/host_replacement_track.h"
#include "app/replacement_views/replacement_views_texts.h"
#include "core/platform/pelko_copy.h"
#include "core/text/date_format.h"
#include "host-installation/replacement/host_replacement_words.h"
#include "host-installation/replacement/host_replacement_words_texts.h"

namespace pelko::app {

namespace texts = replacement_views_texts;
using Phase = HostReplacementRecord::Phase;

// Only `reviewed` counts as not yet begun. Any other phase gets the continuing title, even one for
// which replacementActionTitle falls back to its creating words.
std::string replacementSheetTitle(const HostReplacementRecord& record, std::string_view computer) {
    return record.phase == Phase::reviewed ? PelkoCopy::createAReplacementHostOn_175ba2(computer)
                                           : PelkoCopy::continueTheReplacementOn_d309f8(computer);
}

std::string replacementActionTitle(Phase phase) {
    if (auto action = HostReplacementWords::action(phase))
        return *action;
    return platform::localized(host_replacement_words_texts::kCreateAndStart);
}

namespace {

// One sentence beside its mark. The order matters: the child ids are made from `id` before it is
// moved into the row, and `line` is copied into the words before it is moved into the row's own
// text.
Node symbolLine(std::string id, std::string symbol, std::string line) {
    Node mark = literal(id + ".symbol", NodeRole::Symbol, "");
    mark.symbol = std::move(symbol);
    // The sentence takes the sheet's width beside its mark.
    Node words = styled(literal(id + ".text", NodeRole::Text, line), PelkoType::detail);
    words.fill = true;
    Node node = group(std::move(id), NodeRole::Row, {std::move(mark), std::move(words)});
    node.text = std::move(line);
    return node;
}

} // namespace

Node replacementSheetNode(const HostReplacementRecord& record, std::string_view computer,
                          const HostReplacementController::State& state, bool detailsShown,
                          const HostReplacementSheetActions& actions, Pasteboard& pasteboard,
                          const HostReplacementDates& dates,
                          const std::optional<std::string>& refusal) {
    const std::string id = "replacementSheet";
    std::vector<Node> column;
    Node title =
        styled(literal(id + ".title", NodeRole::Heading, replacementSheetTitle(record, computer)),
               PelkoType::rowTitle);
    column.push_back(std::move(title));
    // The failure belongs to one record: when `state.failed` names another one, this track shows
    // its phase without a failed step.
    column.push_back(replacementTrackNode(id + ".track", record.phase, state.failed == record.id));
    const auto points = HostReplacementWords::points(computer);
    // The ids count from zero, so the first sentence is "replacementSheet.point.0" and its parts
    // end in ".symbol" and ".text".
    for (std::size_t i = 0; i < points.size(); ++i)
        column.push_back(
            symbolLine(id + ".point." + std::to_string(i), "checkmark.circle", points[i]));
    if (record.originalErased)
        column.push_back(
            symbolLine(id + ".erased", "info.circle", platform::localized(texts::kErasedNote)));

    const std::string when = text::formatAbbreviatedDateTime(record.createdAt.unixSeconds(),
                                                             dates.locale, dates.timeZone);
    Node details = spaced(text(id + ".details", NodeRole::Disclosure, texts::kDetails), 4);
    // The disclosure only mirrors `detailsShown`. A toggle goes to the caller, who has to build
    // the sheet again with the new value; the children are in the tree either way.
    details.on = detailsShown;
    details.onToggle = actions.showDetails;
    details.children = {
        styled(
            literal(id + ".details.prepared", NodeRole::Caption, PelkoCopy::prepared_6c4aaf(when)),
            PelkoType::caption),
        styled(literal(id + ".details.service", NodeRole::Caption,
                       PelkoCopy::newHostWhichStartsWhenYou_7b322f(record.replacementName)),
               PelkoType::caption),
        copyButton(id + ".details.copyDetails", texts::kCopyDetails,
                   HostReplacementWords::details(record), pasteboard),
    };
    column.push_back(std::move(details));

    // Cancel is not tied to `state.busy` or the refusal, unlike the primary action.
    Node cancel = cancelAction(capsuleButton(id + ".cancel", texts::kCancel, actions.cancel));
    const std::string primary = replacementActionTitle(record.phase);
    // The key is chosen apart from the shown title, so the two choices must stay in step.
    // `reviewed` and a phase without an action take the key of kCreateAndStart, the text
    // replacementActionTitle falls back to; a later phase with an action takes that of kContinue.
    const bool continuing =
        record.phase != Phase::reviewed && HostReplacementWords::action(record.phase);
    const std::string key(continuing ? host_replacement_words_texts::kContinue.key
                                     : host_replacement_words_texts::kCreateAndStart.key);
    // A plain weight: Return presses nothing on this sheet.
    Node confirm =
        capsuleButton(id + ".confirm", primary, key, actions.confirm, CapsuleForm::primary);
    // Going on checks that the original is stopped: while it runs, it could only be refused.
    confirm.enabled = !state.busy && !refusal;
    // Only a refusal is explained: while the controller is merely busy, the button is disabled
    // with no sentence.
    if (refusal) {
        Node why = literal(id + ".reason", NodeRole::Caption, *refusal);
        why.tone = NodeTone::Secondary;
        column.push_back(std::move(why));
    }
    column.push_back(group(id + ".buttons", NodeRole::Row,
                           {literal(id + ".buttons.spacer", NodeRole::Spacer, ""),
                            std::move(cancel), std::move(confirm)}));
    return spaced(group(id, NodeRole::Stack, std::move(column)), 12);
}

} // namespace pelko::app
