/*
 * Checks how key presses turn into the bytes sent to a terminal program, one table of presses with
 * their expected output and one of presses that must be refused. encode() carries each Press to
 * pelko_terminal_key_encode and brings back either the bytes or, after a refusal, a sign that the
 * length was touched. The calls at the end go straight to the C function, because a Press cannot
 * express null or overlapping buffers.
 */
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/terminal.h>
#include <string>
#include <vector>

namespace {

// The modifiers are flags that combine with |. All three together make 7, which the F5 row passes
// directly, and 8 is the first value refused.
constexpr std::uint32_t kShift = PELKO_TERMINAL_MODIFIER_SHIFT;
constexpr std::uint32_t kOption = PELKO_TERMINAL_MODIFIER_OPTION;
constexpr std::uint32_t kControl = PELKO_TERMINAL_MODIFIER_CONTROL;
constexpr std::uint32_t kCursor = PELKO_TERMINAL_MODE_APPLICATION_CURSOR;
constexpr std::uint32_t kKeypad = PELKO_TERMINAL_MODE_APPLICATION_KEYPAD;

// The tables fill this by position, so the order of the members matters, and a row may stop early
// because the rest default to 0.
struct Press {
    std::uint32_t key;
    std::string text;
    std::uint32_t modifiers = 0;
    std::uint32_t modes = 0;
    // An integer and not a bool, so that the refusal of the value 2 can be tested.
    std::uint32_t optionAsMeta = 0;
    std::uint32_t keyCode = 0;
};

// Runs one press through the encoder. On PELKO_OK, out receives the bytes. On a refusal, out is
// left alone unless the length has changed, in which case it receives a message that makes the
// caller's check for an empty string fail.
pelko_status encode(const Press& press, std::string& out) {
    std::uint8_t output[PELKO_TERMINAL_KEY_OUTPUT_SIZE];
    // A marker: still reading 99 after a refusal means that the encoder did not write the length.
    std::size_t length = 99;
    const pelko_status status = pelko_terminal_key_encode(
        press.key, reinterpret_cast<const std::uint8_t*>(press.text.data()),
        static_cast<ptrdiff_t>(press.text.size()), press.modifiers, press.modes, press.optionAsMeta,
        press.keyCode, output, &length);
    if (status == PELKO_OK)
        out.assign(reinterpret_cast<const char*>(output), length);
    else if (length != 99)
        out = "the length was written";
    return status;
}

// Modified cursor and function keys carry a number that is 1 plus 1 for shift, 2 for option and 4
// for control: control gives 5, option 3 and all three 8. A modified key takes this form even in
// application cursor mode. Option as meta puts an escape byte in front, except for shift with tab.
// Control on a character with no control code falls back on the key code, so a two-byte character
// on the E key still gives 0x05.
TEST(TerminalKeyEncode, BytesOfEachKind) {
    const struct {
        const char* name;
        Press press;
        // A std::string because some results are a single zero byte, which a plain literal would
        // turn into an empty string. The escape byte and the "5" after it are two literals, since
        // "\x1b5" would be read as one long hex escape.
        std::string bytes;
    } rows[] = {
        {"up with control", {PELKO_TERMINAL_KEY_UP, "", kControl}, "\x1b[1;5A"},
        {"forward delete with shift", {PELKO_TERMINAL_KEY_FORWARD_DELETE, "", kShift}, "\x1b[3;2~"},
        {"F12", {PELKO_TERMINAL_KEY_F12, ""}, "\x1b[24~"},
        {"F5 with option, shift and control", {PELKO_TERMINAL_KEY_F1 + 4, "", 7}, "\x1b[15;8~"},
        {"F11", {PELKO_TERMINAL_KEY_F1 + 10, ""}, "\x1b[23~"},
        {"page down", {PELKO_TERMINAL_KEY_PAGE_DOWN, ""}, "\x1b[6~"},
        {"insert", {PELKO_TERMINAL_KEY_INSERT, ""}, "\x1b[2~"},
        {"tab with shift and control", {PELKO_TERMINAL_KEY_TAB, "", kShift | kControl}, "\x1b[Z"},
        {"tab with shift, option as meta",
         {PELKO_TERMINAL_KEY_TAB, "", kShift | kOption, 0, 1},
         "\x1b[Z"},
        {"tab with option as meta", {PELKO_TERMINAL_KEY_TAB, "", kOption, 0, 1}, "\x1b\t"},
        {"home, application cursor", {PELKO_TERMINAL_KEY_HOME, "", 0, kCursor}, "\x1bOH"},
        {"home", {PELKO_TERMINAL_KEY_HOME, ""}, "\x1b[H"},
        {"home with shift", {PELKO_TERMINAL_KEY_HOME, "", kShift}, "\x1b[1;2H"},
        {"home with shift, application cursor",
         {PELKO_TERMINAL_KEY_HOME, "", kShift, kCursor},
         "\x1b[1;2H"},
        {"end", {PELKO_TERMINAL_KEY_END, ""}, "\x1b[F"},
        {"left, application cursor", {PELKO_TERMINAL_KEY_LEFT, "", 0, kCursor}, "\x1bOD"},
        {"F1", {PELKO_TERMINAL_KEY_F1, ""}, "\x1bOP"},
        {"F4 with option", {PELKO_TERMINAL_KEY_F1 + 3, "", kOption}, "\x1b[1;3S"},
        {"keypad 5, application keypad, control",
         {PELKO_TERMINAL_KEY_KEYPAD_0 + 5, "", kControl, kKeypad},
         "\x1bOu"},
        {"keypad 5", {PELKO_TERMINAL_KEY_KEYPAD_0 + 5, ""}, "5"},
        {"keypad 5, option as meta",
         {PELKO_TERMINAL_KEY_KEYPAD_0 + 5, "", kOption, 0, 1},
         "\x1b"
         "5"},
        {"keypad enter", {PELKO_TERMINAL_KEY_KEYPAD_ENTER, ""}, "\r"},
        {"keypad equal, application keypad",
         {PELKO_TERMINAL_KEY_KEYPAD_EQUAL, "", 0, kKeypad},
         "\x1bOX"},
        {"keypad decimal", {PELKO_TERMINAL_KEY_KEYPAD_DECIMAL, ""}, "."},
        {"enter, option as meta", {PELKO_TERMINAL_KEY_ENTER, "", kOption, 0, 1}, "\x1b\r"},
        {"enter, option as meta without option",
         {PELKO_TERMINAL_KEY_ENTER, "", kShift, 0, 1},
         "\r"},
        {"enter with option, no meta", {PELKO_TERMINAL_KEY_ENTER, "", kOption}, "\r"},
        {"backspace with control and option, meta",
         {PELKO_TERMINAL_KEY_BACKSPACE, "", kControl | kOption, 0, 1},
         "\x1b\x08"},
        {"backspace", {PELKO_TERMINAL_KEY_BACKSPACE, ""}, "\x7f"},
        {"escape, option as meta", {PELKO_TERMINAL_KEY_ESCAPE, "", kOption, 0, 1}, "\x1b\x1b"},
        {"control a", {PELKO_TERMINAL_KEY_TEXT, "a", kControl}, "\x01"},
        {"control A", {PELKO_TERMINAL_KEY_TEXT, "A", kControl}, "\x01"},
        {"control ?", {PELKO_TERMINAL_KEY_TEXT, "?", kControl}, "\x7f"},
        {"control space", {PELKO_TERMINAL_KEY_TEXT, " ", kControl}, std::string(1, '\0')},
        {"control with a two-byte character on the E key",
         {PELKO_TERMINAL_KEY_TEXT, "\xC3\xA9", kControl, 0, 0, 0x08},
         "\x05"},
        {"control on the 2 key",
         {PELKO_TERMINAL_KEY_TEXT, "\xC3\xA9", kControl, 0, 0, 0x1F},
         std::string(1, '\0')},
        {"control on the 6 key", {PELKO_TERMINAL_KEY_TEXT, "&", kControl, 0, 0, 0x23}, "\x1e"},
        {"control 1 on the 1 key", {PELKO_TERMINAL_KEY_TEXT, "1", kControl, 0, 0, 0x1E}, "1"},
        {"control a with option as meta",
         {PELKO_TERMINAL_KEY_TEXT, "a", kControl | kOption, 0, 1},
         "\x1b\x01"},
        {"text with shift",
         {PELKO_TERMINAL_KEY_TEXT, "\xF0\x9F\x98\x80", kShift},
         "\xF0\x9F\x98\x80"},
        {"32 bytes", {PELKO_TERMINAL_KEY_TEXT, std::string(32, 'x')}, std::string(32, 'x')},
        {"option as meta with 32 bytes",
         {PELKO_TERMINAL_KEY_TEXT, std::string(32, 'x'), kOption, 0, 1},
         "\x1b" + std::string(32, 'x')},
        {"modes 4 change nothing", {PELKO_TERMINAL_KEY_UP, "", 0, 4}, "\x1b[A"},
    };
    for (const auto& row : rows) {
        std::string out;
        // Stops at the first press that is refused, because its bytes would mean nothing. A wrong
        // byte sequence only records a failure and the table goes on.
        ASSERT_EQ(encode(row.press, out), PELKO_OK) << row.name;
        EXPECT_EQ(out, row.bytes) << row.name;
    }
}

// Several rows sit one step past an accepted value in the table above: 33 bytes against 32, and
// modes 8 against 4. The tab under control is refused because neither the character nor key code 0
// yields a control code.
TEST(TerminalKeyEncode, RefusalsLeaveTheLengthUnwritten) {
    const struct {
        const char* name;
        Press press;
    } rows[] = {
        {"empty text", {PELKO_TERMINAL_KEY_TEXT, ""}},
        {"33 bytes", {PELKO_TERMINAL_KEY_TEXT, std::string(33, 'x')}},
        {"a lone continuation byte", {PELKO_TERMINAL_KEY_TEXT, "\x80"}},
        {"a tab without control", {PELKO_TERMINAL_KEY_TEXT, "a\tb"}},
        {"DEL without control", {PELKO_TERMINAL_KEY_TEXT, "\x7f"}},
        {"a control character on a key with no control", {PELKO_TERMINAL_KEY_TEXT, "\t", kControl}},
        {"a key of 44", {PELKO_TERMINAL_KEY_LAST + 1, ""}},
        {"modifiers 8", {PELKO_TERMINAL_KEY_UP, "", 8}},
        {"modes 8", {PELKO_TERMINAL_KEY_UP, "", 0, 8}},
        {"option as meta 2", {PELKO_TERMINAL_KEY_UP, "", 0, 0, 2}},
    };
    for (const auto& row : rows) {
        std::string out;
        EXPECT_EQ(encode(row.press, out), PELKO_BAD_ARGUMENT) << row.name;
        // Empty only if the encoder both refused the press and left the length alone, as encode()
        // would otherwise have filled it.
        EXPECT_TRUE(out.empty()) << row.name;
    }
    // One buffer serves as text and as output. It starts with "a", a valid text of one byte, so
    // the overlap is the only thing wrong with the call.
    std::uint8_t buffer[PELKO_TERMINAL_KEY_OUTPUT_SIZE + 8] = {'a'};
    std::size_t length = 0;
    EXPECT_EQ(
        pelko_terminal_key_encode(PELKO_TERMINAL_KEY_TEXT, buffer, 1, 0, 0, 0, 0, buffer, &length),
        PELKO_BAD_ARGUMENT)
        << "text inside the output";
    // Enter needs no text, so these two calls isolate the null output and then the null length.
    EXPECT_EQ(pelko_terminal_key_encode(PELKO_TERMINAL_KEY_ENTER, nullptr, 0, 0, 0, 0, 0, nullptr,
                                        &length),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_key_encode(PELKO_TERMINAL_KEY_ENTER, nullptr, 0, 0, 0, 0, 0, buffer,
                                        nullptr),
              PELKO_BAD_ARGUMENT);
    // Null text with a length of 3 must be refused before anything is read through the pointer.
    EXPECT_EQ(
        pelko_terminal_key_encode(PELKO_TERMINAL_KEY_TEXT, nullptr, 3, 0, 0, 0, 0, buffer, &length),
        PELKO_BAD_ARGUMENT);
}

} // namespace
