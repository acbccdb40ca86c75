/* The terminal family: the binary "PLKS" screen frames a host sends for a terminal session,
 * validated whole and then read row by row; the bytes a key press sends; and pasted text made
 * safe to send. Every entry is a pure function on caller memory. */
#ifndef PELKO_TERMINAL_H
#define PELKO_TERMINAL_H

#include <pelko/status.h>
#include <stdbool.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PELKO_TERMINAL_FRAME_HEADER_SIZE 60u
#define PELKO_TERMINAL_MAX_COLUMNS 500u
#define PELKO_TERMINAL_MAX_ROWS 300u
#define PELKO_TERMINAL_CELL_TEXT_MAX 32u
#define PELKO_TERMINAL_PALETTE_MAX 256u
#define PELKO_TERMINAL_CELL_FLAGS_LIMIT 0x600u

/* Bits of the modes word: cursor keys and keypad in application mode, a flag the frame carries
 * and the key encoder ignores, and the alternate screen. */
#define PELKO_TERMINAL_MODE_APPLICATION_CURSOR 1u
#define PELKO_TERMINAL_MODE_APPLICATION_KEYPAD 2u
#define PELKO_TERMINAL_MODE_FLAG_4 4u
#define PELKO_TERMINAL_MODE_ALTERNATE_SCREEN 8u

/* The header of a decoded frame. Flags are 0 or 1; colours are colour words (kind in the top
 * byte, value in the low 24 bits). */
typedef struct pelko_terminal_frame_info {
    uint64_t sequence;
    uint64_t first_line;
    uint16_t columns;
    uint16_t rows;
    uint16_t cursor_row;
    uint16_t cursor_column;
    uint32_t cursor_visible;
    uint32_t modes;
    uint32_t full;
    uint32_t row_count;
    uint32_t history;
    uint32_t epoch;
    uint32_t cursor_shape; /* 0 block, 1 bar, 2 underline */
    uint32_t cursor_blinks;
    uint32_t foreground;
    uint32_t background;
    uint32_t cursor_color;
    uint32_t palette_present;
    uint32_t palette_entry_count;
} pelko_terminal_frame_info;

/* One cell as the row callback sees it; bytes of `text` past `text_length` carry nothing. */
typedef struct pelko_terminal_cell {
    uint8_t text[PELKO_TERMINAL_CELL_TEXT_MAX];
    uint8_t text_length;
    uint8_t width;
    uint16_t flags;
    uint32_t foreground;
    uint32_t background;
} pelko_terminal_cell;

typedef struct pelko_terminal_palette_entry {
    uint32_t index;
    uint32_t rgb;
} pelko_terminal_palette_entry;

/* Called once per row record, in frame order; the cells are valid only during the call. */
typedef void (*pelko_terminal_row_fn)(void* context, uint16_t index, bool wrapped,
                                      const pelko_terminal_cell* cells, uint32_t count);

/* Validates the whole frame (rows, palette, no trailing byte) and fills `info` before the first
 * callback, then delivers every row. Statuses: PELKO_OK; PELKO_BAD_ARGUMENT (no info or callback, a
 * range that wraps, an info record overlapping the frame); PELKO_MALFORMED (nothing delivered). */
pelko_status pelko_terminal_frame_decode(const uint8_t* frame, ptrdiff_t frame_length,
                                         pelko_terminal_frame_info* info, void* context,
                                         pelko_terminal_row_fn row);

/* The palette of a frame that validates: its entry count is written first, then PELKO_OK for
 * none, PELKO_BAD_ARGUMENT for no entries buffer, PELKO_OUTPUT_TOO_SMALL for a smaller capacity,
 * PELKO_BAD_ARGUMENT for a buffer overlapping the frame, else the entries in frame order and
 * PELKO_OK. A malformed frame gives PELKO_MALFORMED with the count unwritten. */
pelko_status pelko_terminal_frame_palette(const uint8_t* frame, ptrdiff_t frame_length,
                                          pelko_terminal_palette_entry* entries, uint32_t capacity,
                                          uint32_t* count);

/* Keys, in the order of their raw values. */
enum {
    PELKO_TERMINAL_KEY_TEXT = 0,
    PELKO_TERMINAL_KEY_ENTER,
    PELKO_TERMINAL_KEY_TAB,
    PELKO_TERMINAL_KEY_BACKSPACE,
    PELKO_TERMINAL_KEY_ESCAPE,
    PELKO_TERMINAL_KEY_UP,
    PELKO_TERMINAL_KEY_DOWN,
    PELKO_TERMINAL_KEY_RIGHT,
    PELKO_TERMINAL_KEY_LEFT,
    PELKO_TERMINAL_KEY_HOME,
    PELKO_TERMINAL_KEY_END,
    PELKO_TERMINAL_KEY_PAGE_UP,
    PELKO_TERMINAL_KEY_PAGE_DOWN,
    PELKO_TERMINAL_KEY_INSERT,
    PELKO_TERMINAL_KEY_FORWARD_DELETE,
    PELKO_TERMINAL_KEY_F1,
    PELKO_TERMINAL_KEY_F12 = PELKO_TERMINAL_KEY_F1 + 11,
    PELKO_TERMINAL_KEY_KEYPAD_0,
    PELKO_TERMINAL_KEY_KEYPAD_9 = PELKO_TERMINAL_KEY_KEYPAD_0 + 9,
    PELKO_TERMINAL_KEY_KEYPAD_DECIMAL,
    PELKO_TERMINAL_KEY_KEYPAD_DIVIDE,
    PELKO_TERMINAL_KEY_KEYPAD_MULTIPLY,
    PELKO_TERMINAL_KEY_KEYPAD_MINUS,
    PELKO_TERMINAL_KEY_KEYPAD_PLUS,
    PELKO_TERMINAL_KEY_KEYPAD_ENTER,
    PELKO_TERMINAL_KEY_KEYPAD_EQUAL,
    PELKO_TERMINAL_KEY_LAST = PELKO_TERMINAL_KEY_KEYPAD_EQUAL
};

#define PELKO_TERMINAL_MODIFIER_SHIFT 1u
#define PELKO_TERMINAL_MODIFIER_OPTION 2u
#define PELKO_TERMINAL_MODIFIER_CONTROL 4u
#define PELKO_TERMINAL_KEY_OUTPUT_SIZE 64u

/* The bytes a terminal sends for one key press (xterm conventions), written into `output` (64
 * bytes). `text` (1 to 32 bytes of UTF-8) is read only for the text key, and `key_code` (a USB
 * HID keyboard usage) only for the text key with control. Statuses: PELKO_OK with the length
 * set; PELKO_BAD_ARGUMENT for every refusal, the length then unwritten. */
pelko_status pelko_terminal_key_encode(uint32_t key, const uint8_t* text, ptrdiff_t text_length,
                                       uint32_t modifiers, uint32_t modes, uint32_t option_as_meta,
                                       uint32_t key_code, uint8_t* output, size_t* output_length);

#define PELKO_TERMINAL_PASTE_MAX 65536u
/* Bracketing adds ESC "[200~" before and ESC "[201~" after. */
#define PELKO_TERMINAL_PASTE_MARKERS 12u

#define PELKO_TERMINAL_PASTE_PLAIN 0u
#define PELKO_TERMINAL_PASTE_MULTILINE 1u
#define PELKO_TERMINAL_PASTE_CONTROLS 2u
#define PELKO_TERMINAL_PASTE_MULTILINE_CONTROLS 3u

typedef struct pelko_terminal_paste_result {
    uint32_t kind;
    uint32_t lines;   /* line breaks plus 1 */
    uint32_t removed; /* characters removed */
    uint32_t reserved;
} pelko_terminal_paste_result;

/* Pasted text made safe to send: control characters removed, every line break (CR LF, LF, CR)
 * one carriage return, optionally bracketed. Statuses: PELKO_BAD_ARGUMENT, PELKO_OVER_LIMIT
 * (more than 65,536 bytes), PELKO_MALFORMED (not UTF-8), PELKO_OUTPUT_TOO_SMALL (a capacity below
 * the text's length, plus 12 when bracketed; nothing written), PELKO_OK. */
pelko_status pelko_terminal_paste(const uint8_t* text, ptrdiff_t text_length, uint32_t bracketed,
                                  uint8_t* output, size_t capacity, size_t* output_length,
                                  pelko_terminal_paste_result* result);

#ifdef __cplusplus
}
#endif

#endif
