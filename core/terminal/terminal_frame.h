#pragma once

#include "core/base/bytes.h"
#include "core/terminal/terminal_key_encoding.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko {

// One terminal screen update ("PLKS" frame) as clients render it: the screen's size, cursor and
// modes, the default colours, the palette when the frame has one, and the rows it carries.
// Colours are colour words: a kind in the top byte, its value in the low 24 bits.
struct CoreTerminalFrame {
    enum class CursorShape : std::uint32_t { block = 0, bar = 1, underline = 2 };

    // A cell's text, at most 32 bytes of UTF-8, held in the cell itself: a frame of many cells
    // takes no allocation per cell. Texts compare by their bytes.
    class Text {
      public:
        static constexpr std::size_t capacity = 32;

        constexpr Text() = default;
        // Throws std::length_error for more than 32 bytes.
        Text(std::string_view text);
        Text(const char* text) : Text(std::string_view(text)) {}
        // The first `size` bytes (at most 32) of a 32-byte field, copied whole; the bytes past
        // the text carry nothing.
        static Text fromField(const std::uint8_t (&field)[capacity], std::size_t size) {
            Text text;
            std::memcpy(text.bytes_, field, capacity);
            text.size_ = static_cast<std::uint8_t>(std::min(size, capacity));
            return text;
        }

        std::string_view view() const { return {bytes_, size_}; }
        operator std::string_view() const { return view(); }
        std::size_t size() const { return size_; }
        bool empty() const { return size_ == 0; }

        friend bool operator==(const Text& a, const Text& b) { return a.view() == b.view(); }

      private:
        char bytes_[capacity] = {};
        std::uint8_t size_ = 0;
    };

    struct Cell {
        Text text;
        std::uint8_t width = 1;
        std::uint16_t flags = 0;
        std::uint32_t foreground = 0;
        std::uint32_t background = 0;
        friend bool operator==(const Cell&, const Cell&) = default;
    };

    // The cells of one row, which never change once made. The rows of a decoded frame are slices
    // of one block of cells that they share, so that a frame takes one allocation for all its
    // cells and a large one is kept by the allocator for the next frame rather than given back
    // row by row; copies share the cells. Rows compare by their cells.
    class Cells {
      public:
        Cells() = default;
        Cells(std::initializer_list<Cell> cells) : Cells(std::vector<Cell>(cells)) {}
        explicit Cells(std::vector<Cell> cells);
        // `count` cells of `block` from `first`; throws std::out_of_range beyond its end.
        Cells(std::shared_ptr<const std::vector<Cell>> block, std::size_t first, std::size_t count);

        const Cell* begin() const { return first_; }
        const Cell* end() const { return first_ + count_; }
        std::size_t size() const { return count_; }
        bool empty() const { return count_ == 0; }
        const Cell& operator[](std::size_t i) const { return first_[i]; }

        friend bool operator==(const Cells& a, const Cells& b) {
            return std::equal(a.begin(), a.end(), b.begin(), b.end());
        }

      private:
        std::shared_ptr<const std::vector<Cell>> block_;
        const Cell* first_ = nullptr;
        std::size_t count_ = 0;
    };

    // A frame's palette: a map from index to 24-bit RGB value, held in the frame itself as one
    // word per index, so that decoding a palette makes no allocation and a renderer finds an
    // index's colour in one step. A word's top byte says whether the palette gives its index
    // (RGB values have no top byte of their own); palettes compare by their entries.
    class Palette {
      public:
        using Entry = std::pair<std::uint8_t, std::uint32_t>;

        // Spelled out rather than defaulted: clang cannot see a defaulted constructor of a class
        // nested here, with a member initialiser, as usable inside `std::optional` until the
        // enclosing class is complete, and then never does.
        Palette() {}
        // A later entry for the same index replaces the earlier one.
        Palette(std::initializer_list<Entry> entries) {
            for (const auto& [index, rgb] : entries)
                set(index, rgb);
        }

        // Only the low 24 bits of `rgb` are kept.
        void set(std::uint8_t index, std::uint32_t rgb) { words_[index] = kGiven | (rgb & kRgb); }
        bool contains(std::uint8_t index) const { return words_[index] != 0; }
        // The RGB value of `index`, none when the palette does not give it.
        std::optional<std::uint32_t> find(std::uint8_t index) const {
            return contains(index) ? std::optional<std::uint32_t>(words_[index] & kRgb)
                                   : std::nullopt;
        }
        std::size_t size() const;
        bool empty() const { return size() == 0; }
        // The entries in index order.
        std::vector<Entry> entries() const;

        friend bool operator==(const Palette&, const Palette&) = default;

      private:
        static constexpr std::uint32_t kGiven = 0x01000000;
        static constexpr std::uint32_t kRgb = 0x00FFFFFF;
        // Each entry is one word written on its own: filling a palette never waits on the entry
        // before.
        std::array<std::uint32_t, 256> words_{};
    };

    struct Row {
        int index = 0;
        bool wrapped = false;
        Cells cells;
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
    std::optional<Palette> palette;
    // The rows the frame carries, in frame order.
    std::vector<Row> changed;

    // The frame the bytes hold, validated whole; throws NoiseError (malformed) for any fault.
    static CoreTerminalFrame decode(ByteView bytes);

    friend bool operator==(const CoreTerminalFrame&, const CoreTerminalFrame&) = default;
};

} // namespace pelko
