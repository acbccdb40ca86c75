/*
 * Runs texts through pelko_terminal_paste and compares the cleaned bytes, the kind and the counts
 * it reports. The paste helpers own the output buffer and pack status, bytes and result into one
 * value. The first test sends each row plain and then bracketed; the second fixes the size limits
 * and which refusal wins when two apply. Argument and overlap refusals call the function directly,
 * because the helper's buffers do not overlap.
 */
#include <gtest/gtest.h>
#include <pelko/terminal.h>
#include <string>
#include <vector>

namespace {

struct Pasted {
    pelko_status status;
    std::string bytes;
    pelko_terminal_paste_result result;
};

Pasted paste(const std::string& text, bool bracketed, std::size_t capacity) {
    // The extra byte keeps the vector non-empty at capacity 0, so the assign below has a real
    // pointer although the call was given nullptr.
    std::vector<std::uint8_t> output(capacity + 1);
    std::size_t length = 0;
    Pasted out{};
    // A non-zero filler: the tests' check for reserved == 0 passes only if the call clears the
    // field.
    out.result.reserved = 0xEE;
    out.status = pelko_terminal_paste(
        reinterpret_cast<const std::uint8_t*>(text.data()), static_cast<ptrdiff_t>(text.size()),
        bracketed ? 1 : 0, capacity == 0 ? nullptr : output.data(), capacity, &length, &out.result);
    if (out.status == PELKO_OK)
        out.bytes.assign(reinterpret_cast<const char*>(output.data()), length);
    return out;
}

// The 16 spare bytes cover the two bracket markers, which take 6 bytes each.
Pasted paste(const std::string& text, bool bracketed = false) {
    return paste(text, bracketed, text.size() + 16);
}

TEST(TerminalPaste, CleansLineBreaksAndControls) {
    const struct {
        const char* name;
        std::string text;
        std::string bytes;
        std::uint32_t kind;
        // One more than the line breaks, so empty text has 1 line. In "\r\x01\n" the removed
        // control still keeps CR and LF apart: two breaks, 3 lines.
        std::uint32_t lines;
        // Counts characters, not bytes: U+0085 is the two bytes C2 85 but adds 1.
        std::uint32_t removed;
    } rows[] = {
        {"empty", "", "", PELKO_TERMINAL_PASTE_PLAIN, 1, 0},
        {"CR LF", "a\r\nb", "a\rb", PELKO_TERMINAL_PASTE_MULTILINE, 2, 0},
        {"LF", "a\nb", "a\rb", PELKO_TERMINAL_PASTE_MULTILINE, 2, 0},
        {"CR", "a\rb", "a\rb", PELKO_TERMINAL_PASTE_MULTILINE, 2, 0},
        {"CR CR LF", "a\r\r\nb", "a\r\rb", PELKO_TERMINAL_PASTE_MULTILINE, 3, 0},
        {"LF LF", "a\n\nb", "a\r\rb", PELKO_TERMINAL_PASTE_MULTILINE, 3, 0},
        {"CR, a removed control, LF", "\r\x01\n", "\r\r", PELKO_TERMINAL_PASTE_MULTILINE_CONTROLS,
         3, 1},
        {"tab kept", "x\ty", "x\ty", PELKO_TERMINAL_PASTE_PLAIN, 1, 0},
        {"an embedded end marker", "a\x1b[201~b", "a[201~b", PELKO_TERMINAL_PASTE_CONTROLS, 1, 1},
        {"U+0085 removed once",
         "a\xC2\x85"
         "b",
         "ab", PELKO_TERMINAL_PASTE_CONTROLS, 1, 1},
        {"U+009F removed", "\xC2\x9F", "", PELKO_TERMINAL_PASTE_CONTROLS, 1, 1},
        {"U+00A0 kept",
         "a\xC2\xA0"
         "b",
         "a\xC2\xA0"
         "b",
         PELKO_TERMINAL_PASTE_PLAIN, 1, 0},
        {"DEL and NUL", std::string("a\x7f\0b", 4), "ab", PELKO_TERMINAL_PASTE_CONTROLS, 1, 2},
        {"wide characters kept", "\xE4\xB8\x80\xF0\x9F\x98\x80", "\xE4\xB8\x80\xF0\x9F\x98\x80",
         PELKO_TERMINAL_PASTE_PLAIN, 1, 0},
    };
    for (const auto& row : rows) {
        const Pasted plain = paste(row.text);
        ASSERT_EQ(plain.status, PELKO_OK) << row.name;
        EXPECT_EQ(plain.bytes, row.bytes) << row.name;
        EXPECT_EQ(plain.result.kind, row.kind) << row.name;
        EXPECT_EQ(plain.result.lines, row.lines) << row.name;
        EXPECT_EQ(plain.result.removed, row.removed) << row.name;
        EXPECT_EQ(plain.result.reserved, 0u) << row.name;
        const Pasted bracketed = paste(row.text, true);
        ASSERT_EQ(bracketed.status, PELKO_OK) << row.name;
        // The markers surround even an empty text. An end marker inside the text has lost its ESC,
        // so only the last one can close the paste.
        EXPECT_EQ(bracketed.bytes, "\x1b[200~" + row.bytes + "\x1b[201~") << row.name;
        EXPECT_EQ(bracketed.result.kind, row.kind) << row.name;
    }
}

TEST(TerminalPaste, LimitsAndRefusals) {
    const std::string largest(PELKO_TERMINAL_PASTE_MAX, 'a');
    EXPECT_EQ(paste(largest).status, PELKO_OK);
    EXPECT_EQ(paste(largest + "a").status, PELKO_OVER_LIMIT);
    // 0x80 is a continuation byte with no lead byte, so it is not valid UTF-8.
    EXPECT_EQ(paste("\x80").status, PELKO_MALFORMED);
    EXPECT_EQ(paste(largest + "\x80").status, PELKO_OVER_LIMIT) << "the limit is checked first";
    EXPECT_EQ(paste("\x80", false, 0).status, PELKO_MALFORMED) << "UTF-8 before capacity";

    const std::string text = "hello";
    // The markers need 12 bytes, so 5 + 11 = 16 is one short of the 17 written.
    EXPECT_EQ(paste(text, true, text.size() + 11).status, PELKO_OUTPUT_TOO_SMALL);
    const Pasted fits = paste(text, true, text.size() + 12);
    ASSERT_EQ(fits.status, PELKO_OK);
    EXPECT_EQ(fits.bytes.size(), text.size() + 12);
    EXPECT_EQ(paste(text, false, text.size() - 1).status, PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(paste(text, false, text.size()).status, PELKO_OK);
    EXPECT_EQ(paste("", false, 0).status, PELKO_OK) << "no output for no text";

    std::uint8_t buffer[64] = {'a', 'b'};
    std::size_t length = 0;
    pelko_terminal_paste_result result{};
    // The input is bytes 0 to 1 and the output starts at byte 1, so they share one byte.
    EXPECT_EQ(pelko_terminal_paste(buffer, 2, 0, buffer + 1, 32, &length, &result),
              PELKO_BAD_ARGUMENT);
    // The output at byte 8 is now clear of the input, which leaves the bracketed flag of 2,
    // neither 0 nor 1, as the cause.
    EXPECT_EQ(pelko_terminal_paste(buffer, 2, 2, buffer + 8, 32, &length, &result),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_paste(nullptr, 2, 0, buffer + 8, 32, &length, &result),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_paste(buffer, 2, 0, nullptr, 32, &length, &result),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_paste(buffer, 2, 0, buffer + 8, 32, nullptr, &result),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_paste(buffer, 2, 0, buffer + 8, 32, &length, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_paste(buffer, 2, 0, buffer + 8, 32,
                                   reinterpret_cast<std::size_t*>(buffer + 16), &result),
              PELKO_BAD_ARGUMENT)
        << "the length inside the output";
}

} // namespace
