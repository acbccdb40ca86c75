/* Conversation links: where a client is to go on, as "pelko://session/v2?host=...&session=...
 * &incarnation=...[&item=...&sequence=...][&attention=...]" or "pelko://attention/v1[?host=...]".
 * The reader also takes the web link prefix in place of "pelko://", and "session/v1?" links
 * without an item, a sequence or an attention id; the writer always writes the first form. */
#ifndef PELKO_LINK_H
#define PELKO_LINK_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_LINK_CONVERSATION 1u
#define PELKO_LINK_ATTENTION 2u
#define PELKO_LINK_ITEM_MAX 512u
#define PELKO_LINK_TEXT_MAX 1024u

/* All bytes zero where a field does not apply. Valid when: kind is 1 or 2, has_host 0 or 1,
 * item_length at most 512; the item is UTF-8 without control bytes; item_length is 0 exactly when
 * sequence is 0; a conversation has a host; an attention record has no item, no attention id,
 * zero session and incarnation, and a zero host unless has_host is 1. */
typedef struct pelko_conversation_link {
    uint32_t kind;
    uint32_t has_host;
    uint8_t host[16];
    uint8_t session[16];
    uint8_t incarnation[16];
    uint64_t sequence;
    uint64_t attention;
    uint32_t item_length;
    uint8_t item[PELKO_LINK_ITEM_MAX];
} pelko_conversation_link;

/* Writes the link of a record. PELKO_BAD_ARGUMENT for a null record or length, a null buffer with
 * a capacity, or outputs overlapping the record or each other; PELKO_MALFORMED for an invalid
 * record and PELKO_OUTPUT_TOO_SMALL when the link does not fit, both with `written` 0. */
pelko_status pelko_link_write(const pelko_conversation_link* record, uint8_t* buffer,
                              ptrdiff_t capacity, ptrdiff_t* written);

/* Reads a link. PELKO_BAD_ARGUMENT for a null record, a null text with a length or a text
 * overlapping the record; PELKO_MALFORMED for every refusal of the text, which leaves `record`
 * untouched. */
pelko_status pelko_link_read(const uint8_t* text, ptrdiff_t length,
                             pelko_conversation_link* record);

/* Whether an item (its id and sequence) of the conversation `target` is the one the record points
 * at: PELKO_OK when the record has no item, or this item at a sequence not above `sequence`;
 * PELKO_HISTORY_NEEDED for another item or a sequence below the record's; PELKO_WRONG_TARGET for
 * another target; PELKO_MALFORMED for an invalid or attention record; PELKO_BAD_ARGUMENT for a null
 * record or target, or a null item with a length. */
pelko_status pelko_link_accepts(const pelko_conversation_link* record, const pelko_target* target,
                                const uint8_t* item, ptrdiff_t item_length, uint64_t sequence);

/* The web link prefix the reader takes in place of "pelko://" (a build setting). */
const uint8_t* pelko_link_web_prefix(ptrdiff_t* length);

#ifdef __cplusplus
}
#endif

#endif
