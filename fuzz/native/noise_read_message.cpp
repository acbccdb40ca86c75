// A peer's handshake bytes, raw: read as the first message by a responder (IK and IKpsk1) and as
// the answer by an initiator that has sent its first message. A refused message retires the
// handshake and leaves nothing of a decryption in the output.
#include "fuzz/native/handshake_fuzz_support.h"

#include <pelko/noise.h>
#include <vector>

namespace {

using namespace handshake_fuzz;

void read_into(pelko_noise_handshake& state, const uint8_t* data, size_t size) {
    static std::vector<uint8_t> out(65536);
    const std::uint8_t stage = state.stage;
    ptrdiff_t out_length = -1;
    const pelko_status s =
        pelko_noise_read_message(&state, data, static_cast<ptrdiff_t>(size), out.data(),
                                 static_cast<ptrdiff_t>(out.size()), &out_length);
    if (s == PELKO_OK) {
        require(state.stage == stage + 1 && out_length >= 0 &&
                static_cast<size_t>(out_length) < size);
        return;
    }
    require(s == PELKO_MALFORMED || s == PELKO_AUTHENTICATION_FAILED);
    require(state.stage == 3 && out_length == 0);
    require(all_zero(out.data(), size < out.size() ? size : out.size()));
}

// The initiator's first message has gone out; the responder has read it.
NoisePair after_first_message(bool psk, uint8_t* first, ptrdiff_t* first_length) {
    NoisePair pair = noise_pair(psk);
    require(pelko_noise_write_message(&pair.initiator, kFirstPayload, sizeof kFirstPayload, first,
                                      256, first_length) == PELKO_OK);
    return pair;
}

} // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    for (bool psk : {false, true}) {
        uint8_t first[256], payload[256], second[256];
        ptrdiff_t first_length = 0, payload_length = 0, second_length = 0;
        NoisePair pair = after_first_message(psk, first, &first_length);
        require(pelko_noise_read_message(&pair.responder, first, first_length, payload,
                                         sizeof payload, &payload_length) == PELKO_OK);
        require(pelko_noise_write_message(&pair.responder, payload, payload_length, second,
                                          sizeof second, &second_length) == PELKO_OK);
        write_seed(psk ? "first_ikpsk1" : "first_ik", first, static_cast<size_t>(first_length));
        write_seed(psk ? "second_ikpsk1" : "second_ik", second, static_cast<size_t>(second_length));
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    for (bool psk : {false, true}) {
        NoisePair pair = noise_pair(psk);
        read_into(pair.responder, data, size);
        // The input comes back as the answer to the initiator's first message.
        uint8_t first[256];
        ptrdiff_t first_length = 0;
        pair = after_first_message(psk, first, &first_length);
        read_into(pair.initiator, data, size);
    }
    return 0;
}
