#pragma once

#include "core/base/bytes.h"
#include "core/terminal/terminal_option_set.h"

#include <cstdint>
#include <optional>
#include <string_view>

namespace pelko {

// The bytes a terminal sends for a key press, from the native key encoder.
struct CoreTerminalKeyEncoding {
    enum class Key : std::uint32_t {
        text,
        enter,
        tab,
        backspace,
        escape,
        upArrow,
        downArrow,
        rightArrow,
        leftArrow,
        home,
        end,
        pageUp,
        pageDown,
        insert,
        forwardDelete,
        function1,
        function2,
        function3,
        function4,
        function5,
        function6,
        function7,
        function8,
        function9,
        function10,
        function11,
        function12,
        keypad0,
        keypad1,
        keypad2,
        keypad3,
        keypad4,
        keypad5,
        keypad6,
        keypad7,
        keypad8,
        keypad9,
        keypadDecimal,
        keypadDivide,
        keypadMultiply,
        keypadMinus,
        keypadPlus,
        keypadEnter,
        keypadEqual,
    };
    // The key of a raw value, or none above 43.
    static std::optional<Key> keyFromRaw(std::uint32_t raw);

    struct Modifiers : TerminalOptionSet<Modifiers> {
        using TerminalOptionSet::TerminalOptionSet;
        static const Modifiers shift;
        static const Modifiers option;
        static const Modifiers control;
    };

    // The terminal's input modes, as a frame carries them; the flag 4 is carried and ignored.
    struct Modes : TerminalOptionSet<Modes> {
        using TerminalOptionSet::TerminalOptionSet;
        static const Modes applicationCursor;
        static const Modes applicationKeypad;
        static const Modes flag4;
    };

    // `text` is read for the text key only, `keyCode` (a USB HID keyboard usage) only for the
    // text key with control. Throws NoiseError (malformed) when the encoder refuses the press.
    static Bytes encode(Key key, std::string_view text, Modifiers modifiers, Modes modes,
                        bool optionAsMeta, std::uint32_t keyCode);
};

inline constexpr CoreTerminalKeyEncoding::Modifiers CoreTerminalKeyEncoding::Modifiers::shift{1};
inline constexpr CoreTerminalKeyEncoding::Modifiers CoreTerminalKeyEncoding::Modifiers::option{2};
inline constexpr CoreTerminalKeyEncoding::Modifiers CoreTerminalKeyEncoding::Modifiers::control{4};
inline constexpr CoreTerminalKeyEncoding::Modes CoreTerminalKeyEncoding::Modes::applicationCursor{
    1};
inline constexpr CoreTerminalKeyEncoding::Modes CoreTerminalKeyEncoding::Modes::applicationKeypad{
    2};
inline constexpr CoreTerminalKeyEncoding::Modes CoreTerminalKeyEncoding::Modes::flag4{4};

} // namespace pelko
