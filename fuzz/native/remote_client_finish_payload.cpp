// The host's handshake reply past decryption: the harness holds the host's keys and seals the
// input as the reply's payload. Only the exact echo of the device's payload, followed by the
// relay's 32 bytes, may establish the channel, and those 32 bytes are what the device reports.
#include "fuzz/native/handshake_fuzz_support.h"

#include <pelko/remote_client.h>
#include <vector>

using namespace handshake_fuzz;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    ClientHandshake& h = client_handshake();
    write_seed("host_echo", h.echo, static_cast<size_t>(h.echo_length));
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    ClientHandshake& h = client_handshake();
    static std::vector<uint8_t> reply(70000);
    const ptrdiff_t reply_length = host_reply(h, data, static_cast<ptrdiff_t>(size), reply.data(),
                                              static_cast<ptrdiff_t>(reply.size()));
    if (reply_length == 0)
        return 0; // more than one message holds
    uint8_t value[32], present = 7;
    const pelko_status s =
        pelko_remote_client_finish(h.block, reply.data(), reply_length, value, &present);
    const size_t expected = static_cast<size_t>(h.echo_length) - 32;
    const bool echo = size == expected + 32 && std::memcmp(data, h.echo, expected) == 0;
    if (echo) {
        require(s == PELKO_OK && present == 1 && std::memcmp(value, data + expected, 32) == 0);
    } else {
        // A handshake frame holds at most 65,552 bytes; within that the payload decides.
        require(s == PELKO_AUTHENTICATION_FAILED || s == PELKO_OUTPUT_TOO_SMALL ||
                (s == PELKO_MALFORMED && reply_length > 65552));
        require(present == 0);
    }
    return 0;
}
