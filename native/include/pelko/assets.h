/* Attachment descriptors and the attachment lists of messages: the checks every device applies
 * and the digests that stand for a descriptor and for a message's text with its files. */
#ifndef PELKO_ASSETS_H
#define PELKO_ASSETS_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_ASSET_VERSION 1u
#define PELKO_ASSET_MAX_SIZE 67108864u
#define PELKO_ASSET_NAME_MAX 255u
#define PELKO_ASSET_MIME_MIN 3u
#define PELKO_ASSET_MIME_MAX 127u
#define PELKO_MESSAGE_ASSETS_MAX 10u
#define PELKO_MESSAGE_TEXT_MAX 65536u

/* A byte range the caller owns; data may be null only with length 0. */
typedef struct pelko_asset_bytes {
    const uint8_t* data;
    size_t length;
} pelko_asset_bytes;

typedef struct pelko_asset_descriptor {
    uint32_t version;
    pelko_target target;
    uint8_t id[16];
    uint8_t sha256[32];
    uint64_t size;
    pelko_asset_bytes name; /* UTF-8 */
    pelko_asset_bytes mime; /* lower-case ASCII type/subtype */
} pelko_asset_descriptor;

/* PELKO_OK for a valid descriptor, else the status of the first rule broken:
 * PELKO_UNSUPPORTED_VERSION, PELKO_OVER_LIMIT (size), PELKO_BAD_ARGUMENT (id, name, mime). */
pelko_status pelko_asset_descriptor_check(const pelko_asset_descriptor* descriptor);

/* The 32-byte descriptor digest; `out` is written only on success. */
pelko_status pelko_asset_descriptor_digest(const pelko_asset_descriptor* descriptor, uint8_t* out);

/* A message's list: at most 10 valid descriptors (PELKO_OVER_LIMIT), each of the message's
 * target (PELKO_WRONG_TARGET), no id twice (PELKO_BAD_ARGUMENT). */
pelko_status pelko_message_assets_check(const pelko_target* target,
                                        const pelko_asset_descriptor* descriptors, size_t count);

/* The 32-byte digest over the target, the text (UTF-8, at most 64 KiB) and the list; the text
 * and the list may not both be empty (PELKO_OVER_LIMIT). `out` is written only on success. */
pelko_status pelko_message_assets_digest(const pelko_target* target, const uint8_t* text,
                                         size_t text_length,
                                         const pelko_asset_descriptor* descriptors, size_t count,
                                         uint8_t* out);

/* The plain SHA-256 of at most 64 MiB. PELKO_BAD_ARGUMENT for a longer input, a null range with
 * a non-zero length, a null `out` or an input that overlaps `out`. */
pelko_status pelko_asset_sha256(const uint8_t* bytes, size_t length, uint8_t* out);

/* An attachment link: "pelko-asset://" and the host, session, incarnation and attachment id as
 * 32 lower-case hexadecimal digits each, separated by "/". */
#define PELKO_ASSET_LINK_LENGTH 145u

/* Writes the link of (target, id). PELKO_BAD_ARGUMENT, touching nothing, for null or overlapping
 * arguments; otherwise `written` is set to 0 and a capacity below 145 gives
 * PELKO_OUTPUT_TOO_SMALL; on success `written` is 145 and nothing past the link is written. */
pelko_status pelko_asset_link_format(const pelko_target* target, const uint8_t* id, uint8_t* buffer,
                                     size_t capacity, size_t* written);

/* Reads a link written by pelko_asset_link_format (upper-case digits refused); anything else, and
 * null or overlapping arguments, give PELKO_BAD_ARGUMENT. Outputs are written only on success. */
pelko_status pelko_asset_link_parse(const uint8_t* text, size_t length, pelko_target* target,
                                    uint8_t* id);

/* Kinds of change to an attachment on a host; the transfer steps are the first three. */
#define PELKO_ASSET_BEGIN 0u
#define PELKO_ASSET_CHUNK 1u
#define PELKO_ASSET_FINISH 2u
#define PELKO_ASSET_HOST_IMPORT 3u
#define PELKO_ASSET_DISCARD 4u

#define PELKO_ASSET_CHUNK_MAX 1048576u
#define PELKO_ASSET_SOURCE_MAX 4096u

typedef struct pelko_asset_mutation {
    uint32_t operation;
    pelko_target target;
    uint8_t id[16];
    uint8_t descriptor_digest[32];
    uint32_t has_descriptor_digest; /* 1 when descriptor_digest is given, 0 when not */
    uint64_t offset;
    pelko_asset_bytes data;   /* a chunk's bytes */
    pelko_asset_bytes source; /* a host import's source, UTF-8 */
} pelko_asset_mutation;

/* The change digest of one well-formed change; every refusal (null or overlapping arguments, a
 * zero id, fields that do not fit the kind, an import source that leaves this computer) is
 * PELKO_BAD_ARGUMENT, with `out` untouched. */
pelko_status pelko_asset_mutation_digest(const pelko_asset_mutation* mutation, uint8_t* out);

/* The incremental verifier: a caller-owned block into which an attachment's bytes are fed in
 * order and whose finish compares their SHA-256 with the descriptor's. */
#define PELKO_ASSET_VERIFIER_SIZE 192u
#define PELKO_ASSET_VERIFIER_ALIGN 16u

size_t pelko_asset_verifier_size(void);
size_t pelko_asset_verifier_align(void);

/* PELKO_BAD_ARGUMENT for a null, short or misaligned block; then the block is made unusable
 * before the descriptor is checked (its status), and PELKO_BAD_ARGUMENT for a block that
 * overlaps the descriptor or its texts. */
pelko_status pelko_asset_verifier_begin(void* block, size_t size,
                                        const pelko_asset_descriptor* descriptor);

/* The next range to read: `offset` is the bytes fed so far, `length` at most 1 MiB, 0 once all
 * bytes are in or the block is finished. */
pelko_status pelko_asset_verifier_next(const void* block, uint64_t* offset, uint64_t* length);

/* Feeds bytes at `offset`; PELKO_REFUSED_STATE for an empty update, another offset than the
 * bytes fed so far, bytes past the size or a finished block. */
pelko_status pelko_asset_verifier_update(void* block, uint64_t offset, const uint8_t* bytes,
                                         size_t length);

/* PELKO_OK when every byte is in and their SHA-256 is the descriptor's;
 * PELKO_AUTHENTICATION_FAILED when it is not (the block stays unfinished);
 * PELKO_REFUSED_STATE before the last byte or once finished. */
pelko_status pelko_asset_verifier_finish(void* block);

/* Makes a valid block unusable; anything else is left alone. */
void pelko_asset_verifier_clear(void* block);

/* Upload progress. Phases: */
#define PELKO_ASSET_STAGED 0u
#define PELKO_ASSET_UPLOADING 1u
#define PELKO_ASSET_UNCERTAIN 2u
#define PELKO_ASSET_READY 3u
#define PELKO_ASSET_FAILED 4u
/* Host phases: */
#define PELKO_ASSET_HOST_UPLOADING 0u
#define PELKO_ASSET_HOST_READY 1u
#define PELKO_ASSET_HOST_FAILED 2u
/* Apply modes: */
#define PELKO_ASSET_APPLY_RECEIPT 0u
#define PELKO_ASSET_APPLY_STATUS 1u

typedef struct pelko_asset_transfer {
    uint8_t descriptor_digest[32];
    uint64_t size;
    uint64_t offset;          /* bytes the host has confirmed */
    uint64_t expected_offset; /* the offset once the pending step completes */
    uint32_t phase;
    int32_t pending;                /* the pending step, or -1 */
    uint8_t pending_command_id[16]; /* all zero when nothing is pending */
} pelko_asset_transfer;

typedef struct pelko_asset_host_status {
    uint8_t descriptor_digest[32];
    uint64_t size;
    uint64_t offset;
    uint32_t phase;
} pelko_asset_host_status;

/* A command's receipt: its lifecycle state (0 draft to 5 uncertain) and payload bytes. */
typedef struct pelko_asset_receipt {
    uint8_t command_id[16];
    uint32_t state;
    uint64_t written;
    uint64_t total;
} pelko_asset_receipt;

/* Every transfer entry writes its output only on success; the output may be the input. */

/* A staged transfer for a descriptor the check accepts. */
pelko_status pelko_asset_transfer_start(const pelko_asset_descriptor* descriptor,
                                        pelko_asset_transfer* out);

/* PELKO_OK for a consistent record, PELKO_BAD_ARGUMENT for null, PELKO_REFUSED_STATE otherwise. */
pelko_status pelko_asset_check_context(const pelko_asset_transfer* transfer);

/* Makes a step of `length` bytes pending under `command_id`. */
pelko_status pelko_asset_transfer_prepare(const pelko_asset_transfer* transfer, uint32_t step,
                                          uint64_t length, const uint8_t* command_id,
                                          pelko_asset_transfer* out);

/* Moves the transfer to the host's status: with the pending step's delivered receipt
 * (PELKO_ASSET_APPLY_RECEIPT) or from the status alone (PELKO_ASSET_APPLY_STATUS, `receipt` may
 * be null). PELKO_CHANGED when the host holds another attachment. */
pelko_status pelko_asset_transfer_apply(const pelko_asset_transfer* transfer,
                                        const pelko_asset_host_status* status,
                                        const pelko_asset_receipt* receipt, uint32_t mode,
                                        pelko_asset_transfer* out);

/* Rolls back the pending step whose command failed with nothing written. */
pelko_status pelko_asset_transfer_apply_failure(const pelko_asset_transfer* transfer,
                                                const pelko_asset_receipt* receipt,
                                                pelko_asset_transfer* out);

#ifdef __cplusplus
}
#endif

#endif
