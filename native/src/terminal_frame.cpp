#include "common.h"
#include "json_input_internal.h"
#include "utf8_state.h"

#include <pelko/terminal.h>

namespace {

using namespace pelko::native;

// Offsets of the header's fields on the wire; each field ends where the next begins.
namespace at {
constexpr std::size_t magic = 0, version = 4, sequence = 5, columns = 13, rows = 15, cursorRow = 17,
                      cursorColumn = 19, cursorVisible = 21, modes = 22, full = 26, rowCount = 27,
                      history = 29, firstLine = 33, epoch = 41, cursorShape = 45, cursorBlinks = 46,
                      foreground = 47, background = 51, cursorColor = 55, palettePresent = 59;
} // namespace at
static_assert(at::version == at::magic + 4 && at::sequence == at::version + 1);
static_assert(at::columns == at::sequence + 8 && at::rows == at::columns + 2);
static_assert(at::cursorRow == at::rows + 2 && at::cursorColumn == at::cursorRow + 2);
static_assert(at::cursorVisible == at::cursorColumn + 2 && at::modes == at::cursorVisible + 1);
static_assert(at::full == at::modes + 4 && at::rowCount == at::full + 1);
static_assert(at::history == at::rowCount + 2 && at::firstLine == at::history + 4);
static_assert(at::epoch == at::firstLine + 8 && at::cursorShape == at::epoch + 4);
static_assert(at::cursorBlinks == at::cursorShape + 1 && at::foreground == at::cursorBlinks + 1);
static_assert(at::background == at::foreground + 4 && at::cursorColor == at::background + 4);
static_assert(at::palettePresent == at::cursorColor + 4);
static_assert(at::palettePresent + 1 == PELKO_TERMINAL_FRAME_HEADER_SIZE);

// The native records are read by the engine field by field; their layout is part of the entry.
static_assert(offsetof(pelko_terminal_frame_info, sequence) == 0);
static_assert(offsetof(pelko_terminal_frame_info, first_line) == 8);
static_assert(offsetof(pelko_terminal_frame_info, columns) == 16);
static_assert(offsetof(pelko_terminal_frame_info, rows) == 18);
static_assert(offsetof(pelko_terminal_frame_info, cursor_row) == 20);
static_assert(offsetof(pelko_terminal_frame_info, cursor_column) == 22);
static_assert(offsetof(pelko_terminal_frame_info, cursor_visible) == 24);
static_assert(offsetof(pelko_terminal_frame_info, modes) == 28);
static_assert(offsetof(pelko_terminal_frame_info, full) == 32);
static_assert(offsetof(pelko_terminal_frame_info, row_count) == 36);
static_assert(offsetof(pelko_terminal_frame_info, history) == 40);
static_assert(offsetof(pelko_terminal_frame_info, epoch) == 44);
static_assert(offsetof(pelko_terminal_frame_info, cursor_shape) == 48);
static_assert(offsetof(pelko_terminal_frame_info, cursor_blinks) == 52);
static_assert(offsetof(pelko_terminal_frame_info, foreground) == 56);
static_assert(offsetof(pelko_terminal_frame_info, background) == 60);
static_assert(offsetof(pelko_terminal_frame_info, cursor_color) == 64);
static_assert(offsetof(pelko_terminal_frame_info, palette_present) == 68);
static_assert(offsetof(pelko_terminal_frame_info, palette_entry_count) == 72);
static_assert(sizeof(pelko_terminal_frame_info) == 80);
static_assert(offsetof(pelko_terminal_cell, text) == 0);
static_assert(offsetof(pelko_terminal_cell, text_length) == 32);
static_assert(offsetof(pelko_terminal_cell, width) == 33);
static_assert(offsetof(pelko_terminal_cell, flags) == 34);
static_assert(offsetof(pelko_terminal_cell, foreground) == 36);
static_assert(offsetof(pelko_terminal_cell, background) == 40);
static_assert(sizeof(pelko_terminal_cell) == 44);
static_assert(offsetof(pelko_terminal_palette_entry, index) == 0);
static_assert(offsetof(pelko_terminal_palette_entry, rgb) == 4);
static_assert(sizeof(pelko_terminal_palette_entry) == 8);

constexpr std::uint8_t kMagic[4] = {'P', 'L', 'K', 'S'};
constexpr std::size_t kRowFixed = 5;
constexpr std::size_t kPaletteEntry = 5;
constexpr std::uint8_t kStyle = 0xC0, kRepeat = 0xC1, kRun = 0xC2;

constexpr std::uint32_t kindOf(std::uint32_t colour) {
    return colour >> 24;
}

constexpr bool flag(std::uint8_t byte) {
    return byte <= 1;
}

bool headerColour(std::uint32_t colour) {
    return kindOf(colour) == 0 || kindOf(colour) == 2;
}

struct Header {
    pelko_terminal_frame_info info;
    std::uint8_t version;
};

bool readHeader(const std::uint8_t* p, std::size_t length, Header& h) {
    if (length < 4 || std::memcmp(p, kMagic, 4) != 0 || length < PELKO_TERMINAL_FRAME_HEADER_SIZE)
        return false;
    h.version = p[at::version];
    pelko_terminal_frame_info& i = h.info;
    i.sequence = loadBe64(p + at::sequence);
    i.columns = loadBe16(p + at::columns);
    i.rows = loadBe16(p + at::rows);
    i.cursor_row = loadBe16(p + at::cursorRow);
    i.cursor_column = loadBe16(p + at::cursorColumn);
    i.cursor_visible = p[at::cursorVisible];
    i.modes = loadBe32(p + at::modes);
    i.full = p[at::full];
    i.row_count = loadBe16(p + at::rowCount);
    i.history = loadBe32(p + at::history);
    i.first_line = loadBe64(p + at::firstLine);
    i.epoch = loadBe32(p + at::epoch);
    i.cursor_shape = p[at::cursorShape];
    i.cursor_blinks = p[at::cursorBlinks];
    i.foreground = loadBe32(p + at::foreground);
    i.background = loadBe32(p + at::background);
    i.cursor_color = loadBe32(p + at::cursorColor);
    i.palette_present = p[at::palettePresent];
    i.palette_entry_count = 0;
    return (h.version == 4 || h.version == 5) && i.columns >= 1 &&
           i.columns <= PELKO_TERMINAL_MAX_COLUMNS && i.rows >= 1 &&
           i.rows <= PELKO_TERMINAL_MAX_ROWS && flag(p[at::cursorVisible]) && i.modes < 16 &&
           flag(p[at::full]) && i.row_count <= i.rows && i.cursor_shape <= 2 &&
           flag(p[at::cursorBlinks]) && headerColour(i.foreground) && headerColour(i.background) &&
           headerColour(i.cursor_color) && flag(p[at::palettePresent]);
}

// The row rules on widths: a wide character's cell is followed by its continuation of width 0,
// and no other cell has width 0; so a row neither starts with a continuation nor ends wide.
struct Widths {
    std::uint8_t previous = 1;

    bool next(std::uint8_t width) {
        const bool ok = width <= 2 && (width == 0) == (previous == 2);
        previous = width;
        return ok;
    }
    bool end() const { return previous != 2; }
};

bool styleOk(std::uint16_t flags, std::uint32_t fg, std::uint32_t bg) {
    return flags < PELKO_TERMINAL_CELL_FLAGS_LIMIT && kindOf(fg) <= 2 && kindOf(bg) <= 2;
}

// Most cells show ASCII; the full check runs only for the others.
bool textOk(const std::uint8_t* text, std::uint8_t length) {
    for (std::uint8_t i = 0; i < length; ++i) {
        if (text[i] >= 0x80)
            return pelko::native::utf8_valid_short(text + i, length - i);
    }
    return true;
}

struct Cursor {
    const std::uint8_t* p;
    std::size_t length;
    std::size_t at;

    bool has(std::size_t n) const { return length - at >= n; }
};

void writeCell(pelko_terminal_cell& cell, const std::uint8_t* text, std::uint8_t length,
               std::uint8_t width, std::uint16_t flags, std::uint32_t fg, std::uint32_t bg) {
    std::memcpy(cell.text, text, length);
    cell.text_length = length;
    cell.width = width;
    cell.flags = flags;
    cell.foreground = fg;
    cell.background = bg;
}

// A row's cells are read twice: first every rule is checked and nothing written (`cells` is
// null), then, the frame known valid, they are written without checking again.
template <bool Deliver>
bool readPlainCells(Cursor& c, std::size_t count, pelko_terminal_cell* cells) {
    Widths widths;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* cell = c.p + c.at;
        const std::uint8_t textLength = Deliver || c.has(2) ? cell[1] : 0xFF;
        if constexpr (!Deliver) {
            if (textLength > PELKO_TERMINAL_CELL_TEXT_MAX || !c.has(2u + textLength + 10u))
                return false;
        }
        const std::uint8_t* tail = cell + 2 + textLength;
        const std::uint32_t fg = loadBe32(tail);
        const std::uint32_t bg = loadBe32(tail + 4);
        const std::uint16_t flags = loadBe16(tail + 8);
        if constexpr (Deliver) {
            writeCell(cells[i], cell + 2, textLength, cell[0], flags, fg, bg);
        } else {
            if (!widths.next(cell[0]) || !styleOk(flags, fg, bg) || !textOk(cell + 2, textLength))
                return false;
        }
        c.at += 2u + textLength + 10u;
    }
    return Deliver || widths.end();
}

template <bool Deliver>
bool readCompactCells(Cursor& c, std::size_t count, pelko_terminal_cell* cells) {
    Widths widths;
    std::uint32_t fg = 0, bg = 0;
    std::uint16_t flags = 0;
    // After a style and at the row's start there is no previous cell a repeat may copy.
    bool afterStyle = false;
    std::size_t made = 0;
    while (made < count) {
        if (!Deliver && !c.has(1))
            return false;
        const std::uint8_t lead = c.p[c.at++];
        if (lead < kStyle) {
            const std::uint8_t width = lead >> 6;
            const std::uint8_t textLength = lead & 0x3F;
            const std::uint8_t* text = c.p + c.at;
            if constexpr (Deliver) {
                writeCell(cells[made], text, textLength, width, flags, fg, bg);
            } else {
                if (textLength > PELKO_TERMINAL_CELL_TEXT_MAX || !c.has(textLength) ||
                    !widths.next(width) || !textOk(text, textLength))
                    return false;
            }
            c.at += textLength;
            ++made;
            afterStyle = false;
        } else if (lead == kStyle) {
            if (!Deliver && (afterStyle || !c.has(10)))
                return false;
            fg = loadBe32(c.p + c.at);
            bg = loadBe32(c.p + c.at + 4);
            flags = loadBe16(c.p + c.at + 8);
            c.at += 10;
            // A style is always followed by a cell, a run or a refusal, so checking the style
            // here is checking every cell that takes it.
            if (!Deliver && !styleOk(flags, fg, bg))
                return false;
            afterStyle = true;
        } else if (Deliver || lead == kRepeat || lead == kRun) {
            if (!Deliver && !c.has(2))
                return false;
            const std::size_t n = loadBe16(c.p + c.at);
            c.at += 2;
            if (!Deliver && (n == 0 || n > count - made))
                return false;
            if (lead == kRepeat) {
                // Every copy meets the width rules exactly when the first does: the same width
                // after itself, which only width 1 allows.
                if (!Deliver && (afterStyle || made == 0 || !widths.next(widths.previous)))
                    return false;
                if constexpr (Deliver) {
                    for (std::size_t k = 0; k < n; ++k)
                        cells[made + k] = cells[made - 1];
                }
            } else {
                const std::uint8_t* run = c.p + c.at;
                if constexpr (Deliver) {
                    for (std::size_t k = 0; k < n; ++k)
                        writeCell(cells[made + k], run + k, 1, 1, flags, fg, bg);
                } else {
                    if (!c.has(n) || !widths.next(1))
                        return false;
                    for (std::size_t k = 0; k < n; ++k) {
                        if (run[k] < 0x20 || run[k] > 0x7E)
                            return false;
                    }
                }
                c.at += n;
            }
            made += n;
            afterStyle = false;
        } else {
            return false;
        }
    }
    return Deliver || widths.end();
}

struct Row {
    std::uint16_t index;
    bool wrapped;
    std::uint32_t count;
};

enum class Step { row, end, malformed };

// The row reader: the rows, then the palette when the header has one, then the frame's end.
struct Reader {
    const Header* header;
    Cursor cursor;
    std::uint32_t rowsLeft;
    bool paletteRead;
    std::size_t paletteAt;
    std::uint32_t paletteCount;

    Reader(const Header& h, const std::uint8_t* frame, std::size_t length)
        : header(&h), cursor{frame, length, PELKO_TERMINAL_FRAME_HEADER_SIZE},
          rowsLeft(h.info.row_count), paletteRead(h.info.palette_present == 0), paletteAt(0),
          paletteCount(0) {}

    // The checking pass's step.
    Step next(Row& row) {
        if (rowsLeft > 0) {
            --rowsLeft;
            return readRow<false>(row, nullptr) ? Step::row : Step::malformed;
        }
        if (!paletteRead && !readPalette())
            return Step::malformed;
        return cursor.at == cursor.length ? Step::end : Step::malformed;
    }

    template <bool Deliver> bool readRow(Row& row, pelko_terminal_cell* cells) {
        Cursor& c = cursor;
        const bool hasEncoding = header->version == 5;
        if (!Deliver && !c.has(kRowFixed + (hasEncoding ? 1 : 0)))
            return false;
        row.index = loadBe16(c.p + c.at);
        const std::uint8_t wrapped = c.p[c.at + 2];
        row.count = loadBe16(c.p + c.at + 3);
        const std::uint8_t encoding = hasEncoding ? c.p[c.at + kRowFixed] : 0;
        c.at += kRowFixed + (hasEncoding ? 1 : 0);
        if (!Deliver &&
            (row.index >= header->info.rows || !flag(wrapped) || row.count > header->info.columns ||
             row.count > PELKO_TERMINAL_MAX_COLUMNS || encoding > 1)) {
            return false;
        }
        row.wrapped = wrapped == 1;
        return encoding == 0 ? readPlainCells<Deliver>(c, row.count, cells)
                             : readCompactCells<Deliver>(c, row.count, cells);
    }

    bool readPalette() {
        Cursor& c = cursor;
        paletteRead = true;
        if (!c.has(2))
            return false;
        const std::uint32_t count = loadBe16(c.p + c.at);
        c.at += 2;
        if (count > PELKO_TERMINAL_PALETTE_MAX || !c.has(std::size_t{count} * kPaletteEntry))
            return false;
        std::uint64_t seen[4] = {};
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = c.p + c.at + i * kPaletteEntry;
            const std::uint8_t index = entry[0];
            std::uint64_t& word = seen[index >> 6];
            const std::uint64_t bit = std::uint64_t{1} << (index & 63);
            if ((word & bit) != 0 || entry[1] != 0)
                return false;
            word |= bit;
        }
        paletteAt = c.at;
        paletteCount = count;
        c.at += std::size_t{count} * kPaletteEntry;
        return true;
    }
};

// A frame whose header, rows, palette and end were all read once, delivering nothing, and where
// its palette lies.
struct Checked {
    Header header;
    std::size_t paletteAt;
    std::uint32_t paletteCount;
};

bool checkFrame(const std::uint8_t* frame, std::size_t length, Checked& checked) {
    if (!readHeader(frame, length, checked.header))
        return false;
    Reader reader(checked.header, frame, length);
    Row row{};
    for (;;) {
        switch (reader.next(row)) {
        case Step::row:
            continue;
        case Step::end:
            checked.paletteAt = reader.paletteAt;
            checked.paletteCount = reader.paletteCount;
            return true;
        case Step::malformed:
            return false;
        }
    }
}

} // namespace

extern "C" pelko_status pelko_terminal_frame_decode(const uint8_t* frame, ptrdiff_t frame_length,
                                                    pelko_terminal_frame_info* info, void* context,
                                                    pelko_terminal_row_fn row) {
    if (info == nullptr || row == nullptr || !range_ok(frame, frame_length) ||
        overlaps(frame, usize(frame_length), info, sizeof(*info))) {
        return PELKO_BAD_ARGUMENT;
    }
    const std::size_t length = usize(frame_length);
    Checked checked;
    if (!checkFrame(frame, length, checked))
        return PELKO_MALFORMED;
    *info = checked.header.info;
    info->palette_entry_count = checked.paletteCount;
    pelko_terminal_cell cells[PELKO_TERMINAL_MAX_COLUMNS];
    Reader delivering(checked.header, frame, length);
    Row next{};
    // Every row was read once already, so the second reading cannot fail.
    while (delivering.rowsLeft > 0) {
        --delivering.rowsLeft;
        (void)delivering.readRow<true>(next, cells);
        row(context, next.index, next.wrapped, cells, next.count);
    }
    return PELKO_OK;
}

extern "C" pelko_status pelko_terminal_frame_palette(const uint8_t* frame, ptrdiff_t frame_length,
                                                     pelko_terminal_palette_entry* entries,
                                                     uint32_t capacity, uint32_t* count) {
    if (count == nullptr || !range_ok(frame, frame_length))
        return PELKO_BAD_ARGUMENT;
    const std::size_t length = usize(frame_length);
    Checked checked;
    if (!checkFrame(frame, length, checked))
        return PELKO_MALFORMED;
    *count = checked.paletteCount;
    if (checked.paletteCount == 0)
        return PELKO_OK;
    if (entries == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (capacity < checked.paletteCount)
        return PELKO_OUTPUT_TOO_SMALL;
    const std::size_t entriesSize = std::size_t{checked.paletteCount} * sizeof(*entries);
    if (!range_ok(entries, entriesSize) || overlaps(frame, length, entries, entriesSize))
        return PELKO_BAD_ARGUMENT;
    for (std::uint32_t i = 0; i < checked.paletteCount; ++i) {
        const std::uint8_t* entry = frame + checked.paletteAt + i * kPaletteEntry;
        entries[i].index = entry[0];
        entries[i].rgb = loadBe32(entry + 1);
    }
    return PELKO_OK;
}
