/*
 * Turns keys, text, modifiers and terminal modes into byte strings and compares them with the
 * escape sequences expected. Calls to the encoder go through one helper, which passes its errors
 * on, so accepted and refused input take the same path. A second test covers the lookup from raw
 * numbers to keys and the bit arithmetic of the option sets, without encoding anything.
 */
#include "core/errors/noise_error.h"
#include "core/terminal/terminal_key_encoding.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using Encoding = CoreTerminalKeyEncoding;
using Key = Encoding::Key;
using Modifiers = Encoding::Modifiers;
using Modes = Encoding::Modes;

std::string encoded(Key key, std::string_view text, Modifiers modifiers, Modes modes = {},
                    bool optionAsMeta = false, std::uint32_t keyCode = 0) {
    const Bytes bytes = Encoding::encode(key, text, modifiers, modes, optionAsMeta, keyCode);
    return std::string(bytes.begin(), bytes.end());
}

TEST(CoreTerminalKeyEncoding, EncodesThroughTheNativeEncoder) {
    // The parameter after the semicolon is one plus the modifier bits: control is 4, so 1 + 4
    // gives 5.
    EXPECT_EQ(encoded(Key::upArrow, "", Modifiers::control), "\x1b[1;5A");
    EXPECT_EQ(encoded(Key::home, "", {}, Modes::applicationCursor | Modes::flag4), "\x1bOH");
    // The literal is split because a hex escape takes as many digits as follow, so "\x1b5" would
    // be read as one number.
    EXPECT_EQ(encoded(Key::keypad5, "", Modifiers::option, {}, true), "\x1b"
                                                                      "5");
    // 0x05 is 'e' (0x65) cut to its low five bits; a single control byte is expected, not the two
    // UTF-8 bytes of the text.
    EXPECT_EQ(encoded(Key::text, "\xC3\xA9", Modifiers::control, {}, false, 0x08), "\x05");
    EXPECT_EQ(encoded(Key::keypadEqual, "", {}, Modes::applicationKeypad), "\x1bOX");
    // Four refusals: no text, 33 bytes, a control character as text, and a modifier bit outside
    // shift, option and control (1, 2 and 4).
    for (const auto& [text, modifiers] : {std::pair<std::string, Modifiers>{"", {}},
                                          {std::string(33, 'a'), {}},
                                          {"\t", {}},
                                          {"a", Modifiers(8)}}) {
        try {
            (void)encoded(Key::text, text, modifiers);
            ADD_FAILURE() << "no error for " << text.size() << " bytes";
        } catch (const NoiseError& error) {
            EXPECT_EQ(error.errorCase(), NoiseErrorCase::malformed);
        }
    }
}

TEST(CoreTerminalKeyEncoding, RawKeysAndOptionSets) {
    EXPECT_EQ(Encoding::keyFromRaw(0), Key::text);
    EXPECT_EQ(Encoding::keyFromRaw(15), Key::function1);
    EXPECT_EQ(Encoding::keyFromRaw(27), Key::keypad0);
    EXPECT_EQ(Encoding::keyFromRaw(43), Key::keypadEqual);
    EXPECT_EQ(Encoding::keyFromRaw(44), std::nullopt);

    Modifiers held = Modifiers::shift | Modifiers::control;
    EXPECT_EQ(held.rawValue, 5u);
    EXPECT_TRUE(held.contains(Modifiers::shift));
    EXPECT_FALSE(held.contains(Modifiers::shift | Modifiers::option));
    EXPECT_TRUE(Modifiers::shift.isSubset(held));
    EXPECT_TRUE(held.isDisjoint(Modifiers::option));
    EXPECT_EQ(held ^ Modifiers(7), Modifiers::option);
    EXPECT_EQ(held & Modifiers(3), Modifiers::shift);
    EXPECT_FALSE(held.insert(Modifiers::shift));
    EXPECT_TRUE(held.insert(Modifiers::option));
    // The set holds 7 here; the result names just the removed member that was present, leaving 6,
    // so removing shift again yields nothing.
    EXPECT_EQ(held.remove(Modifiers::shift | Modifiers(8)), Modifiers::shift);
    EXPECT_EQ(held.remove(Modifiers::shift), std::nullopt);
    EXPECT_EQ(held.update(Modifiers::control), Modifiers::control);
    EXPECT_EQ(held.update(Modifiers::shift), std::nullopt);
    EXPECT_EQ(held.rawValue, 7u);
    EXPECT_TRUE(Modes().isEmpty());
    EXPECT_FALSE(Modes::flag4.isEmpty());
}

} // namespace
} // namespace pelko
