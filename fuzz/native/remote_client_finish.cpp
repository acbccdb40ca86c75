// The host's handshake reply as raw bytes, into a device end that has sent its first record.
// Whatever is refused ends the channel for good; what is accepted is an established channel.
#include "fuzz/native/handshake_fuzz_support.h"

#include <pelko/remote_client.h>

using namespace handshake_fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ClientHandshake& h = client_handshake();
    uint8_t reply[512];
    const ptrdiff_t length = host_reply(h, h.echo, h.echo_length, reply, sizeof reply);
    require(length > 0);
    write_seed("host_reply", reply, static_cast<size_t>(length));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClientHandshake& h = client_handshake();
    uint8_t value[32], present = 7;
    const pelko_status s =
        pelko_remote_client_finish(h.block, data, static_cast<ptrdiff_t>(size), value, &present);
    uint8_t record[512];
    ptrdiff_t record_length = 0;
    const uint8_t envelope[32] = {};
    const pelko_status sealed = pelko_remote_client_seal(h.block, envelope, sizeof envelope, 0,
                                                         record, sizeof record, &record_length);
    if (s == PELKO_OK) {
        require(present == 1 && std::memcmp(value, h.echo + h.echo_length - 32, 32) == 0);
        require(sealed != PELKO_REFUSED_STATE);
        return 0;
    }
    require(s == PELKO_MALFORMED || s == PELKO_AUTHENTICATION_FAILED ||
            s == PELKO_OUTPUT_TOO_SMALL || s == PELKO_REFUSED_STATE);
    require(present == 0 && sealed == PELKO_REFUSED_STATE);
    return 0;
}
