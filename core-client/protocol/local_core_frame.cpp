#include "core-client/protocol/local_core_frame.h"

#include "core-client/protocol_error/local_core_error.h"

#include <algorithm>
#include <cstring>
#include <pelko/envelope.h>

namespace pelko {

static_assert(LocalCoreFrame::kHeaderLength == PELKO_FRAME_HEADER_LENGTH);
static_assert(LocalCoreFrame::kMaxBodyLength == PELKO_FRAME_MAX_BODY);

LocalCoreFrame LocalCoreFrame::forRequest(const Uuid& id, Bytes body) {
    LocalCoreFrame frame;
    frame.kind = request;
    frame.correlation = id.octets();
    frame.body = std::move(body);
    return frame;
}

Bytes LocalCoreFrame::encoded() const {
    if (body.size() > kMaxBodyLength)
        throw LocalCoreError::invalidEnvelope();
    pelko_frame input{};
    input.kind = kind;
    std::memcpy(input.correlation, correlation.data(), correlation.size());
    input.body = body.data();
    input.body_length = body.size();
    Bytes out(kHeaderLength + body.size());
    ptrdiff_t written = 0;
    if (pelko_frame_encode(&input, out.data(), static_cast<ptrdiff_t>(out.size()), &written) !=
        PELKO_OK)
        throw LocalCoreError::invalidEnvelope();
    out.resize(static_cast<std::size_t>(written));
    return out;
}

LocalCoreFrame LocalCoreFrame::fromBytes(ByteView bytes) {
    pelko_frame output{};
    if (pelko_frame_decode(bytes.data(), static_cast<ptrdiff_t>(bytes.size()), &output) != PELKO_OK)
        throw LocalCoreError::invalidEnvelope();
    if (output.body_length > 0 && output.body == nullptr)
        throw LocalCoreError::invalidEnvelope();
    LocalCoreFrame frame;
    frame.kind = output.kind;
    std::memcpy(frame.correlation.data(), output.correlation, frame.correlation.size());
    if (output.body_length > 0)
        frame.body.assign(output.body, output.body + output.body_length);
    return frame;
}

LocalCoreFrame LocalCoreFrame::fromParts(ByteView header, Bytes body) {
    pelko_frame output{};
    if (header.size() != kHeaderLength ||
        pelko_frame_header_decode(header.data(), static_cast<ptrdiff_t>(header.size()), &output) !=
            PELKO_OK ||
        output.body_length != body.size())
        throw LocalCoreError::invalidEnvelope();
    LocalCoreFrame frame;
    frame.kind = output.kind;
    std::memcpy(frame.correlation.data(), output.correlation, frame.correlation.size());
    frame.body = std::move(body);
    return frame;
}

void LocalCoreFrame::encodeHeader(std::uint32_t kind,
                                  const std::array<std::uint8_t, 16>& correlation,
                                  std::size_t bodyLength, std::uint8_t* out) {
    pelko_frame input{};
    input.kind = kind;
    std::memcpy(input.correlation, correlation.data(), correlation.size());
    input.body_length = bodyLength;
    if (pelko_frame_header_encode(&input, out, static_cast<ptrdiff_t>(kHeaderLength)) != PELKO_OK)
        throw LocalCoreError::invalidEnvelope();
}

std::size_t LocalCoreFrame::frameLength(ByteView header) {
    std::uint64_t total = 0;
    if (pelko_frame_length(header.data(), static_cast<ptrdiff_t>(header.size()), &total) !=
        PELKO_OK)
        throw LocalCoreError::invalidEnvelope();
    return static_cast<std::size_t>(total);
}

} // namespace pelko
