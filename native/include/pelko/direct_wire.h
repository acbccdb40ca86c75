/* Direct connections: the 4-byte length before every record, and the host's DNS-SD TXT record. */
#ifndef PELKO_DIRECT_WIRE_H
#define PELKO_DIRECT_WIRE_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_DIRECT_RECORD_MIN 33
#define PELKO_DIRECT_RECORD_MAX 262144
#define PELKO_DISCOVERY_TXT_LENGTH 58
#define PELKO_DISCOVERY_NAME_LENGTH 18

/* Reads a big-endian record length: PELKO_MALFORMED outside 33 to 262,144. */
pelko_status pelko_direct_record_length(const uint8_t prefix[4], uint32_t* out_length);

/* PELKO_OK whenever the arguments are present; `*out_verified` is 1 only for a valid
 * advertisement of this host. */
pelko_status pelko_discovery_txt_verify(const uint8_t* txt, ptrdiff_t txt_length,
                                        const uint8_t host_id[16], const uint8_t host_key[32],
                                        uint8_t* out_verified);

/* Writes the 58-byte TXT record and the 18-character instance name ("p-" and the nonce). */
pelko_status pelko_discovery_txt_write(const uint8_t host_id[16], const uint8_t host_key[32],
                                       const uint8_t nonce[8], uint8_t txt[58], uint8_t name[18]);

#ifdef __cplusplus
}
#endif

#endif
