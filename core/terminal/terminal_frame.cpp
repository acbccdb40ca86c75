#include "core/terminal/terminal_frame.h"

#include "core/base/utf8.h"
#include "core/errors/noise_error.h"

#include <algorithm>
#include <exception>
#include <pelko/terminal.h>

namespace pelko {
namespace {

// Most cells show ASCII, which needs no further look to be UTF-8.
bool asciiOnly(ByteView text) {
    std::uint8_t any = 0;
    for (const std::uint8_t byte : text)
        any |= byte;
    return any < 0x80;
}

// Gathers the rows the native decoder delivers. The decoder is built without exceptions, so a
// failure here (memory) is kept and rethrown once the decoder has returned.
struct Collector {
    std::vector<CoreTerminalFrame::Row> rows;
    std::exception_ptr failure;
};

void collectRow(void* context, std::uint16_t index, bool wrapped, const pelko_terminal_cell* cells,
                std::uint32_t count) {
    auto& collector = *static_cast<Collector*>(context);
    if (collector.failure)
        return;
    try {
        CoreTerminalFrame::Row& row = collector.rows.emplace_back();
        row.index = index;
        row.wrapped = wrapped;
        // Each cell is written in place: a cell moved in would copy its text again.
        row.cells.resize(count);
        for (std::uint32_t i = 0; i < count; ++i) {
            const pelko_terminal_cell& from = cells[i];
            CoreTerminalFrame::Cell& cell = row.cells[i];
            const ByteView text(
                from.text, std::min<std::size_t>(from.text_length, PELKO_TERMINAL_CELL_TEXT_MAX));
            if (asciiOnly(text) || isValidUTF8(text))
                cell.text.assign(reinterpret_cast<const char*>(text.data()), text.size());
            cell.width = from.width;
            cell.flags = from.flags;
            cell.foreground = from.foreground;
            cell.background = from.background;
        }
    } catch (...) {
        collector.failure = std::current_exception();
    }
}

} // namespace

CoreTerminalFrame CoreTerminalFrame::decode(ByteView bytes) {
    Collector collector;
    pelko_terminal_frame_info info{};
    NoiseError::check(pelko_terminal_frame_decode(
        bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()), &info, &collector, collectRow));
    if (collector.failure)
        std::rethrow_exception(collector.failure);
    CoreTerminalFrame frame;
    frame.sequence = info.sequence;
    frame.columns = info.columns;
    frame.rows = info.rows;
    frame.cursorRow = info.cursor_row;
    frame.cursorColumn = info.cursor_column;
    frame.cursorVisible = info.cursor_visible != 0;
    frame.modes = CoreTerminalKeyEncoding::Modes(info.modes & 7u);
    frame.alternateScreen = (info.modes & PELKO_TERMINAL_MODE_ALTERNATE_SCREEN) != 0;
    frame.full = info.full != 0;
    frame.history = info.history;
    frame.firstLine = info.first_line;
    frame.epoch = info.epoch;
    frame.cursorShape = info.cursor_shape == 2   ? CursorShape::underline
                        : info.cursor_shape == 1 ? CursorShape::bar
                                                 : CursorShape::block;
    frame.cursorBlinks = info.cursor_blinks != 0;
    frame.foreground = info.foreground;
    frame.background = info.background;
    frame.cursorColor = info.cursor_color;
    frame.changed = std::move(collector.rows);
    if (info.palette_present != 0) {
        pelko_terminal_palette_entry entries[PELKO_TERMINAL_PALETTE_MAX];
        std::uint32_t count = 0;
        NoiseError::check(
            pelko_terminal_frame_palette(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()),
                                         entries, PELKO_TERMINAL_PALETTE_MAX, &count));
        auto& palette = frame.palette.emplace();
        for (std::uint32_t i = 0; i < count; ++i)
            palette[static_cast<std::uint8_t>(entries[i].index)] = entries[i].rgb;
    }
    return frame;
}

} // namespace pelko
