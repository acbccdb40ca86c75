/*
 * Wraps the C core's remote client as one encrypted channel. The constructor checks sizes, fills a
 * setup record and prepares a state block with two buffers. The handshake record then goes out and
 * its reply comes back through finishHandshake, after which envelopes are sealed into records and
 * incoming records are opened. Completed incoming envelopes are read from assembly_, while
 * scratch_ is working space for seal, receive and isOpen. The lock guards the state block and both
 * buffers, so these calls run one at a time.
 */
#include "core/channel/core_remote_client.h"

#include "core/bytes/byte_helpers.h"
#include "core/errors/noise_error.h"

#include <cstring>
#include <pelko/envelope.h>
#include <pelko/noise.h>
#include <pelko/remote_client.h>
#include <sodium.h>

namespace pelko {

namespace {

// Well above the 273 bytes of the longest handshake record; makeHandshakeRecord trims the rest.
constexpr std::size_t kHandshakeRecordCapacity = 1024;
constexpr std::chrono::milliseconds kBusyRetry{1000};

void require(bool ok) {
    if (!ok)
        throw NoiseError(NoiseError::Case::malformed);
}

// Wipes the setup record on every path out of the constructor.
struct ConfigWipe {
    // A reference, so the wipe clears the constructor's own record and not a copy. sodium_memzero
    // is used because a plain memset just before the end of an object's life may be optimised
    // away.
    pelko_remote_config& config;
    ~ConfigWipe() { sodium_memzero(&config, sizeof config); }
};

} // namespace

CoreRemoteClient::CoreRemoteClient(std::optional<ByteView> route, ByteView devicePrivateKey,
                                   ByteView hostPublicKey, ByteView hostIdentifier,
                                   ByteView sessionID, std::optional<Invitation> invitation,
                                   std::optional<PinnedGeneration> pinned) {
    // Sizes are checked before the fixed-length copies below, which would otherwise read past a
    // short view.
    require(!route || route->size() == 16);
    require(devicePrivateKey.size() == 32 && hostPublicKey.size() == 32);
    require(hostIdentifier.size() == 16 && sessionID.size() == 8);
    require(!invitation || (invitation->id.size() == 16 && invitation->secret.size() == 32));
    require(!pinned || (pinned->id.size() == 16 && pinned->serial != 0));
    // sodium_init returns 1 when the library is already initialised, so only a negative result is
    // a failure.
    if (sodium_init() < 0)
        throw NoiseError(NoiseError::Case::entropyFailed);

    pelko_remote_config config{};
    // Declared after config, so it is destroyed first, while the record it wipes still exists.
    ConfigWipe wipe{config};
    config.interface_version = pelko_interface_version();
    config.one = 1;
    config.entropy = coreEntropyCallback;
    std::memcpy(config.device_private_key, devicePrivateKey.data(), 32);
    std::memcpy(config.host_public_key, hostPublicKey.data(), 32);
    std::memcpy(config.host_id, hostIdentifier.data(), 16);
    std::memcpy(config.session_id, sessionID.data(), 8);
    // Mode bits are added with OR, so a relay route and an invitation can be used together.
    // Without a route, carrier_ keeps its default, direct.
    if (route) {
        config.mode |= PELKO_REMOTE_MODE_RELAY;
        std::memcpy(config.route, route->data(), 16);
        carrier_ = Carrier::relay(*route);
    }
    if (invitation) {
        config.mode |= PELKO_REMOTE_MODE_INVITATION;
        config.pre_shared_key_present = 1;
        std::memcpy(config.invitation_secret, invitation->secret.data(), 32);
        std::memcpy(config.invitation_id, invitation->id.data(), 16);
    }
    if (pinned) {
        std::memcpy(config.generation_id, pinned->id.data(), 16);
        config.generation_serial = pinned->serial;
    }

    std::size_t size = pelko_remote_client_size();
    // Rounds the byte count up to whole 64-bit words, which also gives the block its alignment:
    // 936 bytes take 117 words, 937 would take 118.
    memory_.assign((size + 7) / 8, 0);
    // The core is given this buffer once, in the setup call, and receive later reads completed
    // envelopes from it, so it must not be resized or reassigned while the channel lives.
    assembly_.assign(PELKO_FRAME_MAX_LENGTH, 0);
    pelko_status status = pelko_remote_client_setup(block(), size, &config, assembly_.data(),
                                                    static_cast<ptrdiff_t>(assembly_.size()));
    if (status != PELKO_OK)
        NoiseError::check(status);
    scratch_.assign(PELKO_REMOTE_RECORD_MAX, 0);
}

CoreRemoteClient::~CoreRemoteClient() {
    pelko_remote_client_release(block());
}

Bytes CoreRemoteClient::makeHandshakeRecord() {
    std::lock_guard guard(lock_);
    Bytes out(kHandshakeRecordCapacity);
    ptrdiff_t length = 0;
    NoiseError::check(pelko_remote_client_hello(block(), out.data(),
                                                static_cast<ptrdiff_t>(out.size()), &length));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

std::optional<Bytes> CoreRemoteClient::finishHandshake(ByteView reply) {
    std::lock_guard guard(lock_);
    Bytes value(32);
    std::uint8_t present = 0;
    NoiseError::check(pelko_remote_client_finish(
        block(), reply.data(), static_cast<ptrdiff_t>(reply.size()), value.data(), &present));
    // The flag, not the content of value, tells whether the host appended the 32 bytes.
    if (!present)
        return std::nullopt;
    return value;
}

std::vector<Bytes> CoreRemoteClient::seal(ByteView envelope, std::size_t headroom) {
    std::lock_guard guard(lock_);
    // The count comes first because each chunk is sealed by its index. An exception part-way
    // discards the records built so far, so the caller gets all of them or none.
    std::uint16_t count = 0;
    NoiseError::check(pelko_envelope_chunk_count(envelope.data(),
                                                 static_cast<ptrdiff_t>(envelope.size()), &count));
    std::vector<Bytes> records;
    records.reserve(count);
    for (std::uint16_t i = 0; i < count; ++i) {
        // Sealed into the receive scratch (both run under the lock), then copied at its length:
        // a fresh record-sized buffer per record cost a 256 KiB clear even for a short frame.
        ptrdiff_t length = 0;
        NoiseError::check(pelko_remote_client_seal(
            block(), envelope.data(), static_cast<ptrdiff_t>(envelope.size()), i, scratch_.data(),
            static_cast<ptrdiff_t>(scratch_.size()), &length));
        Bytes& record = records.emplace_back();
        // Reserving the full size avoids a second allocation. With headroom 4 and a length of 289
        // the record is 293 bytes, the first 4 of them zero.
        record.reserve(headroom + static_cast<std::size_t>(length));
        record.resize(headroom);
        record.insert(record.end(), scratch_.begin(), scratch_.begin() + length);
    }
    return records;
}

CoreRemoteClient::Received CoreRemoteClient::receive(ByteView record) {
    std::lock_guard guard(lock_);
    std::uint8_t complete = 0;
    ptrdiff_t envelope_length = 0;
    ptrdiff_t reply_length = 0;
    std::uint32_t flow = 0;
    // Most records need no reply: the buffer is copied out only for one that does.
    std::uint8_t reply[PELKO_REMOTE_REPLY_MIN];
    NoiseError::check(pelko_remote_client_receive(
        block(), record.data(), static_cast<ptrdiff_t>(record.size()), scratch_.data(),
        static_cast<ptrdiff_t>(scratch_.size()), &complete, &envelope_length, reply, sizeof reply,
        &reply_length, &flow));
    Received received;
    // The envelope is copied out before the core is told it was taken; after that call the content
    // of assembly_ must no longer be relied on.
    if (complete) {
        received.envelope.emplace(assembly_.begin(), assembly_.begin() + envelope_length);
        NoiseError::check(pelko_remote_client_take_envelope(block()));
    }
    if (reply_length > 0)
        received.reply.emplace(reply, reply + reply_length);
    // A reply flow still counts as open, because the reply itself is already in received. An
    // unknown value is refused and not read as open.
    switch (flow) {
    case PELKO_REMOTE_FLOW_NONE:
    case PELKO_REMOTE_FLOW_REPLY:
        received.flow = Flow::open();
        break;
    case PELKO_REMOTE_FLOW_BUSY:
        // The wait is the fixed kBusyRetry, 1000 ms, not a value from the core.
        received.flow = Flow::busy(kBusyRetry);
        break;
    case PELKO_REMOTE_FLOW_CLOSED:
        received.flow = Flow::closed();
        break;
    default:
        throw NoiseError(NoiseError::Case::malformed);
    }
    return received;
}

bool CoreRemoteClient::isOpen() {
    std::lock_guard guard(lock_);
    // An empty record never opens, so the channel answers it from its state alone: refused out of
    // turn once ended, otherwise as a malformed record that changes nothing.
    const std::uint8_t none = 0;
    // The call needs these outputs, but they are not read: only the refused-state status means
    // closed.
    std::uint8_t complete = 0;
    ptrdiff_t envelope_length = 0;
    ptrdiff_t reply_length = 0;
    std::uint32_t flow = 0;
    std::uint8_t reply[PELKO_REMOTE_REPLY_MIN];
    return pelko_remote_client_receive(block(), &none, 0, scratch_.data(),
                                       static_cast<ptrdiff_t>(scratch_.size()), &complete,
                                       &envelope_length, reply, sizeof reply, &reply_length,
                                       &flow) != PELKO_REFUSED_STATE;
}

Bytes CoreRemoteClient::makeCloseRecord() {
    std::lock_guard guard(lock_);
    Bytes out(PELKO_REMOTE_REPLY_MIN);
    ptrdiff_t length = 0;
    NoiseError::check(pelko_remote_client_close(block(), out.data(),
                                                static_cast<ptrdiff_t>(out.size()), &length));
    out.resize(static_cast<std::size_t>(length));
    return out;
}

} // namespace pelko
