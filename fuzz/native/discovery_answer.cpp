// Multicast-DNS answers from anyone on the local network, read into sightings, and the names
// inside them read at every offset.
#include <cstdlib>
#include <cstring>
#include <pelko/discovery.h>

// Parses the input as one packet and checks each sighting that comes out, then reads names from
// the same bytes at up to 64 starting offsets. The two parts are independent, so the name reader
// also meets offsets that no parsed record points to.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    pelko_discovery_sighting out[PELKO_DISCOVERY_INSTANCES];
    size_t count = 99;
    // Parsing must succeed on any bytes, so even junk has to come back as PELKO_OK.
    if (pelko_discovery_parse(data, size, out, PELKO_DISCOVERY_INSTANCES, &count) != PELKO_OK ||
        count > PELKO_DISCOVERY_INSTANCES) {
        std::abort();
    }
    for (size_t i = 0; i < count; ++i) {
        const auto& s = out[i];
        // A sighting without addresses is accepted only when gone is 1.
        if (s.txt_length == 0 || s.label_length == 0 || s.label_length > 63 || s.port == 0 ||
            s.gone > 1 || s.address_count > PELKO_DISCOVERY_ADDRESSES ||
            (s.address_count == 0 && s.gone == 0)) {
            std::abort();
        }
        for (size_t a = 0; a < s.address_count; ++a)
            if (s.addresses[a].family != 4 && s.addresses[a].family != 6)
                std::abort();
    }
    for (size_t offset = 0; offset < size && offset < 64; ++offset) {
        uint8_t name[PELKO_DISCOVERY_NAME_MAX];
        size_t length = 0;
        size_t next = 0;
        pelko_status status = pelko_discovery_read_name(data, size, offset, name, &length, &next);
        // The length counts the closing zero byte. next must lie past offset, so a caller that
        // continues from it always moves forward, and it may equal size when the name ends the
        // packet.
        if (status == PELKO_OK && (length == 0 || length > PELKO_DISCOVERY_NAME_MAX ||
                                   name[length - 1] != 0 || next <= offset || next > size)) {
            std::abort();
        }
        if (status != PELKO_OK && status != PELKO_MALFORMED)
            std::abort();
    }
    return 0;
}
