// A device's first record as raw bytes, into the host's end of the channel on the direct carrier.
// Whatever is refused writes nothing and leaves no transport; what is answered is a reply of the
// exact length for the record's kind, and its clear parts read back as a first record.
#include "fuzz/native/handshake_fuzz_support.h"

#include <pelko/remote_host.h>

using namespace handshake_fuzz;

namespace {

pelko_remote_host_config host_config() {
    pelko_remote_host_config c{};
    c.interface_version = pelko_interface_version();
    fill(c.host_private_key, 32, 0x41);
    fill(c.host_id, 16, 0x71);
    c.entropy = fixed_entropy;
    return c;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    alignas(8) static std::uint8_t block[936];
    static std::uint8_t assembly[64];
    pelko_remote_config config{};
    config.interface_version = pelko_interface_version();
    config.one = 1;
    fill(config.device_private_key, 32, 0x01);
    std::uint8_t host_private[32];
    fill(host_private, 32, 0x41);
    require(pelko_noise_public_key(host_private, config.host_public_key) == PELKO_OK);
    config.entropy = fixed_entropy;
    fill(config.host_id, 16, 0x71);
    fill(config.session_id, 8, 0x51);
    require(pelko_remote_client_setup(block, sizeof block, &config, assembly, sizeof assembly) ==
            PELKO_OK);
    std::uint8_t hello[512];
    ptrdiff_t length = 0;
    require(pelko_remote_client_hello(block, hello, sizeof hello, &length) == PELKO_OK);
    write_seed("direct_first_record", hello, static_cast<std::size_t>(length));
    pelko_remote_client_release(block);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const pelko_remote_host_config config = host_config();
    std::uint8_t reply[512];
    ptrdiff_t length = -1;
    std::uint8_t key[32];
    pelko_noise_transport transport;
    std::memset(&transport, 0xAB, sizeof transport);
    const pelko_status s = pelko_remote_host_answer(&config, data, static_cast<ptrdiff_t>(size),
                                                    reply, sizeof reply, &length, key, &transport);
    pelko_remote_hello hello;
    const pelko_status read =
        pelko_remote_host_read_hello(data, static_cast<ptrdiff_t>(size), 0, &hello);
    if (s == PELKO_OK) {
        require(read == PELKO_OK && hello.invitation == 0);
        require(length == (hello.pinned ? 17 + 48 + 104 : 17 + 48 + 48));
        require(transport.closed == 0 && !all_zero(key, 32));
        return 0;
    }
    require(s == PELKO_MALFORMED || s == PELKO_AUTHENTICATION_FAILED || s == PELKO_BAD_ARGUMENT);
    require(length == 0 && all_zero(key, 32) && transport.closed == 1);
    require(all_zero(transport.send_key, 32) && all_zero(transport.receive_key, 32));
    return 0;
}
