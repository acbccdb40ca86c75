/*
 * Parses a relay frame through the C core, then copies out the session id, the counter and the
 * bytes after the header.
 */
#include "core/channel/relay_channel.h"

#include "core/errors/noise_error.h"

#include <pelko/relay_frame.h>

namespace pelko {

RelayChannel::Frame RelayChannel::Frame::parsing(ByteView bytes) {
    pelko_relay_frame out{};
    NoiseError::check(
        pelko_relay_frame_parse(bytes.data(), static_cast<ptrdiff_t>(bytes.size()), &out));
    Frame frame;
    frame.sessionID.assign(out.session_id, out.session_id + 8);
    frame.counter = out.counter;
    // Must follow the check above, which refuses input that is not a frame, so the header is there
    // to skip.
    frame.body.assign(bytes.begin() + PELKO_RELAY_HEADER_LENGTH, bytes.end());
    return frame;
}

} // namespace pelko
