/* The review of bytes about to be typed into a terminal session: the typing is replayed the way a
 * line editor would, every line it submits is judged, and the first destructive line is reported
 * with its reason and a short action phrase. Nothing is read from the file system. */
#ifndef PELKO_COMMAND_REVIEW_H
#define PELKO_COMMAND_REVIEW_H

#include <pelko/status.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The most bytes one review takes. */
#define PELKO_COMMAND_REVIEW_INPUT_MAX 4096u
/* The least room the caller's phrase buffer must have. */
#define PELKO_COMMAND_REVIEW_PHRASE_MIN 64u

/* The answer. `reason` points into the core's constant text; `action` into it or into the caller's
 * phrase buffer. Both are the empty text (non-null, length 0) when nothing was found. */
typedef struct pelko_command_risk {
    uint32_t destructive;
    pelko_native_bytes reason;
    pelko_native_bytes action;
} pelko_command_risk;

/* Reviews `input` as typed into a fresh line of a shell in `root`, the session's project
 * directory; what a submitted line does to the shell's directory carries into the lines after it.
 * Returns 0, or 1 for a null or overlapping argument, a phrase buffer under 64 bytes, or an input
 * over 4,096 bytes; a refusal leaves the result untouched. */
pelko_status pelko_command_review(const uint8_t* input, size_t input_length, const uint8_t* root,
                                  size_t root_length, uint8_t* phrase, size_t phrase_length,
                                  pelko_command_risk* result);

/* A terminal session's reviewer: the line not yet submitted, the replay's mode and the shell's
 * directory as the review follows it carried from one input to the next, so a line typed in one
 * input and submitted in the next is judged, a paste or escape split across inputs stays one, and
 * a directory changed in one line holds for the next. The block is the caller's, aligned to 8
 * bytes. */
#define PELKO_COMMAND_REVIEWER_SIZE 8192u

/* Makes `block` an empty reviewer. Returns 1 for a null, short or misaligned block. */
pelko_status pelko_command_reviewer_init(void* block, size_t block_size);

/* Reviews `input` as typed after everything the reviewer has taken. Without a finding the
 * reviewer takes the input; with one it is left byte for byte as it was (the input was not typed).
 * An input over 4,096 bytes, or one that would make the carried line pass 4,096 bytes, is "Too
 * complex to review.". Returns 3 for a foreign or moved block, and 1 for a null or short one, an
 * argument refused as by pelko_command_review, or a range inside the block; a refusal leaves
 * block and result untouched. */
pelko_status pelko_command_reviewer_review(void* block, size_t block_size, const uint8_t* input,
                                           size_t input_length, const uint8_t* root,
                                           size_t root_length, uint8_t* phrase,
                                           size_t phrase_length, pelko_command_risk* result);

/* Takes `input` as typed without judging it, for input the owner let through after a finding;
 * `root` as for the review, so that what the input's lines do to the directory carries on.
 * Bytes past the line's 4,096 are dropped and make the line unreadable. Returns 3 for a foreign
 * or moved block, 1 for a null or short one, a null text with a length, or a range inside the
 * block. */
pelko_status pelko_command_reviewer_typed(void* block, size_t block_size, const uint8_t* input,
                                          size_t input_length, const uint8_t* root,
                                          size_t root_length);

#ifdef __cplusplus
}
#endif

#endif
