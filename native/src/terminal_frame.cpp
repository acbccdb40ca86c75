#include "common.h"
#include "json_input_internal.h"
#include "utf8_state.h"

#include <bit>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif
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

// The row rules, gathered without a branch so that a walk over valid cells takes none but its
// bounds checks: a broken rule sets a bit that the row's end looks at. A wide character's cell
// is followed by its continuation of width 0 and no other cell has width 0, so a row neither
// starts with a continuation nor ends wide.
constexpr unsigned widthRule(std::uint8_t width, std::uint8_t previous) {
    return static_cast<unsigned>(width > 2) |
           static_cast<unsigned>((width == 0) != (previous == 2));
}

// The same rule as a table over whether the previous cell was wide and the width: one load in
// place of the comparisons.
struct WidthTable {
    std::uint8_t broken[2][256];
};

constexpr WidthTable makeWidthTable() {
    WidthTable t{};
    for (unsigned width = 0; width < 256; ++width) {
        const auto w = static_cast<std::uint8_t>(width);
        t.broken[0][width] = static_cast<std::uint8_t>(widthRule(w, 1));
        t.broken[1][width] = static_cast<std::uint8_t>(widthRule(w, 2));
    }
    return t;
}

inline constexpr WidthTable kWidths = makeWidthTable();

inline unsigned widthBroken(std::uint8_t width, std::uint8_t previous) {
    return kWidths.broken[previous == 2 ? 1 : 0][width];
}

constexpr unsigned styleBroken(std::uint16_t flags, std::uint32_t fg, std::uint32_t bg) {
    return static_cast<unsigned>(flags >= PELKO_TERMINAL_CELL_FLAGS_LIMIT) |
           static_cast<unsigned>(kindOf(fg) > 2) | static_cast<unsigned>(kindOf(bg) > 2);
}

// A row's rules as its cells are read: broken ones gathered, and the width of the cell before.
struct RowRules {
    unsigned bad = 0;
    std::uint8_t previous = 1;

    void width(std::uint8_t width) {
        bad |= widthBroken(width, previous);
        previous = width;
    }
    bool met() const { return bad == 0 && previous != 2; }
};

constexpr std::uint64_t kHighBits = 0x8080808080808080ull;
constexpr std::uint64_t kEveryByte = 0x0101010101010101ull;

inline std::uint64_t load64(const std::uint8_t* p) {
    std::uint64_t word;
    std::memcpy(&word, p, sizeof word);
    return word;
}

// The bits of a loaded word that hold its first `length` bytes (1 to 8) in memory.
inline std::uint64_t leadingBytes(std::size_t length) {
    const unsigned drop = 64u - 8u * static_cast<unsigned>(length);
    if constexpr (std::endian::native == std::endian::little)
        return ~std::uint64_t{0} >> drop;
    else
        return ~std::uint64_t{0} << drop;
}

// Whether a text of at most 32 bytes is ASCII, a word at a time; eight bytes may be loaded from
// `text` even when it is shorter.
inline bool asciiText(const std::uint8_t* text, std::size_t length) {
    if (length <= 8)
        return length == 0 || (load64(text) & leadingBytes(length) & kHighBits) == 0;
    std::uint64_t any = load64(text + length - 8);
    for (std::size_t i = 0; i + 8 < length; i += 8)
        any |= load64(text + i);
    return (any & kHighBits) == 0;
}

// Most cells show ASCII; the full check runs only for the others. `loadable` says whether eight
// bytes may be loaded from `text`.
inline bool textOk(const std::uint8_t* text, std::size_t length, bool loadable) {
    if (loadable) {
        if (asciiText(text, length))
            return true;
    } else {
        std::size_t i = 0;
        while (i < length && text[i] < 0x80)
            ++i;
        if (i == length)
            return true;
    }
    return pelko::native::utf8_valid_short(text, length);
}

// Whether every byte of a word is 0x20 to 0x7E: below 0x20 the subtraction, at 0x7F and above
// the addition or the byte itself sets its top bit. A borrow or carry only crosses out of a byte
// that is refused already, so the answer for the word is exact.
constexpr bool printableWord(std::uint64_t word) {
    return ((word | (word - 0x20 * kEveryByte) | (word + kEveryByte)) & kHighBits) == 0;
}

// A run's bytes, which the frame holds in full; `loadable` says whether eight bytes may be
// loaded from `run`.
inline bool printableRun(const std::uint8_t* run, std::size_t n, bool loadable) {
    if (n >= 8) {
        bool ok = printableWord(load64(run + n - 8));
        for (std::size_t i = 0; i + 8 < n; i += 8)
            ok &= printableWord(load64(run + i));
        return ok;
    }
    if (loadable) {
        const std::uint64_t keep = leadingBytes(n);
        return printableWord((load64(run) & keep) | (0x20 * kEveryByte & ~keep));
    }
    bool ok = true;
    for (std::size_t i = 0; i < n; ++i)
        ok &= run[i] >= 0x20 && run[i] <= 0x7E;
    return ok;
}

// How many of a palette's 256 marks (each 0 or 1) are set: eight at a time, each byte of the
// sum holding at most 32, then the bytes added in pairs (at most 64 each) and the pairs at once.
inline std::uint32_t markedBytes(const std::uint8_t (&marks)[PELKO_TERMINAL_PALETTE_MAX]) {
    std::uint64_t bytes = 0;
    for (std::size_t i = 0; i < sizeof marks; i += 8)
        bytes += load64(marks + i);
    constexpr std::uint64_t lowBytes = 0x00FF00FF00FF00FFull;
    const std::uint64_t pairs = (bytes & lowBytes) + (bytes >> 8 & lowBytes);
    return static_cast<std::uint32_t>(pairs * 0x0001000100010001ull >> 48);
}

struct Cursor {
    const std::uint8_t* p;
    std::size_t length;
    std::size_t at;

    bool has(std::size_t n) const { return length - at >= n; }
};

// A plain cell's width and text length, and its colours and flags after the text.
constexpr std::size_t kPlainFixed = 12;
constexpr std::size_t kStyleSize = 10;

#if defined(__SSE2__)
// The widest plain cell, and what a walk over cells that have that much room may load past one.
constexpr std::size_t kPlainMost = kPlainFixed + PELKO_TERMINAL_CELL_TEXT_MAX;
constexpr std::size_t kLoadPast = 16;

// The first n bytes of sixteen, for n from 0 to 16.
struct TextMasks {
    alignas(16) std::uint8_t bytes[17][16];
};

constexpr TextMasks makeTextMasks() {
    TextMasks masks{};
    for (std::size_t n = 0; n <= 16; ++n)
        for (std::size_t i = 0; i < n; ++i)
            masks.bytes[n][i] = 0xFF;
    return masks;
}

inline constexpr TextMasks kTextMasks = makeTextMasks();

// Whether a text of up to 16 bytes, of which 16 may be loaded, is UTF-8. Texts of ASCII and
// two-byte characters, the accents and letters that combine, are settled by classifying all
// their bytes at once: every other byte is a lead C2 to DF or a continuation 80 to BF, and the
// continuations lie exactly after the leads. Anything else goes through the byte-wise check.
inline bool textValid16(const std::uint8_t* text, std::size_t length) {
    const __m128i bytes =
        _mm_and_si128(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text)),
                      _mm_load_si128(reinterpret_cast<const __m128i*>(kTextMasks.bytes[length])));
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(bytes));
    if (high == 0)
        return true;
    // As signed bytes, continuations are below -64 and the leads lie in -62..-33.
    const auto continuations =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))));
    const auto leads = static_cast<unsigned>(_mm_movemask_epi8(_mm_and_si128(
        _mm_cmpgt_epi8(bytes, _mm_set1_epi8(-63)), _mm_cmplt_epi8(bytes, _mm_set1_epi8(-32)))));
    // A lead in the sixteenth byte asks for a seventeenth, which no continuation bit matches.
    if ((continuations | leads) == high && leads << 1 == continuations)
        return true;
    return pelko::native::utf8_valid_short(text, length);
}
#endif

// A row's cells are read twice: first every rule is checked and nothing written, then, the frame
// known valid, they are written without checking again.
bool checkPlainCells(Cursor& c, std::size_t count) {
    const std::uint8_t* const p = c.p;
    const std::size_t length = c.length;
    std::size_t at = c.at;
    RowRules rules;
    std::size_t i = 0;
#if defined(__SSE2__)
    // While even the widest cell lies in the frame with sixteen bytes to spare, a cell needs no
    // bounds check, and loads its text and its colours and flags as sixteen bytes each. A
    // saturating subtraction of the limits (kind bytes up to 2, the flags' high byte up to 5,
    // anything elsewhere) leaves a non-zero byte exactly where one is exceeded.
    const std::size_t roomy =
        length >= kPlainMost + kLoadPast ? length - kPlainMost - kLoadPast : 0;
    const __m128i limits =
        _mm_setr_epi8(2, -1, -1, -1, 2, -1, -1, -1, 5, -1, -1, -1, -1, -1, -1, -1);
    __m128i over = _mm_setzero_si128();
    for (; i < count && at <= roomy; ++i) {
        const std::uint8_t* cell = p + at;
        const std::uint8_t width = cell[0];
        const std::size_t textLength = cell[1];
        const std::uint8_t* text = cell + 2;
        if (textLength <= 16) {
            if (!textValid16(text, textLength))
                return false;
        } else if (textLength > PELKO_TERMINAL_CELL_TEXT_MAX || !textOk(text, textLength, true)) {
            return false;
        }
        over = _mm_or_si128(
            over,
            _mm_subs_epu8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(text + textLength)),
                          limits));
        rules.width(width);
        at += kPlainFixed + textLength;
    }
    rules.bad |= static_cast<unsigned>(
        _mm_movemask_epi8(_mm_cmpeq_epi8(over, _mm_setzero_si128())) != 0xFFFF);
#endif
    for (; i < count; ++i) {
        if (length - at < kPlainFixed)
            return false;
        const std::uint8_t* cell = p + at;
        const std::uint8_t width = cell[0];
        const std::size_t textLength = cell[1];
        if (textLength > PELKO_TERMINAL_CELL_TEXT_MAX || length - at - kPlainFixed < textLength)
            return false;
        const std::uint8_t* tail = cell + 2 + textLength;
        rules.width(width);
        rules.bad |= styleBroken(loadBe16(tail + 8), loadBe32(tail), loadBe32(tail + 4));
        // The colours and flags follow the text, so eight bytes can always be loaded from it.
        if (!textOk(cell + 2, textLength, true))
            return false;
        at += kPlainFixed + textLength;
    }
    c.at = at;
    return rules.met();
}

bool checkCompactCells(Cursor& c, std::size_t count) {
    const std::uint8_t* const p = c.p;
    const std::size_t length = c.length;
    std::size_t at = c.at;
    RowRules rules;
    // After a style and at the row's start there is no previous cell a repeat may copy.
    bool afterStyle = false;
    std::size_t made = 0;
    while (made < count) {
        if (at == length)
            return false;
        const std::uint8_t lead = p[at++];
        if (lead < kStyle) {
            const std::uint8_t width = lead >> 6;
            const std::size_t textLength = lead & 0x3F;
            if (textLength > PELKO_TERMINAL_CELL_TEXT_MAX || length - at < textLength)
                return false;
#if defined(__SSE2__)
            if (textLength <= 16 && length - at >= 16) {
                if (!textValid16(p + at, textLength))
                    return false;
            } else
#endif
                if (!textOk(p + at, textLength, length - at >= 8))
                return false;
            rules.width(width);
            at += textLength;
            ++made;
            afterStyle = false;
        } else if (lead == kStyle) {
            if (afterStyle || length - at < kStyleSize)
                return false;
            // A style is always followed by a cell, a run or a refusal, so checking the style
            // here is checking every cell that takes it.
            rules.bad |= styleBroken(loadBe16(p + at + 8), loadBe32(p + at), loadBe32(p + at + 4));
            at += kStyleSize;
            afterStyle = true;
        } else if (lead == kRepeat || lead == kRun) {
            if (length - at < 2)
                return false;
            const std::size_t n = loadBe16(p + at);
            at += 2;
            if (n == 0 || n > count - made)
                return false;
            if (lead == kRepeat) {
                // Every copy meets the width rules exactly when the first does: the same width
                // after itself, which only width 1 allows.
                if (afterStyle || made == 0)
                    return false;
                rules.width(rules.previous);
            } else {
                if (length - at < n || !printableRun(p + at, n, length - at >= 8))
                    return false;
                rules.width(1);
                at += n;
            }
            made += n;
            afterStyle = false;
        } else {
            return false;
        }
    }
    c.at = at;
    return rules.met();
}

// Writes a cell's text. The record's bytes past the text carry nothing, so where the frame has
// the room, the text's 32 bytes are copied whole rather than by a copy of varying length.
inline void writeText(pelko_terminal_cell& cell, const std::uint8_t* text, std::uint8_t length,
                      std::size_t readable) {
    if (readable >= PELKO_TERMINAL_CELL_TEXT_MAX)
        std::memcpy(cell.text, text, PELKO_TERMINAL_CELL_TEXT_MAX);
    else
        std::memcpy(cell.text, text, length);
}

// The fields of a cell record after its text as two words that are stored whole: the text
// length, width, flags and foreground in memory order, then the background.
struct CellTail {
    std::uint64_t first;
    std::uint32_t background;
};
static_assert(offsetof(pelko_terminal_cell, width) ==
              offsetof(pelko_terminal_cell, text_length) + 1);
static_assert(offsetof(pelko_terminal_cell, flags) ==
              offsetof(pelko_terminal_cell, text_length) + 2);
static_assert(offsetof(pelko_terminal_cell, foreground) ==
              offsetof(pelko_terminal_cell, text_length) + 4);
static_assert(offsetof(pelko_terminal_cell, background) ==
              offsetof(pelko_terminal_cell, text_length) + 8);

constexpr std::uint64_t tailWord(std::uint8_t textLength, std::uint8_t width, std::uint16_t flags,
                                 std::uint32_t foreground) {
    if constexpr (std::endian::native == std::endian::little)
        return textLength | std::uint64_t{width} << 8 | std::uint64_t{flags} << 16 |
               std::uint64_t{foreground} << 32;
    else
        return std::uint64_t{textLength} << 56 | std::uint64_t{width} << 48 |
               std::uint64_t{flags} << 32 | foreground;
}

inline void writeTail(pelko_terminal_cell& cell, CellTail tail) {
    auto* const bytes = reinterpret_cast<unsigned char*>(&cell);
    std::memcpy(bytes + offsetof(pelko_terminal_cell, text_length), &tail.first, 8);
    std::memcpy(bytes + offsetof(pelko_terminal_cell, background), &tail.background, 4);
}

void deliverPlainCells(Cursor& c, std::size_t count, pelko_terminal_cell* cells) {
    const std::uint8_t* const p = c.p;
    std::size_t at = c.at;
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* cell = p + at;
        const std::uint8_t textLength = cell[1];
        const std::uint8_t* tail = cell + 2 + textLength;
        writeText(cells[i], cell + 2, textLength, c.length - at - 2);
        writeTail(cells[i], {tailWord(textLength, cell[0], loadBe16(tail + 8), loadBe32(tail)),
                             loadBe32(tail + 4)});
        at += kPlainFixed + textLength;
    }
    c.at = at;
}

void deliverCompactCells(Cursor& c, std::size_t count, pelko_terminal_cell* cells) {
    const std::uint8_t* const p = c.p;
    std::size_t at = c.at;
    // The current style, as the tail of a cell with no text and width 0.
    CellTail style{0, 0};
    for (std::size_t made = 0; made < count;) {
        const std::uint8_t lead = p[at++];
        if (lead < kStyle) {
            const std::uint8_t textLength = lead & 0x3F;
            writeText(cells[made], p + at, textLength, c.length - at);
            writeTail(cells[made],
                      {style.first | tailWord(textLength, lead >> 6, 0, 0), style.background});
            at += textLength;
            ++made;
        } else if (lead == kStyle) {
            style = {tailWord(0, 0, loadBe16(p + at + 8), loadBe32(p + at)), loadBe32(p + at + 4)};
            at += kStyleSize;
        } else {
            const std::size_t n = loadBe16(p + at);
            at += 2;
            if (lead == kRepeat) {
                for (std::size_t k = 0; k < n; ++k)
                    cells[made + k] = cells[made - 1];
            } else {
                const CellTail tail{style.first | tailWord(1, 1, 0, 0), style.background};
                for (std::size_t k = 0; k < n; ++k) {
                    cells[made + k].text[0] = p[at + k];
                    writeTail(cells[made + k], tail);
                }
                at += n;
            }
            made += n;
        }
    }
    c.at = at;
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
        const std::size_t fixed = kRowFixed + (hasEncoding ? 1 : 0);
        if (!Deliver && !c.has(fixed))
            return false;
        row.index = loadBe16(c.p + c.at);
        const std::uint8_t wrapped = c.p[c.at + 2];
        row.count = loadBe16(c.p + c.at + 3);
        const std::uint8_t encoding = hasEncoding ? c.p[c.at + kRowFixed] : 0;
        c.at += fixed;
        row.wrapped = wrapped == 1;
        if constexpr (Deliver) {
            if (encoding == 0)
                deliverPlainCells(c, row.count, cells);
            else
                deliverCompactCells(c, row.count, cells);
            return true;
        } else {
            if (row.index >= header->info.rows || !flag(wrapped) ||
                row.count > header->info.columns || row.count > PELKO_TERMINAL_MAX_COLUMNS ||
                encoding > 1)
                return false;
            return encoding == 0 ? checkPlainCells(c, row.count) : checkCompactCells(c, row.count);
        }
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
        // Each index marks its own byte, and a repeated one marks a byte marked already, so the
        // indexes are distinct exactly when as many bytes are marked as there are entries. The
        // entries only store their marks, so no entry waits on a mark another one wrote.
        std::uint8_t marks[PELKO_TERMINAL_PALETTE_MAX] = {};
        std::uint8_t topBytes = 0;
        const std::uint8_t* entries = c.p + c.at;
        for (std::uint32_t i = 0; i < count; ++i) {
            const std::uint8_t* entry = entries + i * kPaletteEntry;
            marks[entry[0]] = 1;
            topBytes |= entry[1];
        }
        if (markedBytes(marks) != count || topBytes != 0)
            return false;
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
