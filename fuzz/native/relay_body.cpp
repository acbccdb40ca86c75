// Relay batch bodies as a relay sends them: every frame the splitter hands out parses, its
// record is exactly the bytes it came from, the records cover the whole body, and a body refused
// at one index is refused at every index.
#include <cstdlib>
#include <cstring>
#include <pelko/egress.h>
#include <pelko/relay_frame.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> frame(PELKO_RELAY_FRAME_MAX);
    static std::vector<uint8_t> record(PELKO_RELAY_FRAME_MAX + 4);
    const auto length = static_cast<ptrdiff_t>(size);
    size_t covered = 0;
    pelko_status first = PELKO_OK;
    for (uint32_t index = 0; index <= PELKO_RELAY_BODY_RECORDS_MAX + 1; ++index) {
        ptrdiff_t written = -1;
        const pelko_status status = pelko_relay_body_frame(
            data, length, index, frame.data(), static_cast<ptrdiff_t>(frame.size()), &written);
        if (index == 0)
            first = status;
        if (first != PELKO_OK) {
            // One bad record fails every index the same way (past 256 the index itself is bad).
            if (written != 0 || (index <= PELKO_RELAY_BODY_RECORDS_MAX && status != first))
                std::abort();
            continue;
        }
        if (status != PELKO_OK) {
            if (status != PELKO_BAD_ARGUMENT && status != PELKO_MALFORMED)
                std::abort();
            break; // past the end
        }
        if (written == 0) {
            if (covered != size)
                std::abort();
            break;
        }
        pelko_relay_frame parsed;
        if (pelko_relay_frame_parse(frame.data(), written, &parsed) != PELKO_OK)
            std::abort();
        ptrdiff_t record_length = 0;
        if (pelko_relay_frame_record(frame.data(), written, record.data(),
                                     static_cast<ptrdiff_t>(record.size()),
                                     &record_length) != PELKO_OK ||
            record_length != written + 4 || covered + static_cast<size_t>(record_length) > size ||
            std::memcmp(record.data(), data + covered, static_cast<size_t>(record_length)) != 0)
            std::abort();
        covered += static_cast<size_t>(record_length);
    }
    // The same bytes as one frame: a record is made exactly when the frame parses.
    ptrdiff_t written = 0;
    pelko_relay_frame parsed;
    const bool frame_ok = pelko_relay_frame_parse(data, length, &parsed) == PELKO_OK;
    const pelko_status made = pelko_relay_frame_record(
        data, length, record.data(), static_cast<ptrdiff_t>(record.size()), &written);
    if ((made == PELKO_OK) != frame_ok || (made == PELKO_OK && written != length + 4))
        std::abort();
    return 0;
}
