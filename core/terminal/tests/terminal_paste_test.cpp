/*
 * Feeds pasted text to the preparation step and checks the bytes to send, the kind, the line count
 * and the count of controls. Size and encoding limits are checked from both the accepted and the
 * refused side.
 */
#include "core/errors/noise_error.h"
#include "core/terminal/terminal_paste.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using Paste = CoreTerminalPaste;

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(CoreTerminalPaste, PreparesThroughTheNativeCore) {
    // CR LF becomes a single CR, and the ESC inside the text is dropped, so the pasted end marker
    // cannot close the bracket early.
    EXPECT_EQ(Paste::prepare("a\r\nb\x1b[201~", true),
              (Paste::Result{bytesOf("\x1b[200~a\rb[201~\x1b[201~"), Paste::Kind::multilineControls,
                             2, 1}));
    EXPECT_EQ(Paste::prepare("", false), (Paste::Result{{}, Paste::Kind::plain, 1, 0}));
    EXPECT_EQ(Paste::prepare("", true),
              (Paste::Result{bytesOf("\x1b[200~\x1b[201~"), Paste::Kind::plain, 1, 0}));
    // 65536 breaks separate 65537 lines, and two six-byte markers add 12 bytes.
    const std::string largest(65536, '\n');
    const Paste::Result lines = Paste::prepare(largest, true);
    EXPECT_EQ(lines.lines, 65537);
    EXPECT_EQ(lines.bytes.size(), 65536u + 12u) << "the face's buffer holds the markers";
    for (const std::string& refused : {std::string(65537, 'a'), std::string("\x80")}) {
        try {
            (void)Paste::prepare(refused, false);
            ADD_FAILURE() << "no error";
        } catch (const NoiseError& error) {
            EXPECT_EQ(error.errorCase(), NoiseErrorCase::malformed);
        }
    }
}

} // namespace
} // namespace pelko
