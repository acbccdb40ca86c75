// The engine's frame decoding: the native header and rows read into CoreTerminalFrame, the
// palette read by its second call, and every refusal as one NoiseError.
#include "core/errors/noise_error.h"
#include "core/terminal/terminal_frame.h"
#include "native/testing/terminal_frame_builder.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <ostream>
#include <stdexcept>

namespace pelko {

// A palette printed as its entries when a comparison fails.
void PrintTo(const CoreTerminalFrame::Palette& palette, std::ostream* out) {
    *out << "{";
    // The index is cast to int because a uint8_t would print as a character. Hex applies to the
    // colour alone and is reset before the next index.
    for (const auto& [index, rgb] : palette.entries())
        *out << " " << int(index) << ":" << std::hex << rgb << std::dec;
    *out << " }";
}

namespace {

using test_support::TerminalFrameBuilder;
using test_support::TerminalOps;
using Frame = CoreTerminalFrame;
using Modes = CoreTerminalKeyEncoding::Modes;

// The bytes die when this returns, so the frame can hold no view into them.
Frame decode(const TerminalFrameBuilder& builder) {
    const auto bytes = builder.bytes();
    return Frame::decode(ByteView(bytes.data(), bytes.size()));
}

TEST(CoreTerminalFrameDecode, ReadsEveryFieldAndRow) {
    TerminalFrameBuilder builder;
    builder.sequence = 0xFFFFFFFFFFFFFFF0u;
    // 0xD is the bits 1, 4 and 8. The alternate screen is reported as a bool of its own, and
    // frame.modes keeps only the other two.
    builder.modes = 0xD; // application cursor, flag 4, alternate screen
    builder.cursorShape = 1;
    builder.cursorBlinks = 1;
    builder.cursorVisible = 0;
    builder.full = 0;
    builder.history = 0xFFFFFFFFu;
    // The builder takes 7 as a cell's last value, while the expected Cell below has it third,
    // ahead of the two colours. The empty cell of width 0 follows a character two columns wide.
    builder.plainRow(5, {{"\xE4\xB8\x80", 2, 0x01000003, 0x02010203, 7}, {"", 0}}, 1);
    // One cell and two repeats of it fill the three columns, so the compact row has to expand to
    // three equal cells.
    builder.compactRow(1, 3, TerminalOps().cell(1, "x").repeat(2));
    builder.palette({{200, 0x00ABCDEF}, {1, 0x000001}});
    const Frame frame = decode(builder);

    EXPECT_EQ(frame.sequence, 0xFFFFFFFFFFFFFFF0u);
    // Size, cursor position, first line, epoch and the three colours are not set above; they are
    // the builder's defaults.
    EXPECT_EQ(frame.columns, 80);
    EXPECT_EQ(frame.rows, 24);
    EXPECT_EQ(frame.cursorRow, 3);
    EXPECT_EQ(frame.cursorColumn, 4);
    EXPECT_FALSE(frame.cursorVisible);
    EXPECT_EQ(frame.modes, Modes::applicationCursor | Modes::flag4);
    EXPECT_TRUE(frame.alternateScreen);
    EXPECT_FALSE(frame.full);
    EXPECT_EQ(frame.history, 0xFFFFFFFF);
    EXPECT_EQ(frame.firstLine, 42u);
    EXPECT_EQ(frame.epoch, 2u);
    EXPECT_EQ(frame.cursorShape, Frame::CursorShape::bar);
    EXPECT_TRUE(frame.cursorBlinks);
    EXPECT_EQ(frame.foreground, 0x02FFFFFFu);
    EXPECT_EQ(frame.background, 0u);
    EXPECT_EQ(frame.cursorColor, 0x02AABBCCu);
    ASSERT_TRUE(frame.palette);
    EXPECT_EQ(*frame.palette, (Frame::Palette{{1, 1}, {200, 0xABCDEF}}));
    EXPECT_EQ(frame.palette->entries(),
              (std::vector<Frame::Palette::Entry>{{1, 1}, {200, 0xABCDEF}}))
        << "entries come in index order, whatever the frame's order";

    // Row 5 was added before row 1 and is expected first: changed rows keep the order of the
    // frame.
    const std::vector<Frame::Row> rows = {
        {5, true, {{"\xE4\xB8\x80", 2, 7, 0x01000003, 0x02010203}, {"", 0, 0, 0, 0}}},
        {1, false, {{"x", 1, 0, 0, 0}, {"x", 1, 0, 0, 0}, {"x", 1, 0, 0, 0}}},
    };
    EXPECT_EQ(frame.changed, rows);
}

TEST(CoreTerminalFrameDecode, CellTextsAreTheirBytesAlone) {
    std::uint8_t field[32];
    // Filler after the text, changed from q to z further down, shows that equality and view() look
    // at the two given bytes only.
    std::memset(field, 'q', sizeof field);
    std::memcpy(field, "ab", 2);
    const Frame::Text fromField = Frame::Text::fromField(field, 2);
    std::memset(field + 2, 'z', sizeof field - 2);
    EXPECT_EQ(fromField, Frame::Text::fromField(field, 2)) << "the bytes past a text carry nothing";
    EXPECT_EQ(fromField, Frame::Text("ab"));
    EXPECT_EQ(fromField.view(), "ab");
    EXPECT_NE(fromField, Frame::Text("a"));
    // A claimed size of 40 is cut to the 32 bytes of the field, whereas the constructor below
    // throws for a text of 33.
    EXPECT_EQ(Frame::Text::fromField(field, 40).size(), 32u);
    EXPECT_TRUE(Frame::Text().empty());

    const std::string longest(32, 'x');
    EXPECT_EQ(Frame::Text(longest).view(), longest);
    EXPECT_THROW(Frame::Text(longest + "x"), std::length_error);
}

TEST(CoreTerminalFrameDecode, RowsOutliveTheirFrameAndCompareByCells) {
    TerminalFrameBuilder builder;
    builder.plainRow(0, {{"a"}, {"b"}});
    builder.plainRow(7, {{"c"}});
    std::vector<Frame::Row> rows;
    {
        // The frame is gone before the checks run, so the copied rows must keep their cells alive
        // by themselves.
        const Frame frame = decode(builder);
        rows = frame.changed;
    }
    ASSERT_EQ(rows.size(), 2u);
    EXPECT_EQ(rows[0].cells, (Frame::Cells{{"a"}, {"b"}}));
    EXPECT_EQ(rows[1].cells, (Frame::Cells{{"c"}}));
    EXPECT_EQ(rows[1].cells[0].text.view(), "c");
    EXPECT_NE(rows[0].cells, (Frame::Cells{{"a"}}));
    EXPECT_EQ(Frame::Cells(), Frame::Cells(std::vector<Frame::Cell>{}));

    const auto block = std::make_shared<const std::vector<Frame::Cell>>(
        std::vector<Frame::Cell>{{"a"}, {"b"}, {"c"}});
    // The arguments are a shared block, a start and a count: start 1 with count 2 gives b and c.
    EXPECT_EQ(Frame::Cells(block, 1, 2), (Frame::Cells{{"b"}, {"c"}}));
    // A start equal to the size is allowed for an empty run. Start 2 with count 2 would need a
    // fourth cell, and start 4 lies past the end even with count 0.
    EXPECT_TRUE(Frame::Cells(block, 3, 0).empty());
    EXPECT_THROW(Frame::Cells(block, 2, 2), std::out_of_range);
    EXPECT_THROW(Frame::Cells(block, 4, 0), std::out_of_range);
    EXPECT_THROW(Frame::Cells(nullptr, 0, 1), std::out_of_range);
}

// A palette reads as a map from index to RGB: the indices it gives and theirs alone, a later entry
// for an index replacing the earlier, and two palettes equal when their entries are, whatever
// the order they were given in.
TEST(CoreTerminalFrameDecode, PaletteIsAMapFromIndexToRgb) {
    // Index 7 is given twice, so four entries make a size of 3 and the later colour is kept.
    const Frame::Palette palette{{255, 0xFFFFFF}, {0, 0}, {7, 0x123456}, {7, 0x654321}};
    EXPECT_EQ(palette.size(), 3u);
    EXPECT_FALSE(palette.empty());
    EXPECT_EQ(palette.find(0), 0u) << "a black entry is still given";
    EXPECT_EQ(palette.find(7), 0x654321u);
    EXPECT_EQ(palette.find(255), 0xFFFFFFu);
    EXPECT_EQ(palette.find(1), std::nullopt);
    EXPECT_TRUE(palette.contains(0));
    EXPECT_FALSE(palette.contains(254));
    EXPECT_EQ(palette.entries(),
              (std::vector<Frame::Palette::Entry>{{0, 0}, {7, 0x654321}, {255, 0xFFFFFF}}));
    EXPECT_EQ(palette, (Frame::Palette{{7, 0x654321}, {255, 0xFFFFFF}, {0, 0}}));
    EXPECT_NE(palette, (Frame::Palette{{7, 0x654321}, {255, 0xFFFFFF}}))
        << "an index given black differs from one not given";
    EXPECT_NE(palette, (Frame::Palette{{0, 0}, {7, 0x123456}, {255, 0xFFFFFF}}));
    EXPECT_TRUE(Frame::Palette().empty());
    EXPECT_TRUE(Frame::Palette().entries().empty());
    // The top byte is dropped on the way in, 0xFF123456 becoming 0x123456.
    EXPECT_EQ((Frame::Palette{{3, 0xFF123456}}).find(3), 0x123456u) << "an RGB value is 24 bits";

    // All 256 indices in descending order, index 255 - i holding the colour i. Index and colour
    // differ throughout, so swapping them would show, and a count kept in eight bits would wrap to
    // 0.
    std::vector<std::pair<std::uint8_t, std::uint32_t>> every;
    for (int i = 0; i < 256; ++i)
        every.push_back({static_cast<std::uint8_t>(255 - i), static_cast<std::uint32_t>(i)});
    TerminalFrameBuilder builder;
    builder.palette(every);
    const Frame frame = decode(builder);
    ASSERT_TRUE(frame.palette);
    EXPECT_EQ(frame.palette->size(), 256u);
    for (int i = 0; i < 256; ++i)
        EXPECT_EQ(frame.palette->find(static_cast<std::uint8_t>(255 - i)),
                  static_cast<std::uint32_t>(i));
}

TEST(CoreTerminalFrameDecode, PaletteNoneOrEmptyAndCursorShapes) {
    TerminalFrameBuilder none;
    // Without a palette in the frame the optional is none; with one of no entries, as below, it is
    // present and empty.
    EXPECT_FALSE(decode(none).palette);
    TerminalFrameBuilder empty;
    empty.palette({});
    const Frame withEmpty = decode(empty);
    ASSERT_TRUE(withEmpty.palette) << "an empty palette is not an absent one";
    EXPECT_TRUE(withEmpty.palette->empty());
    const std::pair<std::uint8_t, Frame::CursorShape> shapes[] = {
        {0, Frame::CursorShape::block},
        {1, Frame::CursorShape::bar},
        {2, Frame::CursorShape::underline}};
    for (const auto& [raw, shape] : shapes) {
        TerminalFrameBuilder builder;
        builder.cursorShape = raw;
        EXPECT_EQ(decode(builder).cursorShape, shape) << int(raw);
    }
}

TEST(CoreTerminalFrameDecode, RefusalsAreMalformed) {
    TerminalFrameBuilder badPalette;
    // A valid row, so that the palette is what gets this frame refused.
    badPalette.plainRow(0, {{"a"}});
    // Index 3 appears twice, which a frame may not do even with equal colours, although a Palette
    // built directly lets the later entry win.
    badPalette.palette({{3, 0}, {3, 0}});
    TerminalFrameBuilder badRow;
    // A width of 3 is refused; the cells accepted above are at most 2 columns wide.
    badRow.plainRow(0, {{"a", 3}});
    TerminalFrameBuilder trailing;
    // A single byte after an otherwise complete frame is enough to refuse it.
    trailing.trailing = {1};
    for (const TerminalFrameBuilder* builder : {&badPalette, &badRow, &trailing}) {
        try {
            (void)decode(*builder);
            ADD_FAILURE() << "no error";
        } catch (const NoiseError& error) {
            EXPECT_EQ(error.errorCase(), NoiseErrorCase::malformed);
        }
    }
    // Empty input is refused with the same error type instead of giving an empty frame.
    EXPECT_THROW((void)Frame::decode({}), NoiseError);
}

} // namespace
} // namespace pelko
