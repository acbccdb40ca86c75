// Records injected into an established channel: nothing but genuine records may open, and a
// refused record must leave the channel open.
#include "fuzz/native/channel_fuzz_support.h"

#include <pelko/noise.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto& c = channel_fuzz::channel();
    uint8_t complete = 0;
    ptrdiff_t envelope_length = 0, reply_length = 0;
    uint32_t flow = 0;
    uint8_t reply[289];
    pelko_status s = pelko_remote_client_receive(c.block, data, static_cast<ptrdiff_t>(size),
                                                 c.scratch, 262144, &complete, &envelope_length,
                                                 reply, sizeof reply, &reply_length, &flow);
    if (s == PELKO_OK)
        std::abort(); // a forgery opened
    // The same input straight into a copy of the host's transport.
    pelko_noise_transport t = c.host;
    ptrdiff_t out_length = 0;
    if (pelko_transport_open(&t, data, static_cast<ptrdiff_t>(size), c.scratch, 262144,
                             &out_length) == PELKO_OK) {
        std::abort();
    }
    // The channel still answers a genuine record.
    uint8_t plain[9] = {0xF1, 0, 0, 0, 0, 0, 0, 0, 7};
    uint8_t record[289];
    ptrdiff_t record_length = 0;
    channel_fuzz::require(pelko_transport_seal(&c.host, plain, sizeof plain, record, sizeof record,
                                               &record_length) == PELKO_OK);
    channel_fuzz::require(pelko_remote_client_receive(c.block, record, record_length, c.scratch,
                                                      262144, &complete, &envelope_length, reply,
                                                      sizeof reply, &reply_length,
                                                      &flow) == PELKO_OK);
    return 0;
}
