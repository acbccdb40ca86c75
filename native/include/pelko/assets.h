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

#ifdef __cplusplus
}
#endif

#endif
