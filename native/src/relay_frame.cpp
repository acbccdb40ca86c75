// Relay frames: the check every reader runs, and the parse entry the engine calls.
#include "common.h"
#include "noise_internal.h"
#include "noise_primitives.h"
#include "relay_frame_internal.h"

#include <cstddef>
#include <pelko/relay_frame.h>

namespace pelko::native {

static_assert(sizeof(pelko_relay_frame) == 40);
static_assert(offsetof(pelko_relay_frame, kind) == 0);
static_assert(offsetof(pelko_relay_frame, session_id) == 4);
static_assert(offsetof(pelko_relay_frame, padding) == 12);
static_assert(offsetof(pelko_relay_frame, counter) == 16);
static_assert(offsetof(pelko_relay_frame, body) == 24);
static_assert(offsetof(pelko_relay_frame, body_length) == 32);

std::uint32_t relay_frame_check(const std::uint8_t* frame, std::size_t length,
                                RelayFrameView& out) {
    if (frame == nullptr || length < PELKO_RELAY_FRAME_MIN || length > PELKO_RELAY_FRAME_MAX) {
        return kOutcomeMalformed;
    }
    if (frame[0] != 1)
        return kOutcomeMalformed;
    std::uint64_t counter = loadBe64(frame + 9);
    std::uint32_t kind = PELKO_RELAY_FRAME_DATA;
    if (counter == kHandshakeCounter) {
        if (length < 65 || length > 65552)
            return kOutcomeMalformed;
        kind = PELKO_RELAY_FRAME_HANDSHAKE;
    } else if (counter == kEmptyCounter) {
        if (length != 33 || !allZero(frame + 17, 16))
            return kOutcomeMalformed;
        kind = PELKO_RELAY_FRAME_EMPTY;
    }
    out.kind = kind;
    out.session_id = frame + 1;
    out.counter = counter;
    out.body = frame + PELKO_RELAY_HEADER_LENGTH;
    out.body_length = length - PELKO_RELAY_HEADER_LENGTH;
    return kOutcomeOk;
}

} // namespace pelko::native

using namespace pelko::native;

extern "C" pelko_status pelko_relay_frame_parse(const uint8_t* frame, ptrdiff_t length,
                                                pelko_relay_frame* out) {
    if (!input_and_output_ok(frame, length, out, sizeof *out))
        return PELKO_BAD_ARGUMENT;
    std::memset(out, 0, sizeof *out);
    RelayFrameView view;
    if (relay_frame_check(frame, usize(length), view) != kOutcomeOk) {
        return PELKO_MALFORMED;
    }
    out->kind = view.kind;
    std::memcpy(out->session_id, view.session_id, 8);
    out->counter = view.counter;
    out->body = view.body;
    out->body_length = view.body_length;
    return PELKO_OK;
}
