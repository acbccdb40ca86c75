// Terminal frames from arbitrary bytes through the engine's face. A refused frame is a NoiseError
// and nothing else; an accepted one has no more rows than its screen, each row inside the screen
// with no more cells than its columns, and decoding the same bytes again gives the same frame.
#include "core/errors/noise_error.h"
#include "core/terminal/terminal_frame.h"

#include <cstdint>
#include <cstdlib>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    using pelko::CoreTerminalFrame;
    const pelko::ByteView bytes(data, size);
    CoreTerminalFrame frame;
    try {
        frame = CoreTerminalFrame::decode(bytes);
    } catch (const pelko::NoiseError& e) {
        if (e.errorCase() != pelko::NoiseError::Case::malformed)
            std::abort();
        return 0;
    }
    if (frame.rows < 0 || frame.columns < 0 ||
        frame.changed.size() > static_cast<std::size_t>(frame.rows))
        std::abort();
    for (const auto& row : frame.changed) {
        if (row.index < 0 || row.index >= frame.rows ||
            row.cells.size() > static_cast<std::size_t>(frame.columns))
            std::abort();
        for (const auto& cell : row.cells) {
            if (cell.width > 2 || cell.text.size() > CoreTerminalFrame::Text::capacity)
                std::abort();
        }
    }
    if (!(CoreTerminalFrame::decode(bytes) == frame))
        std::abort();
    return 0;
}
