/*
 * Collects the turns, items and text pieces that the native projection hands over through C
 * callbacks, and assembles them into one snapshot. Static functions turn the context pointer back
 * into the builder and call the matching method. `items_` and `slots_` grow together, so one index
 * finds both an item and the note of where it comes from. Bad input sets `malformed_`, which stays
 * set, and gathering goes on until `build` refuses the whole. The previous items and turns are
 * borrowed by pointer and must outlive `build`.
 */
#include "core/conversation/core_projection_snapshot_builder.h"

#include "core/base/utf8.h"
#include "core/bytes/byte_helpers.h"
#include "core/errors/projection_error.h"

#include <string_view>
#include <unordered_map>

namespace pelko {
namespace {

// A native text: none when empty; bytes that are not UTF-8 mark the builder and give none.
std::optional<std::string> textOf(const pelko_native_bytes& bytes, bool& malformed) {
    if (bytes.length <= 0 || bytes.data == nullptr)
        return std::nullopt;
    std::string text(reinterpret_cast<const char*>(bytes.data),
                     static_cast<std::size_t>(bytes.length));
    // The flag is set here but not cleared on success, so one bad text is remembered however many
    // good ones follow.
    if (!isValidUTF8(std::string_view(text))) {
        malformed = true;
        return std::nullopt;
    }
    return text;
}

// A code of a word vocabulary: -1 none; anything the vocabulary lacks marks the builder.
std::optional<std::string>
wordOf(std::int32_t code, std::optional<std::string> (*word)(std::uint32_t), bool& malformed) {
    // Absence is a legal value and leaves the flag alone. For a phase, -1 gives none quietly, 6
    // gives "uncertain", and 7 or -2 give none and mark the builder.
    if (code == -1)
        return std::nullopt;
    auto found = code < 0 ? std::nullopt : word(static_cast<std::uint32_t>(code));
    if (!found)
        malformed = true;
    return found;
}

// The same rule as `wordOf`, for codes that become enum cases.
template <class Enum>
std::optional<Enum> rawOf(std::int32_t code, std::optional<Enum> (*fromRaw)(std::uint32_t),
                          bool& malformed) {
    if (code == -1)
        return std::nullopt;
    auto found = code < 0 ? std::nullopt : fromRaw(static_cast<std::uint32_t>(code));
    if (!found)
        malformed = true;
    return found;
}

// The separate flag keeps a real 0, such as a successful exit code, apart from a missing value.
// Any flag other than 1 counts as missing.
template <class T> std::optional<T> presentOf(std::uint32_t present, T value) {
    return present == 1 ? std::optional<T>(value) : std::nullopt;
}

void onTurn(void* context, const pelko_projection_turn* record) {
    if (context != nullptr && record != nullptr)
        static_cast<CoreProjectionSnapshotBuilder*>(context)->turn(*record);
}

void onItem(void* context, const pelko_projection_item_record* record) {
    if (context != nullptr && record != nullptr)
        static_cast<CoreProjectionSnapshotBuilder*>(context)->item(*record);
}

void onText(void* context, std::uint32_t index, const std::uint8_t* bytes, size_t count) {
    if (context != nullptr)
        static_cast<CoreProjectionSnapshotBuilder*>(context)->text(index, bytes, count);
}

} // namespace

// The visitor carries the bare pointer as its context, so the builder must stay alive and in place
// while the projection uses the visitor.
pelko_projection_visitor CoreProjectionSnapshotBuilder::visitor(CoreProjectionSnapshotBuilder* b) {
    return pelko_projection_visitor{b, &onTurn, &onItem, &onText};
}

void CoreProjectionSnapshotBuilder::onReuse(void* context, std::uint32_t itemIndex,
                                            std::uint32_t previousIndex, std::uint32_t turnIndex) {
    if (context != nullptr)
        static_cast<CoreProjectionSnapshotBuilder*>(context)->reuse(itemIndex, previousIndex,
                                                                    turnIndex);
}

void CoreProjectionSnapshotBuilder::onReuseRun(void* context, std::uint32_t firstIndex,
                                               std::uint32_t previousFirst, std::uint32_t count) {
    if (context != nullptr)
        static_cast<CoreProjectionSnapshotBuilder*>(context)->reuseRun(firstIndex, previousFirst,
                                                                       count);
}

// Keeping turns is requested only when there are previous turns to copy, because `build` throws if
// told they were kept without them.
pelko_projection_reuse
CoreProjectionSnapshotBuilder::reuse(const CoreProjectionSnapshotBuilder* builder) {
    const bool keep = builder != nullptr && builder->previousTurns_ != nullptr;
    return pelko_projection_reuse{&onReuse, &onReuseRun, keep ? 1u : 0u, 0};
}

void CoreProjectionSnapshotBuilder::turn(const pelko_projection_turn& record) {
    // Slots refer to turns by position in `turns_`, so a turn must arrive with the next free
    // index; a gap or a repeat would shift the turns after it.
    if (record.index != turns_.size()) {
        malformed_ = true;
        return;
    }
    CoreConversationTurn turn;
    turn.id = textOf(record.turn_id, malformed_).value_or(std::string());
    turn.origin = wordOf(record.origin, &CoreConversationWords::origin, malformed_);
    turn.phase = wordOf(record.phase, &CoreConversationWords::phase, malformed_);
    turn.startedAt = CoreConversationTurn::date(record.started);
    turn.endedAt = CoreConversationTurn::date(record.ended);
    turn.isActive = record.active == 1;
    turns_.push_back(Turn{std::move(turn)});
}

// Fills each turn's item list by walking the slots in item order. A slot names its turn by index
// or, for an item of a run, leaves it to be found by turn id.
bool CoreProjectionSnapshotBuilder::attachAll(std::vector<CoreConversationTurn>& turns) const {
    // Turn ids are distinct, as the projection groups by them.
    std::unordered_map<std::string_view, std::uint32_t> byId;
    // The map is built only if some slot needs a lookup by id. Its keys are views into the ids in
    // `turns`, so that vector must not grow or lose ids while the map is in use.
    for (const Slot& slot : slots_) {
        if (slot.turn == kTurnOfId) {
            for (std::uint32_t t = 0; t < turns.size(); ++t)
                byId.emplace(turns[t].id, t);
            break;
        }
    }
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        const Slot& slot = slots_[i];
        // A reused item's entry in `items_` is still empty at this point, so its id and turn id
        // are read from the previous snapshot.
        const CoreConversationItem& value =
            slot.previous == kNew ? items_[i] : (*previous_)[slot.previous];
        std::uint32_t turn = slot.turn;
        if (turn == kTurnOfId) {
            // A run's item without a turn id belongs to no turn, which is allowed; an id that
            // matches no turn fails the build.
            turn = PELKO_PROJECTION_NO_TURN;
            if (value.turnID) {
                const auto found = byId.find(*value.turnID);
                if (found == byId.end())
                    return false;
                turn = found->second;
            }
        }
        if (turn == PELKO_PROJECTION_NO_TURN)
            continue;
        // Indices are checked here, once the full list of turns is known, and not when the item
        // arrives.
        if (turn >= turns.size())
            return false;
        turns[turn].itemIDs.push_back(value.id);
    }
    return true;
}

void CoreProjectionSnapshotBuilder::item(const pelko_projection_item_record& r) {
    const auto kind = itemKindFromRaw(r.kind);
    const auto provider = CoreConversationWords::provider(r.provider);
    // Kind and provider are required, unlike the optional codes below. Refusing before anything is
    // appended keeps `items_` and `slots_` the same length.
    if (r.index != items_.size() || !kind || !provider) {
        malformed_ = true;
        return;
    }
    std::string id = coreHexString(r.identifier, sizeof r.identifier);
    // Made where it stays, with room for its text.
    CoreConversationItem& v = items_.emplace_back();
    // For a new item `kTurnOfId` must not be stored as it came, since `attachAll` would take it as
    // a request to look the turn up by id.
    slots_.push_back(
        Slot{r.text_length, kNew,
             r.turn_index == kTurnOfId ? static_cast<std::uint32_t>(turns_.size()) : r.turn_index});
    // The announced length is not trusted with an allocation beyond the cap. A longer text is
    // still gathered, growing as its pieces are appended.
    if (r.text_length <= kTextReserveMax)
        v.text.reserve(static_cast<std::size_t>(r.text_length));
    v.id = std::move(id);
    bool& bad = malformed_;
    v.kind = *kind;
    v.provider = *provider;
    v.turnID = textOf(r.turn_id, bad);
    v.name = textOf(r.name, bad);
    v.requestID = textOf(r.request_id, bad);
    v.toolID = textOf(r.tool_id, bad);
    v.parentToolID = textOf(r.parent_tool_id, bad);
    v.decidedBy = textOf(r.decided_by, bad);
    v.answerText = textOf(r.answer, bad);
    v.reviewReason = textOf(r.review_reason, bad);
    v.path = textOf(r.path, bad);
    v.command = textOf(r.command, bad);
    v.diff = textOf(r.diff, bad);
    v.output = textOf(r.output, bad);
    // Copied as raw bytes, without the UTF-8 check the text fields get.
    if (r.detail.length > 0 && r.detail.data != nullptr)
        v.detailJSON.assign(r.detail.data, r.detail.data + r.detail.length);
    v.role = wordOf(r.role, &CoreConversationWords::role, bad);
    v.toolStatus = wordOf(r.tool_status, &CoreConversationWords::toolStatus, bad);
    v.phase = wordOf(r.phase, &CoreConversationWords::phase, bad);
    v.origin = wordOf(r.origin, &CoreConversationWords::origin, bad);
    v.outcome = rawOf(r.outcome, &requestOutcomeFromRaw, bad);
    v.stepState = rawOf(r.step_state, &stepStateFromRaw, bad);
    v.requestState = rawOf(r.request_state, &requestStateFromRaw, bad);
    // Three states: 0 and 1 are an answer, -1 leaves the field empty, and anything else marks the
    // builder.
    if (r.can_approve == 0 || r.can_approve == 1)
        v.canApprove = r.can_approve == 1;
    else if (r.can_approve != -1)
        bad = true;
    // Read before the risk code is looked at, so malformed bytes are noticed even when the code is
    // -1 and both texts are dropped.
    auto riskReason = textOf(r.risk_reason, bad);
    auto riskAction = textOf(r.risk_action, bad);
    if (r.risk == 0 || r.risk == 1) {
        v.risk = CoreApprovalRisk{r.risk == 1 ? CoreApprovalRisk::Level::destructive
                                              : CoreApprovalRisk::Level::normal,
                                  std::move(riskReason), std::move(riskAction)};
    } else if (r.risk != -1) {
        bad = true;
    }
    v.serverSide = r.server_side == 1;
    v.isPending = r.pending == 1;
    v.textIncomplete = r.text_incomplete == 1;
    v.decidedLocally = r.decided_locally == 1;
    v.exitStatus = presentOf(r.has_exit_status, r.exit_status);
    v.exitCode = presentOf(r.has_exit_code, r.exit_code);
    v.durationMilliseconds = presentOf<std::int64_t>(r.has_duration, r.duration);
    v.admittedAt = CoreConversationTurn::date(r.admitted_at);
    v.decidedAt = CoreConversationTurn::date(r.decided_at);
    v.sequence = r.sequence;
    // This runs inside a callback, so the error is turned into the mark instead of being thrown
    // through the native caller.
    try {
        v.providerNotice = CoreProviderNotice::fromNative(
            {r.notice_reason, r.notice_recovery, r.notice_resets_at, r.notice_retry_at});
    } catch (const CoreProjectionError&) {
        bad = true;
    }
}

// Appends one piece to an item already gathered. UTF-8 is not checked here because a piece may end
// in the middle of a character; `build` checks the joined text.
void CoreProjectionSnapshotBuilder::text(std::uint32_t itemIndex, const std::uint8_t* bytes,
                                         std::size_t count) {
    if (itemIndex >= items_.size()) {
        malformed_ = true;
        return;
    }
    // A reused item keeps the previous snapshot's text.
    if (bytes != nullptr && count != 0 && slots_[itemIndex].previous == kNew)
        items_[itemIndex].text.append(reinterpret_cast<const char*>(bytes), count);
}

void CoreProjectionSnapshotBuilder::reuse(std::uint32_t itemIndex, std::uint32_t previousIndex,
                                          std::uint32_t turnIndex) {
    // Items come in order, new and reused alike, so the index must be the next free one.
    // `kTurnOfId` is refused because a single reuse has to state its turn.
    if (itemIndex != items_.size() || previous_ == nullptr || previousIndex >= previous_->size() ||
        turnIndex == kTurnOfId) {
        malformed_ = true;
        return;
    }
    // An empty placeholder holds the position, so that later indices still match; `build` fills
    // it.
    items_.emplace_back();
    slots_.push_back(Slot{0, previousIndex, turnIndex});
}

void CoreProjectionSnapshotBuilder::reuseRun(std::uint32_t firstIndex, std::uint32_t previousFirst,
                                             std::uint32_t count) {
    // The range is tested by subtraction because the sum of two 32-bit values could wrap. With 10
    // previous items, a run of 5 from 8 fails, as 5 is more than 10 - 8. The test of
    // `previousFirst` comes first so that the subtraction cannot go below zero.
    if (firstIndex != items_.size() || previous_ == nullptr || count == 0 ||
        previousFirst > previous_->size() || count > previous_->size() - previousFirst) {
        malformed_ = true;
        return;
    }
    items_.resize(items_.size() + count);
    // A run of 3 from previous index 7 refers to items 7, 8 and 9. The start is widened before the
    // addition.
    for (std::uint32_t i = 0; i < count; ++i)
        slots_.push_back(Slot{0, std::size_t{previousFirst} + i, kTurnOfId});
}

CoreConversationSnapshot CoreProjectionSnapshotBuilder::build(const CoreSessionTarget& target,
                                                              const pelko_projection_status& status,
                                                              bool turnsKept) {
    using Case = CoreProjectionError::Case;
    // Kept turns and newly delivered turns exclude each other, and the item count must agree with
    // the status record.
    if (malformed_ || items_.size() != status.items ||
        (turnsKept && (previousTurns_ == nullptr || !turns_.empty())))
        throw CoreProjectionError(Case::malformedRecord);
    // The gathered size must equal the announced one, so a lost or doubled piece is caught. Reused
    // items are skipped, since their text is still in the previous snapshot.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].previous == kNew && (items_[i].text.size() != slots_[i].textLength ||
                                           !isValidUTF8(std::string_view(items_[i].text))))
            throw CoreProjectionError(Case::malformedRecord);
    }
    std::vector<CoreConversationTurn> turns;
    if (turnsKept) {
        turns = *previousTurns_;
        // The copied turns still list the previous snapshot's items; `attachAll` appends, so old
        // ids would otherwise stay in front of the new ones.
        for (CoreConversationTurn& turn : turns)
            turn.itemIDs.clear();
    } else {
        turns.reserve(turns_.size());
        for (const Turn& turn : turns_)
            turns.push_back(turn.value);
    }
    if (!attachAll(turns))
        throw CoreProjectionError(Case::malformedRecord);
    CoreConversationSnapshot snapshot;
    snapshot.target = target;
    snapshot.cursor = status.cursor;
    // The placeholders are filled after the last check on the gathered records, so a refused
    // snapshot costs no item copies.
    for (std::size_t i = 0; i < slots_.size(); ++i) {
        if (slots_[i].previous != kNew)
            items_[i] = (*previous_)[slots_[i].previous];
    }
    snapshot.items = std::move(items_);
    // A moved-from vector has an unspecified content, so it is cleared to a known empty state.
    items_.clear();
    slots_.clear();
    snapshot.turns = std::move(turns);
    turns_.clear();
    // Runs after the placeholders are filled, so reused items that are pending are found too.
    // `pending` holds copies; the same items also stay in `items`.
    for (const CoreConversationItem& item : snapshot.items) {
        if (item.isPending)
            snapshot.pending.push_back(item);
    }
    snapshot.truncated = status.truncated == 1;
    snapshot.hasPartialRecord = status.partial == 1;
    return snapshot;
}

} // namespace pelko
