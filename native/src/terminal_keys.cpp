/*
 * Turns one key press into the bytes a terminal program reads as input. pelko_terminal_key_encode
 * checks the arguments, lets encode write through Out, and copies the bytes to the caller only on
 * success. encode chooses the form by key: text and its control bytes go through encodeText, then
 * come the single-byte keys, the cursor, function and tilde sequences, and last the keypad.
 * Nothing is remembered between calls, so the terminal's current modes must be passed in each
 * time.
 */
#include "common.h"
#include "json_input_internal.h"

#include <pelko/terminal.h>

namespace {

using namespace pelko::native;

constexpr std::uint8_t kEsc = 0x1B;

// Appends to a buffer it does not own and does not check the size. The longest sequence encode can
// write must fit PELKO_TERMINAL_KEY_OUTPUT_SIZE, so adding a longer one means rechecking that
// constant.
struct Out {
    std::uint8_t* bytes;
    std::size_t length = 0;

    void put(std::uint8_t b) { bytes[length++] = b; }
    // Stops at the NUL, so a zero byte, such as the one for Ctrl+Space, has to go through the byte
    // overload.
    void put(const char* text) {
        while (*text != '\0')
            put(static_cast<std::uint8_t>(*text++));
    }
    void number(unsigned n) {
        // The recursion writes the higher digits first: 24 writes '2' through number(2), then '4'.
        if (n >= 10)
            number(n / 10);
        put(static_cast<std::uint8_t>('0' + n % 10));
    }
};

// The letters of the cursor keys and of the first four function keys, by key.
char cursorLetter(std::uint32_t key) {
    switch (key) {
    case PELKO_TERMINAL_KEY_UP:
        return 'A';
    case PELKO_TERMINAL_KEY_DOWN:
        return 'B';
    case PELKO_TERMINAL_KEY_RIGHT:
        return 'C';
    case PELKO_TERMINAL_KEY_LEFT:
        return 'D';
    case PELKO_TERMINAL_KEY_HOME:
        return 'H';
    case PELKO_TERMINAL_KEY_END:
        return 'F';
    default:
        return 0;
    }
}

// The number of the keys written as CSI n "~".
unsigned tildeNumber(std::uint32_t key) {
    switch (key) {
    case PELKO_TERMINAL_KEY_INSERT:
        return 2;
    case PELKO_TERMINAL_KEY_FORWARD_DELETE:
        return 3;
    case PELKO_TERMINAL_KEY_PAGE_UP:
        return 5;
    case PELKO_TERMINAL_KEY_PAGE_DOWN:
        return 6;
    default:
        break;
    }
    // Indexed from F5, so the function key constants must be consecutive. The numbers skip 16 and
    // 22: F5 gives 15, F6 gives 17 and F12 gives 24.
    constexpr unsigned kFunction5To12[] = {15, 17, 18, 19, 20, 21, 23, 24};
    if (key >= PELKO_TERMINAL_KEY_F1 + 4 && key <= PELKO_TERMINAL_KEY_F12)
        return kFunction5To12[key - PELKO_TERMINAL_KEY_F1 - 4];
    return 0;
}

// The keypad's letter in application mode and its character otherwise, from keypad 0 on.
constexpr char kKeypadLetters[] = "pqrstuvwxynojmkMX";
constexpr char kKeypadCharacters[] = "0123456789./*-+\r=";
// One entry per keypad key plus the NUL, hence + 2. The asserts catch a wrong count only; the
// order of both strings must follow the key constants.
static_assert(sizeof(kKeypadLetters) == PELKO_TERMINAL_KEY_LAST - PELKO_TERMINAL_KEY_KEYPAD_0 + 2);
static_assert(sizeof(kKeypadCharacters) == sizeof(kKeypadLetters));

// The control byte of one character, or -1 when it has none.
int controlOf(std::uint8_t c) {
    if (c == '?')
        return 0x7F;
    if (c == '/')
        return 0x1F;
    if (c == ' ')
        return 0x00;
    // Letters and '@' to '_' fold onto the C0 range: 'c' (0x63) gives 0x03 and '[' (0x5B) gives
    // 0x1B.
    if (c >= 'a' && c <= 'z')
        return c - 0x60;
    if (c >= 0x40 && c <= 0x5F)
        return c - 0x40;
    // Not 0, because 0 is the real control byte of space and '@'.
    return -1;
}

// The unshifted legend of a physical key (a HID keyboard usage), or 0 when it has none.
std::uint8_t baseCharacter(std::uint32_t usage) {
    if (usage >= 0x04 && usage <= 0x1D)
        return static_cast<std::uint8_t>('a' + (usage - 0x04));
    switch (usage) {
    // The 2 and 6 keys answer '@' and '^', since controlOf has nothing for digits: Ctrl+2 becomes
    // 0x00 and Ctrl+6 becomes 0x1E.
    case 0x1F:
        return '@';
    case 0x23:
        return '^';
    case 0x2C:
        return ' ';
    case 0x2D:
        return '_';
    case 0x2F:
        return '[';
    case 0x30:
        return ']';
    case 0x31:
        return '\\';
    case 0x38:
        return '/';
    default:
        return 0;
    }
}

bool printable(const std::uint8_t* text, std::size_t length) {
    for (std::size_t i = 0; i < length; ++i) {
        if (text[i] < 0x20 || text[i] == 0x7F)
            return false;
    }
    return true;
}

bool encodeText(Out& out, const std::uint8_t* text, std::size_t length, bool control, bool prefix,
                std::uint32_t keyCode) {
    if (length < 1 || length > PELKO_TERMINAL_CELL_TEXT_MAX || !utf8_valid(text, length))
        return false;
    // Written before the text is known to be encodable. On a later false it stays in out, so the
    // caller must discard that buffer.
    if (prefix)
        out.put(kEsc);
    if (control) {
        const int direct = length == 1 ? controlOf(text[0]) : -1;
        if (direct >= 0) {
            out.put(static_cast<std::uint8_t>(direct));
            return true;
        }
        // The physical key is consulted only when the typed text has no control byte. On a
        // Cyrillic layout, Ctrl with the C key delivers a two-byte letter, and usage 0x06 still
        // yields 0x03.
        const std::uint8_t base = baseCharacter(keyCode);
        const int mapped = base != 0 ? controlOf(base) : -1;
        if (mapped >= 0) {
            out.put(static_cast<std::uint8_t>(mapped));
            return true;
        }
    }
    // Ctrl with no control byte on either path ends here and is sent as ordinary text.
    if (!printable(text, length))
        return false;
    for (std::size_t i = 0; i < length; ++i)
        out.put(text[i]);
    return true;
}

bool encode(Out& out, std::uint32_t key, const std::uint8_t* text, std::size_t length,
            std::uint32_t modifiers, std::uint32_t modes, bool optionAsMeta,
            std::uint32_t keyCode) {
    const bool shift = (modifiers & PELKO_TERMINAL_MODIFIER_SHIFT) != 0;
    const bool control = (modifiers & PELKO_TERMINAL_MODIFIER_CONTROL) != 0;
    const bool prefix = optionAsMeta && (modifiers & PELKO_TERMINAL_MODIFIER_OPTION) != 0;
    // The parameter is the modifier bits plus one, so 1 means none and modifiers 5 is sent as 6.
    // Option counts here even when optionAsMeta is off, unlike in prefix.
    const unsigned m = 1 + modifiers;
    auto escapePrefix = [&] {
        if (prefix)
            out.put(kEsc);
    };
    auto csiWithModifier = [&](char letter) {
        out.put("\x1b[1;");
        out.number(m);
        out.put(static_cast<std::uint8_t>(letter));
    };
    switch (key) {
    case PELKO_TERMINAL_KEY_TEXT:
        return encodeText(out, text, length, control, prefix, keyCode);
    case PELKO_TERMINAL_KEY_ENTER:
        escapePrefix();
        out.put('\r');
        return true;
    case PELKO_TERMINAL_KEY_TAB:
        if (shift) {
            out.put("\x1b[Z");
        } else {
            escapePrefix();
            out.put('\t');
        }
        return true;
    case PELKO_TERMINAL_KEY_BACKSPACE:
        escapePrefix();
        out.put(control ? 0x08 : 0x7F);
        return true;
    case PELKO_TERMINAL_KEY_ESCAPE:
        escapePrefix();
        out.put(kEsc);
        return true;
    default:
        break;
    }
    if (const char letter = cursorLetter(key); letter != 0) {
        // Any modifier forces the CSI form, whatever the cursor mode: Up with modifiers 1 sends
        // ESC [ 1 ; 2 A, while a bare Up sends ESC O A or ESC [ A.
        if (m > 1) {
            csiWithModifier(letter);
        } else {
            out.put((modes & PELKO_TERMINAL_MODE_APPLICATION_CURSOR) != 0 ? "\x1bO" : "\x1b[");
            out.put(static_cast<std::uint8_t>(letter));
        }
        return true;
    }
    if (key >= PELKO_TERMINAL_KEY_F1 && key < PELKO_TERMINAL_KEY_F1 + 4) {
        const char letter = static_cast<char>('P' + (key - PELKO_TERMINAL_KEY_F1));
        if (m > 1) {
            csiWithModifier(letter);
        } else {
            out.put("\x1bO");
            out.put(static_cast<std::uint8_t>(letter));
        }
        return true;
    }
    if (const unsigned number = tildeNumber(key); number != 0) {
        // F5 sends ESC [ 15 ~ when bare and ESC [ 15 ; 6 ~ with modifiers 5.
        out.put("\x1b[");
        out.number(number);
        if (m > 1) {
            out.put(';');
            out.number(m);
        }
        out.put('~');
        return true;
    }
    // Whatever no branch above took is treated as a keypad key. A new key outside that block needs
    // its own branch before this line, or the index leaves the tables.
    const std::size_t pad = key - PELKO_TERMINAL_KEY_KEYPAD_0;
    if ((modes & PELKO_TERMINAL_MODE_APPLICATION_KEYPAD) != 0) {
        out.put("\x1bO");
        out.put(static_cast<std::uint8_t>(kKeypadLetters[pad]));
    } else {
        escapePrefix();
        out.put(static_cast<std::uint8_t>(kKeypadCharacters[pad]));
    }
    return true;
}

} // namespace

extern "C" pelko_status pelko_terminal_key_encode(uint32_t key, const uint8_t* text,
                                                  ptrdiff_t text_length, uint32_t modifiers,
                                                  uint32_t modes, uint32_t option_as_meta,
                                                  uint32_t key_code, uint8_t* output,
                                                  size_t* output_length) {
    // The limit on key bounds the keypad index, and the limit on modifiers keeps encode's
    // parameter between 1 and 8.
    if (key > PELKO_TERMINAL_KEY_LAST || modifiers > 7 || modes > 7 || option_as_meta > 1 ||
        output == nullptr || output_length == nullptr ||
        !input_and_output_ok(text, text_length, output, PELKO_TERMINAL_KEY_OUTPUT_SIZE) ||
        overlaps(output_length, sizeof(*output_length), output, PELKO_TERMINAL_KEY_OUTPUT_SIZE) ||
        overlaps(output_length, sizeof(*output_length), text, usize(text_length))) {
        return PELKO_BAD_ARGUMENT;
    }
    // Written into a local buffer first, so a refusal leaves the caller's output as it was.
    std::uint8_t bytes[PELKO_TERMINAL_KEY_OUTPUT_SIZE];
    Out out{bytes};
    if (!encode(out, key, text, usize(text_length), modifiers, modes, option_as_meta == 1,
                key_code)) {
        return PELKO_BAD_ARGUMENT;
    }
    std::memcpy(output, bytes, out.length);
    *output_length = out.length;
    return PELKO_OK;
}
