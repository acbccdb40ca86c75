/* The tools a hosted voice model may call, and the strict reading of one of its tool calls. */
#ifndef PELKO_VOICE_TOOLS_H
#define PELKO_VOICE_TOOLS_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Tool codes: the first three only read, the others propose. */
#define PELKO_VOICE_TOOL_LIST_SESSIONS 0u
#define PELKO_VOICE_TOOL_READ_AGENT 1u
#define PELKO_VOICE_TOOL_HISTORY 2u
#define PELKO_VOICE_TOOL_SEND 3u
#define PELKO_VOICE_TOOL_START 4u
#define PELKO_VOICE_TOOL_STOP 5u
#define PELKO_VOICE_TOOL_ANSWER 6u
#define PELKO_VOICE_TOOL_CANCEL 7u
#define PELKO_VOICE_TOOL_COUNT 8u

/* Longest argument text of one tool call. */
#define PELKO_VOICE_ARGUMENTS_MAX 16384u
/* Scratch the engine lends one tool-call reading. */
#define PELKO_VOICE_SCRATCH 65536u

/* A byte view; length 0 is the empty value whatever the pointer. */
typedef struct pelko_voice_bytes {
    const uint8_t* data;
    size_t length;
} pelko_voice_bytes;

/* One parsed tool call. Views point into the arguments or the caller's scratch; fields a tool
 * does not use are empty views and zeros. decision: 0 none, 1 approve, 2 deny, 3 answers,
 * 4 always allow here; how: 0 none, 1 interrupt, 2 stop. */
typedef struct pelko_voice_invocation {
    uint32_t tool;
    uint32_t is_read;
    pelko_voice_bytes agent;
    pelko_voice_bytes text;
    pelko_voice_bytes project;
    pelko_voice_bytes name;
    uint32_t decision;
    uint32_t how;
    uint64_t after;
    uint64_t offset;
    pelko_voice_bytes revision;
    pelko_voice_bytes command;
    pelko_voice_bytes model;
    pelko_voice_bytes effort;
    pelko_voice_bytes provider_id;
    pelko_voice_bytes variant;
    pelko_voice_bytes answers;
    pelko_voice_bytes computer;
    pelko_voice_bytes queued_task;
    uint32_t secret;
} pelko_voice_invocation;

/* The constant tool list handed to the voice model (6,253 bytes of JSON). */
pelko_status pelko_voice_tools(pelko_voice_bytes* out);

/* Reads one tool call: the function's name and its argument text. The scratch takes only what
 * the reading writes: strings with escapes, decoded, and the rewritten answers (plain strings are
 * read in place, and the value tree is kept apart), so PELKO_VOICE_SCRATCH bytes hold every call
 * the tool list allows and a zero-length scratch serves a call without escapes or answers.
 * PELKO_BAD_ARGUMENT for bad or overlapping ranges, an unknown name or an invalid call;
 * PELKO_OUTPUT_TOO_SMALL when the scratch cannot hold what the reading writes. A refusal leaves
 * `out` untouched. */
pelko_status pelko_voice_invocation_parse(pelko_voice_bytes name, pelko_voice_bytes arguments,
                                          uint8_t* scratch, size_t scratch_length,
                                          pelko_voice_invocation* out);

/* Internal refusals of pelko_voice_arguments_read. */
#define PELKO_VOICE_READ_OK 0u
#define PELKO_VOICE_READ_INVALID 1u
#define PELKO_VOICE_READ_SCRATCH 2u

/* The argument reading for a caller that knows the tool code: PELKO_VOICE_READ_OK with `out`
 * filled, or one of the two refusals with `out` untouched. The scratch must not overlap the
 * arguments or `out`. */
uint32_t pelko_voice_arguments_read(uint32_t tool, pelko_voice_bytes arguments, uint8_t* scratch,
                                    size_t scratch_length, pelko_voice_invocation* out);

/* The code of a tool name (names of 4 to 13 bytes, compared byte for byte), or
 * PELKO_VOICE_TOOL_COUNT for any other text. */
uint32_t pelko_voice_tool_code(pelko_voice_bytes name);

#ifdef __cplusplus
}
#endif

#endif
