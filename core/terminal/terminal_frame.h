#pragma once

#include "core/base/bytes.h"
#include "core/terminal/terminal_key_encoding.h"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

// One terminal screen update ("PLKS" frame) as clients render it: the screen's size, cursor and
// modes, the default colours, the palette when the frame has one, and the rows it carries.
// Colours are colour words: a kind in the top byte, its value in the low 24 bits.
struct CoreTerminalFrame {
    enum class CursorShape : std::uint32_t { block = 0, bar = 1, underline = 2 };

    struct Cell {
        std::string text;
        std::uint8_t width = 1;
        std::uint16_t flags = 0;
        std::uint32_t foreground = 0;
        std::uint32_t background = 0;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    struct Row {
        int index = 0;
        bool wrapped = false;
        std::vector<Cell> cells;
        friend bool operator==(const Row&, const Row&) = default;
    };

    std::uint64_t sequence = 0;
    int columns = 0;
    int rows = 0;
    int cursorRow = 0;
    int cursorColumn = 0;
    bool cursorVisible = false;
    CoreTerminalKeyEncoding::Modes modes;
    bool alternateScreen = false;
    bool full = false;
    std::int64_t history = 0;
    std::uint64_t firstLine = 0;
    std::uint32_t epoch = 0;
    CursorShape cursorShape = CursorShape::block;
    bool cursorBlinks = false;
    std::uint32_t foreground = 0;
    std::uint32_t background = 0;
    std::uint32_t cursorColor = 0;
    // Index to RGB; none when the frame has no palette, empty when it has an empty one.
    std::optional<std::map<std::uint8_t, std::uint32_t>> palette;
    // The rows the frame carries, in frame order.
    std::vector<Row> changed;

    // The frame the bytes hold, validated whole; throws NoiseError (malformed) for any fault.
    static CoreTerminalFrame decode(ByteView bytes);

    friend bool operator==(const CoreTerminalFrame&, const CoreTerminalFrame&) = default;
};

} // namespace pelko
