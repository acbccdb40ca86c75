// The handshake readers past decryption: both ends hold fixed keys and seal the input as the
// payload of each message, so every input reaches the payload and the split. The first byte
// chooses IK or IKpsk1, a short output first, and one flipped ciphertext byte.
#include "fuzz/native/handshake_fuzz_support.h"

#include <pelko/noise.h>
#include <string>
#include <vector>

namespace {

using namespace handshake_fuzz;

constexpr unsigned kPsk = 1, kShortOutput = 2, kFlip = 4;

// Carries `payload` from `writer` to `reader`; false once the flipped message was refused.
bool carry(pelko_noise_handshake& writer, pelko_noise_handshake& reader, const uint8_t* payload,
           size_t length, unsigned flags) {
    static std::vector<uint8_t> message(65536), out(65536);
    ptrdiff_t message_length = 0;
    const pelko_status written =
        pelko_noise_write_message(&writer, payload, static_cast<ptrdiff_t>(length), message.data(),
                                  static_cast<ptrdiff_t>(message.size()), &message_length);
    if (written != PELKO_OK) {
        require(written == PELKO_MALFORMED); // a payload over one message
        return false;
    }
    ptrdiff_t out_length = 0;
    if ((flags & kShortOutput) && length > 0) {
        // Too small an output is refused before anything is read, and the handshake goes on.
        require(pelko_noise_read_message(&reader, message.data(), message_length, out.data(),
                                         static_cast<ptrdiff_t>(length) - 1,
                                         &out_length) == PELKO_OUTPUT_TOO_SMALL);
    }
    if (flags & kFlip) {
        message[length % static_cast<size_t>(message_length)] ^= 0x01;
        require(pelko_noise_read_message(&reader, message.data(), message_length, out.data(),
                                         static_cast<ptrdiff_t>(out.size()),
                                         &out_length) != PELKO_OK);
        require(reader.stage == 3 && all_zero(out.data(), static_cast<size_t>(message_length)));
        return false;
    }
    require(pelko_noise_read_message(&reader, message.data(), message_length, out.data(),
                                     static_cast<ptrdiff_t>(out.size()), &out_length) == PELKO_OK);
    require(static_cast<size_t>(out_length) == length &&
            (length == 0 || std::memcmp(out.data(), payload, length) == 0));
    return true;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    // The payload a real first message carries, under each choice of the first byte.
    for (unsigned flags = 0; flags < 8; ++flags) {
        uint8_t seed[1 + sizeof kFirstPayload];
        seed[0] = static_cast<uint8_t>(flags);
        std::memcpy(seed + 1, kFirstPayload, sizeof kFirstPayload);
        const std::string name = "first_payload_" + std::to_string(flags);
        write_seed(name.c_str(), seed, sizeof seed);
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const unsigned flags = data[0];
    const uint8_t* payload = data + 1;
    const size_t length = size - 1;
    NoisePair pair = noise_pair((flags & kPsk) != 0);
    if (!carry(pair.initiator, pair.responder, payload, length, flags & ~kFlip))
        return 0;
    if (!carry(pair.responder, pair.initiator, payload, length, flags))
        return 0;
    // Both ends derive the same keys, crossed.
    const uint8_t session[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    const uint8_t binding[16] = {9};
    pelko_noise_transport initiator, responder;
    require(pelko_noise_split(&pair.initiator, session, binding, &initiator) == PELKO_OK);
    require(pelko_noise_split(&pair.responder, session, binding, &responder) == PELKO_OK);
    require(std::memcmp(initiator.send_key, responder.receive_key, 32) == 0 &&
            std::memcmp(initiator.receive_key, responder.send_key, 32) == 0);
    return 0;
}
