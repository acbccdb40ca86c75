// PLKE frames read from the host's socket: whatever decodes must encode back to the same bytes.
#include <cstdlib>
#include <cstring>
#include <pelko/envelope.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto n = static_cast<ptrdiff_t>(size);
    uint64_t total = 0;
    pelko_status length = pelko_frame_length(data, n, &total);
    pelko_frame frame;
    if (pelko_frame_decode(data, n, &frame) != PELKO_OK)
        return 0;
    if (length != PELKO_OK || total != size)
        std::abort();
    // The header read alone agrees, and written alone it is the frame's first 32 bytes.
    pelko_frame header;
    uint8_t headerBytes[32];
    if (pelko_frame_header_decode(data, n, &header) != PELKO_OK || header.kind != frame.kind ||
        header.body_length != frame.body_length ||
        std::memcmp(header.correlation, frame.correlation, 16) != 0 ||
        pelko_frame_header_encode(&header, headerBytes, 32) != PELKO_OK ||
        std::memcmp(headerBytes, data, 32) != 0) {
        std::abort();
    }
    std::vector<uint8_t> again(size);
    ptrdiff_t written = 0;
    if (pelko_frame_encode(&frame, again.data(), n, &written) != PELKO_OK || written != n ||
        std::memcmp(again.data(), data, size) != 0) {
        std::abort();
    }
    return 0;
}
