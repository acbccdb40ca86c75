// "PLKS" terminal frames written out from the format's layout, field by field, for the native
// and engine tests, the fuzz seeds and the benchmark. The defaults make a valid version 5 frame
// of 80 by 24 without rows or palette; a test breaks one field to see one rule.
//
//   TerminalFrameBuilder frame;
//   frame.plainRow(0, {{"a"}, {"b"}});
//   frame.compactRow(1, 3, TerminalOps().cell(1, "x").repeat(2));
//   frame.palette({{1, 0xFF0000}});
//   std::vector<std::uint8_t> bytes = frame.bytes();
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace pelko::test_support {

using TerminalBytes = std::vector<std::uint8_t>;

// Writes the low 16 bits, high byte first, and drops the rest: 0x1234 gives 12 34, and 0x11234
// gives the same.
inline void putTerminalBe16(TerminalBytes& out, std::uint32_t v) {
    out.push_back(static_cast<std::uint8_t>(v >> 8));
    out.push_back(static_cast<std::uint8_t>(v));
}

inline void putTerminalBe32(TerminalBytes& out, std::uint32_t v) {
    putTerminalBe16(out, v >> 16);
    putTerminalBe16(out, v & 0xFFFF);
}

// Splits into two halves, high one first, so the default sequence 7 is written as seven zero bytes
// and then 07.
inline void putTerminalBe64(TerminalBytes& out, std::uint64_t v) {
    putTerminalBe32(out, static_cast<std::uint32_t>(v >> 32));
    putTerminalBe32(out, static_cast<std::uint32_t>(v));
}

struct TerminalPlainCell {
    // The defaults let a test write a cell as its text alone. The width is taken as given, not
    // worked out from the text.
    TerminalPlainCell(std::string text, std::uint8_t width = 1, std::uint32_t foreground = 0,
                      std::uint32_t background = 0, std::uint16_t flags = 0)
        : text(std::move(text)), width(width), foreground(foreground), background(background),
          flags(flags) {}

    std::string text;
    std::uint8_t width;
    std::uint32_t foreground;
    std::uint32_t background;
    std::uint16_t flags;
};

// The operations of a compact row, in order.
struct TerminalOps {
    TerminalBytes bytes;

    // Packs the width into the top two bits and the byte length into the low six: width 1 with "x"
    // gives 0x41. This holds for texts up to 63 bytes; a longer one spills into the width bits.
    // Width 3 gives a lead of 0xC0 or more, the range in which the other operations have their
    // codes.
    TerminalOps& cell(std::uint8_t width, const std::string& text) {
        return cellWithLead(static_cast<std::uint8_t>(width << 6 | text.size()), text);
    }
    // Writes the lead untouched, so a case can claim a length or width that the text does not
    // have.
    TerminalOps& cellWithLead(std::uint8_t lead, const std::string& text) {
        bytes.push_back(lead);
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // Takes 11 bytes: the code, two colours of four bytes and two bytes of flags.
    TerminalOps& style(std::uint32_t foreground, std::uint32_t background, std::uint16_t flags) {
        bytes.push_back(0xC0);
        putTerminalBe32(bytes, foreground);
        putTerminalBe32(bytes, background);
        putTerminalBe16(bytes, flags);
        return *this;
    }
    // The count excludes the cell before it: `cell(1, "x").repeat(2)` stands for three cells,
    // which is the count the row has to declare.
    TerminalOps& repeat(std::uint16_t count) {
        bytes.push_back(0xC1);
        putTerminalBe16(bytes, count);
        return *this;
    }
    // Counts bytes, so the count equals the number of cells when every character is a single byte.
    TerminalOps& run(const std::string& text) { return runOf(text.size(), text); }
    // Takes the count apart from the text, so that the two can disagree. The count is cut to 16
    // bits, while the text is written whole.
    TerminalOps& runOf(std::size_t count, const std::string& text) {
        bytes.push_back(0xC2);
        putTerminalBe16(bytes, static_cast<std::uint32_t>(count));
        bytes.insert(bytes.end(), text.begin(), text.end());
        return *this;
    }
    // Appends one byte as it is, for unknown operation codes or operations cut off in the middle.
    TerminalOps& raw(std::uint8_t byte) {
        bytes.push_back(byte);
        return *this;
    }
};

struct TerminalFrameBuilder {
    char magic[4] = {'P', 'L', 'K', 'S'};
    std::uint8_t version = 5;
    std::uint64_t sequence = 7;
    std::uint16_t columns = 80;
    std::uint16_t rows = 24;
    std::uint16_t cursorRow = 3;
    std::uint16_t cursorColumn = 4;
    std::uint8_t cursorVisible = 1;
    std::uint32_t modes = 0;
    std::uint8_t full = 1;
    // The row count written; the number of rows added when not set.
    std::optional<std::uint16_t> rowCount;
    std::uint32_t history = 1000;
    std::uint64_t firstLine = 42;
    std::uint32_t epoch = 2;
    std::uint8_t cursorShape = 0;
    std::uint8_t cursorBlinks = 0;
    std::uint32_t foreground = 0x02FFFFFF;
    std::uint32_t background = 0x00000000;
    std::uint32_t cursorColor = 0x02AABBCC;
    // The palette byte written; whether a palette was given when not set.
    std::optional<std::uint8_t> palettePresent;

    // Rows are stored already encoded, in the order they were added. Set `version` before adding
    // rows: a row's layout is fixed when it is added, whereas the header takes the version when
    // the frame is written.
    std::vector<TerminalBytes> rowRecords;
    // Unset means no palette at all, which differs from a palette with zero entries: that one
    // still writes its two-byte count.
    std::optional<TerminalBytes> paletteBytes;
    TerminalBytes trailing;

    // A row's fixed part: index, wrapped, cell count and, in version 5, the encoding.
    TerminalBytes rowHead(std::uint16_t index, std::uint16_t count, std::uint8_t wrapped,
                          std::uint8_t encoding) const {
        TerminalBytes out;
        putTerminalBe16(out, index);
        out.push_back(wrapped);
        putTerminalBe16(out, count);
        // Any version but 4 gets the encoding byte, also the numbers a test makes up, so a row
        // head is 5 bytes in version 4 and 6 otherwise.
        if (version != 4)
            out.push_back(encoding);
        return out;
    }

    static TerminalBytes plainCells(const std::vector<TerminalPlainCell>& cells) {
        TerminalBytes out;
        for (const TerminalPlainCell& cell : cells) {
            out.push_back(cell.width);
            // One byte of length, so a text of 256 bytes would declare 0. A cell takes 12 bytes
            // besides its text.
            out.push_back(static_cast<std::uint8_t>(cell.text.size()));
            out.insert(out.end(), cell.text.begin(), cell.text.end());
            putTerminalBe32(out, cell.foreground);
            putTerminalBe32(out, cell.background);
            putTerminalBe16(out, cell.flags);
        }
        return out;
    }

    TerminalFrameBuilder& plainRow(std::uint16_t index, const std::vector<TerminalPlainCell>& cells,
                                   std::uint8_t wrapped = 0) {
        return rowWithCount(index, static_cast<std::uint16_t>(cells.size()), plainCells(cells),
                            wrapped, 0);
    }

    // The count is the caller's claim and is not checked against the operations, so a case can
    // make a row come out too short or too long.
    TerminalFrameBuilder& compactRow(std::uint16_t index, std::uint16_t count,
                                     const TerminalOps& ops, std::uint8_t wrapped = 0) {
        return rowWithCount(index, count, ops.bytes, wrapped, 1);
    }

    // Writes count and encoding as passed. Rows are neither sorted nor checked for repeated or
    // out-of-range indexes, which leaves those cases open to tests.
    TerminalFrameBuilder& rowWithCount(std::uint16_t index, std::uint16_t count,
                                       const TerminalBytes& cells, std::uint8_t wrapped,
                                       std::uint8_t encoding) {
        TerminalBytes record = rowHead(index, count, wrapped, encoding);
        record.insert(record.end(), cells.begin(), cells.end());
        rowRecords.push_back(std::move(record));
        return *this;
    }

    // A two-byte count, then five bytes per entry: `{{1, 0xFF0000}}` gives 00 01, 01, 00 FF 00 00.
    // A second call replaces the first palette.
    TerminalFrameBuilder&
    palette(const std::vector<std::pair<std::uint8_t, std::uint32_t>>& entries) {
        TerminalBytes out;
        putTerminalBe16(out, static_cast<std::uint32_t>(entries.size()));
        for (const auto& [index, rgb] : entries) {
            out.push_back(index);
            putTerminalBe32(out, rgb);
        }
        paletteBytes = std::move(out);
        return *this;
    }

    // The header is 60 bytes whatever the version. The order of the writes is the format itself,
    // so moving one shifts all the fields after it.
    TerminalBytes header() const {
        TerminalBytes out(magic, magic + 4);
        out.push_back(version);
        putTerminalBe64(out, sequence);
        putTerminalBe16(out, columns);
        putTerminalBe16(out, rows);
        putTerminalBe16(out, cursorRow);
        putTerminalBe16(out, cursorColumn);
        out.push_back(cursorVisible);
        putTerminalBe32(out, modes);
        out.push_back(full);
        // Setting `rowCount` changes this field alone; the rows added are still written, so the
        // frame then declares more or fewer than it holds.
        putTerminalBe16(out, rowCount.value_or(static_cast<std::uint16_t>(rowRecords.size())));
        putTerminalBe32(out, history);
        putTerminalBe64(out, firstLine);
        putTerminalBe32(out, epoch);
        out.push_back(cursorShape);
        out.push_back(cursorBlinks);
        putTerminalBe32(out, foreground);
        putTerminalBe32(out, background);
        putTerminalBe32(out, cursorColor);
        // The palette bytes follow the rows even when this byte is forced to 0, and forcing it to
        // 1 without a palette adds none.
        out.push_back(palettePresent.value_or(paletteBytes ? 1 : 0));
        return out;
    }

    // Leaves the builder unchanged, so a test can write a frame, alter one field and write it
    // again.
    TerminalBytes bytes() const {
        TerminalBytes out = header();
        for (const TerminalBytes& record : rowRecords)
            out.insert(out.end(), record.begin(), record.end());
        if (paletteBytes)
            out.insert(out.end(), paletteBytes->begin(), paletteBytes->end());
        out.insert(out.end(), trailing.begin(), trailing.end());
        return out;
    }
};

} // namespace pelko::test_support
