/*
 * Keeps a timed log in a fixed block of memory that the caller supplies. Init seals the block with
 * a magic, and the calls that take a state check that seal before they use a field. Beginning a
 * span, ending one and appending an event each build a Slot, which store numbers and puts into the
 * ring and deliver copies out if the caller asked for it. Open spans sit in a table of their own,
 * so a span can end after its begin record has left the ring. The redaction call and the
 * diagnostic ring need no trace block.
 */
#include "common.h"

#include <pelko/redaction.h>
#include <pelko/voice_trace.h>

namespace {

using namespace pelko::native;

constexpr std::uint64_t kMagic = magic_of("PLKVTRC1");
// Stages and events are valid below these counts, whereas the outcome, failure and domain limits
// that follow are themselves the last valid values: stage 19 passes and 20 is refused, outcome 3
// passes and 4 is refused.
constexpr std::uint32_t kStages = 20;
constexpr std::uint32_t kEvents = 20;
constexpr std::uint32_t kOutcomeLast = 3;
constexpr std::uint32_t kFailureLast = 16;
constexpr std::uint32_t kDomainLast = 4;
// Append refuses these two events, so a begin or end record in the ring goes together with a
// change in the span table.
constexpr std::uint32_t kBegan = 0;
constexpr std::uint32_t kEnded = 1;
constexpr std::uint64_t kMax = ~std::uint64_t{0};

// A record as the ring holds it. The small numbers are narrowed to bytes, so each caller checks
// its ranges before it fills a slot. An id counts only when its has flag is 1. Only append fills
// value and code, and only the end of a span fills duration_us.
struct Slot {
    std::uint64_t sequence;
    std::uint64_t elapsed_us;
    std::uint64_t value;
    std::uint64_t duration_us;
    std::int64_t system_code;
    std::uint32_t code;
    std::uint8_t stage, event, outcome, failure;
    std::uint8_t span_id[16];
    std::uint8_t has_span;
    std::uint8_t related_id[16];
    std::uint8_t has_related;
    std::uint8_t system_domain;
};

// An open span. Its start, stage and related id are kept here because the end record needs them
// and the begin record may have been overwritten by then.
struct SpanEntry {
    std::uint64_t start;
    std::uint8_t id[16];
    std::uint8_t stage;
    std::uint8_t related_id[16];
    std::uint8_t has_related;
};

// The record at position i, counted from the oldest, is ring[(oldest + i) % size] for i below
// held. The span table is packed: its first open entries are live and whatever lies behind them is
// left over.
struct TraceFields {
    BlockHeader header;
    std::int64_t origin;
    std::uint64_t sequence;
    Slot ring[PELKO_VOICE_TRACE_RECORDS];
    std::uint64_t held;
    std::uint64_t oldest;
    std::uint64_t overwritten;
    std::uint64_t refused_spans;
    SpanEntry spans[PELKO_VOICE_TRACE_SPANS];
    std::uint64_t open;
    // While batch_count is 0, summarize looks for records numbered above this mark to decide
    // whether a batch is due.
    std::uint64_t batch_mark;
    std::uint64_t batch_count;
    std::uint32_t batch_length;
    std::uint8_t trace_id[16];
    std::uint8_t batching;
};

// The room past the fields is reserved, so the block keeps the size its owners allocate.
struct TraceBlock {
    TraceFields f;
    std::uint8_t reserved[PELKO_VOICE_TRACE_SIZE - sizeof(TraceFields)];
};
// New fields have to come out of the reserved bytes. If the total changed, owners that allocate
// the public size would hold a block that no longer matches.
static_assert(sizeof(TraceBlock) == PELKO_VOICE_TRACE_SIZE);

TraceBlock* traceOf(void* state) {
    return static_cast<TraceBlock*>(state);
}
const TraceBlock* traceOf(const void* state) {
    return static_cast<const TraceBlock*>(state);
}

// True when the caller's range lies outside the block. A result written into the block would
// overwrite its header, ring or spans.
bool clearOfBlock(const void* state, const void* out, std::size_t size) {
    return !overlaps(state, PELKO_VOICE_TRACE_SIZE, out, size);
}

// A counter at its top value stays there instead of wrapping to 0, so a huge count never turns
// into a small one. Records stored after the sequence is full share its last number.
void saturatingIncrement(std::uint64_t& counter) {
    if (counter != kMax)
        ++counter;
}

// Clears the whole public record first, so an absent id reads as zeros and not as what the
// caller's memory held before.
void toBoundary(const Slot& slot, pelko_voice_trace_record* out) {
    *out = pelko_voice_trace_record{};
    out->stage = slot.stage;
    out->event = slot.event;
    out->outcome = slot.outcome;
    out->failure = slot.failure;
    out->has_span = slot.has_span;
    out->has_related = slot.has_related;
    out->system_domain = slot.system_domain;
    out->code = slot.code;
    if (slot.has_span)
        std::memcpy(out->span_id, slot.span_id, 16);
    if (slot.has_related)
        std::memcpy(out->related_id, slot.related_id, 16);
    out->sequence = slot.sequence;
    out->elapsed_us = slot.elapsed_us;
    out->value = slot.value;
    out->duration_us = slot.duration_us;
    out->system_code = slot.system_code;
}

// Numbers the slot and stores it, overwriting the oldest record when the ring is full.
const Slot& store(TraceFields& t, Slot slot) {
    saturatingIncrement(t.sequence);
    slot.sequence = t.sequence;
    std::uint64_t index;
    // A full ring reuses the place of its oldest record, and the next record becomes the oldest.
    // In a full ring of 4, say, with oldest at 3, the new record takes place 3 and oldest wraps to
    // 0. Otherwise the record goes right behind the newest one.
    if (t.held == PELKO_VOICE_TRACE_RECORDS) {
        index = t.oldest;
        t.oldest = (t.oldest + 1) % PELKO_VOICE_TRACE_RECORDS;
        saturatingIncrement(t.overwritten);
    } else {
        index = (t.oldest + t.held) % PELKO_VOICE_TRACE_RECORDS;
        ++t.held;
    }
    t.ring[index] = slot;
    return t.ring[index];
}

void deliver(const Slot& slot, pelko_voice_trace_record* out) {
    if (out != nullptr)
        toBoundary(slot, out);
}

// An absent state is no trace state: status 3, as for a wrong magic or a moved block.
pelko_status traceCheck(const void* state) {
    return state == nullptr ? PELKO_REFUSED_STATE : block_check(state, kMagic);
}

// Searches the live entries only. The index holds until the table next changes, since ending a
// span moves another entry into its place.
int findSpan(const TraceFields& t, const std::uint8_t* id) {
    for (std::uint64_t i = 0; i < t.open; ++i)
        if (std::memcmp(t.spans[i].id, id, 16) == 0)
            return static_cast<int>(i);
    return -1;
}

} // namespace

extern "C" size_t pelko_voice_trace_size(void) {
    return PELKO_VOICE_TRACE_SIZE;
}

extern "C" pelko_status pelko_voice_trace_init(void* memory, size_t size, const uint8_t* trace_id,
                                               int64_t origin_ms, uint32_t batching) {
    // The trace id is copied after the fields have begun to change, so it must lie outside the
    // block. Every check comes before the first write, and a refused init leaves the memory as it
    // was.
    if (!block_init_ok(memory, size, PELKO_VOICE_TRACE_SIZE) || !range_ok(memory, size) ||
        trace_id == nullptr || !range_ok(trace_id, std::size_t{16}) ||
        overlaps(memory, size, trace_id, 16) || allZero(trace_id, 16) || origin_ms < 1 ||
        batching > 1) {
        return PELKO_BAD_ARGUMENT;
    }
    auto& t = traceOf(memory)->f;
    t.header.magic = 0; // a repeated init never leaves a valid magic behind until it is done
    t.origin = origin_ms;
    t.sequence = 0;
    // The old ring and span contents need no clearing: with held and open at 0, an entry is
    // written again before it can be read.
    t.held = t.oldest = t.overwritten = t.refused_spans = t.open = 0;
    t.batch_mark = t.batch_count = 0;
    t.batch_length = 0;
    std::memcpy(t.trace_id, trace_id, 16);
    t.batching = static_cast<std::uint8_t>(batching);
    block_seal(memory, kMagic);
    return PELKO_OK;
}

// Opens a span and records its begin. PELKO_OK alone does not mean that it was opened: found is 1
// only then, and stays 0 when the table is full or the id is already open.
extern "C" pelko_status pelko_voice_trace_begin_span(void* state, const uint8_t* span_id,
                                                     uint32_t stage, const uint8_t* related_id,
                                                     uint64_t elapsed_us,
                                                     pelko_voice_trace_record* out,
                                                     uint32_t* found) {
    if (span_id == nullptr || found == nullptr || stage >= kStages)
        return PELKO_BAD_ARGUMENT;
    if (auto status = traceCheck(state); status != PELKO_OK)
        return status;
    // Both outputs are checked before anything is written, so a refused call changes neither them
    // nor the block.
    if (!clearOfBlock(state, found, sizeof *found) || !clearOfBlock(state, out, sizeof *out))
        return PELKO_BAD_ARGUMENT;
    auto& t = traceOf(state)->f;
    *found = 0;
    // The full table is tested before the duplicate, so an id that is already open also counts as
    // a refused span when no place is left. With room left, a duplicate is not counted.
    if (t.open == PELKO_VOICE_TRACE_SPANS) {
        saturatingIncrement(t.refused_spans);
        return PELKO_OK;
    }
    if (findSpan(t, span_id) >= 0)
        return PELKO_OK;
    SpanEntry& entry = t.spans[t.open++];
    entry = SpanEntry{};
    entry.start = elapsed_us;
    std::memcpy(entry.id, span_id, 16);
    entry.stage = static_cast<std::uint8_t>(stage);
    if (related_id != nullptr) {
        std::memcpy(entry.related_id, related_id, 16);
        entry.has_related = 1;
    }
    Slot slot{};
    slot.elapsed_us = elapsed_us;
    slot.stage = entry.stage;
    slot.event = kBegan;
    std::memcpy(slot.span_id, span_id, 16);
    slot.has_span = 1;
    // No test is needed here: the entry was zeroed, so without a related id this copies zeros and
    // the flag stays 0.
    std::memcpy(slot.related_id, entry.related_id, 16);
    slot.has_related = entry.has_related;
    deliver(store(t, slot), out);
    *found = 1;
    return PELKO_OK;
}

// Closes an open span and records its end with the stage and related id given at the begin, so the
// caller passes only the id and the result. An unknown id gives PELKO_OK with found 0 and adds no
// record.
extern "C" pelko_status pelko_voice_trace_end_span(void* state, const uint8_t* span_id,
                                                   uint32_t outcome, uint32_t failure,
                                                   uint32_t system_domain, int64_t system_code,
                                                   uint64_t elapsed_us,
                                                   pelko_voice_trace_record* out, uint32_t* found) {
    if (span_id == nullptr || found == nullptr || outcome > kOutcomeLast ||
        failure > kFailureLast || system_domain > kDomainLast) {
        return PELKO_BAD_ARGUMENT;
    }
    if (auto status = traceCheck(state); status != PELKO_OK)
        return status;
    if (!clearOfBlock(state, found, sizeof *found) || !clearOfBlock(state, out, sizeof *out))
        return PELKO_BAD_ARGUMENT;
    auto& t = traceOf(state)->f;
    *found = 0;
    const int index = findSpan(t, span_id);
    if (index < 0)
        return PELKO_OK;
    // Taken as a copy, because the next line overwrites this place with the last entry to keep the
    // table packed. With three spans open and index 0, entry 2 moves to place 0 and open becomes
    // 2, so the table does not keep the order in which spans began.
    const SpanEntry entry = t.spans[index];
    t.spans[index] = t.spans[t.open - 1];
    --t.open;
    Slot slot{};
    slot.elapsed_us = elapsed_us;
    // The times are unsigned, so an end before the start would wrap to a huge duration. Start 500
    // and end 730 give 230; start 500 and end 480 give 0.
    slot.duration_us = elapsed_us >= entry.start ? elapsed_us - entry.start : 0;
    slot.stage = entry.stage;
    slot.event = kEnded;
    slot.outcome = static_cast<std::uint8_t>(outcome);
    slot.failure = static_cast<std::uint8_t>(failure);
    slot.system_domain = static_cast<std::uint8_t>(system_domain);
    slot.system_code = system_code;
    std::memcpy(slot.span_id, entry.id, 16);
    slot.has_span = 1;
    std::memcpy(slot.related_id, entry.related_id, 16);
    slot.has_related = entry.has_related;
    deliver(store(t, slot), out);
    *found = 1;
    return PELKO_OK;
}

// Gives the id in the first place of the span table, or found 0 with span_id untouched. Peeking
// and ending that span in turn empties the table, because each end moves the last entry to the
// front.
extern "C" pelko_status pelko_voice_trace_peek_span(const void* state, uint8_t* span_id,
                                                    uint32_t* found) {
    if (span_id == nullptr || found == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (auto status = traceCheck(state); status != PELKO_OK)
        return status;
    if (!clearOfBlock(state, span_id, 16) || !clearOfBlock(state, found, sizeof *found))
        return PELKO_BAD_ARGUMENT;
    const auto& t = traceOf(state)->f;
    *found = t.open > 0 ? 1 : 0;
    if (t.open > 0)
        std::memcpy(span_id, t.spans[0].id, 16);
    return PELKO_OK;
}

// Records an event that belongs to no span. The sequence and duration in the input are ignored:
// store assigns the number and the duration stays 0.
extern "C" pelko_status pelko_voice_trace_append(void* state, const pelko_voice_trace_record* in,
                                                 pelko_voice_trace_record* out) {
    if (in == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (auto status = traceCheck(state); status != PELKO_OK)
        return status;
    // Ranges are tested here because the casts below narrow the values to bytes without a check.
    if (in->has_related > 1 || in->has_span != 0 || in->event == kBegan || in->event == kEnded ||
        in->event >= kEvents || in->stage >= kStages || in->outcome > kOutcomeLast ||
        in->failure > kFailureLast || in->system_domain > kDomainLast ||
        !clearOfBlock(state, out, sizeof *out)) {
        return PELKO_BAD_ARGUMENT;
    }
    Slot slot{};
    slot.elapsed_us = in->elapsed_us;
    slot.value = in->value;
    slot.system_code = in->system_code;
    slot.code = in->code;
    slot.stage = static_cast<std::uint8_t>(in->stage);
    slot.event = static_cast<std::uint8_t>(in->event);
    slot.outcome = static_cast<std::uint8_t>(in->outcome);
    slot.failure = static_cast<std::uint8_t>(in->failure);
    slot.system_domain = static_cast<std::uint8_t>(in->system_domain);
    if (in->has_related) {
        std::memcpy(slot.related_id, in->related_id, 16);
        slot.has_related = 1;
    }
    // The input has been copied into the slot by now, so in and out may be the same record.
    deliver(store(traceOf(state)->f, slot), out);
    return PELKO_OK;
}

extern "C" pelko_status pelko_voice_trace_summarize(const void* state,
                                                    pelko_voice_trace_summary* out) {
    if (out == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (auto status = traceCheck(state); status != PELKO_OK)
        return status;
    if (!clearOfBlock(state, out, sizeof *out))
        return PELKO_BAD_ARGUMENT;
    const auto& t = traceOf(state)->f;
    pelko_voice_trace_summary s{};
    s.overwritten = t.overwritten;
    s.refused_spans = t.refused_spans;
    s.sequence = t.sequence;
    s.active_spans = static_cast<std::uint32_t>(t.open);
    s.records = static_cast<std::uint32_t>(t.held);
    s.batch_queued = static_cast<std::uint32_t>(t.batch_count);
    s.batching = t.batching;
    s.batch_length = t.batch_length;
    // A batch is due when one is queued, or else when the ring holds a record above the mark that
    // is not a begin. With the mark at 7, a begin numbered 8 leaves batch_due at 0 and an end
    // numbered 9 sets it to 1.
    if (t.batching) {
        if (t.batch_count != 0) {
            s.batch_due = 1;
        } else {
            for (std::uint64_t i = 0; i < t.held && s.batch_due == 0; ++i) {
                const Slot& slot = t.ring[(t.oldest + i) % PELKO_VOICE_TRACE_RECORDS];
                if (slot.sequence > t.batch_mark && slot.event != kBegan)
                    s.batch_due = 1;
            }
        }
    }
    *out = s;
    return PELKO_OK;
}

// Index 0 is the oldest record held. Once the ring is full, each new record moves the others down
// by one index, so an index does not name a record for good.
extern "C" pelko_status pelko_voice_trace_read(const void* state, uint32_t index,
                                               pelko_voice_trace_record* out) {
    if (out == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (auto status = traceCheck(state); status != PELKO_OK)
        return status;
    const auto& t = traceOf(state)->f;
    if (index >= t.held || !clearOfBlock(state, out, sizeof *out))
        return PELKO_BAD_ARGUMENT;
    toBoundary(t.ring[(t.oldest + index) % PELKO_VOICE_TRACE_RECORDS], out);
    return PELKO_OK;
}

// Writes the redacted text to a separate buffer and needs no trace state. The value of written is
// set only on PELKO_OK; a buffer that is too small is reported by status alone.
extern "C" pelko_status pelko_voice_trace_redact(const uint8_t* text, size_t length, uint8_t* out,
                                                 size_t capacity, uint64_t* written) {
    // The lengths become signed below, and a larger value would turn negative there.
    constexpr std::size_t kLimit = static_cast<std::size_t>(PTRDIFF_MAX);
    if (written == nullptr || (text == nullptr && length != 0) ||
        (out == nullptr && capacity != 0) || length > kLimit || capacity > kLimit ||
        !range_ok(text, length) || !range_ok(out, capacity) ||
        overlaps(text, length, out, capacity)) {
        return PELKO_BAD_ARGUMENT;
    }
    pelko_redact_writer writer{out, static_cast<std::ptrdiff_t>(capacity), 0, 0, 0};
    std::uint32_t replaced = 0;
    if (auto status = pelko_redact(text, static_cast<std::ptrdiff_t>(length), &writer, &replaced);
        status != PELKO_OK) {
        return status;
    }
    if (writer.truncated)
        return PELKO_OUTPUT_TOO_SMALL;
    *written = static_cast<std::uint64_t>(writer.length);
    return PELKO_OK;
}

// Adds an entry and drops the oldest unread one when the ring is full. It reports nothing, and a
// null ring is ignored.
extern "C" void pelko_voice_diagnostic_ring_write(pelko_voice_diagnostic_ring* ring,
                                                  uint32_t operation, int32_t status,
                                                  const uint8_t* proposal_id, uint32_t tool,
                                                  uint32_t proposal_stage, uint32_t command_state) {
    if (ring == nullptr)
        return;
    // Lowers count by one so that the write below lands in the freed place and the last line makes
    // the ring full again. With room for 4 and head at 3, head becomes 0, count 3, and the entry
    // goes to (0 + 3) % 4 = 3.
    if (ring->count == PELKO_VOICE_DIAGNOSTICS) {
        ring->head = (ring->head + 1) % PELKO_VOICE_DIAGNOSTICS;
        ring->count = PELKO_VOICE_DIAGNOSTICS - 1;
        saturatingIncrement(ring->overwritten);
    }
    saturatingIncrement(ring->sequence);
    auto& entry = ring->entries[(ring->head + ring->count) % PELKO_VOICE_DIAGNOSTICS];
    entry = pelko_voice_diagnostic_entry{};
    entry.sequence = ring->sequence;
    entry.operation = operation;
    entry.status = status;
    entry.observation = PELKO_VOICE_DIAGNOSTIC_NONE;
    if (proposal_id != nullptr) {
        std::memcpy(entry.proposal_id, proposal_id, 16);
        entry.tool = tool;
        entry.proposal_stage = proposal_stage;
        entry.command_state = command_state;
    } else {
        // Without a proposal the last three arguments are ignored, and the marker lets a reader
        // tell absence from a real number.
        entry.tool = entry.proposal_stage = entry.command_state = PELKO_VOICE_DIAGNOSTIC_NONE;
    }
    ++ring->count;
}

// Takes the oldest entry out, so each entry is read once. An empty ring gives PELKO_OK with read 0
// and leaves out untouched. A gap in the sequence shows that entries were overwritten between two
// reads.
extern "C" pelko_status pelko_voice_diagnostic_ring_read(pelko_voice_diagnostic_ring* ring,
                                                         pelko_voice_diagnostic* out,
                                                         uint32_t* read) {
    // The three ranges must be apart, because out is cleared and filled while entry still points
    // into the ring.
    if (ring == nullptr || out == nullptr || read == nullptr ||
        overlaps(ring, sizeof *ring, out, sizeof *out) ||
        overlaps(ring, sizeof *ring, read, sizeof *read) ||
        overlaps(out, sizeof *out, read, sizeof *read)) {
        return PELKO_BAD_ARGUMENT;
    }
    if (ring->count == 0) {
        *read = 0;
        return PELKO_OK;
    }
    const auto& entry = ring->entries[ring->head];
    *out = pelko_voice_diagnostic{};
    out->sequence = entry.sequence;
    out->overwritten = ring->overwritten;
    std::memcpy(out->proposal_id, entry.proposal_id, 16);
    out->operation = entry.operation;
    out->status = entry.status;
    out->tool = entry.tool;
    out->proposal_stage = entry.proposal_stage;
    out->command_state = entry.command_state;
    out->observation = entry.observation;
    ring->head = (ring->head + 1) % PELKO_VOICE_DIAGNOSTICS;
    --ring->count;
    *read = 1;
    return PELKO_OK;
}
