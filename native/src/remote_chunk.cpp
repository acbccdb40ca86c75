// The chunk form of envelopes on an encrypted channel: each chunk carries the envelope's kind and
// correlation, its index and the count, then at most 131,072 bytes of the envelope.
#include "common.h"
#include "envelope_internal.h"
#include "noise_internal.h"
#include "remote_chunk_internal.h"

#include <pelko/relay_frame.h>

namespace pelko::native {

void assembly_reset(pelko_remote_assembly& a) {
    if (a.buffer != nullptr && a.received_length > 0)
        wipe(a.buffer, a.received_length);
    a.expected_length = 0;
    a.received_length = 0;
    a.next_index = 0;
    a.complete = 0;
    a.failed = 0;
}

pelko_status assembly_take(pelko_remote_assembly& a, const std::uint8_t* chunk, std::size_t length,
                           bool& complete, std::size_t& envelope_length) {
    complete = false;
    envelope_length = 0;
    if (a.complete || a.failed)
        return PELKO_REFUSED_STATE;
    if (length < kChunkHeader + 1 || length > kChunkMax)
        return PELKO_MALFORMED;
    std::uint16_t index = loadBe16(chunk + 17);
    std::uint16_t count = loadBe16(chunk + 19);
    if (index != a.next_index)
        return PELKO_MALFORMED;
    const std::uint8_t* slice = chunk + kChunkHeader;
    std::size_t slice_length = length - kChunkHeader;
    const std::uint8_t* header = a.buffer;
    if (index == 0) {
        if (length < kChunkHeader + kEnvelopeHeader)
            return PELKO_OUTPUT_TOO_SMALL;
        std::uint32_t body = 0;
        pelko_status s = envelope_header_check(slice, body);
        if (s != PELKO_OK)
            return s;
        std::size_t expected = std::size_t{body} + kEnvelopeHeader;
        if (expected > a.capacity)
            return PELKO_OUTPUT_TOO_SMALL;
        a.expected_length = expected;
        header = slice;
    }
    std::size_t remaining = a.expected_length - a.received_length;
    std::size_t want = remaining < kChunkSlice ? remaining : kChunkSlice;
    if (count != chunk_count_of(a.expected_length) || slice_length != want)
        return PELKO_MALFORMED;
    if (chunk[0] != header[7] || std::memcmp(chunk + 1, header + 16, 16) != 0) {
        return PELKO_MALFORMED;
    }
    std::memcpy(a.buffer + a.received_length, slice, slice_length);
    a.received_length += slice_length;
    ++a.next_index;
    if (a.received_length == a.expected_length) {
        pelko_status s = envelope_check(a.buffer, a.received_length);
        if (s != PELKO_OK)
            return s;
        a.complete = 1;
        complete = true;
        envelope_length = a.received_length;
    }
    return PELKO_OK;
}

pelko_status chunk_seal(pelko_noise_transport& transport, const std::uint8_t* envelope,
                        std::size_t n, std::uint16_t index, std::uint8_t* out, std::size_t cap,
                        std::size_t& written) {
    written = 0;
    pelko_status s = envelope_check(envelope, n);
    if (s != PELKO_OK)
        return s;
    std::size_t count = chunk_count_of(n);
    if (index >= count)
        return PELKO_MALFORMED;

    std::size_t offset = std::size_t{index} * kChunkSlice;
    std::size_t slice = n - offset < kChunkSlice ? n - offset : kChunkSlice;
    std::size_t chunk_length = kChunkHeader + slice;
    std::size_t sealed = noise::sealed_length(chunk_length);
    if (cap < sealed)
        return PELKO_OUTPUT_TOO_SMALL;
    // The chunk is built where the transport places its payload, so it is copied only once.
    std::uint8_t* chunk = out + PELKO_RELAY_HEADER_LENGTH + 4;
    chunk[0] = envelope[7];
    std::memcpy(chunk + 1, envelope + 16, 16);
    storeBe16(chunk + 17, index);
    storeBe16(chunk + 19, static_cast<std::uint16_t>(count));
    std::memcpy(chunk + kChunkHeader, envelope + offset, slice);
    std::uint32_t r = noise::seal(transport, chunk, chunk_length, out, cap, written);
    if (r != kOutcomeOk) {
        written = 0;
        return channel_status(r);
    }
    return PELKO_OK;
}

} // namespace pelko::native
