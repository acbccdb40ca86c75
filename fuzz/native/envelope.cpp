// Plaintexts a host sends through an established channel: control records and envelope chunks
// in any order and shape. The input is cut into plaintexts by a 2-byte length before each.
#include "fuzz/native/channel_fuzz_support.h"

#include <pelko/envelope.h>
#include <pelko/noise.h>
#include <vector>

// Tries the raw input on the chunk counter first, then restores the shared channel and plays the
// host. Each plaintext is sealed with the host's transport and handed to the client's state block,
// and a completed envelope is checked and taken before the next plaintext is sent. State carries
// over from one plaintext to the next, so a single input can exercise a whole sequence.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    uint16_t count = 0;
    (void)pelko_envelope_chunk_count(data, static_cast<ptrdiff_t>(size), &count);
    // The limit holds even when the call refuses the input, as its status is ignored here.
    if (count > 17)
        std::abort();

    auto& c = channel_fuzz::channel();
    static std::vector<uint8_t> record(262144);
    size_t at = 0;
    while (at + 2 <= size) {
        // The length is big-endian: bytes 01 02 give 258.
        size_t n = (size_t{data[at]} << 8) | data[at + 1];
        at += 2;
        // A length beyond the input is cut to what remains, so the last plaintext may be shorter
        // than announced.
        if (n > size - at)
            n = size - at;
        ptrdiff_t record_length = 0;
        if (pelko_transport_seal(&c.host, data + at, static_cast<ptrdiff_t>(n), record.data(),
                                 static_cast<ptrdiff_t>(record.size()),
                                 &record_length) != PELKO_OK) {
            return 0;
        }
        at += n;
        uint8_t complete = 0;
        ptrdiff_t envelope_length = 0, reply_length = 0;
        uint32_t flow = 0;
        uint8_t reply[289];
        pelko_status s = pelko_remote_client_receive(c.block, record.data(), record_length,
                                                     c.scratch, 262144, &complete, &envelope_length,
                                                     reply, sizeof reply, &reply_length, &flow);
        // A refused record is a valid outcome and ends the run.
        if (s != PELKO_OK)
            return 0;
        if (complete) {
            uint16_t chunks = 0;
            // An envelope reported as complete must also pass the chunk counter.
            if (pelko_envelope_chunk_count(c.assembly, envelope_length, &chunks) != PELKO_OK) {
                std::abort();
            }
            channel_fuzz::require(pelko_remote_client_take_envelope(c.block) == PELKO_OK);
        }
    }
    return 0;
}
