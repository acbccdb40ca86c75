// Attention to waiting agents during a voice session: each event is recorded once (a high-water
// mark per target), may be noted without being announced, and the most urgent matter comes
// first. The two small text checks the voice layer uses around it sit here too.
#include "voice_policy_internal.h"

namespace pelko::native {
namespace {

// These two kinds are outcomes: a quiet call stores no item for them, and mentioned answers false
// for every kind below kFailed. kFinished is also the highest kind accepted.
constexpr std::uint32_t kFailed = 2;
constexpr std::uint32_t kFinished = 3;

// Maps a kind to one of three groups, the lowest being the most urgent: kinds 0 and 1 give 0,
// kFailed gives 1 and kFinished gives 2. The listing loops over exactly these three groups, so a
// new kind needs both places changed.
std::uint32_t urgency(std::uint32_t kind) {
    return kind <= 1 ? 0 : kind - 1;
}

// All four values must fit at once, the first two exactly 1 and the last two 0. Any other value,
// such as a 2 in the first place, keeps the gate closed.
bool gateOpen(const pelko_voice_attention_gate& gate) {
    return gate.value[0] == 1 && gate.value[1] == 1 && gate.value[2] == 0 && gate.value[3] == 0;
}

pelko_voice_attention recordOf(const VoiceAttentionEntry& entry) {
    pelko_voice_attention record{};
    record.target = entry.target;
    record.sequence = entry.sequence;
    record.kind = entry.kind;
    return record;
}

// Whether another occupied item of the same target is newer.
bool outranked(const VoiceAttentionArea& area, std::size_t index) {
    const VoiceAttentionEntry& entry = area.items[index];
    for (const VoiceAttentionEntry& other : area.items) {
        // The comparison is strict, so an entry does not outrank itself. With sequences 4 and 7
        // stored for one target, the item with 4 is outranked and the one with 7 is not.
        if (other.occupied != 0 && same_target(other.target, entry.target) &&
            other.sequence > entry.sequence) {
            return true;
        }
    }
    return false;
}

// Finds the target's mark, stores an item if one is due and moves the mark last. With PELKO_OK the
// result is 0 for a stored item, 1 for an event that left no item and 2 for a target other than
// the bound one. On a refusal the result is not written.
pelko_status observe(void* state, const pelko_voice_attention* record, std::uint32_t* result,
                     bool quiet) {
    const VoicePolicyState* live = nullptr;
    if (const pelko_status status = voice_policy_state(state, &live); status != PELKO_OK)
        return status;
    auto& s = *static_cast<VoicePolicyState*>(state);
    // Both pointers must lie outside the block and apart from each other, so that writing the
    // result changes neither the state nor the caller's record.
    if (record == nullptr || result == nullptr ||
        !voice_range_outside(record, sizeof *record, &s) ||
        !voice_range_outside(result, sizeof *result, &s) ||
        overlaps(record, sizeof *record, result, sizeof *result)) {
        return PELKO_BAD_ARGUMENT;
    }
    const pelko_voice_attention item = *record;
    if (item.kind > kFinished || item.sequence == 0)
        return PELKO_BAD_ARGUMENT;
    // A session bound to one target answers events from others with 2. That is not an error, and
    // it uses up neither a mark nor an item.
    if (s.attention_bound != 0 && !same_target(item.target, s.attention_target)) {
        *result = 2;
        return PELKO_OK;
    }
    VoiceAttentionArea& area = s.attention;
    VoiceHighWater* mark = nullptr;
    VoiceHighWater* free = nullptr;
    // One pass looks for the target's own mark and remembers the first empty one. An empty mark
    // does not end the search: the target's mark may sit further on, and a second mark for it
    // would let old events in again.
    for (VoiceHighWater& m : area.marks) {
        if (m.occupied == 0) {
            if (free == nullptr)
                free = &m;
            continue;
        }
        if (same_target(m.target, item.target)) {
            // With the mark at 7, events 5 and 7 answer 1 and change nothing, while 8 goes on.
            // This still holds after the item was dismissed, because removing an item leaves the
            // mark alone.
            if (m.sequence >= item.sequence) {
                *result = 1;
                return PELKO_OK;
            }
            mark = &m;
            break;
        }
    }
    if (mark == nullptr)
        mark = free;
    // A new target without an empty mark is refused, since its repeats could not be recognised
    // later.
    if (mark == nullptr)
        return PELKO_OVER_LIMIT;
    std::uint32_t outcome = 1;
    // A quiet failure or finish only moves the mark, so the outcome stays 1. A quiet event of kind
    // 0 or 1 still gets an item, flagged as quiet.
    if (!quiet || (item.kind != kFailed && item.kind != kFinished)) {
        VoiceAttentionEntry* slot = nullptr;
        for (VoiceAttentionEntry& entry : area.items) {
            if (entry.occupied == 0) {
                slot = &entry;
                break;
            }
        }
        // A full list refuses a loud event before its mark moves, so the same sequence can be
        // offered again once an item is removed. A quiet event goes on without a slot: its mark
        // moves and the result is 1.
        if (slot == nullptr && !quiet)
            return PELKO_OVER_LIMIT;
        if (slot != nullptr) {
            *slot = VoiceAttentionEntry{};
            slot->target = item.target;
            slot->sequence = item.sequence;
            slot->kind = item.kind;
            slot->quiet = quiet ? 1 : 0;
            slot->occupied = 1;
            outcome = 0;
        }
    }
    // No refusal follows from here, so a refused call leaves both marks and items as they were.
    mark->occupied = 1;
    mark->target = item.target;
    mark->sequence = item.sequence;
    *result = outcome;
    return PELKO_OK;
}

// Removes item `index` and closes the gap, keeping used entries first.
void removeAt(VoiceAttentionArea& area, std::size_t index) {
    // Moving the entries down one by one keeps their stored order, which decides between items of
    // equal urgency. The last place is then cleared so that its entry does not stay behind as a
    // duplicate.
    for (std::size_t i = index + 1; i < PELKO_VOICE_ATTENTION_ITEMS; ++i)
        area.items[i - 1] = area.items[i];
    area.items[PELKO_VOICE_ATTENTION_ITEMS - 1] = VoiceAttentionEntry{};
}

// Nine places fit the longer list; the shorter one fills its last place with nullptr, which
// mentioned skips.
struct Words {
    const char* list[9];
};

// Lower-case folding for ASCII letters only.
std::uint8_t fold(std::uint8_t c) {
    // 'A' (65) becomes 'a' (97). Bytes from 0x80 up pass unchanged, so multi-byte UTF-8 characters
    // stay whole.
    return static_cast<std::uint8_t>(c >= 'A' && c <= 'Z' ? c + 32 : c);
}

bool wordByte(std::uint8_t c) {
    // The bytes of a multi-byte UTF-8 character are all 0x80 or above and count as part of a word,
    // so a needle directly followed by an accented letter is not a whole word.
    return c >= 0x80 || (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') ||
           (c >= '0' && c <= '9') || c == '_';
}

// Tries each position, ignoring ASCII case, and accepts a match only when no word byte touches it
// on either side: "done" is found in "All done." but not in "undone".
bool containsWord(pelko_voice_bytes text, const std::uint8_t* needle, std::size_t length) {
    // An empty needle counts as absent; without this check it could match wherever no word byte is
    // near.
    if (length == 0 || length > text.length)
        return false;
    for (std::size_t at = 0; at + length <= text.length; ++at) {
        bool equal = true;
        for (std::size_t i = 0; i < length && equal; ++i)
            equal = fold(text.data[at + i]) == fold(needle[i]);
        if (!equal)
            continue;
        // The start and end of the text count as word boundaries, and the position checks keep
        // both reads inside the text.
        const bool before = at > 0 && wordByte(text.data[at - 1]);
        const bool after = at + length < text.length && wordByte(text.data[at + length]);
        if (!before && !after)
            return true;
    }
    return false;
}

constexpr Words kFailedWords{
    {"failed", "failing", "fails", "error", "errored", "crashed", "broke", "broken", nullptr}};
constexpr Words kFinishedWords{{"finished", "done", "completed", "complete", "succeeded", "passed",
                                "opened", "merged", "ended"}};

// For an outcome to count as mentioned, the text must name the agent and also hold either the
// first word of the detail or one of the words listed for the kind.
bool mentioned(pelko_voice_bytes text, pelko_voice_bytes agent, pelko_voice_bytes detail,
               std::uint8_t kind) {
    if (kind < kFailed)
        return false;
    if (!containsWord(text, agent.data, agent.length))
        return false;
    std::size_t start = 0;
    std::size_t end = detail.length;
    // For the detail " build passed " the two trims give start 1 and end 13. The search for the
    // next space then stops at 6, which leaves the five bytes of "build".
    while (start < end && detail.data[start] == ' ')
        ++start;
    while (end > start && detail.data[end - 1] == ' ')
        --end;
    // A detail that is empty or all spaces leaves start equal to end, and the word list alone
    // decides.
    if (start < end) {
        std::size_t word = start;
        while (word < end && detail.data[word] != ' ')
            ++word;
        if (containsWord(text, detail.data + start, word - start))
            return true;
    }
    // Only kFailed and kFinished reach this choice: lower kinds returned above and the entry point
    // refuses higher ones.
    const Words& words = kind == kFailed ? kFailedWords : kFinishedWords;
    for (const char* w : words.list) {
        if (w != nullptr &&
            containsWord(text, reinterpret_cast<const std::uint8_t*>(w), std::strlen(w))) {
            return true;
        }
    }
    return false;
}

pelko_voice_bytes lastComponent(pelko_voice_bytes path) {
    // Walks back to just after the last slash: "/srv/app" gives "app", and a path without a slash
    // comes back whole. The view still points into the caller's bytes.
    std::size_t start = path.length;
    while (start > 0 && path.data[start - 1] != '/')
        --start;
    return {path.data + start, path.length - start};
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status
pelko_voice_attention_observe(void* state, const pelko_voice_attention* record, uint32_t* result) {
    return observe(state, record, result, false);
}

extern "C" pelko_status pelko_voice_attention_observe_quietly(void* state,
                                                              const pelko_voice_attention* record,
                                                              uint32_t* result) {
    return observe(state, record, result, true);
}

extern "C" pelko_status pelko_voice_attention_list(const void* state,
                                                   const pelko_voice_attention_gate* gate,
                                                   pelko_voice_attention* out, size_t capacity,
                                                   size_t* count) {
    const VoicePolicyState* s = nullptr;
    if (const pelko_status status = voice_policy_state(state, &s); status != PELKO_OK)
        return status;
    // The capacity is bounded here, before it is multiplied into a size for the range checks
    // below.
    if (gate == nullptr || out == nullptr || count == nullptr || capacity < 1 ||
        capacity > PELKO_VOICE_ATTENTION_ITEMS) {
        return PELKO_BAD_ARGUMENT;
    }
    const std::size_t out_size = capacity * sizeof *out;
    if (!voice_range_outside(gate, sizeof *gate, s) || !voice_range_outside(out, out_size, s) ||
        !voice_range_outside(count, sizeof *count, s) ||
        overlaps(out, out_size, gate, sizeof *gate) ||
        overlaps(out, out_size, count, sizeof *count) ||
        overlaps(gate, sizeof *gate, count, sizeof *count)) {
        return PELKO_BAD_ARGUMENT;
    }
    std::size_t written = 0;
    // A closed gate is not an error: the call answers PELKO_OK with a count of 0.
    if (gateOpen(*gate)) {
        const VoiceAttentionArea& area = s->attention;
        // One pass per urgency group orders the output without sorting or changing the block, and
        // the stored order holds within a group. Items of kinds 3, 2 and 0 from different targets
        // come out as 0, 2, 3, so a small capacity cuts off the least urgent.
        for (std::uint32_t group = 0; group < 3; ++group) {
            for (std::size_t i = 0; i < PELKO_VOICE_ATTENTION_ITEMS && written < capacity; ++i) {
                const VoiceAttentionEntry& entry = area.items[i];
                if (entry.occupied == 0 || entry.quiet != 0 || urgency(entry.kind) != group ||
                    outranked(area, i)) {
                    continue;
                }
                out[written++] = recordOf(entry);
            }
        }
    }
    *count = written;
    return PELKO_OK;
}

extern "C" pelko_status pelko_voice_attention_next(const void* state,
                                                   const pelko_voice_attention_gate* gate,
                                                   pelko_voice_attention* out, uint32_t* found) {
    const VoicePolicyState* s = nullptr;
    if (const pelko_status status = voice_policy_state(state, &s); status != PELKO_OK)
        return status;
    if (gate == nullptr || out == nullptr || found == nullptr ||
        !voice_range_outside(gate, sizeof *gate, s) || !voice_range_outside(out, sizeof *out, s) ||
        !voice_range_outside(found, sizeof *found, s) ||
        overlaps(out, sizeof *out, gate, sizeof *gate) ||
        overlaps(out, sizeof *out, found, sizeof *found) ||
        overlaps(gate, sizeof *gate, found, sizeof *found)) {
        return PELKO_BAD_ARGUMENT;
    }
    const VoiceAttentionEntry* best = nullptr;
    if (gateOpen(*gate)) {
        for (const VoiceAttentionEntry& entry : s->attention.items) {
            // The strict comparison keeps the first stored item among equals. Of kinds 3, 1 and 0
            // in that order, the one of kind 1 is chosen, since 1 and 0 both have urgency 0.
            if (entry.occupied != 0 &&
                (best == nullptr || urgency(entry.kind) < urgency(best->kind))) {
                best = &entry;
            }
        }
    }
    // When nothing is found, out keeps its old contents, so a caller must look at found before
    // reading it.
    if (best != nullptr)
        *out = recordOf(*best);
    *found = best != nullptr ? 1 : 0;
    return PELKO_OK;
}

extern "C" pelko_status pelko_voice_attention_dismiss(void* state, const pelko_target* target,
                                                      uint64_t sequence) {
    const VoicePolicyState* live = nullptr;
    if (const pelko_status status = voice_policy_state(state, &live); status != PELKO_OK)
        return status;
    auto& s = *static_cast<VoicePolicyState*>(state);
    if (target == nullptr || !voice_range_outside(target, sizeof *target, &s))
        return PELKO_BAD_ARGUMENT;
    for (std::size_t i = 0; i < PELKO_VOICE_ATTENTION_ITEMS; ++i) {
        const VoiceAttentionEntry& entry = s.attention.items[i];
        // Target and sequence must both match. The removal shifts the later entries, so the
        // function returns at once instead of going on with the loop.
        if (entry.occupied != 0 && entry.sequence == sequence &&
            same_target(entry.target, *target)) {
            removeAt(s.attention, i);
            return PELKO_OK;
        }
    }
    // No stored item matched, as on a second dismissal of the same event.
    return PELKO_REFUSED_STATE;
}

extern "C" pelko_status pelko_voice_attention_clear(void* state, const pelko_target* target,
                                                    uint64_t through, uint64_t* count) {
    const VoicePolicyState* live = nullptr;
    if (const pelko_status status = voice_policy_state(state, &live); status != PELKO_OK)
        return status;
    auto& s = *static_cast<VoicePolicyState*>(state);
    if (target == nullptr || count == nullptr || !voice_range_outside(target, sizeof *target, &s) ||
        !voice_range_outside(count, sizeof *count, &s) ||
        overlaps(target, sizeof *target, count, sizeof *count)) {
        return PELKO_BAD_ARGUMENT;
    }
    const pelko_target wanted = *target;
    std::uint64_t removed = 0;
    std::size_t i = 0;
    while (i < PELKO_VOICE_ATTENTION_ITEMS) {
        const VoiceAttentionEntry& entry = s.attention.items[i];
        // The bound is inclusive. A removal moves the next entry into place i, so i must not
        // advance: with sequences 5, 7 and 9 for one target and a bound of 7, place 0 is removed
        // twice and 9 remains. The loop ends because each removal empties a place at the back.
        if (entry.occupied != 0 && entry.sequence <= through && same_target(entry.target, wanted)) {
            removeAt(s.attention, i);
            ++removed;
            continue;
        }
        ++i;
    }
    *count = removed;
    return PELKO_OK;
}

extern "C" pelko_status pelko_voice_outcome_mentioned(pelko_voice_bytes text,
                                                      pelko_voice_bytes agent,
                                                      pelko_voice_bytes detail, uint8_t kind,
                                                      uint32_t* out) {
    if (out == nullptr || !range_ok(text.data, text.length) ||
        !range_ok(agent.data, agent.length) || !range_ok(detail.data, detail.length) ||
        kind > kFinished) {
        return PELKO_BAD_ARGUMENT;
    }
    *out = mentioned(text, agent, detail, kind) ? 1 : 0;
    return PELKO_OK;
}

extern "C" pelko_status pelko_voice_same_folder(pelko_voice_bytes path, pelko_voice_bytes other,
                                                uint32_t* out) {
    if (out == nullptr || !range_ok(path.data, path.length) ||
        !range_ok(other.data, other.length)) {
        return PELKO_BAD_ARGUMENT;
    }
    const pelko_voice_bytes a = lastComponent(path);
    const pelko_voice_bytes b = lastComponent(other);
    // The lengths are compared first, so the loop cannot read past the shorter name.
    // "/home/a/Repo" and "/srv/repo" answer 1, because only the last parts count and ASCII case is
    // ignored.
    bool equal = a.length == b.length;
    for (std::size_t i = 0; i < a.length && equal; ++i)
        equal = fold(a.data[i]) == fold(b.data[i]);
    *out = equal ? 1 : 0;
    return PELKO_OK;
}
