/*
 * Runs a spoken exchange as a state machine: an event enters through pelko_voice_turn_apply, step
 * changes the state block, and the outcome names the effect the caller has to carry out. A request
 * is announced, begun from the fragments heard so far, inferred, answered by a response and, if
 * that holds calls, fed their results until an effect ends it. The revision ties these steps
 * together, so late events of a replaced request are turned away. The pass count and the mode keep
 * a request from going round forever. The reading functions return views into the block, which
 * hold only until the next event.
 */
#include "json_input_internal.h"
#include "voice_turn_internal.h"

#include <cstring>
#include <initializer_list>
#include <pelko/voice_tools.h>

namespace pelko::native {
namespace {

using State = VoiceTurnState;

// The person is speaker 0 and the assistant 1; the same numbers index the transcripts.
constexpr std::uint32_t kPerson = 0;
// Room for the joined words before trimming, and below it for the normalized phrase. Longer input
// is no stop phrase; the longest one in the list, "stop speaking", has 13 characters.
constexpr std::size_t kStopArea = 128;
constexpr std::size_t kStopPhraseMax = 32;

// An empty range becomes a null pointer with length 0, so no one receives a pointer to an area
// without content.
pelko_native_bytes view(const std::uint8_t* data, std::size_t length) {
    return {length != 0 ? data : nullptr, static_cast<std::ptrdiff_t>(length)};
}

bool view_ok(pelko_native_bytes v) {
    return range_ok(v.data, v.length);
}

// Expects a range that event_ok has already checked. The length is tested first, so that only a
// positive value is converted and read.
bool id_ok(pelko_native_bytes id) {
    return id.length >= 1 && id.length <= PELKO_VOICE_TURN_ID_MAX &&
           utf8_valid(id.data, usize(id.length));
}

// The test for zero keeps memcmp away from the null pointer of an empty view.
bool same(pelko_native_bytes a, const std::uint8_t* b, std::size_t b_length) {
    return usize(a.length) == b_length && (b_length == 0 || std::memcmp(a.data, b, b_length) == 0);
}

// The text is a view, not a copy. Callers here pass text that lies in the state block, so that it
// outlives the event and the scratch buffer.
void set_outcome(pelko_voice_turn_outcome* out, std::uint32_t effect, std::uint64_t revision,
                 pelko_native_bytes text = {nullptr, 0}) {
    out->effect = effect;
    out->revision = revision;
    out->text = text;
}

// Fragment list: the oldest go first when 64 are held or the text area is full.
void drop_oldest(VoiceFragmentList& list) {
    // Needs at least one entry, since count - 1 below would wrap at 0.
    const std::uint64_t n = list.entries[0].length;
    std::memmove(list.text, list.text + n, list.used - n);
    list.used -= static_cast<std::uint32_t>(n);
    std::memmove(list.entries, list.entries + 1, (list.count - 1) * sizeof list.entries[0]);
    --list.count;
    // Offsets count from the start of the text area, which has just moved by n bytes. Entries of 5
    // and 7 bytes at offsets 0 and 5 leave one entry, now at offset 0.
    for (std::uint32_t i = 0; i < list.count; ++i)
        list.entries[i].offset -= n;
}

void append_fragment(VoiceFragmentList& list, std::uint64_t start, std::uint64_t end,
                     const std::uint8_t* text, std::size_t length, std::uint32_t speaker) {
    // Such a fragment would not fit even into an empty list. The list is emptied, so older text is
    // not left standing as if nothing had followed it.
    if (length > PELKO_VOICE_TURN_TEXT_MAX) {
        list.count = 0;
        list.used = 0;
        return;
    }
    // Ends at the latest with an empty list, where used is 0 and the fragment fits by the test
    // above. With a limit of 100, 90 bytes used and 30 new, entries go until at most 70 bytes
    // remain.
    while (list.count != 0 && (list.count == PELKO_VOICE_TURN_FRAGMENTS ||
                               list.used + length > PELKO_VOICE_TURN_TEXT_MAX))
        drop_oldest(list);
    VoiceFragmentEntry& e = list.entries[list.count++];
    e = {start, end, list.used, length, speaker};
    if (length != 0)
        std::memcpy(list.text + list.used, text, length);
    list.used += static_cast<std::uint32_t>(length);
}

// Keeps the last PELKO_VOICE_TURN_TEXT_MAX bytes that one speaker said. Unlike the fragment list
// it cuts at a byte and not at a fragment.
void append_transcript(VoiceTranscript& t, const std::uint8_t* text, std::size_t length) {
    if (length >= PELKO_VOICE_TURN_TEXT_MAX) {
        std::memcpy(t.text, text + length - PELKO_VOICE_TURN_TEXT_MAX, PELKO_VOICE_TURN_TEXT_MAX);
        t.length = PELKO_VOICE_TURN_TEXT_MAX;
    } else {
        if (t.length + length > PELKO_VOICE_TURN_TEXT_MAX) {
            // With a limit of 100, 90 bytes held and 30 new, the first 20 go, 70 stay, and the new
            // text brings the length to 100.
            const std::size_t drop = t.length + length - PELKO_VOICE_TURN_TEXT_MAX;
            std::memmove(t.text, t.text + drop, t.length - drop);
            t.length -= static_cast<std::uint32_t>(drop);
        }
        if (length != 0)
            std::memcpy(t.text + t.length, text, length);
        t.length += static_cast<std::uint32_t>(length);
    }
    // The cut may fall inside a UTF-8 character. Continuation bytes have 10 as their top bits, and
    // those left at the front are dropped so that the text starts with a whole character: of the
    // bytes E2 82 AC cut after the first, 82 and AC go as well.
    std::size_t lead = 0;
    while (lead < t.length && (t.text[lead] & 0xc0) == 0x80)
        ++lead;
    if (lead != 0) {
        std::memmove(t.text, t.text + lead, t.length - lead);
        t.length -= static_cast<std::uint32_t>(lead);
    }
}

// Calls `each(text, length)` for every fragment of the person's words of the request, in order.
template <class Each> void person_words(const State& s, Each&& each) {
    const VoiceFragmentList& list = s.request;
    for (std::uint32_t i = 0; i < list.count; ++i) {
        const VoiceFragmentEntry& e = list.entries[i];
        if (e.speaker != kPerson || e.length == 0)
            continue;
        // Words up to the previous cutoff belong to the request before. Begin takes fragments that
        // start at or before its cutoff, so the same border is excluded here and no fragment
        // counts for both: after a cutoff of 4000, a start of 4000 is skipped and 4001 is taken.
        if (s.previous_cutoff_set != 0 && e.start <= s.previous_cutoff)
            continue;
        // The callback returns false to end the walk, as when its buffer is full.
        if (!each(list.text + e.offset, e.length))
            return;
    }
}

bool space(std::uint8_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\r';
}

// The six marks a stop phrase may end with; the terminating zero of the list is none of them.
bool stop_mark(std::uint8_t c) {
    return c != 0 && std::strchr("!,.:;?", c) != nullptr;
}

// Tells whether the person's words are a stop phrase and nothing else. Fragments are joined
// without a separator, then outer spaces and end marks are cut, letters lowered and inner spaces
// merged: "  Stop   Talking!" becomes "stop talking" and matches, while "stop the music" does not.
bool stop_phrase(const State& s) {
    std::uint8_t joined[kStopArea];
    std::size_t n = 0;
    bool fits = true;
    person_words(s, [&](const std::uint8_t* text, std::size_t length) {
        // Compares with the room left. As n never passes kStopArea, the subtraction cannot wrap,
        // whereas a sum with a huge length could.
        if (length > kStopArea - n) {
            fits = false;
            return false;
        }
        std::memcpy(joined + n, text, length);
        n += length;
        return true;
    });
    if (!fits)
        return false;
    std::size_t begin = 0;
    while (begin < n && space(joined[begin]))
        ++begin;
    std::size_t end = n;
    // Marks and spaces are cut in any mix, but marks only at the end: "stop ! ." matches and
    // "!stop" does not.
    while (end > begin && (space(joined[end - 1]) || stop_mark(joined[end - 1])))
        --end;
    if (begin == end)
        return false;
    char phrase[kStopPhraseMax];
    std::size_t length = 0;
    for (std::size_t i = begin; i < end; ++i) {
        std::uint8_t c = joined[i];
        if (space(c)) {
            // Stops on the last space of the run; the loop's own step then moves past it, so one
            // space is written for the run.
            while (i + 1 < end && space(joined[i + 1]))
                ++i;
            c = ' ';
        } else if (c >= 'A' && c <= 'Z') {
            c = static_cast<std::uint8_t>(c - 'A' + 'a');
        }
        if (length == kStopPhraseMax)
            return false;
        phrase[length++] = static_cast<char>(c);
    }
    for (const char* stop :
         {"stop", "stop talking", "stop speaking", "quiet", "be quiet", "shut up"}) {
        if (text_equals(reinterpret_cast<const std::uint8_t*>(phrase), length, stop))
            return true;
    }
    return false;
}

// Counts one more pass and picks its effect. From 0, the first pass gives INFER, the second gives
// PROGRESS if facts is 0 and none was told yet, and passes up to the seventh give INFER. The
// eighth turns to concluding mode and gives CONCLUDE, and after that the answer is CLARIFY. Only
// begin clears progress_told, so a request gets PROGRESS at most once.
void next_pass(State& s, pelko_voice_turn_outcome* out) {
    const unsigned n = s.passes + 1u;
    if (n < 8) {
        s.passes = static_cast<std::uint8_t>(n);
        if (n >= 2 && s.progress_told == 0 && s.facts == 0) {
            s.progress_told = 1;
            set_outcome(out, PELKO_VOICE_EFFECT_PROGRESS, s.revision);
        } else {
            set_outcome(out, PELKO_VOICE_EFFECT_INFER, s.revision);
        }
        return;
    }
    // Reached when the passes are used up. A request that is already concluding, or has had its
    // eighth pass, gets no further one.
    if (s.mode == kModeConcluding || s.passes > 7) {
        set_outcome(out, PELKO_VOICE_EFFECT_CLARIFY, s.revision);
        return;
    }
    s.passes = static_cast<std::uint8_t>(n);
    s.mode = kModeConcluding;
    set_outcome(out, PELKO_VOICE_EFFECT_CONCLUDE, s.revision);
}

// Checks a whole response before any of it is acted on, so respond never stops halfway because of
// a malformed call.
bool response_ok(const pelko_voice_turn_event& e) {
    if ((e.flags & PELKO_VOICE_TURN_FLAG) == 0 || e.state != 1 ||
        e.call_count > PELKO_VOICE_TURN_MAX_CALLS)
        return false;
    for (std::uint32_t i = 0; i < e.call_count; ++i) {
        const pelko_voice_turn_call& c = e.calls[i];
        if (c.call_id.length < 1 || c.call_id.length > PELKO_VOICE_TURN_CALL_ID_MAX ||
            !utf8_valid(c.call_id.data, usize(c.call_id.length)) || c.name.length < 1 ||
            c.name.length > PELKO_VOICE_TURN_NAME_MAX ||
            !utf8_valid(c.name.data, usize(c.name.length)))
            return false;
    }
    // A single call may carry a name without a tool code, but among several calls one such name,
    // or two equal ids, refuses the whole response.
    if (e.call_count < 2)
        return true;
    for (std::uint32_t i = 0; i < e.call_count; ++i) {
        const pelko_voice_turn_call& c = e.calls[i];
        if (pelko_voice_tool_code({c.name.data, usize(c.name.length)}) == PELKO_VOICE_TOOL_COUNT)
            return false;
        for (std::uint32_t k = 0; k < i; ++k) {
            if (same(c.call_id, e.calls[k].call_id.data, usize(e.calls[k].call_id.length)))
                return false;
        }
    }
    return true;
}

// Marks the calls with a tool code from PELKO_VOICE_TOOL_SEND upwards when they come with other
// calls; respond then answers them with a notice and does not accept them. If the second of three
// calls is such a one, the mask is binary 010, or 2. A call on its own gives 0 and takes the
// ordinary way.
std::uint32_t proposal_mask(const pelko_voice_turn_event& e) {
    if (e.call_count < 2)
        return 0;
    std::uint32_t mask = 0;
    for (std::uint32_t i = 0; i < e.call_count; ++i) {
        const pelko_voice_turn_call& c = e.calls[i];
        if (pelko_voice_tool_code({c.name.data, usize(c.name.length)}) >= PELKO_VOICE_TOOL_SEND)
            mask |= 1u << i;
    }
    return mask;
}

// Wraps a fixed notice as the result of call `c` and stores it with key 0.
pelko_status store_notice(State& s, const pelko_voice_turn_call& c, pelko_native_bytes notice,
                          std::uint8_t* scratch, std::size_t scratch_length) {
    pelko_native_bytes message{};
    const pelko_status wrapped =
        voice_write_result(c.call_id, c.name, notice.data, usize(notice.length), scratch,
                           scratch_length, &message, nullptr);
    if (wrapped != PELKO_OK)
        return wrapped;
    return voice_store_result(s.store, c.call_id.data, usize(c.call_id.length), c.name.data,
                              usize(c.name.length), message, s.response_counter, 0);
}

// Sorts the calls of a response. Marked proposals and calls whose key is already in the store get
// a notice as their result at once; the others are copied into s.calls and wait for deliver. One
// accepted call is enough for INVOKE; with none, the repeats, mode and passes decide how to go on.
pelko_status respond(State& s, const pelko_voice_turn_event& e, std::uint8_t* scratch,
                     std::size_t scratch_length, pelko_voice_turn_outcome* out) {
    if (!response_ok(e))
        return PELKO_MALFORMED;
    // Holds for this response alone. While it is 1, next_pass gives no PROGRESS.
    s.facts = (e.flags & (PELKO_VOICE_TURN_REVIEW | PELKO_VOICE_TURN_SPOKEN)) != 0 ? 1 : 0;
    s.accepted_mask = 0;
    s.repeated_mask = 0;
    if (e.call_count == 0) {
        set_outcome(out, PELKO_VOICE_EFFECT_TELL, e.revision);
        return PELKO_OK;
    }
    // In concluding mode calls are no longer taken: they end in CLARIFY, and no result is stored
    // for them.
    if (s.mode == kModeConcluding) {
        set_outcome(out, PELKO_VOICE_EFFECT_CLARIFY, e.revision);
        return PELKO_OK;
    }
    const std::uint32_t proposals = proposal_mask(e);
    // A scratch too small for a notice is refused before anything changes, so the caller can run
    // the same response again with a larger one; a notice's reading does not depend on the call.
    pelko_native_bytes trial{};
    const pelko_native_bytes longest = pelko_voice_turn_notice_already_read();
    if (const pelko_status wrapped =
            voice_write_result({nullptr, 0}, {nullptr, 0}, longest.data, usize(longest.length),
                               scratch, scratch_length, &trial, nullptr);
        wrapped != PELKO_OK)
        return wrapped;
    // Goes into the store with each result of this response and is shown by batch_read, so a
    // reader can match the two.
    ++s.response_counter;
    s.delivered = 0;
    s.confirming = 0;
    s.held = 0;
    // Here i counts all calls and j the accepted ones, which keeps s.calls packed. If calls 0 and
    // 2 of three are accepted, accepted_mask is binary 101, or 5, and they take slots 0 and 1.
    std::uint8_t j = 0;
    for (std::uint32_t i = 0; i < e.call_count; ++i) {
        const pelko_voice_turn_call& c = e.calls[i];
        // The call id takes no part in the key, so the same request under a new id can be found in
        // the store.
        const std::uint64_t key = pelko_voice_turn_read_key(c.name, c.arguments);
        pelko_status stored = PELKO_OK;
        if ((proposals & (1u << i)) != 0) {
            stored =
                store_notice(s, c, pelko_voice_turn_notice_not_alone(), scratch, scratch_length);
        } else if (voice_store_has_key(s.store, key)) {
            s.repeated_mask |= 1u << i;
            stored =
                store_notice(s, c, pelko_voice_turn_notice_already_read(), scratch, scratch_length);
        } else {
            s.accepted_mask |= 1u << i;
            VoiceAcceptedCall& slot = s.calls[j++];
            std::memcpy(slot.call_id, c.call_id.data, usize(c.call_id.length));
            slot.call_id_length = static_cast<std::uint16_t>(c.call_id.length);
            std::memcpy(slot.name, c.name.data, usize(c.name.length));
            slot.name_length = static_cast<std::uint8_t>(c.name.length);
            slot.key = key;
        }
        if (stored != PELKO_OK) {
            // The earlier batch's count must not stay beside slots this response has begun to
            // overwrite: a later result would be filed under another call's id.
            s.accepted_mask = 0;
            s.accepted = 0;
            s.pending = 0;
            return stored;
        }
    }
    s.accepted = j;
    if (j > 0) {
        s.pending = 1;
        set_outcome(out, PELKO_VOICE_EFFECT_INVOKE, s.revision);
        return PELKO_OK;
    }
    // Nothing was accepted. The first response with a repeat sets the warned mode and gets another
    // pass; the next one cuts the request short. With passes at 2, that second time makes it 3,
    // turns to concluding mode and gives CONCLUDE. Past the seventh pass it gives CLARIFY.
    if (s.repeated_mask == 0) {
        next_pass(s, out);
    } else if (s.mode != kModeWarned) {
        s.mode = kModeWarned;
        next_pass(s, out);
    } else if (s.passes <= 7) {
        ++s.passes;
        s.mode = kModeConcluding;
        set_outcome(out, PELKO_VOICE_EFFECT_CONCLUDE, s.revision);
    } else {
        set_outcome(out, PELKO_VOICE_EFFECT_CLARIFY, s.revision);
    }
    return PELKO_OK;
}

// Wraps the event's text as the result of the next waiting slot and stores it. The event is not
// matched by call id, so results must arrive in the order in which the calls were accepted.
pelko_status deliver_result(State& s, const pelko_voice_turn_event& e, std::uint8_t* scratch,
                            std::size_t scratch_length, const pelko_json_value** value) {
    if (s.pending == 0 || s.delivered >= s.accepted)
        return PELKO_BAD_ARGUMENT;
    const VoiceAcceptedCall& slot = s.calls[s.delivered];
    const pelko_native_bytes id = view(slot.call_id, slot.call_id_length);
    const pelko_native_bytes name = view(slot.name, slot.name_length);
    pelko_native_bytes message{};
    const pelko_status wrapped = voice_write_result(id, name, e.text.data, usize(e.text.length),
                                                    scratch, scratch_length, &message, value);
    if (wrapped != PELKO_OK)
        return wrapped;
    const pelko_status stored =
        voice_store_result(s.store, slot.call_id, slot.call_id_length, slot.name, slot.name_length,
                           message, s.response_counter, slot.key);
    if (stored != PELKO_OK)
        return stored;
    // Counted only once the store has taken the result. After a failure, such as a scratch buffer
    // that is too small, the same slot is still next and the event can be sent again.
    ++s.delivered;
    s.held = 0;
    if (s.delivered == s.accepted)
        s.pending = 0;
    return PELKO_OK;
}

// Gives NONE until the last accepted call has its result. Then a confirmation goes first, then a
// text to say, and otherwise another pass.
pelko_status deliver(State& s, const pelko_voice_turn_event& e, std::uint8_t* scratch,
                     std::size_t scratch_length, pelko_voice_turn_outcome* out) {
    const pelko_json_value* value = nullptr;
    if (const pelko_status status = deliver_result(s, e, scratch, scratch_length, &value);
        status != PELKO_OK)
        return status;
    // Stays set until the next response with calls clears it, so a flag on the first of three
    // results still leads to CONFIRM after the third.
    if ((e.flags & PELKO_VOICE_TURN_FLAG) != 0)
        s.confirming = 1;
    if (s.pending != 0) {
        set_outcome(out, PELKO_VOICE_EFFECT_NONE, s.revision);
        return PELKO_OK;
    }
    if (s.confirming != 0) {
        s.active = 0;
        set_outcome(out, PELKO_VOICE_EFFECT_CONFIRM, s.revision);
        return PELKO_OK;
    }
    // The value belongs to the last result only, so it speaks for the batch just when the batch
    // has one call. Its text is copied into the state, which lets the outcome point to it after
    // the scratch buffer has been reused.
    if (s.accepted == 1) {
        const pelko_native_bytes say = voice_say_of(value);
        if (say.length != 0) {
            std::memcpy(s.say, say.data, usize(say.length));
            s.say_length = static_cast<std::uint16_t>(say.length);
            set_outcome(out, PELKO_VOICE_EFFECT_TELL, s.revision, view(s.say, s.say_length));
            return PELKO_OK;
        }
    }
    next_pass(s, out);
    return PELKO_OK;
}

bool seen(const State& s, pelko_native_bytes id) {
    for (std::uint32_t i = 0; i < s.seen_count; ++i) {
        if (same(id, s.seen[i], s.seen_lengths[i]))
            return true;
    }
    return false;
}

// Opens the request for an id that was announced before; other ids are refused ahead of any
// change. The new revision makes events for the request before it stale.
pelko_status begin(State& s, const pelko_voice_turn_event& e, pelko_voice_turn_outcome* out) {
    if (!id_ok(e.text) || !seen(s, e.text))
        return PELKO_BAD_ARGUMENT;
    pelko_native_bytes replaced{nullptr, 0};
    // A request that is still active is being replaced, and the outcome reports its id. The id is
    // copied aside first, because request_id is overwritten below and the outcome holds only a
    // view.
    if (s.active != 0 && s.open != 0) {
        std::memcpy(s.previous_id, s.request_id, s.request_id_length);
        s.previous_id_length = s.request_id_length;
        replaced = view(s.previous_id, s.previous_id_length);
    }
    ++s.revision;
    // The old cutoff has to move before the new one is stored, as the two enclose the words of the
    // request. With cutoffs 4000 and then 9000, person_words takes the fragments that start from
    // 4001 to 9000. The first request has no lower border.
    s.previous_cutoff = s.cutoff;
    s.previous_cutoff_set = s.cutoff_set;
    s.cutoff = e.at_ms;
    s.cutoff_set = 1;
    std::memcpy(s.request_id, e.text.data, usize(e.text.length));
    s.request_id_length = static_cast<std::uint16_t>(e.text.length);
    s.pending = 0;
    s.mode = kModeNormal;
    s.passes = 0;
    s.facts = 0;
    s.progress_told = 0;
    s.held = 0;
    // With the store empty, a read made for the last request does not count as a repeat in this
    // one.
    voice_store_clear(s.store);
    s.open = 1;
    s.request.count = 0;
    s.request.used = 0;
    // The request gets its own copy of the text, so it stays the same when more is heard or the
    // heard list drops its oldest fragments. Both speakers are copied; person_words picks out the
    // person later.
    for (std::uint32_t i = 0; i < s.heard.count; ++i) {
        const VoiceFragmentEntry& f = s.heard.entries[i];
        if (f.start <= s.cutoff)
            append_fragment(s.request, f.start, f.end, s.heard.text + f.offset, f.length,
                            f.speaker);
    }
    s.active = 1;
    set_outcome(out, PELKO_VOICE_EFFECT_BEGIN, s.revision, replaced);
    return PELKO_OK;
}

// Registers an id. It is remembered whichever effect follows, and announcing it again gives
// IGNORE.
pelko_status announce(State& s, const pelko_voice_turn_event& e, pelko_voice_turn_outcome* out) {
    if (!id_ok(e.text))
        return PELKO_BAD_ARGUMENT;
    if (seen(s, e.text)) {
        set_outcome(out, PELKO_VOICE_EFFECT_IGNORE, 0);
        return PELKO_OK;
    }
    // No event removes an id, so a full list refuses new ones until the block is initialized
    // again.
    if (s.seen_count == PELKO_VOICE_TURN_IDS)
        return PELKO_OVER_LIMIT;
    std::memcpy(s.seen[s.seen_count], e.text.data, usize(e.text.length));
    s.seen_lengths[s.seen_count++] = static_cast<std::uint8_t>(e.text.length);
    // Without the flag the id is only remembered. An announcement older than the current cutoff
    // comes too late: with the cutoff at 9000, a time of 8999 gives SUPERSEDED and 9000 gives
    // PREPARE.
    if ((e.flags & PELKO_VOICE_TURN_FLAG) == 0) {
        set_outcome(out, PELKO_VOICE_EFFECT_IGNORE, 0);
    } else if (s.cutoff_set != 0 && e.at_ms < s.cutoff) {
        set_outcome(out, PELKO_VOICE_EFFECT_SUPERSEDED, s.revision);
    } else {
        set_outcome(out, PELKO_VOICE_EFFECT_PREPARE, s.revision);
    }
    return PELKO_OK;
}

bool event_ok(const pelko_voice_turn_event& e) {
    if (e.kind > PELKO_VOICE_TURN_CLOSE || e.state >= 4 || !view_ok(e.text))
        return false;
    // Only a count within the limit is followed to its calls. A larger one passes here with its
    // pointer unread, and response_ok refuses it before it reads a call.
    if ((e.kind == PELKO_VOICE_TURN_CHECK || e.kind == PELKO_VOICE_TURN_RESPOND) &&
        e.call_count >= 1 && e.call_count <= PELKO_VOICE_TURN_MAX_CALLS) {
        if (e.calls == nullptr)
            return false;
        for (std::uint32_t i = 0; i < e.call_count; ++i) {
            const pelko_voice_turn_call& c = e.calls[i];
            if (!view_ok(c.call_id) || !view_ok(c.name) || !view_ok(c.arguments))
                return false;
        }
    }
    return true;
}

// These events go on with work already under way and must carry the current revision. The others,
// such as begin, drop or close, act whatever revision they bring.
bool keeps_revision(std::uint32_t kind) {
    switch (kind) {
    case PELKO_VOICE_TURN_INFER:
    case PELKO_VOICE_TURN_RESPOND:
    case PELKO_VOICE_TURN_DELIVER:
    case PELKO_VOICE_TURN_HOLD:
    case PELKO_VOICE_TURN_KEEP:
    case PELKO_VOICE_TURN_RESUME:
    case PELKO_VOICE_TURN_SETTLE:
        return true;
    default:
        return false;
    }
}

pelko_status step(State& s, const pelko_voice_turn_event& e, std::uint8_t* scratch,
                  std::size_t scratch_length, pelko_voice_turn_outcome* out) {
    // A stale event is no error and changes nothing. If begin raised the revision from 3 to 4, a
    // result still marked 3 ends here and cannot be filed in the new request.
    if (keeps_revision(e.kind) && e.revision != s.revision) {
        set_outcome(out, PELKO_VOICE_EFFECT_STALE, 0);
        return PELKO_OK;
    }
    const bool flag = (e.flags & PELKO_VOICE_TURN_FLAG) != 0;
    switch (e.kind) {
    case PELKO_VOICE_TURN_HEARD: {
        // Tested before either list changes, so the fragments and the transcript always take in
        // the same text or neither does.
        if (!utf8_valid(e.text.data, usize(e.text.length)) || e.end_ms < e.at_ms)
            return PELKO_BAD_ARGUMENT;
        const std::uint32_t speaker = flag ? 0 : 1;
        append_fragment(s.heard, e.at_ms, e.end_ms, e.text.data, usize(e.text.length), speaker);
        append_transcript(s.transcripts[speaker], e.text.data, usize(e.text.length));
        set_outcome(out, PELKO_VOICE_EFFECT_NONE, 0);
        return PELKO_OK;
    }
    case PELKO_VOICE_TURN_ANNOUNCE:
        return announce(s, e, out);
    case PELKO_VOICE_TURN_BEGIN:
        return begin(s, e, out);
    case PELKO_VOICE_TURN_INFER:
        // Starts the count over. A bare stop phrase goes straight to concluding mode, where a
        // response without calls gives TELL and one with calls gives CLARIFY.
        s.passes = 0;
        s.mode = kModeNormal;
        if (s.open != 0 && stop_phrase(s)) {
            s.passes = 1;
            s.mode = kModeConcluding;
            set_outcome(out, PELKO_VOICE_EFFECT_CONCLUDE, e.revision);
        } else {
            next_pass(s, out);
        }
        return PELKO_OK;
    // Applies the same test as respond but leaves the state alone, so a response can be tried
    // first.
    case PELKO_VOICE_TURN_CHECK:
        if (!response_ok(e))
            return PELKO_MALFORMED;
        set_outcome(out, PELKO_VOICE_EFFECT_NONE, 0);
        return PELKO_OK;
    case PELKO_VOICE_TURN_RESPOND:
        return respond(s, e, scratch, scratch_length, out);
    case PELKO_VOICE_TURN_DELIVER:
        return deliver(s, e, scratch, scratch_length, out);
    case PELKO_VOICE_TURN_HOLD:
        // Only a batch of one call without a result can be held. Pending stays 1 for it, which
        // resume needs to deliver the result. In other cases the batch is given up, and a later
        // deliver is refused.
        if (flag && s.pending != 0 && s.accepted == 1 && s.delivered == 0) {
            s.held = 1;
        } else {
            s.held = 0;
            s.pending = 0;
        }
        set_outcome(out, PELKO_VOICE_EFFECT_NONE, 0);
        return PELKO_OK;
    case PELKO_VOICE_TURN_KEEP:
        // With the flag set nothing changes; without it the batch is given up as by drop, though
        // only under the current revision.
        if (!flag) {
            s.held = 0;
            s.pending = 0;
        }
        set_outcome(out, PELKO_VOICE_EFFECT_NONE, 0);
        return PELKO_OK;
    // Files the result of the held call and asks for REPLAN with the request's id, where deliver
    // would choose the next pass. If nothing is held or the request is closed, the event has no
    // effect and is no error.
    case PELKO_VOICE_TURN_RESUME: {
        if (s.held == 0 || s.open == 0) {
            set_outcome(out, PELKO_VOICE_EFFECT_NONE, 0);
            return PELKO_OK;
        }
        if (const pelko_status status = deliver_result(s, e, scratch, scratch_length, nullptr);
            status != PELKO_OK)
            return status;
        set_outcome(out, PELKO_VOICE_EFFECT_REPLAN, s.revision,
                    view(s.request_id, s.request_id_length));
        return PELKO_OK;
    }
    case PELKO_VOICE_TURN_DROP:
        s.held = 0;
        s.pending = 0;
        set_outcome(out, PELKO_VOICE_EFFECT_NONE, 0);
        return PELKO_OK;
    // Leaves open set, so the request text can still be read, while the next begin reports no
    // replaced id.
    case PELKO_VOICE_TURN_SETTLE:
        s.active = 0;
        set_outcome(out, PELKO_VOICE_EFFECT_NONE, 0);
        return PELKO_OK;
    default: // interrupt, close
        // Makes answers still on their way stale. An interrupt leaves the request open, so its
        // text can be read under the new revision; a close ends that too.
        ++s.revision;
        s.active = 0;
        s.held = 0;
        s.pending = 0;
        if (e.kind == PELKO_VOICE_TURN_CLOSE)
            s.open = 0;
        set_outcome(out, PELKO_VOICE_EFFECT_NONE, 0);
        return PELKO_OK;
    }
}

// Sets out only when the check succeeds, so callers must return on any other status before they
// use the pointer.
pelko_status turn_state(const void* state, const State** out) {
    const pelko_status status = block_check(state, kVoiceTurnMagic);
    if (status == PELKO_OK)
        *out = static_cast<const State*>(state);
    return status;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" size_t pelko_voice_turn_size(void) {
    return PELKO_VOICE_TURN_SIZE;
}

extern "C" pelko_status pelko_voice_turn_init(void* memory, size_t size) {
    if (!block_init_ok(memory, size, PELKO_VOICE_TURN_SIZE))
        return PELKO_BAD_ARGUMENT;
    // Clears the full public size before sealing, so an older magic is gone first and no earlier
    // request shows through.
    std::memset(memory, 0, PELKO_VOICE_TURN_SIZE);
    block_seal(memory, kVoiceTurnMagic);
    return PELKO_OK;
}

extern "C" pelko_status pelko_voice_turn_apply(void* state, const pelko_voice_turn_event* event,
                                               uint8_t* scratch, size_t scratch_length,
                                               pelko_voice_turn_outcome* outcome) {
    // Cleared ahead of the checks, so a refused call does not leave the effect of an earlier event
    // for the caller to act on.
    if (outcome != nullptr)
        *outcome = {};
    if (outcome == nullptr || event == nullptr || !range_ok(scratch, scratch_length))
        return PELKO_BAD_ARGUMENT;
    const State* checked = nullptr;
    if (const pelko_status status = turn_state(state, &checked); status != PELKO_OK)
        return status;
    // The step reads and writes all three areas in turn, so none of them may share memory with
    // another.
    if (overlaps(state, PELKO_VOICE_TURN_SIZE, scratch, scratch_length) ||
        overlaps(state, PELKO_VOICE_TURN_SIZE, outcome, sizeof *outcome) ||
        overlaps(scratch, scratch_length, outcome, sizeof *outcome) || !event_ok(*event))
        return PELKO_BAD_ARGUMENT;
    return step(*static_cast<State*>(state), *event, scratch, scratch_length, outcome);
}

// The cutoffs read 0 when unset, and the flags tell that from a real time of 0. The request id is
// given only while the request is open.
extern "C" pelko_status pelko_voice_turn_read(const void* state, pelko_voice_turn_snapshot* out) {
    const State* s = nullptr;
    if (const pelko_status status = turn_state(state, &s); status != PELKO_OK)
        return status;
    if (out == nullptr)
        return PELKO_BAD_ARGUMENT;
    *out = {};
    out->revision = s->revision;
    out->cutoff_ms = s->cutoff_set != 0 ? s->cutoff : 0;
    out->previous_cutoff_ms = s->previous_cutoff_set != 0 ? s->previous_cutoff : 0;
    out->flags = (s->active != 0 ? PELKO_VOICE_TURN_ACTIVE : 0u) |
                 (s->cutoff_set != 0 ? PELKO_VOICE_TURN_CUTOFF_SET : 0u) |
                 (s->previous_cutoff_set != 0 ? PELKO_VOICE_TURN_PREVIOUS_CUTOFF_SET : 0u) |
                 (s->held != 0 ? PELKO_VOICE_TURN_HELD : 0u) |
                 (s->open != 0 ? PELKO_VOICE_TURN_OPEN : 0u);
    out->fragment_count = s->heard.count;
    out->seen_count = s->seen_count;
    if (s->open != 0)
        out->request_id = view(s->request_id, s->request_id_length);
    out->person_text = view(s->transcripts[0].text, s->transcripts[0].length);
    out->assistant_text = view(s->transcripts[1].text, s->transcripts[1].length);
    return PELKO_OK;
}

// Index 0 is the oldest fragment still held. A newly heard fragment may push out older ones and so
// shift the indexes.
extern "C" pelko_status pelko_voice_turn_fragment_at(const void* state, uint32_t index,
                                                     pelko_voice_turn_fragment* out) {
    const State* s = nullptr;
    if (const pelko_status status = turn_state(state, &s); status != PELKO_OK)
        return status;
    if (out == nullptr || index >= s->heard.count)
        return PELKO_BAD_ARGUMENT;
    const VoiceFragmentEntry& e = s->heard.entries[index];
    *out = {e.speaker, 0, e.start, e.end, view(s->heard.text + e.offset, e.length)};
    return PELKO_OK;
}

extern "C" pelko_status pelko_voice_turn_has_seen(const void* state, pelko_native_bytes text,
                                                  uint32_t* out) {
    const State* s = nullptr;
    if (const pelko_status status = turn_state(state, &s); status != PELKO_OK)
        return status;
    if (out == nullptr || !view_ok(text))
        return PELKO_BAD_ARGUMENT;
    *out = seen(*s, text) ? 1 : 0;
    return PELKO_OK;
}

// Joins the person's words without a separator or a terminating zero. Only an open request under
// its current revision can be read. The length is written only on success, and a buffer that is
// too small may already hold the first fragments.
extern "C" pelko_status pelko_voice_turn_request_text(const void* state, uint64_t revision,
                                                      uint8_t* buffer, size_t capacity,
                                                      size_t* length) {
    const State* s = nullptr;
    if (const pelko_status status = turn_state(state, &s); status != PELKO_OK)
        return status;
    if (length == nullptr || !range_ok(buffer, capacity) ||
        overlaps(buffer, capacity, state, PELKO_VOICE_TURN_SIZE) ||
        overlaps(buffer, capacity, length, sizeof *length))
        return PELKO_BAD_ARGUMENT;
    if (s->open == 0 || revision != s->revision)
        return PELKO_REFUSED_STATE;
    std::size_t n = 0;
    bool fits = true;
    person_words(*s, [&](const std::uint8_t* text, std::size_t size) {
        if (size > capacity - n) {
            fits = false;
            return false;
        }
        std::memcpy(buffer + n, text, size);
        n += size;
        return true;
    });
    if (!fits)
        return PELKO_OUTPUT_TOO_SMALL;
    *length = n;
    return PELKO_OK;
}

// The call arrays are packed like the slots. After an INVOKE with accepted_mask 5, entry 0 is call
// 0 of the response and entry 1 is call 2.
extern "C" pelko_status pelko_voice_turn_batch_read(const void* state,
                                                    pelko_voice_turn_batch* out) {
    const State* s = nullptr;
    if (const pelko_status status = turn_state(state, &s); status != PELKO_OK)
        return status;
    if (out == nullptr)
        return PELKO_BAD_ARGUMENT;
    *out = {};
    out->accepted_mask = s->accepted_mask;
    out->repeated_mask = s->repeated_mask;
    out->accepted = s->accepted;
    out->delivered = s->delivered;
    out->pending = s->pending;
    out->response = s->response_counter;
    for (std::uint32_t i = 0; i < s->accepted; ++i) {
        out->call_id[i] = view(s->calls[i].call_id, s->calls[i].call_id_length);
        out->name[i] = view(s->calls[i].name, s->calls[i].name_length);
    }
    return PELKO_OK;
}

extern "C" pelko_status pelko_voice_turn_result_count(const void* state, uint32_t* out) {
    const State* s = nullptr;
    if (const pelko_status status = turn_state(state, &s); status != PELKO_OK)
        return status;
    if (out == nullptr)
        return PELKO_BAD_ARGUMENT;
    *out = static_cast<std::uint32_t>(s->store.count);
    return PELKO_OK;
}

// An entry without a stored text still gives its id, name and key. Its text is empty then, and
// present tells this from a stored text of length 0.
extern "C" pelko_status pelko_voice_turn_result_at(const void* state, uint32_t index,
                                                   pelko_voice_turn_result* out) {
    const State* s = nullptr;
    if (const pelko_status status = turn_state(state, &s); status != PELKO_OK)
        return status;
    if (out == nullptr || index >= s->store.count)
        return PELKO_BAD_ARGUMENT;
    const VoiceResultEntry& e = s->store.entries[index];
    *out = {view(e.call_id, e.call_id_length),
            view(e.name, e.name_length),
            e.present != 0 ? view(s->store.text + e.offset, e.length) : view(nullptr, 0),
            e.key,
            e.response,
            e.present};
    return PELKO_OK;
}
