// The host's end of one encrypted channel: the device's first record read and answered as the
// Noise responder, then envelopes in sealed chunks both ways.
#include "common.h"
#include "envelope_internal.h"
#include "noise_internal.h"
#include "relay_frame_internal.h"
#include "remote_chunk_internal.h"

#include <pelko/relay_frame.h>
#include <pelko/remote_client.h>
#include <pelko/remote_host.h>

namespace pelko::native {

// Answers a device's first record as Noise responder and then moves envelopes over the resulting
// transport. The caller first reads the hello to learn which invitation it names, picks the
// secret, and passes the same record to the answer, which produces the reply, the device's public
// key and the transport. Nothing is kept between calls: transport and assembly belong to the
// caller, who passes them to seal and receive. A complete envelope stays in the assembly until it
// is taken.
static_assert(sizeof(pelko_remote_hello) == 48);
static_assert(sizeof(pelko_remote_host_config) == 160);
static_assert(offsetof(pelko_remote_host_config, host_private_key) == 8);
static_assert(offsetof(pelko_remote_host_config, host_id) == 40);
static_assert(offsetof(pelko_remote_host_config, route) == 56);
static_assert(offsetof(pelko_remote_host_config, invitation_secret) == 72);
static_assert(offsetof(pelko_remote_host_config, answer_extra) == 104);
static_assert(offsetof(pelko_remote_host_config, entropy) == 136);
static_assert(offsetof(pelko_remote_host_config, entropy_context) == 144);
static_assert(sizeof(pelko_remote_assembly) == 40);

namespace {

constexpr std::size_t kExtraLength = 32;
// The buffer first receives the device's payload and then carries it back with the 32 extra bytes
// behind it, so it needs room for both.
constexpr std::size_t kLongestPayload = kPinnedPayloadLength + kExtraLength;

// Where the parts of a first record lie: the relay carrier puts the frame header first, the
// direct carrier puts the PLKD record first.
struct HelloParts {
    // These pointers lead into the caller's record and are valid only as long as it is.
    const std::uint8_t* header = nullptr;
    const std::uint8_t* prefix = nullptr;
    std::size_t prefix_length = 0;
    const std::uint8_t* message = nullptr;
    std::size_t message_length = 0;
    std::size_t payload_length = 0;
};

// Uses the version byte to choose the sizes, demands the exact total length, and then compares the
// fields the header and prefix share. No key is involved, so this shows only that the record is
// well formed. `hello` is filled after every check has passed.
pelko_status split_hello(const std::uint8_t* record, std::size_t n, bool relay, HelloParts& parts,
                         pelko_remote_hello& hello) {
    // The version is the fifth byte of the prefix: index 4 on a direct channel, four bytes past
    // the frame header on a relay.
    const std::size_t version_at = relay ? PELKO_RELAY_HEADER_LENGTH + 4 : 4;
    if (n <= version_at)
        return PELKO_MALFORMED;
    // Only 2 selects the pinned form. Any other value takes the plain sizes and is left to
    // direct_record_read to judge.
    const bool pinned = record[version_at] == 2;
    parts.prefix_length = pinned ? kDirectGenerationLength : kDirectRecordLength;
    parts.payload_length = pinned ? kPinnedPayloadLength : kPlainPayloadLength;
    const std::size_t expected = PELKO_RELAY_HEADER_LENGTH + parts.prefix_length +
                                 noise::kMessage1Overhead + parts.payload_length;
    // An exact match means nothing may trail the message, and every offset taken below lies inside
    // the record.
    if (n != expected)
        return PELKO_MALFORMED;
    parts.header = relay ? record : record + parts.prefix_length;
    parts.prefix = relay ? record + PELKO_RELAY_HEADER_LENGTH : record;
    parts.message = record + PELKO_RELAY_HEADER_LENGTH + parts.prefix_length;
    parts.message_length = noise::kMessage1Overhead + parts.payload_length;

    // The checks the PLKD readers make, with a stand-in host id: the real one comes later.
    std::uint8_t probe_id[16];
    std::uint8_t probe_key[32];
    std::memset(probe_id, 1, sizeof probe_id);
    std::memset(probe_key, 1, sizeof probe_key);
    std::uint8_t payload[kPinnedPayloadLength];
    // Only the status matters here; the joined payload is made again in the answer with the real
    // host id.
    pelko_status s = pinned ? direct_generation_read(parts.prefix, probe_id, probe_key, payload)
                            : direct_record_read(parts.prefix, probe_id, payload);
    wipe(payload, sizeof payload);
    if (s != PELKO_OK)
        return PELKO_MALFORMED;
    // The session id stands in both the frame header and the prefix, and the two copies must
    // agree. Version 1 and the handshake counter are what pelko_remote_client_hello writes.
    if (parts.header[0] != 1 || loadBe64(parts.header + 9) != kHandshakeCounter ||
        std::memcmp(parts.header + 1, parts.prefix + 24, 8) != 0)
        return PELKO_MALFORMED;

    std::memset(&hello, 0, sizeof hello);
    hello.relay = relay ? 1 : 0;
    hello.invitation = parts.prefix[5];
    hello.pinned = pinned ? 1 : 0;
    std::memcpy(hello.session_id, parts.prefix + 24, 8);
    // The prefix fields follow one another: the invitation id at 8 for 16 bytes, the session id at
    // 24 for 8, the generation id at 32 for 16 and the big-endian serial at 48.
    std::memcpy(hello.invitation_id, parts.prefix + 8, 16);
    if (pinned) {
        std::memcpy(hello.generation_id, parts.prefix + 32, 16);
        hello.generation_serial = loadBe32(parts.prefix + 48);
    }
    return PELKO_OK;
}

// The relay bit is the only mode bit allowed, because whether an invitation is used is read from
// the record. A relay needs a nonzero route and a direct channel an all-zero one; the secret is
// tied to its flag in the same way.
bool config_ok(const pelko_remote_host_config& c) {
    const bool relay = (c.mode & PELKO_REMOTE_MODE_RELAY) != 0;
    return c.interface_version == pelko_interface_version() &&
           (c.mode & ~std::uint8_t{PELKO_REMOTE_MODE_RELAY}) == 0 &&
           c.pre_shared_key_present <= 1 && c.answer_extra_present <= 1 && c.reserved0 == 0 &&
           allZero(c.reserved1, sizeof c.reserved1) && c.entropy != nullptr &&
           !allZero(c.host_id, 16) && relay != allZero(c.route, 16) &&
           (c.pre_shared_key_present == 1) != allZero(c.invitation_secret, 32);
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

// Lets the caller see the ids before choosing an invitation secret. They are only what the sender
// claims until pelko_remote_host_answer has authenticated the record. On failure the output is all
// zero.
extern "C" pelko_status pelko_remote_host_read_hello(const uint8_t* record, ptrdiff_t record_length,
                                                     uint8_t relay, pelko_remote_hello* out) {
    if (out == nullptr || relay > 1 || !range_ok(record, record_length) ||
        overlaps(record, usize(record_length), out, sizeof *out))
        return PELKO_BAD_ARGUMENT;
    std::memset(out, 0, sizeof *out);
    HelloParts parts;
    pelko_remote_hello hello;
    pelko_status s = split_hello(record, usize(record_length), relay == 1, parts, hello);
    if (s == PELKO_OK)
        *out = hello;
    return s;
}

// Completes the whole handshake in one call: it reads the first message, checks the payload
// against its own reading of the prefix, writes the second message and splits the keys. Since it
// keeps no state, a refusal such as a short buffer allows another call with the same record.
extern "C" pelko_status pelko_remote_host_answer(const pelko_remote_host_config* config,
                                                 const uint8_t* record, ptrdiff_t record_length,
                                                 uint8_t* out, ptrdiff_t capacity,
                                                 ptrdiff_t* out_length, uint8_t out_device_key[32],
                                                 pelko_noise_transport* out_transport) {
    if (config == nullptr || out_length == nullptr || out_device_key == nullptr ||
        out_transport == nullptr || !range_ok(record, record_length) || !range_ok(out, capacity))
        return PELKO_BAD_ARGUMENT;
    const std::size_t n = usize(record_length);
    const std::size_t cap = usize(capacity);
    struct Range {
        const void* p;
        std::size_t n;
    } ranges[] = {{config, sizeof *config},
                  {record, n},
                  {out, cap},
                  {out_length, sizeof *out_length},
                  {out_device_key, 32},
                  {out_transport, sizeof *out_transport}};
    constexpr std::size_t kRanges = sizeof ranges / sizeof ranges[0];
    for (std::size_t i = 0; i < kRanges; ++i)
        for (std::size_t j = i + 1; j < kRanges; ++j)
            if (overlaps(ranges[i].p, ranges[i].n, ranges[j].p, ranges[j].n))
                return PELKO_BAD_ARGUMENT;
    *out_length = 0;
    std::memset(out_device_key, 0, 32);
    // From here every refusal leaves a zero device key and a closed transport, so a caller that
    // misses the status holds no usable channel. It follows the overlap tests because the writes
    // could otherwise damage the configuration or the record.
    wipe(out_transport, sizeof *out_transport);
    out_transport->closed = 1;

    const pelko_remote_host_config& c = *config;
    if (!config_ok(c))
        return PELKO_BAD_ARGUMENT;
    const bool relay = (c.mode & PELKO_REMOTE_MODE_RELAY) != 0;
    HelloParts parts;
    pelko_remote_hello hello;
    pelko_status status = split_hello(record, n, relay, parts, hello);
    if (status != PELKO_OK)
        return status;
    // The caller chose the secret from the record's invitation id; the two must agree.
    if ((hello.invitation == 1) != (c.pre_shared_key_present == 1))
        return PELKO_BAD_ARGUMENT;
    const std::size_t extra = c.answer_extra_present ? kExtraLength : 0;
    const std::size_t reply_length =
        PELKO_RELAY_HEADER_LENGTH + noise::kMessage2Overhead + parts.payload_length + extra;
    // Tested before any entropy is drawn or key is used.
    if (cap < reply_length)
        return PELKO_OUTPUT_TOO_SMALL;

    std::uint8_t host_key[32];
    // The public key is derived from the private one, so the pinned payload below cannot be built
    // on a key that does not belong to this host.
    if (pelko_noise_public_key(c.host_private_key, host_key) != PELKO_OK)
        return PELKO_BAD_ARGUMENT;
    // What the device must have sent: its own record joined with this host's id (and key).
    std::uint8_t expected[kLongestPayload];
    status = hello.pinned ? direct_generation_read(parts.prefix, c.host_id, host_key, expected)
                          : direct_record_read(parts.prefix, c.host_id, expected);
    if (status != PELKO_OK) {
        wipe(expected, sizeof expected);
        return PELKO_MALFORMED;
    }

    pelko_noise_config noise_config{};
    // The ephemeral key must be fresh for each answer; an all-zero result counts as failure even
    // when the callback reports success.
    if (c.entropy(c.entropy_context, noise_config.ephemeral_private_key, 32) != 0 ||
        allZero(noise_config.ephemeral_private_key, 32)) {
        wipe(&noise_config, sizeof noise_config);
        return PELKO_ENTROPY_FAILURE;
    }
    std::uint8_t prologue[26 + kPinnedPayloadLength];
    // Has to pick the same label as pelko_remote_client_setup for the same carrier and pinning,
    // since the prologue enters the Noise handshake on both sides.
    const char* label = relay ? (hello.pinned ? "pelko-relay-generation-v3" : "pelko-relay-core-v2")
                              : (hello.pinned ? "pelko-direct-generation-v2" : "pelko-e2e-v1");
    std::size_t prologue_length = std::strlen(label);
    std::memcpy(prologue, label, prologue_length);
    if (hello.pinned) {
        // The prologue takes the payload this host worked out, not the one in the message. A
        // device that pinned another host key or id therefore fails to authenticate.
        std::memcpy(prologue + prologue_length, expected, kPinnedPayloadLength);
        prologue_length += kPinnedPayloadLength;
    }
    noise_config.prologue = prologue;
    noise_config.prologue_length = static_cast<ptrdiff_t>(prologue_length);
    noise_config.role = PELKO_NOISE_ROLE_RESPONDER;
    noise_config.psk_mode = hello.invitation ? 1 : 0;
    std::memcpy(noise_config.static_private_key, c.host_private_key, 32);
    if (hello.invitation) {
        std::memcpy(noise_config.pre_shared_key, c.invitation_secret, 32);
        noise_config.pre_shared_key_present = 1;
    }
    pelko_noise_init_result result;
    std::uint32_t r = noise::init(noise_config, result);
    wipe(&noise_config, sizeof noise_config);
    // A reference into the result, so wiping the result at the end clears the handshake too.
    pelko_noise_handshake& handshake = result.state;
    std::uint8_t payload[kLongestPayload];
    std::size_t payload_length = 0;
    if (r == kOutcomeOk) {
        r = noise::read_message(handshake, parts.message, parts.message_length, payload,
                                sizeof payload, payload_length);
        if (r != kOutcomeOk)
            status = PELKO_AUTHENTICATION_FAILED;
    } else {
        status = PELKO_MALFORMED;
    }
    // The decrypted payload must equal the expected one in length and content, and the device's
    // static key must be known, because it is handed to the caller below.
    if (status == PELKO_OK && (payload_length != parts.payload_length ||
                               std::memcmp(payload, expected, parts.payload_length) != 0 ||
                               handshake.remote_static_present != 1))
        status = PELKO_AUTHENTICATION_FAILED;
    if (status == PELKO_OK) {
        // The extra bytes go directly behind the echoed payload. The client's finish demands these
        // 32 bytes on a relay and none on a direct channel, so the caller's flag has to follow the
        // carrier.
        if (extra > 0)
            std::memcpy(payload + parts.payload_length, c.answer_extra, extra);
        // The reply reuses the device's header, so it carries the session id that finish compares.
        std::memcpy(out, parts.header, PELKO_RELAY_HEADER_LENGTH);
        std::size_t written = 0;
        r = noise::write_message(handshake, payload, parts.payload_length + extra,
                                 out + PELKO_RELAY_HEADER_LENGTH, cap - PELKO_RELAY_HEADER_LENGTH,
                                 written);
        // The handshake must stand at stage 2 before the split. Otherwise the whole output buffer
        // is wiped, as part of a reply may already be in it.
        if (r != kOutcomeOk || handshake.stage != 2) {
            wipe(out, cap);
            status = r != kOutcomeOk ? channel_status(r) : PELKO_REFUSED_STATE;
        } else {
            // The device key and transport are released only now, when both messages have gone
            // through.
            std::memcpy(out_device_key, handshake.remote_static_public_key, 32);
            noise::split(handshake, hello.session_id, relay ? c.route : c.host_id, *out_transport);
            *out_length = static_cast<ptrdiff_t>(PELKO_RELAY_HEADER_LENGTH + written);
        }
    }
    // Success and failure of the handshake both end here, so the keys and payloads on the stack
    // are wiped either way. A new early return above would have to do its own wiping.
    noise::wipe_handshake(handshake);
    wipe(&result, sizeof result);
    wipe(payload, sizeof payload);
    wipe(expected, sizeof expected);
    wipe(prologue, sizeof prologue);
    return status;
}

// Seals chunk `index` of an envelope the caller passes whole each time. A refusal is returned
// without closing the transport here; what to do with the channel is up to the caller.
extern "C" pelko_status pelko_remote_host_seal(pelko_noise_transport* transport,
                                               const uint8_t* envelope, ptrdiff_t envelope_length,
                                               uint16_t index, uint8_t* out, ptrdiff_t capacity,
                                               ptrdiff_t* out_length) {
    if (transport == nullptr || out_length == nullptr || !range_ok(envelope, envelope_length) ||
        !range_ok(out, capacity))
        return PELKO_BAD_ARGUMENT;
    const std::size_t n = usize(envelope_length);
    const std::size_t cap = usize(capacity);
    if (overlaps(envelope, n, out, cap) || overlaps(transport, sizeof *transport, out, cap) ||
        overlaps(out_length, sizeof *out_length, out, cap))
        return PELKO_BAD_ARGUMENT;
    *out_length = 0;
    std::size_t written = 0;
    pelko_status s = chunk_seal(*transport, envelope, n, index, out, cap, written);
    if (s == PELKO_OK)
        *out_length = static_cast<ptrdiff_t>(written);
    return s;
}

// Opens one record and adds its chunk to the caller's assembly. A record that does not open
// returns early and leaves the assembly as it was, so the next record can still continue the
// envelope.
extern "C" pelko_status
pelko_remote_host_receive(pelko_noise_transport* transport, pelko_remote_assembly* assembly,
                          const uint8_t* record, ptrdiff_t record_length, uint8_t* scratch,
                          ptrdiff_t scratch_capacity, uint8_t* out_complete,
                          ptrdiff_t* out_envelope_length, uint32_t* out_flow) {
    if (transport == nullptr || assembly == nullptr || out_complete == nullptr ||
        out_envelope_length == nullptr || out_flow == nullptr || !range_ok(record, record_length) ||
        !range_ok(scratch, scratch_capacity) || assembly->buffer == nullptr)
        return PELKO_BAD_ARGUMENT;
    const std::size_t scratch_size = usize(scratch_capacity);
    if (overlaps(scratch, scratch_size, assembly->buffer, assembly->capacity) ||
        overlaps(scratch, scratch_size, record, usize(record_length)))
        return PELKO_BAD_ARGUMENT;
    *out_complete = 0;
    *out_envelope_length = 0;
    *out_flow = PELKO_REMOTE_FLOW_NONE;
    std::size_t use = scratch_size < PELKO_REMOTE_RECORD_MAX ? scratch_size
                                                             : std::size_t{PELKO_REMOTE_RECORD_MAX};
    std::size_t plain_length = 0;
    std::uint32_t r =
        noise::open(*transport, record, usize(record_length), scratch, use, plain_length);
    if (r != kOutcomeOk)
        return channel_status(r);
    // An empty plaintext is the closing record pelko_remote_client_close sends. The transport is
    // closed and a partly received envelope is dropped, yet the status is PELKO_OK; the caller
    // learns of the end from the flow.
    if (plain_length == 0) {
        noise::close(*transport);
        assembly_reset(*assembly);
        *out_flow = PELKO_REMOTE_FLOW_CLOSED;
        return PELKO_OK;
    }
    bool complete = false;
    std::size_t envelope_length = 0;
    pelko_status s = assembly_take(*assembly, scratch + 4, plain_length, complete, envelope_length);
    // The plaintext begins four bytes into scratch, so a 100-byte chunk means wiping 104. This
    // precedes the status test so that a refused chunk is cleared as well.
    wipe(scratch, plain_length + 4);
    if (s != PELKO_OK) {
        // Marks the assembly as failed but leaves the transport open, so ending the channel falls
        // to the caller.
        assembly->failed = 1;
        return s;
    }
    *out_complete = complete ? 1 : 0;
    *out_envelope_length = static_cast<ptrdiff_t>(envelope_length);
    return PELKO_OK;
}

// Wipes the finished envelope and readies the assembly for the next one, so the caller must have
// used or copied the bytes before. An incomplete envelope is refused and left in place.
extern "C" pelko_status pelko_remote_host_take_envelope(pelko_remote_assembly* assembly) {
    if (assembly == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (!assembly->complete)
        return PELKO_REFUSED_STATE;
    assembly_reset(*assembly);
    return PELKO_OK;
}
