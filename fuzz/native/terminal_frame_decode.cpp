// Terminal frames from arbitrary bytes. A refused frame delivers no row and its palette is
// refused too; an accepted one delivers exactly its row count of rows, every cell within the
// format's rules and its text UTF-8 by the long-text validator, and its palette entry count is
// what the palette entry reports and writes.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/json_input.h>
#include <pelko/terminal.h>
#include <vector>

namespace {

struct Seen {
    std::uint32_t rows = 0;
    std::uint16_t screenRows = 0;
    std::uint16_t columns = 0;
};

void check(void* context, std::uint16_t index, bool, const pelko_terminal_cell* cells,
           std::uint32_t count) {
    auto& seen = *static_cast<Seen*>(context);
    ++seen.rows;
    if (index >= seen.screenRows || count > seen.columns || (count > 0 && cells == nullptr))
        std::abort();
    std::uint8_t previous = 1;
    for (std::uint32_t i = 0; i < count; ++i) {
        const pelko_terminal_cell& cell = cells[i];
        if (cell.text_length > PELKO_TERMINAL_CELL_TEXT_MAX || cell.width > 2 ||
            (cell.width == 0) != (previous == 2) || cell.flags >= PELKO_TERMINAL_CELL_FLAGS_LIMIT ||
            (cell.foreground >> 24) > 2 || (cell.background >> 24) > 2)
            std::abort();
        std::uint8_t valid = 0;
        if (pelko_utf8_valid(cell.text, cell.text_length, &valid) != PELKO_OK || valid != 1)
            std::abort();
        previous = cell.width;
    }
    if (previous == 2)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> frame(data, data + size);
    const auto length = static_cast<ptrdiff_t>(frame.size());
    pelko_terminal_frame_info info;
    std::memset(&info, 0, sizeof(info));
    Seen seen;
    // The screen's size is known only once decoded, so the header's own bytes bound the check.
    if (size >= 19) {
        seen.columns = static_cast<std::uint16_t>(frame[13] << 8 | frame[14]);
        seen.screenRows = static_cast<std::uint16_t>(frame[15] << 8 | frame[16]);
    }
    const pelko_status status =
        pelko_terminal_frame_decode(frame.data(), length, &info, &seen, check);
    pelko_terminal_palette_entry entries[PELKO_TERMINAL_PALETTE_MAX];
    uint32_t count = 0xFFFFFFFFu;
    const pelko_status palette = pelko_terminal_frame_palette(frame.data(), length, entries,
                                                              PELKO_TERMINAL_PALETTE_MAX, &count);
    if (status != PELKO_OK) {
        if (status != PELKO_MALFORMED || seen.rows != 0 || palette != PELKO_MALFORMED ||
            count != 0xFFFFFFFFu)
            std::abort();
        return 0;
    }
    if (seen.rows != info.row_count || palette != PELKO_OK || count != info.palette_entry_count ||
        count > PELKO_TERMINAL_PALETTE_MAX || (info.palette_present == 0 && count != 0))
        std::abort();
    bool used[256] = {};
    for (uint32_t i = 0; i < count; ++i) {
        if (entries[i].index > 255 || used[entries[i].index] || (entries[i].rgb >> 24) != 0)
            std::abort();
        used[entries[i].index] = true;
    }
    return 0;
}
