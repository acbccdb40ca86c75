#include "core/terminal/terminal_frame.h"

#include "core/errors/noise_error.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <pelko/terminal.h>
#include <stdexcept>

namespace pelko {
namespace {

using Cell = CoreTerminalFrame::Cell;

// Gathers the rows the native decoder delivers: every row's cells one after another in one
// block, and where each row's cells lie. The decoder is built without exceptions, so a failure
// here (memory) is kept and rethrown once the decoder has returned.
struct Collector {
    struct Placed {
        std::uint16_t index;
        bool wrapped;
        std::size_t first;
        std::uint32_t count;
    };

    // Filled by the decoder before its first row.
    const pelko_terminal_frame_info* info = nullptr;
    std::vector<Cell> cells;
    std::vector<Placed> rows;
    std::exception_ptr failure;
};

void collectRow(void* context, std::uint16_t index, bool wrapped, const pelko_terminal_cell* cells,
                std::uint32_t count) {
    auto& collector = *static_cast<Collector*>(context);
    if (collector.failure)
        return;
    try {
        if (collector.rows.empty()) {
            // No row has more cells than the screen has columns, so the block is never moved.
            const pelko_terminal_frame_info& info = *collector.info;
            collector.rows.reserve(info.row_count);
            collector.cells.reserve(std::size_t{info.row_count} * info.columns);
        }
        const std::size_t first = collector.cells.size();
        collector.rows.push_back({index, wrapped, first, count});
        collector.cells.resize(first + count);
        Cell* const row = collector.cells.data() + first;
        // The decoder delivers only texts it found to be UTF-8 of at most 32 bytes.
        for (std::uint32_t i = 0; i < count; ++i) {
            const pelko_terminal_cell& from = cells[i];
            Cell& cell = row[i];
            cell.text = CoreTerminalFrame::Text::fromField(from.text, from.text_length);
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

static_assert(CoreTerminalFrame::Text::capacity == PELKO_TERMINAL_CELL_TEXT_MAX);

CoreTerminalFrame::Text::Text(std::string_view text) {
    if (text.size() > capacity)
        throw std::length_error("a terminal cell text holds at most 32 bytes");
    std::memcpy(bytes_, text.data(), text.size());
    size_ = static_cast<std::uint8_t>(text.size());
}

std::size_t CoreTerminalFrame::Palette::size() const {
    return static_cast<std::size_t>(
        std::count_if(words_.begin(), words_.end(), [](std::uint32_t word) { return word != 0; }));
}

std::vector<CoreTerminalFrame::Palette::Entry> CoreTerminalFrame::Palette::entries() const {
    std::vector<Entry> out;
    for (std::size_t index = 0; index < words_.size(); ++index)
        if (words_[index] != 0)
            out.emplace_back(static_cast<std::uint8_t>(index), words_[index] & kRgb);
    return out;
}

CoreTerminalFrame::Cells::Cells(std::vector<Cell> cells) {
    count_ = cells.size();
    block_ = std::make_shared<const std::vector<Cell>>(std::move(cells));
    first_ = block_->data();
}

CoreTerminalFrame::Cells::Cells(std::shared_ptr<const std::vector<Cell>> block, std::size_t first,
                                std::size_t count) {
    if (block == nullptr ? first != 0 || count != 0
                         : first > block->size() || count > block->size() - first)
        throw std::out_of_range("a row's cells lie beyond their block");
    first_ = block == nullptr ? nullptr : block->data() + first;
    count_ = count;
    block_ = std::move(block);
}

CoreTerminalFrame CoreTerminalFrame::decode(ByteView bytes) {
    Collector collector;
    pelko_terminal_frame_info info{};
    collector.info = &info;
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
    // Room for full rows was kept; a frame of short rows gives back what they left unused, since
    // the block lives as long as the frame or any of its rows.
    if (collector.cells.size() < collector.cells.capacity() / 2)
        collector.cells.shrink_to_fit();
    const auto block = std::make_shared<const std::vector<Cell>>(std::move(collector.cells));
    frame.changed.reserve(collector.rows.size());
    for (const Collector::Placed& placed : collector.rows)
        frame.changed.push_back(
            {placed.index, placed.wrapped, Cells(block, placed.first, placed.count)});
    if (info.palette_present != 0) {
        pelko_terminal_palette_entry entries[PELKO_TERMINAL_PALETTE_MAX];
        std::uint32_t count = 0;
        NoiseError::check(
            pelko_terminal_frame_palette(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()),
                                         entries, PELKO_TERMINAL_PALETTE_MAX, &count));
        auto& palette = frame.palette.emplace();
        for (std::uint32_t i = 0; i < count; ++i)
            palette.set(static_cast<std::uint8_t>(entries[i].index), entries[i].rgb);
    }
    return frame;
}

} // namespace pelko
