/* Four words both screens show while a device is paired, derived from the two public keys. */
#ifndef PELKO_PAIRING_H
#define PELKO_PAIRING_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_PAIRING_WORDS_MAX 35
#define PELKO_PAIRING_WORD_COUNT 256

/* Key A is the host's public key, key B the device's; `out` holds at least 35 bytes. The text is
 * four words joined by single spaces. */
pelko_status pelko_pairing_words(const uint8_t key_a[32], const uint8_t key_b[32], uint8_t out[35],
                                 ptrdiff_t* out_length);

/* Word `index` (0-255) of the list both ends hold; PELKO_BAD_ARGUMENT for an index outside it. */
pelko_status pelko_pairing_word(uint32_t index, const char** out_word, ptrdiff_t* out_length);

#ifdef __cplusplus
}
#endif

#endif
