#include "common.h"
#include "json_input_internal.h"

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

// Where a cell's text is written in the delivering pass, or nothing in the checking pass.
template <bool Deliver> struct CellSink;

template <> struct CellSink<false> {
    void text(std::size_t, const std::uint8_t*, std::uint8_t) {}
    void style(std::size_t, std::uint8_t, std::uint16_t, std::uint32_t, std::uint32_t) {}
    void copy(std::size_t, std::size_t) {}
};

template <> struct CellSink<true> {
    pelko_terminal_cell* cells;
    void text(std::size_t i, const std::uint8_t* text, std::uint8_t length) {
        std::memcpy(cells[i].text, text, length);
        cells[i].text_length = length;
    }
    void style(std::size_t i, std::uint8_t width, std::uint16_t flags, std::uint32_t fg,
               std::uint32_t bg) {
        cells[i].width = width;
        cells[i].flags = flags;
        cells[i].foreground = fg;
        cells[i].background = bg;
    }
    void copy(std::size_t to, std::size_t from) { cells[to] = cells[from]; }
};

// The row rules, checked cell by cell as the cells are read: widths pair a wide character with
// its continuation, texts are UTF-8, colour kinds at most 2, flags below 0x600.
struct RowRules {
    std::uint8_t previousWidth = 1;

    bool cell(std::uint8_t width, const std::uint8_t* text, std::uint8_t length,
              std::uint16_t flags, std::uint32_t fg, std::uint32_t bg) {
        if (width > 2 || (width == 0) != (previousWidth == 2))
            return false;
        previousWidth = width;
        if (flags >= PELKO_TERMINAL_CELL_FLAGS_LIMIT || kindOf(fg) > 2 || kindOf(bg) > 2)
            return false;
        for (std::uint8_t i = 0; i < length; ++i) {
            if (text[i] >= 0x80)
                return pelko::native::utf8_valid(text, length);
        }
        return true;
    }
    bool end() const { return previousWidth != 2; }
};

struct Cursor {
    const std::uint8_t* p;
    std::size_t length;
    std::size_t at;

    bool has(std::size_t n) const { return length - at >= n; }
};

template <bool Deliver> bool readPlainCells(Cursor& c, std::size_t count, CellSink<Deliver> sink) {
    RowRules rules;
    for (std::size_t i = 0; i < count; ++i) {
        if (!c.has(2))
            return false;
        const std::uint8_t width = c.p[c.at];
        const std::uint8_t textLength = c.p[c.at + 1];
        if (textLength > PELKO_TERMINAL_CELL_TEXT_MAX || !c.has(2u + textLength + 10u))
            return false;
        const std::uint8_t* text = c.p + c.at + 2;
        const std::uint8_t* tail = text + textLength;
        const std::uint32_t fg = loadBe32(tail);
        const std::uint32_t bg = loadBe32(tail + 4);
        const std::uint16_t flags = loadBe16(tail + 8);
        if (!rules.cell(width, text, textLength, flags, fg, bg))
            return false;
        sink.text(i, text, textLength);
        sink.style(i, width, flags, fg, bg);
        c.at += 2u + textLength + 10u;
    }
    return rules.end();
}

template <bool Deliver>
bool readCompactCells(Cursor& c, std::size_t count, CellSink<Deliver> sink) {
    RowRules rules;
    std::uint32_t fg = 0, bg = 0;
    std::uint16_t flags = 0;
    // After a style and at the row's start there is no previous cell a repeat may copy.
    bool afterStyle = false;
    std::size_t made = 0;
    while (made < count) {
        if (!c.has(1))
            return false;
        const std::uint8_t lead = c.p[c.at++];
        if (lead < kStyle) {
            const std::uint8_t width = lead >> 6;
            const std::uint8_t textLength = lead & 0x3F;
            if (textLength > PELKO_TERMINAL_CELL_TEXT_MAX || !c.has(textLength))
                return false;
            const std::uint8_t* text = c.p + c.at;
            if (!rules.cell(width, text, textLength, flags, fg, bg))
                return false;
            sink.text(made, text, textLength);
            sink.style(made, width, flags, fg, bg);
            c.at += textLength;
            ++made;
            afterStyle = false;
        } else if (lead == kStyle) {
            if (afterStyle || !c.has(10))
                return false;
            fg = loadBe32(c.p + c.at);
            bg = loadBe32(c.p + c.at + 4);
            flags = loadBe16(c.p + c.at + 8);
            c.at += 10;
            afterStyle = true;
        } else if (lead == kRepeat || lead == kRun) {
            if (!c.has(2))
                return false;
            const std::size_t n = loadBe16(c.p + c.at);
            c.at += 2;
            if (n == 0 || n > count - made)
                return false;
            if (lead == kRepeat) {
                if (afterStyle || made == 0)
                    return false;
                // Every copy meets the rules exactly when the first does: the same width after
                // itself.
                if (!rules.cell(rules.previousWidth, nullptr, 0, 0, 0, 0))
                    return false;
                for (std::size_t k = 0; k < n; ++k)
                    sink.copy(made + k, made - 1);
            } else {
                if (!c.has(n))
                    return false;
                for (std::size_t k = 0; k < n; ++k) {
                    const std::uint8_t byte = c.p[c.at + k];
                    if (byte < 0x20 || byte > 0x7E || !rules.cell(1, nullptr, 0, flags, fg, bg))
                        return false;
                    sink.text(made + k, c.p + c.at + k, 1);
                    sink.style(made + k, 1, flags, fg, bg);
                }
                c.at += n;
            }
            made += n;
            afterStyle = false;
        } else {
            return false;
        }
    }
    return rules.end();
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

    template <bool Deliver> Step next(Row& row, CellSink<Deliver> sink) {
        if (rowsLeft > 0) {
            --rowsLeft;
            return readRow(row, sink) ? Step::row : Step::malformed;
        }
        if (!paletteRead && !readPalette())
            return Step::malformed;
        return cursor.at == cursor.length ? Step::end : Step::malformed;
    }

    template <bool Deliver> bool readRow(Row& row, CellSink<Deliver> sink) {
        Cursor& c = cursor;
        const bool hasEncoding = header->version == 5;
        if (!c.has(kRowFixed + (hasEncoding ? 1 : 0)))
            return false;
        row.index = loadBe16(c.p + c.at);
        const std::uint8_t wrapped = c.p[c.at + 2];
        row.count = loadBe16(c.p + c.at + 3);
        const std::uint8_t encoding = hasEncoding ? c.p[c.at + kRowFixed] : 0;
        c.at += kRowFixed + (hasEncoding ? 1 : 0);
        if (row.index >= header->info.rows || !flag(wrapped) || row.count > header->info.columns ||
            row.count > PELKO_TERMINAL_MAX_COLUMNS || encoding > 1) {
            return false;
        }
        row.wrapped = wrapped == 1;
        return encoding == 0 ? readPlainCells(c, row.count, sink)
                             : readCompactCells(c, row.count, sink);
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

// The first pass: every row, the palette and the end, delivering nothing. On success the reader
// is left at the end with the palette's place known.
bool validate(Reader& reader) {
    Row row{};
    for (;;) {
        switch (reader.next(row, CellSink<false>{})) {
        case Step::row:
            continue;
        case Step::end:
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
    Header header;
    if (!readHeader(frame, length, header))
        return PELKO_MALFORMED;
    Reader checking(header, frame, length);
    if (!validate(checking))
        return PELKO_MALFORMED;
    *info = header.info;
    info->palette_entry_count = checking.paletteCount;
    pelko_terminal_cell cells[PELKO_TERMINAL_MAX_COLUMNS];
    Reader delivering(header, frame, length);
    Row next{};
    // Every row was read once already, so the second reading cannot fail.
    while (delivering.rowsLeft > 0) {
        --delivering.rowsLeft;
        (void)delivering.readRow(next, CellSink<true>{cells});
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
    Header header;
    if (!readHeader(frame, length, header))
        return PELKO_MALFORMED;
    Reader reader(header, frame, length);
    if (!validate(reader))
        return PELKO_MALFORMED;
    *count = reader.paletteCount;
    if (reader.paletteCount == 0)
        return PELKO_OK;
    if (entries == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (capacity < reader.paletteCount)
        return PELKO_OUTPUT_TOO_SMALL;
    const std::size_t entriesSize = std::size_t{reader.paletteCount} * sizeof(*entries);
    if (!range_ok(entries, entriesSize) || overlaps(frame, length, entries, entriesSize))
        return PELKO_BAD_ARGUMENT;
    for (std::uint32_t i = 0; i < reader.paletteCount; ++i) {
        const std::uint8_t* entry = frame + reader.paletteAt + i * kPaletteEntry;
        entries[i].index = entry[0];
        entries[i].rgb = loadBe32(entry + 1);
    }
    return PELKO_OK;
}
