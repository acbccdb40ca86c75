/*
 * Builds terminal frames byte by byte with TerminalFrameBuilder, hands them to the C decoder, and
 * compares the status, the header info and the delivered rows with what was put in. decode() is
 * the path most tests take: it calls pelko_terminal_frame_decode with collect as the row callback
 * and gathers the result in a Decoded. The palette is read by a second entry point,
 * pelko_terminal_frame_palette, which takes the same raw bytes. The malformed cases change a
 * builder's fields or its finished records before bytes() is called, while the later tests sweep
 * UTF-8 texts, printable runs and palette indexes systematically. The tests share no state, since
 * each builds its own frames.
 */
#include "native/testing/terminal_frame_builder.h"
#include "native/testing/utf8_model.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pelko/terminal.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::TerminalBytes;
using pelko::test_support::TerminalFrameBuilder;
using pelko::test_support::TerminalOps;
using pelko::test_support::TerminalPlainCell;

// One callback invocation, kept by value so that a test can look at the cells after the decoder
// has returned.
struct DeliveredRow {
    std::uint16_t index;
    bool wrapped;
    std::vector<pelko_terminal_cell> cells;
};

// The rows are kept beside the status so that a refusal can also be checked for having delivered
// nothing.
struct Decoded {
    pelko_status status;
    pelko_terminal_frame_info info;
    std::vector<DeliveredRow> rows;
};

// Row callback for the decoder. The context must be a pointer to a std::vector<DeliveredRow>,
// because the cast is unchecked. The cells are copied here, so the tests do not depend on how long
// the decoder's array lives, and push_back keeps the order of delivery.
void collect(void* context, std::uint16_t index, bool wrapped, const pelko_terminal_cell* cells,
             std::uint32_t count) {
    static_cast<std::vector<DeliveredRow>*>(context)->push_back(
        {index, wrapped, std::vector<pelko_terminal_cell>(cells, cells + count)});
}

Decoded decode(const TerminalBytes& frame) {
    // Value-initialised, so info reads as zeros wherever the decoder writes nothing.
    Decoded out{};
    out.status = pelko_terminal_frame_decode(frame.data(), static_cast<ptrdiff_t>(frame.size()),
                                             &out.info, &out.rows, collect);
    return out;
}

// Takes exactly text_length bytes and looks for no terminator, so a zero byte inside a text would
// be kept and an empty text gives an empty string.
std::string textOf(const pelko_terminal_cell& cell) {
    return std::string(reinterpret_cast<const char*>(cell.text), cell.text_length);
}

TerminalFrameBuilder withPlainCells(const std::vector<TerminalPlainCell>& cells) {
    TerminalFrameBuilder frame;
    frame.plainRow(0, cells);
    return frame;
}

// The cell count is passed apart from the ops, which lets a case make the two disagree, such as a
// count of 2 with ops that produce a single cell.
TerminalFrameBuilder withCompact(std::uint16_t count, const TerminalOps& ops) {
    TerminalFrameBuilder frame;
    frame.compactRow(0, count, ops);
    return frame;
}

TEST(TerminalFrameDecode, HeaderOnlyFrameDecodesAndOneMoreByteIsMalformed) {
    TerminalFrameBuilder frame;
    // 0xB sets the bits 8, 2 and 1 together. It lies under 16, the value that the malformed cases
    // use for a refused mode.
    frame.modes = 0xB;
    frame.cursorShape = 2;
    const TerminalBytes bytes = frame.bytes();
    // The header takes 60 bytes, a size that later offsets rely on: the first row record starts at
    // byte 60.
    ASSERT_EQ(bytes.size(), 60u);
    const Decoded decoded = decode(bytes);
    ASSERT_EQ(decoded.status, PELKO_OK);
    EXPECT_TRUE(decoded.rows.empty());
    const pelko_terminal_frame_info& info = decoded.info;
    EXPECT_EQ(info.sequence, 7u);
    EXPECT_EQ(info.first_line, 42u);
    EXPECT_EQ(info.columns, 80u);
    EXPECT_EQ(info.rows, 24u);
    EXPECT_EQ(info.cursor_row, 3u);
    EXPECT_EQ(info.cursor_column, 4u);
    EXPECT_EQ(info.cursor_visible, 1u);
    EXPECT_EQ(info.modes, 0xBu);
    EXPECT_EQ(info.full, 1u);
    EXPECT_EQ(info.row_count, 0u);
    EXPECT_EQ(info.history, 1000u);
    EXPECT_EQ(info.epoch, 2u);
    EXPECT_EQ(info.cursor_shape, 2u);
    EXPECT_EQ(info.foreground, 0x02FFFFFFu);
    EXPECT_EQ(info.cursor_color, 0x02AABBCCu);
    EXPECT_EQ(info.palette_present, 0u);
    EXPECT_EQ(info.palette_entry_count, 0u);

    // With no rows and no palette the frame has to end at byte 60, so even a single zero byte
    // after it is refused, not ignored.
    frame.trailing = {0};
    EXPECT_EQ(decode(frame.bytes()).status, PELKO_MALFORMED);
}

// Every rule of the format broken once, each on a frame that is valid but for that rule.
TEST(TerminalFrameDecode, EveryMalformedRuleIsRefusedWithNoRowDelivered) {
    // The lambdas that use this string capture it by reference, which holds because they are
    // called before the test returns.
    const std::string thirtyThree(33, 'x');
    // Each case is a function that builds its own frame when the loop reaches it, so no change to
    // a builder leaks into the next case. The name is what a failure prints.
    const std::vector<std::pair<const char*, std::function<TerminalBytes()>>> cases = {
        {"59 bytes",
         [] {
             TerminalBytes b = TerminalFrameBuilder().bytes();
             b.pop_back();
             return b;
         }},
        {"4 bytes",
         [] {
             return TerminalBytes{'P', 'L', 'K', 'S'};
         }},
        {"a wrong magic",
         [] {
             TerminalFrameBuilder f;
             f.magic[3] = 'T';
             return f.bytes();
         }},
        {"version 3",
         [] {
             // Versions 3 and 6 are both refused, while version 4 is still decoded, as
             // CompactStyleRunStyleAndVersionFourRows shows with its different row layout.
             TerminalFrameBuilder f;
             f.version = 3;
             return f.bytes();
         }},
        {"version 6",
         [] {
             TerminalFrameBuilder f;
             f.version = 6;
             return f.bytes();
         }},
        {"0 columns",
         [] {
             TerminalFrameBuilder f;
             f.columns = 0;
             return f.bytes();
         }},
        {"501 columns",
         [] {
             TerminalFrameBuilder f;
             f.columns = 501;
             return f.bytes();
         }},
        {"0 rows",
         [] {
             TerminalFrameBuilder f;
             f.rows = 0;
             return f.bytes();
         }},
        {"301 rows",
         [] {
             TerminalFrameBuilder f;
             f.rows = 301;
             return f.bytes();
         }},
        {"a row count above rows",
         [] {
             TerminalFrameBuilder f;
             f.rows = 2;
             f.rowCount = 3;
             return f.bytes();
         }},
        {"modes 16",
         [] {
             TerminalFrameBuilder f;
             f.modes = 16;
             return f.bytes();
         }},
        {"cursor visible 2",
         [] {
             TerminalFrameBuilder f;
             f.cursorVisible = 2;
             return f.bytes();
         }},
        {"cursor shape 3",
         [] {
             TerminalFrameBuilder f;
             f.cursorShape = 3;
             return f.bytes();
         }},
        {"a foreground of kind 1",
         [] {
             TerminalFrameBuilder f;
             // The top byte of a colour is its kind. Kind 1 is refused for the frame's own
             // colours, although a cell may carry it: 0x01000005 is accepted as a cell foreground
             // further down.
             f.foreground = 0x01000000;
             return f.bytes();
         }},
        {"a background of kind 3",
         [] {
             TerminalFrameBuilder f;
             f.background = 0x03000000;
             return f.bytes();
         }},
        {"a cursor colour of kind 1",
         [] {
             TerminalFrameBuilder f;
             f.cursorColor = 0x01123456;
             return f.bytes();
         }},
        {"the palette missing",
         [] {
             TerminalFrameBuilder f;
             f.plainRow(0, {{"a"}});
             // The flag announces a palette but palette() is never called, so the bytes stop after
             // the row, where the palette would begin.
             f.palettePresent = 1;
             return f.bytes();
         }},
        {"a palette count of 257",
         [] {
             TerminalFrameBuilder f;
             f.plainRow(0, {{"a"}});
             std::vector<std::pair<std::uint8_t, std::uint32_t>> entries;
             // An index is a single byte, so 257 entries cannot all differ: i = 256 wraps to index
             // 0, which the first entry already has.
             for (int i = 0; i < 257; ++i)
                 entries.push_back({static_cast<std::uint8_t>(i), 0});
             f.palette(entries);
             return f.bytes();
         }},
        {"a palette shorter than its count",
         [] {
             TerminalFrameBuilder f;
             f.palette({{1, 1}, {2, 2}});
             // Only the last byte of the second entry goes. The count still says 2, so the decoder
             // must compare the bytes left with the count before it reads the entries.
             f.paletteBytes->pop_back();
             return f.bytes();
         }},
        {"a repeated palette index",
         [] {
             TerminalFrameBuilder f;
             f.plainRow(0, {{"a"}});
             // The two entries for index 4 are not neighbours and carry different values, so
             // comparing each entry with the one before it would not find the repeat.
             f.palette({{4, 0x112233}, {5, 0}, {4, 0}});
             return f.bytes();
         }},
        {"a palette value with a top byte",
         [] {
             TerminalFrameBuilder f;
             f.plainRow(0, {{"a"}});
             // Palette values are 24-bit colours without a kind, so a nonzero top byte is refused
             // even where the same number would be a valid cell colour.
             f.palette({{4, 0x01112233}});
             return f.bytes();
         }},
        {"a row index equal to rows",
         [] {
             TerminalFrameBuilder f;
             // The builder's default is 24 rows, so the valid indexes run from 0 to 23 and 24 is
             // the first one outside.
             f.plainRow(24, {{"a"}});
             return f.bytes();
         }},
        {"a cell count above columns",
         [] {
             TerminalFrameBuilder f;
             f.columns = 2;
             f.plainRow(0, {{"a"}, {"b"}, {"c"}});
             return f.bytes();
         }},
        {"wrapped 2",
         [] {
             TerminalFrameBuilder f;
             f.plainRow(0, {{"a"}}, 2);
             return f.bytes();
         }},
        {"encoding 2",
         [] {
             TerminalFrameBuilder f;
             // Uses the general row helper because the encoding byte, the last argument, has to
             // hold a value that neither the plain nor the compact helper writes.
             f.rowWithCount(0, 1, TerminalFrameBuilder::plainCells({{"a"}}), 0, 2);
             return f.bytes();
         }},
        {"a row cut short",
         [] {
             TerminalFrameBuilder f;
             f.plainRow(0, {{"a"}});
             // Cuts a finished record, so the cell count still promises one whole cell while its
             // last byte is gone.
             f.rowRecords[0].pop_back();
             return f.bytes();
         }},
        {"rows fewer than the row count",
         [] {
             TerminalFrameBuilder f;
             f.plainRow(0, {{"a"}});
             // Overrides the count in the header: two rows are announced and one record follows.
             f.rowCount = 2;
             return f.bytes();
         }},
        {"a 33-byte text", [&] { return withPlainCells({{thirtyThree}}).bytes(); }},
        {"bad UTF-8", [] { return withPlainCells({{"\xC3\x28"}}).bytes(); }},
        {"a lone continuation byte", [] { return withPlainCells({{"\x80"}}).bytes(); }},
        {"a cell foreground of kind 3",
         [] {
             // Cells accept kinds 1 and 2 as well as a plain 0, so 3 is the first kind refused for
             // them.
             return withPlainCells({{"a", 1, 0x03000000}}).bytes();
         }},
        {"a cell background of kind 3",
         [] {
             return withPlainCells({{"a", 1, 0, 0x03000000}}).bytes();
         }},
        {"flags 0x600",
         [] {
             // 0x600 is 0x400 plus 0x200. The accepted row in the next test uses 0x5FF, which
             // contains 0x400 but not 0x200, so 0x200 is the bit that causes the refusal.
             return withPlainCells({{"a", 1, 0, 0, 0x600}}).bytes();
         }},
        {"width 3",
         [] {
             return withPlainCells({{"a", 3}}).bytes();
         }},
        {"a row ending in width 2",
         [] {
             // A width-2 cell must be followed by a width-0 cell for its second column. Here the
             // row ends first. The next three cases break the same pairing from the other sides: a
             // width 0 with nothing before it, one after a width 1, and a width 1 where the width
             // 0 belongs.
             return withPlainCells({{"a"}, {"\xE4\xB8\x80", 2}}).bytes();
         }},
        {"width 0 first",
         [] {
             return withPlainCells({{"", 0}, {"a"}}).bytes();
         }},
        {"width 0 after width 1",
         [] {
             return withPlainCells({{"a"}, {"", 0}}).bytes();
         }},
        {"width 1 after width 2",
         [] {
             return withPlainCells({{"\xE4\xB8\x80", 2}, {"a"}}).bytes();
         }},
        {"compact: a repeat first", [] { return withCompact(2, TerminalOps().repeat(2)).bytes(); }},
        {"compact: two styles",
         [] {
             // Two styles with no cell between them are refused even though they are identical and
             // the single cell of the row is present.
             return withCompact(1, TerminalOps().style(0, 0, 0).style(0, 0, 0).cell(1, "a"))
                 .bytes();
         }},
        {"compact: a style then a repeat",
         [] {
             // The cell and the repeat of 2 fill the 3 cells exactly, so the count is right and
             // only the order is wrong: a repeat may not come straight after a style.
             return withCompact(3, TerminalOps().cell(1, "a").style(0, 0, 1).repeat(2)).bytes();
         }},
        {"compact: a repeat of 0",
         [] { return withCompact(2, TerminalOps().cell(1, "a").repeat(0).cell(1, "b")).bytes(); }},
        {"compact: a run of 0",
         [] { return withCompact(1, TerminalOps().runOf(0, "").cell(1, "b")).bytes(); }},
        {"compact: a repeat beyond the row",
         [] { return withCompact(3, TerminalOps().cell(1, "a").repeat(3)).bytes(); }},
        {"compact: a run beyond the row",
         [] { return withCompact(2, TerminalOps().run("abc")).bytes(); }},
        {"compact: a run byte of 0x1F",
         [] { return withCompact(2, TerminalOps().run("a\x1F")).bytes(); }},
        {"compact: a run byte of 0x7F",
         [] { return withCompact(2, TerminalOps().run("a\x7F")).bytes(); }},
        {"compact: a lead byte 0xC3",
         [] { return withCompact(2, TerminalOps().cell(1, "a").raw(0xC3)).bytes(); }},
        {"compact: a lead byte 0xFF",
         [] { return withCompact(1, TerminalOps().raw(0xFF)).bytes(); }},
        {"compact: a text length of 33 in a lead byte",
         [&] {
             // The lead byte is written by hand as 0x40 | 33 = 0x61, and all 33 bytes of text do
             // follow it. The length is therefore refused for being over the limit, not for
             // running past the frame.
             return withCompact(1, TerminalOps().cellWithLead(0x40 | 33, thirtyThree)).bytes();
         }},
        {"compact: a style with flags 0x600",
         [] { return withCompact(1, TerminalOps().style(0, 0, 0x600).cell(1, "a")).bytes(); }},
        {"compact: a repeat of a wide cell",
         [] {
             // The wide cell, its width-0 partner and the repeat of 2 add up to the 4 cells
             // declared. What is refused is the repeat itself, which would copy the second half of
             // a wide cell.
             return withCompact(4, TerminalOps().cell(2, "\xE4\xB8\x80").cell(0, "").repeat(2))
                 .bytes();
         }},
        {"compact: ops ending before the cells",
         [] { return withCompact(2, TerminalOps().cell(1, "a")).bytes(); }},
        {"a frame whose rows are valid and whose palette is not",
         [] {
             TerminalFrameBuilder f;
             f.plainRow(0, {{"a"}}).plainRow(1, {{"b"}});
             // The palette comes after the rows, and its repeated index 1 is the only error. Since
             // the loop below expects no rows, the decoder must have checked the palette before
             // its first callback.
             f.palette({{1, 0}, {1, 0}});
             return f.bytes();
         }},
    };
    for (const auto& [name, make] : cases) {
        const TerminalBytes bytes = make();
        const Decoded decoded = decode(bytes);
        EXPECT_EQ(decoded.status, PELKO_MALFORMED) << name;
        // An empty list means that the whole frame is validated before any row is handed out, so a
        // caller never has to undo part of a refused frame.
        EXPECT_TRUE(decoded.rows.empty()) << name;
        // A marker value that would show any write to the count. The entries array has the maximum
        // size, so a result of PELKO_OUTPUT_TOO_SMALL cannot hide the refusal.
        std::uint32_t count = 0xAAAA;
        pelko_terminal_palette_entry entries[PELKO_TERMINAL_PALETTE_MAX];
        // The palette call must refuse the same frames as the decoder, including those whose only
        // error is in a row, so it cannot skip over the rows unchecked.
        EXPECT_EQ(pelko_terminal_frame_palette(bytes.data(), static_cast<ptrdiff_t>(bytes.size()),
                                               entries, PELKO_TERMINAL_PALETTE_MAX, &count),
                  PELKO_MALFORMED)
            << name;
        EXPECT_EQ(count, 0xAAAAu) << name << ": the count is left unwritten";
    }
}

TEST(TerminalFrameDecode, AcceptedFramesDeliverTheirRowsInFrameOrder) {
    TerminalFrameBuilder frame;
    frame.rows = 3;
    // Row 200 and column 900 lie far outside a screen of 3 rows and 80 columns. The cursor
    // position is passed on as it is and not checked against the size.
    frame.cursorRow = 200;
    frame.cursorColumn = 900;
    // Widths 2, 0 and 1 form a valid sequence: the wide cell, its second column, then an ordinary
    // cell with no text. The last argument marks the row as wrapped.
    frame.plainRow(2, {{"\xE4\xB8\x80", 2, 0x01000005, 0x02102030, 0x5FF}, {"", 0}, {"", 1}}, 1);
    // The 5 cells are made up of 2 from the run, 1 from the single cell and 2 from the repeat. The
    // style op between them stays in force until another replaces it.
    frame.compactRow(0, 5,
                     TerminalOps()
                         .style(0x01000001, 0, 3)
                         .run("ab")
                         .style(0, 0x02000002, 0)
                         .cell(1, "\xC3\xA9")
                         .repeat(2));
    frame.plainRow(2, {{"z"}});
    const Decoded decoded = decode(frame.bytes());
    ASSERT_EQ(decoded.status, PELKO_OK);
    EXPECT_EQ(decoded.info.cursor_row, 200u) << "a cursor beyond the screen is kept";
    EXPECT_EQ(decoded.info.row_count, 3u);
    // Rows come back in the order of their records, here 2, 0, 2. They are neither sorted nor
    // merged by index.
    ASSERT_EQ(decoded.rows.size(), 3u);

    const DeliveredRow& wide = decoded.rows[0];
    EXPECT_EQ(wide.index, 2u);
    EXPECT_TRUE(wide.wrapped);
    ASSERT_EQ(wide.cells.size(), 3u);
    EXPECT_EQ(textOf(wide.cells[0]), "\xE4\xB8\x80");
    EXPECT_EQ(wide.cells[0].width, 2u);
    EXPECT_EQ(wide.cells[0].flags, 0x5FFu);
    EXPECT_EQ(wide.cells[0].foreground, 0x01000005u);
    EXPECT_EQ(wide.cells[0].background, 0x02102030u);
    EXPECT_EQ(wide.cells[1].width, 0u);
    EXPECT_EQ(wide.cells[2].text_length, 0u) << "an empty text in a width-1 cell";

    const DeliveredRow& compact = decoded.rows[1];
    EXPECT_EQ(compact.index, 0u);
    EXPECT_FALSE(compact.wrapped);
    ASSERT_EQ(compact.cells.size(), 5u);
    const char* texts[] = {"a", "b", "\xC3\xA9", "\xC3\xA9", "\xC3\xA9"};
    for (std::size_t i = 0; i < 5; ++i)
        EXPECT_EQ(textOf(compact.cells[i]), texts[i]) << i;
    EXPECT_EQ(compact.cells[0].foreground, 0x01000001u);
    EXPECT_EQ(compact.cells[1].flags, 3u);
    EXPECT_EQ(compact.cells[2].foreground, 0u) << "the second style replaces the first";
    EXPECT_EQ(compact.cells[4].background, 0x02000002u) << "a repeat copies the style";

    EXPECT_EQ(decoded.rows[2].index, 2u) << "an index may repeat";
}

TEST(TerminalFrameDecode, CompactStyleRunStyleAndVersionFourRows) {
    TerminalFrameBuilder styled;
    // The first style covers both cells of the run and the second covers only the cell after it,
    // so the flags come out as 3, 3, 6.
    styled.compactRow(0, 3, TerminalOps().style(1, 2, 3).run("ab").style(4, 5, 6).cell(1, "c"));
    const Decoded a = decode(styled.bytes());
    ASSERT_EQ(a.status, PELKO_OK);
    ASSERT_EQ(a.rows.size(), 1u);
    EXPECT_EQ(a.rows[0].cells[1].flags, 3u);
    EXPECT_EQ(a.rows[0].cells[2].flags, 6u);

    // Version 4 has no encoding byte: the byte after the cell count is the first cell's width.
    TerminalFrameBuilder old;
    old.version = 4;
    old.plainRow(1, {{"q", 1, 0, 0, 9}});
    const TerminalBytes bytes = old.bytes();
    // 60 skips the header and 5 reaches the byte behind the cell count in the first record. The
    // value 1 is the width of "q", which proves that the builder really wrote the older layout
    // before the decoder is asked to read it.
    EXPECT_EQ(bytes[60 + 5], 1u);
    const Decoded b = decode(bytes);
    ASSERT_EQ(b.status, PELKO_OK);
    ASSERT_EQ(b.rows.size(), 1u);
    EXPECT_EQ(textOf(b.rows[0].cells[0]), "q");
    EXPECT_EQ(b.rows[0].cells[0].flags, 9u);
}

TEST(TerminalFramePalette, EntriesCountsAndBuffers) {
    TerminalFrameBuilder frame;
    frame.plainRow(0, {{"a"}});
    // The indexes are deliberately out of order and include both ends of the byte range. The
    // entries must come back in frame order, so entries[0] is index 9.
    frame.palette({{9, 0x112233}, {0, 0xFFFFFF}, {255, 0}});
    const TerminalBytes bytes = frame.bytes();
    const auto length = static_cast<ptrdiff_t>(bytes.size());
    const Decoded decoded = decode(bytes);
    ASSERT_EQ(decoded.status, PELKO_OK);
    EXPECT_EQ(decoded.info.palette_present, 1u);
    EXPECT_EQ(decoded.info.palette_entry_count, 3u);

    pelko_terminal_palette_entry entries[3] = {};
    std::uint32_t count = 0;
    ASSERT_EQ(pelko_terminal_frame_palette(bytes.data(), length, entries, 3, &count), PELKO_OK);
    EXPECT_EQ(count, 3u);
    EXPECT_EQ(entries[0].index, 9u);
    EXPECT_EQ(entries[0].rgb, 0x112233u);
    EXPECT_EQ(entries[2].index, 255u);

    // Cleared so that the 3 expected below can only come from this call and not from the
    // successful one before it.
    count = 0;
    EXPECT_EQ(pelko_terminal_frame_palette(bytes.data(), length, entries, 2, &count),
              PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(count, 3u) << "the needed count is written";
    // A null buffer is refused when its capacity is 3. The loop below shows that null is accepted
    // with a capacity of 0 when there are no entries to write.
    EXPECT_EQ(pelko_terminal_frame_palette(bytes.data(), length, nullptr, 3, &count),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_frame_palette(bytes.data(), length, nullptr, 3, nullptr),
              PELKO_BAD_ARGUMENT);
    // The output is pointed at byte 8 of the frame itself, where writing entries would overwrite
    // input. The copy is enlarged but length still names the original frame, so the frame that is
    // passed stays valid and only the overlap is wrong.
    TerminalBytes inside = bytes;
    inside.resize(bytes.size() + 64);
    EXPECT_EQ(pelko_terminal_frame_palette(
                  inside.data(), length,
                  reinterpret_cast<pelko_terminal_palette_entry*>(inside.data() + 8), 3, &count),
              PELKO_BAD_ARGUMENT)
        << "entries overlapping the frame";

    // An empty palette and none at all both give no entries, with no buffer needed.
    for (const bool empty : {true, false}) {
        TerminalFrameBuilder plain;
        if (empty)
            plain.palette({});
        const TerminalBytes b = plain.bytes();
        // A nonzero start value, so the 0 below shows that the count was written.
        count = 77;
        EXPECT_EQ(pelko_terminal_frame_palette(b.data(), static_cast<ptrdiff_t>(b.size()), nullptr,
                                               0, &count),
                  PELKO_OK);
        EXPECT_EQ(count, 0u);
    }
}

// Every index once is a full palette; any one index in place of another is a repeat, wherever
// the two stand and whichever index it is.
TEST(TerminalFramePalette, AFullPaletteAndEachOfItsRepeats) {
    std::vector<std::pair<std::uint8_t, std::uint32_t>> full;
    // 7 is odd, so i * 7 + 3 taken modulo 256 reaches every index exactly once, out of order: 3,
    // 10, 17 and so on up to 255 at i = 36, then 6 at i = 37.
    for (int i = 0; i < 256; ++i)
        full.push_back({static_cast<std::uint8_t>(i * 7 + 3), static_cast<std::uint32_t>(i)});
    const auto statusOf = [](const std::vector<std::pair<std::uint8_t, std::uint32_t>>& entries) {
        TerminalFrameBuilder frame;
        frame.palette(entries);
        return decode(frame.bytes());
    };
    const Decoded decoded = statusOf(full);
    ASSERT_EQ(decoded.status, PELKO_OK);
    EXPECT_EQ(decoded.info.palette_entry_count, 256u);
    // These are positions in the list, not palette indexes. They cover the two ends, a
    // neighbouring pair and a pair far apart, with the overwritten entry both before and after its
    // twin.
    for (const auto& [from, to] : {std::pair{0, 255}, {255, 0}, {17, 18}, {100, 3}}) {
        auto repeated = full;
        // The entry at `to` takes the index of the one at `from`, and the count stays 256. For 0
        // over 255, the last entry changes from index 252 to 3, so 3 occurs twice and 252 is
        // missing.
        repeated[static_cast<std::size_t>(to)].first = full[static_cast<std::size_t>(from)].first;
        EXPECT_EQ(statusOf(repeated).status, PELKO_MALFORMED) << from << " over " << to;
    }
    EXPECT_EQ(statusOf(std::vector<std::pair<std::uint8_t, std::uint32_t>>(256, {0, 0})).status,
              PELKO_MALFORMED);
}

TEST(TerminalFrameDecode, ArgumentsAreChecked) {
    const TerminalBytes bytes = TerminalFrameBuilder().bytes();
    const auto length = static_cast<ptrdiff_t>(bytes.size());
    pelko_terminal_frame_info info{};
    std::vector<DeliveredRow> rows;
    EXPECT_EQ(pelko_terminal_frame_decode(bytes.data(), length, nullptr, &rows, collect),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_frame_decode(bytes.data(), length, &info, &rows, nullptr),
              PELKO_BAD_ARGUMENT);
    // A null frame is a bad argument when its length is 60, but with a length of 0, further down,
    // it counts as an empty frame and is merely malformed. Callers can tell the two apart by the
    // status.
    EXPECT_EQ(pelko_terminal_frame_decode(nullptr, 60, &info, &rows, collect), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_frame_decode(bytes.data(), -1, &info, &rows, collect),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_frame_decode(nullptr, 0, &info, &rows, collect), PELKO_MALFORMED);
    // Room for the frame and an info struct behind it. Placing the struct at byte 56 makes it
    // overlap only the last 4 of the 60 frame bytes, so a check of the starting addresses alone
    // would miss it, and the struct still ends inside the buffer.
    TerminalBytes room(bytes.size() + sizeof(info) + 8);
    std::memcpy(room.data(), bytes.data(), bytes.size());
    EXPECT_EQ(pelko_terminal_frame_decode(
                  room.data(), length,
                  reinterpret_cast<pelko_terminal_frame_info*>(room.data() + 56), &rows, collect),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_terminal_frame_decode(bytes.data(), length, &info, nullptr, collect), PELKO_OK)
        << "the context is passed through, null or not";
}

// A cell's text is accepted exactly when it is UTF-8, wherever it lies: in a plain or a compact
// row, with the frame going on after it (a palette follows) or ending with it, and with the
// character at every place up to and across the sixteenth byte, where the checks change.
TEST(TerminalFrameDecode, CellTextsAreAcceptedExactlyWhenTheyAreUtf8) {
    // Values on both sides of each limit UTF-8 sets for a second byte. After 0xE0 it must be at
    // least 0xA0, after 0xED at most 0x9F, after 0xF0 at least 0x90 and after 0xF4 at most 0x8F.
    // 0xC1 and 0xC2, like 0xF4 and 0xF5, are the borders between invalid and valid lead bytes.
    const std::vector<std::uint8_t> edges = {0x00, 0x41, 0x7F, 0x80, 0x8F, 0x90, 0x9F,
                                             0xA0, 0xBF, 0xC0, 0xC1, 0xC2, 0xDF, 0xE0,
                                             0xED, 0xEF, 0xF0, 0xF4, 0xF5, 0xFF};
    std::vector<std::vector<std::uint8_t>> middles;
    for (unsigned a = 0x80; a < 0x100; ++a) {
        // The byte alone: a lead byte whose sequence is cut off by the end of the text, or a stray
        // continuation byte.
        middles.push_back({std::uint8_t(a)});
        // A continuation byte first is refused whatever follows.
        for (const std::uint8_t b : a < 0xC0 ? std::vector<std::uint8_t>{0x41} : edges) {
            middles.push_back({std::uint8_t(a), b});
            if (a < 0xC0)
                continue;
            // The third byte only has to be a continuation or not.
            for (const std::uint8_t c :
                 a < 0xE0 ? std::vector<std::uint8_t>{0x41, 0x80}
                          : std::vector<std::uint8_t>{0x41, 0x7F, 0x80, 0xBF, 0xC0}) {
                middles.push_back({std::uint8_t(a), b, c});
                // Only leads from 0xF0 can need a fourth byte. It is always a valid continuation,
                // so the result depends on the three bytes before it.
                if (a >= 0xF0)
                    middles.push_back({std::uint8_t(a), b, c, 0x80});
            }
        }
    }
    // Valid characters of 3, 2 and 4 bytes in a row, 9 bytes in all, so that a check must find
    // each next character correctly.
    middles.push_back({0xE4, 0xB8, 0x80, 0xCC, 0x81, 0xF0, 0x9F, 0x98, 0x80});
    std::vector<std::pair<std::uint8_t, std::uint32_t>> entries;
    for (int i = 0; i < 16; ++i)
        entries.push_back({static_cast<std::uint8_t>(i), 0x123456});
    std::size_t checked = 0, mismatches = 0;
    // Pairs of the number of letters before and after the middle. With 12 before, a 4-byte
    // character ends exactly on the sixteenth byte; with 14 or 15 it crosses it. The longest text
    // is 14 + 9 + 2 = 25 bytes, under the 32-byte limit, so length never decides the result.
    const std::pair<std::size_t, std::size_t> places[] = {{0, 0},  {1, 0},  {13, 0}, {14, 0},
                                                          {15, 0}, {12, 2}, {14, 2}};
    for (const auto& [before, after] : places)
        for (const auto& middle : middles) {
            std::string text(before, 'a');
            text.append(middle.begin(), middle.end());
            text.append(after, 'z');
            // The expected answer comes from the model in utf8_model.h, and the decoder must agree
            // with it in both directions, accepting as well as refusing.
            const bool expected = pelko::test_support::modelUtf8({text.begin(), text.end()});
            for (const bool compact : {false, true})
                for (const bool followed : {false, true}) {
                    TerminalFrameBuilder frame;
                    if (compact)
                        frame.compactRow(0, 2, TerminalOps().cell(1, text).cell(1, "b"));
                    else
                        frame.plainRow(0, {TerminalPlainCell(text), TerminalPlainCell("b")});
                    if (followed)
                        frame.palette(entries);
                    ++checked;
                    const Decoded out = decode(frame.bytes());
                    // The counter goes up for each mismatch, but only the first four are printed.
                    // One broken rule could otherwise flood the log, and the total is still
                    // checked at the end.
                    if ((out.status == PELKO_OK) != expected && ++mismatches < 5)
                        ADD_FAILURE() << testing::PrintToString(text) << " compact " << compact
                                      << " followed " << followed;
                }
        }
    EXPECT_EQ(mismatches, 0u) << "of " << checked;
}

// A run is refused for one byte outside 0x20 to 0x7E at any place, in runs short and long, with
// the frame going on after the run or ending with it.
TEST(TerminalFrameDecode, RunsAreRefusedForAnyByteOutsideThePrintableRange) {
    for (std::size_t n = 1; n <= 20; ++n)
        for (const bool followed : {false, true}) {
            std::string run;
            // Alternates the two ends of the accepted range, so the undamaged run already tests
            // both limits.
            for (std::size_t i = 0; i < n; ++i)
                run += static_cast<char>(i % 2 == 0 ? 0x20 : 0x7E);
            // Goes one step past the last byte on purpose. When at equals n nothing is replaced,
            // so the run stays valid and must be accepted, which shows that the refusals come from
            // the bad byte.
            for (std::size_t at = 0; at <= n; ++at)
                for (const std::uint8_t bad : {0x00, 0x1F, 0x7F, 0x80, 0xFF}) {
                    std::string text = run;
                    if (at < n)
                        text[at] = static_cast<char>(bad);
                    TerminalFrameBuilder frame;
                    frame.compactRow(0, static_cast<std::uint16_t>(n), TerminalOps().run(text));
                    if (followed)
                        frame.palette({{1, 0x102030}});
                    EXPECT_EQ(decode(frame.bytes()).status, at < n ? PELKO_MALFORMED : PELKO_OK)
                        << n << " bytes, " << int(bad) << " at " << at << " followed " << followed;
                }
        }
}

} // namespace
