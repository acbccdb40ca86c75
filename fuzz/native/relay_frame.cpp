// Relay frames as they arrive from a relay mailbox.
#include <cstdlib>
#include <pelko/relay_frame.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelko_relay_frame frame;
    if (pelko_relay_frame_parse(data, static_cast<ptrdiff_t>(size), &frame) == PELKO_OK) {
        if (frame.body != data + 17 || frame.body_length != size - 17 || frame.kind > 2) {
            std::abort();
        }
    }
    return 0;
}
