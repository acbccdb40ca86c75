/*
 * Folds one sequenced event into the projection state. The entry point checks the arguments,
 * target and sequence, then either advances the cursor or, for kind 5, runs an Apply over the
 * event's bytes. Apply splits the bytes at newlines, joins the first line to the partial record
 * kept from earlier events, and turns each line into changes on a working list. The list, the
 * turns, the new partial record and the cursor reach the state only once every line has passed. A
 * refused event therefore leaves the cursor where it was.
 */
#include "projection_internal.h"

#include <pelko/digest.h>

namespace pelko::native {
namespace {

// Both statuses must be present, so an event without a tool status never matches, whatever its
// control status is.
bool control_is(const pelko_normalized_event& e, std::uint8_t control, std::uint8_t tool) {
    return e.control_status.present && e.control_status.value == control && e.tool_status.present &&
           e.tool_status.value == tool;
}

// A cancellation or control that settles the pending item of its request instead of adding one.
bool settles_request(const pelko_normalized_event& e) {
    // Without a request id there is no pending item to look up, so the event gets an item identity
    // of its own.
    if (!e.request_id.present)
        return false;
    if (e.kind == PELKO_KIND_APPROVAL_CANCELLED)
        return true;
    // Success and cancelled settle whatever the tool status is. A request settles only with a
    // running tool, and a failure only with a failed tool.
    return e.kind == PELKO_KIND_CONTROL && e.control_status.present &&
           (e.control_status.value == PELKO_CONTROL_SUCCESS ||
            e.control_status.value == PELKO_CONTROL_CANCELLED ||
            control_is(e, PELKO_CONTROL_REQUEST, PELKO_TOOL_RUNNING) ||
            control_is(e, PELKO_CONTROL_FAILED, PELKO_TOOL_FAILED));
}

// Refusals that a line cut off at its front earns; only those may be skipped while resynchronising.
bool torn_line(std::uint16_t reason, std::size_t length) {
    // A size refusal counts only for an empty line, which is what remains when the cut falls just
    // before the newline. A line refused for being too long is still an error.
    return reason == PELKO_LINE_UNBALANCED || reason == PELKO_LINE_JSON_SYNTAX ||
           reason == PELKO_LINE_JSON_INCOMPLETE || reason == PELKO_LINE_NOT_UTF8 ||
           (reason == PELKO_LINE_SIZE && length == 0);
}

// Grows a buffer of the budget to `needed` bytes, keeping its first `keep` bytes.
bool buffer_reserve(ProjectionState& s, std::uint8_t*& data, std::size_t& capacity,
                    std::size_t keep, std::size_t needed) {
    if (needed <= capacity)
        return true;
    // Growing by half spares a reallocation for each small event: a need of 1000 bytes allocates
    // 1500. Near the message limit only the exact need is taken.
    std::size_t grown = needed + needed / 2;
    if (grown > PELKO_PROJECTION_MESSAGE_BYTES_MAX)
        grown = needed;
    // The old buffer is still held while the new one is allocated, so the budget must cover both
    // for a moment. On failure the caller's pointer and capacity are unchanged.
    auto* fresh = static_cast<std::uint8_t*>(projection_allocate(s, grown));
    if (fresh == nullptr) [[unlikely]]
        return false;
    if (keep != 0)
        std::memcpy(fresh, data, keep);
    // Must come after the copy and before the two assignments, because it needs the old pointer
    // and the old capacity.
    wipe_release(s, data, capacity);
    data = fresh;
    capacity = grown;
    return true;
}

// The memory of one apply: the working list, given back in every case, and the line arena, kept
// for the next event while it is small; what the item rules give back meanwhile stays as spares.
// An event that is refused after drawing a new arena gives it back, and the spares it added, so
// a refusal leaves no more memory held than before.
class Apply {
  public:
    Apply(ProjectionState& s, const pelko_event& event)
        : s_(s), event_(event), spares_(s.spare_text_bytes) {
        // Stays set until the destructor has dropped the working list, so texts given back by that
        // drop are handled in the same mode.
        s_.recycling = 1;
    }
    Apply(const Apply&) = delete;
    Apply& operator=(const Apply&) = delete;
    ~Apply() {
        // accepted_ is still false if the fold returned early, which tells the drop that the list
        // was not committed.
        projection_drop_working(s_, work_, accepted_);
        s_.recycling = 0;
        if (!accepted_)
            spares_trim(s_, spares_);
        // A kept arena may be at most a sixteenth of the memory budget, so with a budget of 1600
        // bytes any arena above 100 is given back even after success.
        if ((drew_ && !accepted_) || s_.arena_capacity > kArenaKeptMax ||
            s_.arena_capacity > s_.config.memory / 16) {
            arena_release(s_);
        }
    }

    // The destructor relies on accepted_, so fold must be reached through here; called directly,
    // its success would be cleaned up as a refusal.
    pelko_status run() {
        const pelko_status status = fold();
        accepted_ = status == PELKO_OK;
        return status;
    }

  private:
    pelko_status fold();
    pelko_status line(const std::uint8_t* data, std::size_t length, std::uint64_t index,
                      bool may_skip, bool* skipped);
    bool arena_for(std::size_t length);

    ProjectionState& s_;
    const pelko_event& event_;
    const std::size_t spares_;
    WorkList work_;
    bool drew_ = false;
    bool accepted_ = false;
    // The provider, session id and identity cache are worked on as copies and written back at the
    // end of fold, so a refused line cannot alter the state's own.
    std::uint8_t provider_ = 0;
    std::uint8_t provider_known_ = 0;
    std::uint8_t session_id_[PELKO_PROJECTION_SESSION_ID_MAX];
    std::uint32_t session_id_length_ = 0;
    pelko_delta_identity_cache identity_{};
    TurnReport turns_[PELKO_PROJECTION_MESSAGE_LINES_MAX];
    std::size_t turn_count_ = 0;
};

bool Apply::arena_for(std::size_t length) {
    std::size_t needed = pelko_event_line_arena_bound(length);
    if (needed <= s_.arena_capacity)
        return true;
    // The bound is the worst case; half of what is left keeps room for the items the line makes,
    // and a line that needs more than it gets is refused by the reader as out of memory.
    const std::size_t half = (s_.config.memory - s_.used + s_.arena_capacity) / 2;
    if (needed > half)
        needed = half;
    // Checked again because the cap may have brought the need below what is already held.
    if (needed <= s_.arena_capacity)
        return true;
    arena_release(s_);
    drew_ = true;
    s_.arena = static_cast<std::uint8_t*>(projection_allocate(s_, needed));
    if (s_.arena == nullptr) [[unlikely]]
        return false;
    s_.arena_capacity = needed;
    return true;
}

pelko_status Apply::line(const std::uint8_t* data, std::size_t length, std::uint64_t index,
                         bool may_skip, bool* skipped) {
    *skipped = false;
    // The index counts lines across all events of the message. As a line adds at most one turn
    // report, this check also keeps turns_ within its bounds.
    if (index >= PELKO_PROJECTION_MESSAGE_LINES_MAX) [[unlikely]]
        return PELKO_OVER_LIMIT;
    if (!arena_for(length)) [[unlikely]]
        return PELKO_OVER_LIMIT;
    pelko_line_arena arena{s_.arena, s_.arena_capacity, 0};
    pelko_normalized_event e;
    const pelko_status normalized = pelko_projection_normalize_line(&e, &arena, data, length);
    // Keeps the highest use seen, and is updated before the status check so that refused lines
    // count too.
    if (arena.used > s_.arena_used)
        s_.arena_used = arena.used;
    if (normalized != PELKO_OK) [[unlikely]] {
        if (may_skip && torn_line(e.reason, length)) {
            *skipped = true;
            return PELKO_OK;
        }
        return normalized;
    }
    // The first line to name a provider fixes it for the stream; a later line with another one
    // refuses the whole event.
    if (!provider_known_) {
        provider_ = e.provider;
        provider_known_ = 1;
    } else if (provider_ != e.provider) {
        return PELKO_MALFORMED;
    }
    // A line without a session id is accepted and leaves the known one as it is.
    if (e.session_id.length != 0) {
        if (session_id_length_ == 0) {
            if (e.session_id.length > PELKO_PROJECTION_SESSION_ID_MAX) [[unlikely]]
                return PELKO_OVER_LIMIT;
            std::memcpy(session_id_, e.session_id.data, e.session_id.length);
            session_id_length_ = static_cast<std::uint32_t>(e.session_id.length);
        } else if (!bytes_equal(session_id_, session_id_length_, e.session_id.data,
                                e.session_id.length)) {
            return PELKO_MALFORMED;
        }
    }
    std::uint8_t id[32];
    // When a pending item is found, its identity is already in id and the event updates that item.
    // Otherwise an identity is derived from the target, the message and the line index.
    if (!settles_request(e) || !projection_pending_request(s_, work_, e.request_id, id)) {
        pelko_projection_item_identity(id, &s_.target, &e, event_.message, index, &identity_);
        projection_remember_call(s_, e, id);
    }
    pelko_status status = projection_upsert(s_, work_, id, e, event_.sequence);
    if (status == PELKO_OK)
        status = projection_settle_tool_call(s_, work_, e, event_.message, index, event_.sequence);
    if (status == PELKO_OK)
        status = projection_close_turn_tools(s_, work_, e, event_.sequence);
    if (status != PELKO_OK)
        return status;
    if (e.phase.present && e.turn_id.length != 0) {
        TurnReport& report = turns_[turn_count_++];
        pelko_digest_sha256(e.turn_id.data, static_cast<std::ptrdiff_t>(e.turn_id.length),
                            report.digest);
        // A missing, zero or negative time is reported as none, which also keeps a negative value
        // from wrapping in the unsigned cast.
        report.has_time = e.has_at && e.at > 0 ? 1 : 0;
        report.time = report.has_time ? static_cast<std::uint64_t>(e.at) : 0;
        report.phase = e.phase.value;
    }
    return PELKO_OK;
}

pelko_status Apply::fold() {
    ProjectionState& s = s_;
    const auto* data = event_.data;
    const std::size_t length = usize(event_.length);
    if (length == 0) [[unlikely]]
        return PELKO_MALFORMED;
    // has_message is tested first because the stored message id means nothing before the first
    // commit.
    const bool same = s.has_message && std::memcmp(s.message, event_.message, 16) == 0;
    std::size_t continued = 0;
    bool may_skip = false;
    if (same) {
        continued = s.partial_length;
        may_skip = s.resync != 0;
    } else {
        // A record cut off by the end of another message can only be a tail seen mid-way.
        if (s.partial_length != 0 && !s.resync) [[unlikely]]
            return PELKO_MALFORMED;
        // Skipping carries over to a new message only if no partial bytes were held. If some were,
        // the torn record ended with its message, and the new message's first line must parse.
        may_skip = s.partial_length == 0 && s.resync;
    }
    // The byte and line totals belong to one message and restart at zero with the next, so the
    // limits hold across all events of a message.
    const std::uint64_t message_bytes = same ? s.message_bytes : 0;
    const std::uint64_t message_lines = same ? s.message_lines : 0;
    if (message_bytes + length > PELKO_PROJECTION_MESSAGE_BYTES_MAX) [[unlikely]]
        return PELKO_OVER_LIMIT;

    const auto* first_newline = static_cast<const std::uint8_t*>(std::memchr(data, '\n', length));
    const auto* last_newline =
        first_newline == nullptr ? nullptr
                                 : static_cast<const std::uint8_t*>(memrchr(
                                       first_newline, '\n', usize(data + length - first_newline)));
    // The bytes after the last newline: for "ab\ncd" the length is 5, the newline is at 2 and the
    // tail is 2. Without a newline the whole event is the tail.
    const std::size_t tail =
        last_newline == nullptr ? length : usize(data + length - last_newline - 1);
    // The partial bytes stay as they are until the event is committed.
    const std::size_t needed = continued != 0 ? continued + length : tail;
    // Reserved before any line is folded, so that storing the tail after the commit cannot fail.
    if (!buffer_reserve(s, s.partial, s.partial_capacity, s.partial_length, needed)) [[unlikely]]
        return PELKO_OVER_LIMIT;

    provider_ = s.provider;
    provider_known_ = s.provider_known;
    std::memcpy(session_id_, s.session_id, s.session_id_length);
    session_id_length_ = s.session_id_length;
    identity_ = s.identity;

    std::uint64_t lines = 0;
    std::size_t position = 0;
    for (const std::uint8_t* newline = first_newline; newline != nullptr;) {
        const std::uint8_t* text = data + position;
        std::size_t text_length = usize(newline - text);
        if (lines == 0 && continued != 0) {
            // Written past partial_length, which does not change yet, so a later refusal leaves
            // the kept record intact.
            std::memcpy(s.partial + continued, data, text_length);
            text = s.partial;
            text_length += continued;
        }
        bool skipped = false;
        const pelko_status status =
            line(text, text_length, message_lines + lines, lines == 0 && may_skip, &skipped);
        if (status != PELKO_OK) [[unlikely]]
            return status;
        // A skipped line is counted as well, so the lines after it keep their position in the
        // message.
        ++lines;
        position = usize(newline - data) + 1;
        newline = position < length ? static_cast<const std::uint8_t*>(
                                          std::memchr(data + position, '\n', length - position))
                                    : nullptr;
    }

    // The last point at which the event can be refused; everything below changes the state and
    // runs to the end.
    const pelko_status check = projection_check_commit(s, work_);
    if (check != PELKO_OK) [[unlikely]]
        return check;
    if (projection_commit(s, work_))
        s.truncated = 1;
    projection_update_turns(s, turns_, turn_count_);

    if (lines == 0) {
        if (continued == 0)
            std::memcpy(s.partial, data, length);
        else
            std::memcpy(s.partial + continued, data, length);
        // No record ended, so the event's bytes extend the partial one. When nothing was
        // continued, they replace whatever another message left there.
        s.partial_length = continued + length;
    } else {
        if (tail != 0)
            std::memcpy(s.partial, data + length - tail, tail);
        s.partial_length = tail;
    }
    s.provider = provider_;
    s.provider_known = provider_known_;
    std::memcpy(s.session_id, session_id_, session_id_length_);
    s.session_id_length = session_id_length_;
    s.identity = identity_;
    std::memcpy(s.message, event_.message, 16);
    s.has_message = 1;
    s.message_bytes = message_bytes + length;
    s.message_lines = message_lines + lines;
    s.cursor = event_.sequence;
    // Resynchronising lasts until the first newline has been seen; after that, lines start at a
    // true boundary and must parse.
    s.resync = may_skip && lines == 0 ? 1 : 0;
    return PELKO_OK;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_projection_apply(pelko_projection_state* state,
                                               const pelko_event* event) {
    ProjectionState* s = nullptr;
    const pelko_status entered = projection_enter(state, &s);
    if (entered != PELKO_OK)
        return entered;
    pelko_status status = PELKO_OK;
    // The null test comes before any read of the event, and the range test before its length is
    // used. Neither the event nor its data may overlap memory of the state.
    if (event == nullptr || projection_touches(*s, event, sizeof *event) ||
        !range_ok(event->data, event->length) ||
        projection_touches(*s, event->data, usize(event->length)) || event->kind < 1 ||
        event->kind > 5) {
        status = PELKO_BAD_ARGUMENT;
    } else if (!s->begun) {
        status = PELKO_REFUSED_STATE;
    } else if (std::memcmp(&event->target, &s->target, sizeof s->target) != 0) {
        status = PELKO_WRONG_TARGET;
    } else if (event->sequence == 0) {
        status = PELKO_MALFORMED;
    } else if (event->sequence <= s->cursor) {
        status = PELKO_OK; // a replay
    } else if (event->sequence != s->cursor + 1) {
        // With the cursor at 7, sequence 8 is applied, 7 or lower is accepted without effect, and
        // 9 is a gap.
        status = PELKO_SEQUENCE_GAP;
    } else if (event->kind != 5) {
        // Other kinds carry no lines to fold. They are refused while a record is unfinished,
        // except during resynchronisation, when the torn bytes are dropped.
        if (s->partial_length != 0 && !s->resync) {
            status = PELKO_MALFORMED;
        } else {
            s->partial_length = 0;
            s->resync = 0;
            s->cursor = event->sequence;
        }
    } else {
        // The block ends Apply's life here, so its cleanup of the state is done before busy is
        // cleared.
        Apply apply(*s, *event);
        status = apply.run();
    }
    // Every path after a successful enter must reach this line, which is why the checks set a
    // status instead of returning.
    s->busy = 0;
    return status;
}
