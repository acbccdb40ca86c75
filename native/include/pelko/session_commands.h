/* The reader of the slash commands a session announces. The list is found in a status reply body
 * ({"commands": L}), in an event's data ({"data": {"pelkoCommands": L}}) or at the top level
 * ({"pelkoCommands": L}); every command is checked and handed back as slices of the text or of
 * the caller's scratch. */
#ifndef PELKO_SESSION_COMMANDS_H
#define PELKO_SESSION_COMMANDS_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_SESSION_COMMANDS_MAX 128u
#define PELKO_SESSION_COMMAND_NAME_MAX 64u
#define PELKO_SESSION_COMMAND_DESCRIPTION_MAX 512u
#define PELKO_SESSION_COMMAND_HINT_MAX 256u

/* Sources of a list; the text holds no list when the source is left at all bits set. */
#define PELKO_SESSION_COMMANDS_ACP 0u
#define PELKO_SESSION_COMMANDS_CLAUDE 1u
#define PELKO_SESSION_COMMANDS_NO_LIST 0xFFFFFFFFu

/* One command; an absent description or hint is an empty slice. */
typedef struct pelko_session_command {
    pelko_native_bytes name; /* without the leading "/" */
    pelko_native_bytes description;
    pelko_native_bytes hint;
} pelko_session_command;

/* Count and source are set to 0 and all bits first. Statuses: PELKO_OK (also for a text without
 * a list), PELKO_BAD_ARGUMENT, PELKO_OUTPUT_TOO_SMALL (scratch, or fewer records than commands;
 * nothing copied), PELKO_MALFORMED (not JSON, top level not an object, a list breaking a rule).
 * The records are written only on success. */
pelko_status pelko_session_commands_parse(const uint8_t* text, ptrdiff_t text_length, void* scratch,
                                          size_t scratch_length, uint32_t* source,
                                          pelko_session_command* records, uint32_t room,
                                          uint32_t* count);

#ifdef __cplusplus
}
#endif

#endif
