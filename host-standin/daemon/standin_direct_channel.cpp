/*
 * Runs the host's end of one encrypted channel on the pelko C library; it moves no bytes itself,
 * so the caller carries the records. readHello needs no keys and tells which invitation or
 * generation a first record names, so the caller can choose the secret to pass to answer. A
 * successful answer sets up the transport that receive and seal then share, and it can succeed
 * only once. After that receive gathers records into one buffer until a frame is whole, and seal
 * cuts a frame into records.
 */
#include "host-standin/daemon/standin_direct_channel.h"

#include "core/bytes/byte_helpers.h"

#include <cstring>
#include <pelko/envelope.h>
#include <pelko/remote_client.h>
#include <sodium.h>

namespace pelko::standin {
namespace {

// Size of the buffer in which receive puts a frame together, 2101280 bytes, allocated once per
// channel.
constexpr std::size_t kLongestFrame = 2'101'248 + 32;
constexpr std::size_t kLongestReply = 17 + 48 + 104;

std::int32_t systemEntropy(void*, std::uint8_t* buffer, ptrdiff_t length) {
    randombytes_buf(buffer, static_cast<std::size_t>(length));
    return 0;
}

// Turns a failed library call into a ChannelError that names the step and carries the status, so a
// caller can still tell the causes apart.
void check(pelko_status status, const char* step) {
    if (status != PELKO_OK)
        throw ChannelError(std::string(step) + ": " + pelko_status_name(status), status);
}

} // namespace

StandinDirectChannel::Hello StandinDirectChannel::readHello(ByteView record) {
    pelko_remote_hello hello{};
    check(pelko_remote_host_read_hello(record.data(), static_cast<ptrdiff_t>(record.size()), 0,
                                       &hello),
          "first record");
    Hello out;
    out.invitation = hello.invitation == 1;
    out.pinned = hello.pinned == 1;
    // The ids are copied only when their flag is set; otherwise they stay empty in the result.
    if (out.invitation)
        out.invitationID.assign(hello.invitation_id, hello.invitation_id + 16);
    if (out.pinned) {
        out.generationID.assign(hello.generation_id, hello.generation_id + 16);
        out.generationSerial = hello.generation_serial;
    }
    return out;
}

StandinDirectChannel::StandinDirectChannel() {
    // Marked closed until a handshake fills it in, since the destructor closes the transport even
    // if there never was one.
    transport_.closed = 1;
}

StandinDirectChannel::~StandinDirectChannel() {
    pelko_transport_close(&transport_);
    // The transport holds the session's keys and the buffer may still hold a received frame, so
    // both are wiped before their memory is released.
    sodium_memzero(&transport_, sizeof transport_);
    if (!buffer_.empty())
        sodium_memzero(buffer_.data(), buffer_.size());
}

Bytes StandinDirectChannel::answer(ByteView record, ByteView hostPrivateKey, ByteView hostID,
                                   const std::optional<Bytes>& invitationSecret) {
    // The lengths are checked first because the copies below always take 32 and 16 bytes.
    if (answered_ || hostPrivateKey.size() != 32 || hostID.size() != 16 ||
        (invitationSecret && invitationSecret->size() != 32))
        throw ChannelError("handshake: bad keys", PELKO_BAD_ARGUMENT);
    pelko_remote_host_config config{};
    config.interface_version = pelko_interface_version();
    std::memcpy(config.host_private_key, hostPrivateKey.data(), 32);
    std::memcpy(config.host_id, hostID.data(), 16);
    if (invitationSecret) {
        config.pre_shared_key_present = 1;
        std::memcpy(config.invitation_secret, invitationSecret->data(), 32);
    }
    config.entropy = systemEntropy;
    Bytes reply(kLongestReply);
    ptrdiff_t length = 0;
    Bytes key(32);
    const pelko_status status = pelko_remote_host_answer(
        &config, record.data(), static_cast<ptrdiff_t>(record.size()), reply.data(),
        static_cast<ptrdiff_t>(reply.size()), &length, key.data(), &transport_);
    // Wiped before the status is checked, since check may throw and would leave a copy of the
    // private key on the stack.
    sodium_memzero(&config, sizeof config);
    check(status, "handshake");
    reply.resize(static_cast<std::size_t>(length));
    deviceKey_ = std::move(key);
    // Set only on success: after a failed handshake receive goes on refusing records and the large
    // buffers are not allocated.
    answered_ = true;
    buffer_.assign(kLongestFrame, 0);
    scratch_.assign(kLongestRecord, 0);
    assembly_ = {};
    // The assembly keeps a bare pointer into the buffer, so the buffer must not be resized or
    // reassigned while the channel is in use.
    assembly_.buffer = buffer_.data();
    assembly_.capacity = buffer_.size();
    return reply;
}

// A result with nothing set means the record was taken in but its frame is not whole yet.
StandinDirectChannel::Received StandinDirectChannel::receive(ByteView record) {
    if (!answered_)
        throw ChannelError("record before the handshake", PELKO_REFUSED_STATE);
    std::uint8_t complete = 0;
    ptrdiff_t length = 0;
    std::uint32_t flow = 0;
    const pelko_status status = pelko_remote_host_receive(
        &transport_, &assembly_, record.data(), static_cast<ptrdiff_t>(record.size()),
        scratch_.data(), static_cast<ptrdiff_t>(scratch_.size()), &complete, &length, &flow);
    Received received;
    switch (status) {
    case PELKO_OK:
        break;
    // Anyone on the path can inject a record that does not open; it proves nothing.
    case PELKO_AUTHENTICATION_FAILED:
    case PELKO_REPLAY:
        received.dropped = true;
        return received;
    default:
        // Throws every time, because PELKO_OK is handled above, so no failure reaches the code
        // below.
        check(status, "record");
    }
    if (flow == PELKO_REMOTE_FLOW_CLOSED) {
        received.farewell = true;
        return received;
    }
    if (complete) {
        // The frame is copied out before the envelope is taken, because the buffer is used again
        // for the next one.
        received.frame.emplace(buffer_.begin(), buffer_.begin() + length);
        check(pelko_remote_host_take_envelope(&assembly_), "take");
    }
    return received;
}

std::vector<Bytes> StandinDirectChannel::seal(ByteView frame) {
    std::uint16_t count = 0;
    check(pelko_envelope_chunk_count(frame.data(), static_cast<ptrdiff_t>(frame.size()), &count),
          "frame");
    std::vector<Bytes> records;
    for (std::uint16_t index = 0; index < count; ++index) {
        Bytes record(kLongestRecord);
        ptrdiff_t length = 0;
        // Each call gets the whole frame and the index of the piece to seal; the record is then
        // cut to the length actually written.
        check(pelko_remote_host_seal(&transport_, frame.data(),
                                     static_cast<ptrdiff_t>(frame.size()), index, record.data(),
                                     static_cast<ptrdiff_t>(record.size()), &length),
              "seal");
        record.resize(static_cast<std::size_t>(length));
        records.push_back(std::move(record));
    }
    return records;
}

} // namespace pelko::standin
