/* The voice session's trace ring (the 256 latest records, 32 open spans) and the voice policy's
 * ring of its 32 latest step diagnostics. Both live in blocks the caller owns. */
#ifndef PELKO_VOICE_TRACE_H
#define PELKO_VOICE_TRACE_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_VOICE_TRACE_SIZE 176520u
#define PELKO_VOICE_TRACE_RECORDS 256u
#define PELKO_VOICE_TRACE_SPANS 32u
#define PELKO_VOICE_DIAGNOSTICS 32u
/* "None" in a diagnostic's tool, proposal stage, command state or observation. */
#define PELKO_VOICE_DIAGNOSTIC_NONE 0xFFFFFFFFu

/* One trace record at the boundary, in both directions. Codes are those of the trace
 * vocabularies: stage and event 0-19, outcome 0-3, failure 0-16, system domain 0 (none) to 4. */
typedef struct pelko_voice_trace_record {
    uint32_t stage;
    uint32_t event;
    uint32_t outcome;
    uint32_t failure;
    uint32_t has_span;
    uint32_t has_related;
    uint32_t system_domain;
    uint32_t code;
    uint8_t span_id[16];
    uint8_t related_id[16];
    uint64_t sequence;
    uint64_t elapsed_us;
    uint64_t value;
    uint64_t duration_us;
    int64_t system_code;
} pelko_voice_trace_record;

typedef struct pelko_voice_trace_summary {
    uint64_t overwritten;
    uint64_t refused_spans;
    uint64_t sequence;
    uint32_t active_spans;
    uint32_t records;
    uint32_t batch_queued;
    uint32_t batching;
    uint32_t batch_due;
    uint32_t batch_length;
} pelko_voice_trace_summary;

/* Bytes of a trace block (176,520); alignment from pelko_state_align. */
size_t pelko_voice_trace_size(void);

/* PELKO_BAD_ARGUMENT for an absent or unaligned block, a short size, a block or id that wraps,
 * an absent, all-zero or overlapping id, an origin below 1 or a batching flag other than 0/1. */
pelko_status pelko_voice_trace_init(void* memory, size_t size, const uint8_t* trace_id,
                                    int64_t origin_ms, uint32_t batching);

/* Opens a span; found 0 when 32 are open (counted as refused) or the id is already open. */
pelko_status pelko_voice_trace_begin_span(void* state, const uint8_t* span_id, uint32_t stage,
                                          const uint8_t* related_id, uint64_t elapsed_us,
                                          pelko_voice_trace_record* out, uint32_t* found);

/* Closes an open span and writes its "ended" record; found 0 for an unknown span. */
pelko_status pelko_voice_trace_end_span(void* state, const uint8_t* span_id, uint32_t outcome,
                                        uint32_t failure, uint32_t system_domain,
                                        int64_t system_code, uint64_t elapsed_us,
                                        pelko_voice_trace_record* out, uint32_t* found);

/* The first open span of the table, found 0 when none is open. */
pelko_status pelko_voice_trace_peek_span(const void* state, uint8_t* span_id, uint32_t* found);

/* Appends a point record; the core gives it its sequence, no span and no duration.
 * PELKO_BAD_ARGUMENT for a span, the events began/ended or a code outside its vocabulary. */
pelko_status pelko_voice_trace_append(void* state, const pelko_voice_trace_record* record,
                                      pelko_voice_trace_record* out);

pelko_status pelko_voice_trace_summarize(const void* state, pelko_voice_trace_summary* out);

/* Held record `index` (0 = the oldest); PELKO_BAD_ARGUMENT at or above the held count. */
pelko_status pelko_voice_trace_read(const void* state, uint32_t index,
                                    pelko_voice_trace_record* out);

/* Copies `text` with every secret replaced by "[redacted]"; PELKO_OUTPUT_TOO_SMALL when the copy
 * does not fit, leaving `written` as it was. */
pelko_status pelko_voice_trace_redact(const uint8_t* text, size_t length, uint8_t* out,
                                      size_t capacity, uint64_t* written);

/* One diagnostic of the voice policy's ring, as its read entry hands it out. */
typedef struct pelko_voice_diagnostic {
    uint64_t sequence;
    uint64_t overwritten;
    uint8_t proposal_id[16];
    uint32_t operation;
    int32_t status;
    uint32_t tool;
    uint32_t proposal_stage;
    uint32_t command_state;
    uint32_t observation;
} pelko_voice_diagnostic;

/* The ring as the voice policy's block embeds it; all zero is an empty ring. */
typedef struct pelko_voice_diagnostic_entry {
    uint64_t sequence;
    uint8_t proposal_id[16];
    uint32_t operation;
    int32_t status;
    uint32_t tool;
    uint32_t proposal_stage;
    uint32_t command_state;
    uint32_t observation;
} pelko_voice_diagnostic_entry;

typedef struct pelko_voice_diagnostic_ring {
    pelko_voice_diagnostic_entry entries[PELKO_VOICE_DIAGNOSTICS];
    uint64_t head;
    uint64_t count;
    uint64_t sequence;
    uint64_t overwritten;
} pelko_voice_diagnostic_ring;

/* What one policy step leaves behind. A null proposal id means the state held no proposal:
 * the entry then has a zero id and "none" in tool, stage and command state. */
void pelko_voice_diagnostic_ring_write(pelko_voice_diagnostic_ring* ring, uint32_t operation,
                                       int32_t status, const uint8_t* proposal_id, uint32_t tool,
                                       uint32_t proposal_stage, uint32_t command_state);

/* Takes the oldest entry out into `out` with the ring's overwritten counter and sets `read` to 1,
 * or sets it to 0 for an empty ring. PELKO_BAD_ARGUMENT for an absent ring or output, or outputs
 * that overlap the ring or each other. The policy's read entry checks its block, then reads its
 * embedded ring through here. */
pelko_status pelko_voice_diagnostic_ring_read(pelko_voice_diagnostic_ring* ring,
                                              pelko_voice_diagnostic* out, uint32_t* read);

#ifdef __cplusplus
}
#endif

#endif
