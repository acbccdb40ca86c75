/* The native checks of web previews: whether a grant may be used now by a browser key for a
 * session, whether its creator's key generation is backed by the host's reviewed trust record,
 * and the HTTP/1.1 request head sent to the previewed loopback server. */
#ifndef PELKO_PREVIEW_H
#define PELKO_PREVIEW_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_PREVIEW_LIFETIME_MIN 60u
#define PELKO_PREVIEW_LIFETIME_MAX 900u
#define PELKO_PREVIEW_GENERATION_MAX 2048u
#define PELKO_PREVIEW_GENERATION_SCRATCH_MAX 16384u
#define PELKO_PREVIEW_REQUEST_MAX 65536u
#define PELKO_PREVIEW_REQUEST_SCRATCH_MAX 262144u
#define PELKO_PREVIEW_HEAD_MAX 32768u
#define PELKO_PREVIEW_PATH_MAX 8192u
#define PELKO_PREVIEW_BODY_MAX 4194304u
#define PELKO_PREVIEW_HEADERS_MAX 128u

/* A grant; its first three fields are the session's target. */
typedef struct pelko_preview_access {
    uint8_t host[16];
    uint8_t session[16];
    uint8_t incarnation[16];
    uint8_t id[16];
    uint8_t browser_key[32];
    uint64_t issued_at;  /* seconds since 1970 */
    uint64_t expires_at; /* exclusive */
    uint16_t port;
    uint8_t ipv6;
    uint8_t reserved; /* 0; 1 makes the access check refuse */
} pelko_preview_access;

/* 1 invalid record or bad arguments, 17 another browser key, a reserved byte or a flag not 1,
 * 7 another session, 15 outside [issued_at, expires_at). */
pelko_status pelko_preview_access_check(const pelko_preview_access* access,
                                        const uint8_t* browser_key, uint64_t now,
                                        const pelko_target* target, uint32_t first_flag,
                                        uint32_t second_flag);

/* Verifies a generation description (JSON, at most 2,048 bytes) against the grant and the host's
 * current key; on success writes the candidate generation's identity and serial, which are left
 * untouched otherwise. 6 for oversize input or scratch, 1 for any other refusal. */
pelko_status pelko_preview_generation_verify(const uint8_t* json, ptrdiff_t json_length,
                                             void* scratch, size_t scratch_length,
                                             const pelko_preview_access* access,
                                             const uint8_t* host_key, uint8_t* generation_id,
                                             uint32_t* generation_serial);

/* Writes the request head for a JSON request description to the loopback server at `port`.
 * `written` is 0 on any failure. 1 bad arguments, a refused description or header name; 2 the head
 * does not fit (only the first 32,768 output bytes are used); 6 an input over its limit; 11 a
 * malformed path, port, header or a body on GET or HEAD. */
pelko_status pelko_preview_request_head(const uint8_t* json, ptrdiff_t json_length, uint16_t port,
                                        uint32_t ipv6, void* scratch, size_t scratch_length,
                                        uint8_t* output, size_t output_length, uint64_t* written);

#ifdef __cplusplus
}
#endif

#endif
