// The device's end of one encrypted channel: handshake as initiator, envelopes cut into sealed
// chunks, sealed records reassembled into envelopes, and the relay carrier's control records.
#include "envelope_internal.h"
#include "noise_internal.h"
#include "noise_primitives.h"
#include "relay_frame_internal.h"
#include "remote_chunk_internal.h"
#include "remote_client_internal.h"

#include <pelko/relay_frame.h>
#include <pelko/remote_client.h>

namespace pelko::native {

// Runs the initiating end of one encrypted channel inside a block of memory the caller owns. Setup
// checks the configuration, prepares the handshake and seals the block; hello writes the first
// record, finish reads the answer and derives the transport keys, and then seal and receive carry
// envelopes chunk by chunk. channel_state only moves forward through these steps, and an entry
// that needs a particular state answers PELKO_REFUSED_STATE outside it. A failed handshake step or
// a chunk that breaks the rules closes the channel for good, so going on means a new setup.
static_assert(sizeof(void*) == 8, "the state block layout assumes 64-bit pointers");
static_assert(sizeof(RemoteClientBlock) == kRemoteClientSize);
static_assert(offsetof(RemoteClientBlock, handshake) == 16);
static_assert(offsetof(RemoteClientBlock, transport) == 296);
static_assert(offsetof(RemoteClientBlock, established) == 672);
static_assert(offsetof(RemoteClientBlock, assembly) == 680);
// Nested fields are pinned as the sum of two offsets: the assembly starts at 680 and capacity lies
// 8 bytes into it, which gives 688.
static_assert(offsetof(RemoteClientBlock, assembly) + offsetof(pelko_remote_assembly, capacity) ==
              688);
static_assert(offsetof(RemoteClientBlock, assembly) +
                  offsetof(pelko_remote_assembly, expected_length) ==
              696);
static_assert(offsetof(RemoteClientBlock, assembly) +
                  offsetof(pelko_remote_assembly, received_length) ==
              704);
static_assert(offsetof(RemoteClientBlock, assembly) + offsetof(pelko_remote_assembly, next_index) ==
              712);
static_assert(offsetof(RemoteClientBlock, assembly) + offsetof(pelko_remote_assembly, complete) ==
              714);
static_assert(offsetof(RemoteClientBlock, assembly) + offsetof(pelko_remote_assembly, failed) ==
              715);
static_assert(offsetof(RemoteClientBlock, prefix_length) == 720);
static_assert(offsetof(RemoteClientBlock, payload_length) == 728);
static_assert(offsetof(RemoteClientBlock, data_records) == 736);
static_assert(offsetof(RemoteClientBlock, channel_state) == 744);
static_assert(offsetof(RemoteClientBlock, session_id) == 745);
static_assert(offsetof(RemoteClientBlock, binding) == 753);
static_assert(offsetof(RemoteClientBlock, relay) == 769);
static_assert(offsetof(RemoteClientBlock, prefix) == 770);
// The 56 bytes of prefix run from 770 to 825, so payload starts at 826; its 104 bytes and 6 of
// padding end at the block size, 936.
static_assert(offsetof(RemoteClientBlock, payload) == 826);

static_assert(sizeof(pelko_remote_config) == 200);
static_assert(offsetof(pelko_remote_config, interface_version) == 0);
static_assert(offsetof(pelko_remote_config, reserved0) == 4);
static_assert(offsetof(pelko_remote_config, mode) == 5);
static_assert(offsetof(pelko_remote_config, one) == 6);
static_assert(offsetof(pelko_remote_config, pre_shared_key_present) == 7);
static_assert(offsetof(pelko_remote_config, device_private_key) == 8);
static_assert(offsetof(pelko_remote_config, host_public_key) == 40);
static_assert(offsetof(pelko_remote_config, invitation_secret) == 72);
static_assert(offsetof(pelko_remote_config, entropy) == 104);
static_assert(offsetof(pelko_remote_config, entropy_context) == 112);
static_assert(offsetof(pelko_remote_config, host_id) == 120);
static_assert(offsetof(pelko_remote_config, session_id) == 136);
static_assert(offsetof(pelko_remote_config, invitation_id) == 144);
static_assert(offsetof(pelko_remote_config, generation_id) == 160);
static_assert(offsetof(pelko_remote_config, generation_serial) == 176);
static_assert(offsetof(pelko_remote_config, route) == 180);
static_assert(offsetof(pelko_remote_config, reserved1) == 196);

namespace {

// On a relay channel the first plaintext byte decides what a record is: 0xF1 to 0xF4 are control
// records, any other value starts an envelope chunk. A new type also has to fit the range test in
// receive_plaintext.
constexpr std::uint8_t kPing = 0xF1;
constexpr std::uint8_t kPong = 0xF2;
constexpr std::uint8_t kBusy = 0xF3;
constexpr std::uint8_t kAck = 0xF4;
constexpr std::uint64_t kBusyValue = 1000;
// One type byte and a 64-bit big-endian value: 1 + 8 = 9.
constexpr std::size_t kControlLength = 9;
constexpr std::size_t kRelayEchoExtra = 32;
// Room for the block's 104-byte payload field plus the 32 extra bytes of a relay answer: 104 + 32
// = 136.
constexpr std::size_t kReplyPayloadBuffer = 136;

// Casts without looking at the magic. Callers either run block_check first or, like setup, are
// about to fill the block themselves.
RemoteClientBlock& block_of(void* state) {
    return *static_cast<RemoteClientBlock*>(state);
}

void reset_assembly(RemoteClientBlock& b) {
    assembly_reset(b.assembly);
}

// Every close ends the same way: keys gone, received bytes gone, kChannelClosed for good.
void close_channel(RemoteClientBlock& b) {
    noise::wipe_handshake(b.handshake);
    // finish splits only at stage 2, so a wiped handshake marked 3 cannot pass for a finished one.
    b.handshake.stage = 3;
    // Before finish has split the keys there is no live transport to close, so the field is zeroed
    // and marked closed by hand. `established` stays 1 after a close.
    if (b.established) {
        noise::close(b.transport);
    } else {
        wipe(&b.transport, sizeof b.transport);
        b.transport.closed = 1;
    }
    reset_assembly(b);
    b.channel_state = kChannelClosed;
}

// Hands the status back unchanged, so an entry can close the channel and return in one statement.
pelko_status fail(RemoteClientBlock& b, pelko_status status) {
    close_channel(b);
    return status;
}

// The magic and self pointer, then the overlap of a caller range with the block or assembly.
pelko_status checked(void* state, RemoteClientBlock*& out) {
    pelko_status s = block_check(state, kRemoteClientMagic);
    if (s != PELKO_OK)
        return s;
    out = static_cast<RemoteClientBlock*>(state);
    return PELKO_OK;
}

// Reads the assembly pointer and capacity out of the block, so it may run only once the block has
// passed `checked`.
bool clear_of(const RemoteClientBlock& b, const void* p, std::size_t n) {
    return !overlaps(&b, sizeof b, p, n) && !overlaps(b.assembly.buffer, b.assembly.capacity, p, n);
}

// The block and the one output of an entry that only writes a record: the output clear of the
// block, the assembly and its own length, which starts at zero.
pelko_status checked_output(void* state, const uint8_t* out, ptrdiff_t capacity,
                            ptrdiff_t* out_length, RemoteClientBlock*& bp, std::size_t& cap) {
    if (state == nullptr || out_length == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (pelko_status s = checked(state, bp); s != PELKO_OK)
        return s;
    if (!range_ok(out, capacity))
        return PELKO_BAD_ARGUMENT;
    cap = usize(capacity);
    // The zero is stored through out_length only after these tests; a length pointer that lay
    // inside the block would otherwise overwrite channel state.
    if (!clear_of(*bp, out, cap) || !clear_of(*bp, out_length, sizeof *out_length) ||
        overlaps(out, cap, out_length, sizeof *out_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    *out_length = 0;
    return PELKO_OK;
}

// Builds the nine plaintext bytes and seals them as an ordinary transport record. An
// acknowledgement of 8 records is 0xF4, seven zero bytes and 0x08.
pelko_status seal_control(RemoteClientBlock& b, std::uint8_t type, std::uint64_t value,
                          std::uint8_t* reply, std::size_t capacity, std::size_t& reply_length) {
    std::uint8_t record[kControlLength];
    record[0] = type;
    storeBe64(record + 1, value);
    return channel_status(
        noise::seal(b.transport, record, sizeof record, reply, capacity, reply_length));
}

struct ReceiveAnswer {
    // Results are gathered here first and copied to the caller only on success, so a failed
    // receive leaves the caller's outputs at zero. reply_length also tells receive how much of the
    // reply to wipe on failure.
    bool complete = false;
    std::size_t envelope_length = 0;
    std::size_t reply_length = 0;
    std::uint32_t flow = PELKO_REMOTE_FLOW_NONE;
};

pelko_status take_chunk(RemoteClientBlock& b, const std::uint8_t* chunk, std::size_t length,
                        ReceiveAnswer& answer) {
    bool complete = false;
    pelko_status s = assembly_take(b.assembly, chunk, length, complete, answer.envelope_length);
    answer.complete = complete;
    return s;
}

// Sorts one opened record. On a relay channel an empty plaintext closes, a control type is handled
// on the spot, and the rest goes to the assembly; on a direct channel every plaintext goes to the
// assembly. Any status but PELKO_OK makes receive close the channel.
pelko_status receive_plaintext(RemoteClientBlock& b, const std::uint8_t* plain, std::size_t length,
                               std::uint8_t* reply, std::size_t reply_capacity,
                               ReceiveAnswer& answer) {
    if (b.relay) {
        if (length == 0) {
            // The close is a normal ending, reported through the flow value with PELKO_OK. Keys
            // and any partly received envelope are already gone when the caller sees it.
            close_channel(b);
            answer.flow = PELKO_REMOTE_FLOW_CLOSED;
            return PELKO_OK;
        }
        std::uint8_t type = plain[0];
        if (type >= kPing && type <= kAck) {
            // The exact length is tested before the value is loaded, because the load reads eight
            // bytes after the type.
            if (length != kControlLength)
                return PELKO_MALFORMED;
            std::uint64_t value = loadBe64(plain + 1);
            // The answer carries the value of the ping back: a ping with 7 gets a pong with 7. It
            // returns before the counter below, so control records do not count as data.
            if (type == kPing) {
                pelko_status s =
                    seal_control(b, kPong, value, reply, reply_capacity, answer.reply_length);
                if (s != PELKO_OK)
                    return s;
                answer.flow = PELKO_REMOTE_FLOW_REPLY;
                return PELKO_OK;
            }
            // Only the value 1000 is accepted for a busy record. Any other value, and an
            // acknowledgement sent to this end, falls through to PELKO_MALFORMED.
            if (type == kBusy && value == kBusyValue) {
                close_channel(b);
                answer.flow = PELKO_REMOTE_FLOW_BUSY;
                return PELKO_OK;
            }
            return PELKO_MALFORMED;
        }
    }
    pelko_status s = take_chunk(b, plain, length, answer);
    if (s != PELKO_OK)
        return s;
    if (!b.relay)
        return PELKO_OK;
    // Refuses at the largest 64-bit value instead of letting the count wrap to zero and restart
    // the acknowledged totals.
    if (b.data_records == ~std::uint64_t{0})
        return PELKO_OVER_LIMIT;
    ++b.data_records;
    // Counts accepted chunks, not envelopes, and acknowledges the running total: after the fourth
    // chunk the reply says 4, after the eighth it says 8. The same answer may also report a
    // complete envelope.
    if (b.data_records % 4 == 0) {
        s = seal_control(b, kAck, b.data_records, reply, reply_capacity, answer.reply_length);
        if (s != PELKO_OK)
            return s;
        answer.flow = PELKO_REMOTE_FLOW_REPLY;
    }
    return PELKO_OK;
}

} // namespace
} // namespace pelko::native

using namespace pelko::native;

extern "C" size_t pelko_remote_client_size(void) {
    return kRemoteClientSize;
}

// Argument and overlap errors found first leave the block as it was; after the magic is cleared,
// every refusal wipes it. The assembly buffer stays the caller's memory and must outlive the
// block, because later calls write and wipe through the stored pointer.
extern "C" pelko_status pelko_remote_client_setup(void* state, size_t size,
                                                  const pelko_remote_config* config,
                                                  uint8_t* assembly, ptrdiff_t assembly_capacity) {
    if (!block_init_ok(state, size, kRemoteClientSize) || config == nullptr) {
        return PELKO_BAD_ARGUMENT;
    }
    if (!range_ok(assembly, assembly_capacity))
        return PELKO_BAD_ARGUMENT;
    std::size_t cap = usize(assembly_capacity);
    // The block is wiped below while the configuration is still being read, so the two must not
    // share memory.
    if (overlaps(state, kRemoteClientSize, config, sizeof *config) ||
        overlaps(state, kRemoteClientSize, assembly, cap) ||
        overlaps(config, sizeof *config, assembly, cap)) {
        return PELKO_BAD_ARGUMENT;
    }
    auto& b = block_of(state);
    // With the magic gone, a block that held a live channel no longer passes `checked`, even if
    // this setup is refused.
    b.magic = 0;
    // From here the block is dead: whatever it held before, a refusal leaves none of it.
    auto refuse = [state](pelko_status status) {
        wipe(static_cast<std::uint8_t*>(state) + sizeof(BlockHeader),
             kRemoteClientSize - sizeof(BlockHeader));
        return status;
    };

    const pelko_remote_config& c = *config;
    bool invitation = (c.mode & PELKO_REMOTE_MODE_INVITATION) != 0;
    bool relay = (c.mode & PELKO_REMOTE_MODE_RELAY) != 0;
    // A generation id that is not all zero is what turns pinning on; there is no mode bit for it.
    bool pinned = !allZero(c.generation_id, 16);
    // Paired fields must agree both ways. Pinning needs a nonzero serial and an unpinned channel a
    // zero one; a relay with an all-zero route gives true == true and is refused, and so is a
    // direct channel with a route, false == false.
    if (c.interface_version != pelko_interface_version() || c.reserved0 != 0 || c.mode > 3 ||
        c.one != 1 || c.pre_shared_key_present > 1 ||
        c.pre_shared_key_present != (invitation ? 1 : 0) || pinned != (c.generation_serial != 0) ||
        relay == allZero(c.route, 16) || c.entropy == nullptr) {
        return refuse(PELKO_BAD_ARGUMENT);
    }

    pelko_noise_config noise_config{};
    // The key field starts at zero, so a callback that reports success without writing anything is
    // caught by the all-zero test.
    if (c.entropy(c.entropy_context, noise_config.ephemeral_private_key, 32) != 0 ||
        allZero(noise_config.ephemeral_private_key, 32)) {
        wipe(&noise_config, sizeof noise_config);
        return refuse(PELKO_ENTROPY_FAILURE);
    }

    // A new block starts from zero whatever the caller left in it.
    wipe(static_cast<std::uint8_t*>(state) + sizeof(BlockHeader),
         kRemoteClientSize - sizeof(BlockHeader));

    pelko_status status = PELKO_OK;
    std::uint8_t invitation_kind = invitation ? 1 : 0;
    // The secret must be nonzero exactly when invitation mode is on: an invitation without one, or
    // a leftover one without an invitation, is refused.
    if (invitation == allZero(c.invitation_secret, 32))
        status = PELKO_BAD_ARGUMENT;
    if (status == PELKO_OK && pinned) {
        // The record is built and then read back together with the host's id, and here its key, to
        // form the payload. The host runs the same reader over the received prefix with its own
        // values, so both ends reach the same bytes.
        status = direct_generation_build(invitation_kind, c.invitation_id, c.session_id,
                                         c.generation_id, c.generation_serial, b.prefix);
        if (status == PELKO_OK) {
            status = direct_generation_read(b.prefix, c.host_id, c.host_public_key, b.payload);
        }
        b.prefix_length = kDirectGenerationLength;
        b.payload_length = kPinnedPayloadLength;
    } else if (status == PELKO_OK) {
        status = direct_record_build(invitation_kind, c.invitation_id, c.session_id, b.prefix);
        if (status == PELKO_OK)
            status = direct_record_read(b.prefix, c.host_id, b.payload);
        b.prefix_length = kDirectRecordLength;
        b.payload_length = kPlainPayloadLength;
    }
    // Every failure since the block was wiped, the secret mismatch included, is reported as the
    // one status PELKO_MALFORMED.
    if (status != PELKO_OK)
        status = PELKO_MALFORMED;
    // Accepts 32 bytes up to and including kEnvelopeMaxLength; a buffer outside either end gets
    // the same status.
    if (status == PELKO_OK && (cap < 32 || cap > kEnvelopeMaxLength)) {
        status = PELKO_OUTPUT_TOO_SMALL;
    }

    // 26 is the length of the longest label, pelko-direct-generation-v2, without its terminator;
    // the pinned payload may follow it.
    std::uint8_t prologue[26 + kPinnedPayloadLength];
    std::size_t prologue_length = 0;
    if (status == PELKO_OK) {
        // Noise mixes the prologue into the handshake, so both ends must choose the same bytes.
        // These four labels and the pinned payload after them have to match the ones in
        // pelko_remote_host_answer, or the handshake fails to authenticate.
        const char* label = relay ? (pinned ? "pelko-relay-generation-v3" : "pelko-relay-core-v2")
                                  : (pinned ? "pelko-direct-generation-v2" : "pelko-e2e-v1");
        prologue_length = std::strlen(label);
        std::memcpy(prologue, label, prologue_length);
        if (pinned) {
            std::memcpy(prologue + prologue_length, b.payload, kPinnedPayloadLength);
            prologue_length += kPinnedPayloadLength;
        }
        noise_config.prologue = prologue;
        noise_config.prologue_length = static_cast<ptrdiff_t>(prologue_length);
        noise_config.role = PELKO_NOISE_ROLE_INITIATOR;
        noise_config.psk_mode = invitation ? 1 : 0;
        std::memcpy(noise_config.static_private_key, c.device_private_key, 32);
        std::memcpy(noise_config.remote_static_public_key, c.host_public_key, 32);
        noise_config.remote_static_present = 1;
        if (invitation) {
            std::memcpy(noise_config.pre_shared_key, c.invitation_secret, 32);
            noise_config.pre_shared_key_present = 1;
        }
        pelko_noise_init_result result;
        if (noise::init(noise_config, result) != kOutcomeOk) {
            status = PELKO_MALFORMED;
        } else {
            // The handshake state moves into the block and the result is wiped below, so no second
            // copy of its keys stays on the stack.
            std::memcpy(&b.handshake, &result.state, sizeof b.handshake);
        }
        wipe(&result, sizeof result);
    }
    // Runs before the status is looked at, so the private key, invitation secret and ephemeral key
    // leave the stack on refusal as well.
    wipe(&noise_config, sizeof noise_config);
    wipe(prologue, sizeof prologue);
    if (status != PELKO_OK)
        return refuse(status);

    // The transport counts as closed until finish splits real keys into it.
    b.transport.closed = 1;
    b.assembly.buffer = assembly;
    b.assembly.capacity = cap;
    b.channel_state = kChannelNew;
    b.data_records = 0;
    std::memcpy(b.session_id, c.session_id, 8);
    // The binding goes into the key split in finish. The host passes the same choice, its route on
    // a relay and its id otherwise.
    std::memcpy(b.binding, relay ? c.route : c.host_id, 16);
    b.relay = relay ? 1 : 0;
    // Sealing comes last: until here the block fails `checked`, so no other entry can use one that
    // is half filled.
    block_seal(state, kRemoteClientMagic);
    return PELKO_OK;
}

// Writes the first record, once. Argument errors and a wrong state leave the channel alone, but
// any failure after the state test closes it.
extern "C" pelko_status pelko_remote_client_hello(void* state, uint8_t* out, ptrdiff_t capacity,
                                                  ptrdiff_t* out_length) {
    RemoteClientBlock* bp = nullptr;
    std::size_t cap = 0;
    if (pelko_status s = checked_output(state, out, capacity, out_length, bp, cap); s != PELKO_OK)
        return s;
    auto& b = *bp;
    if (b.channel_state != kChannelNew)
        return PELKO_REFUSED_STATE;

    std::size_t message_length = noise::kMessage1Overhead + b.payload_length;
    std::size_t total = PELKO_RELAY_HEADER_LENGTH + b.prefix_length + message_length;
    // The bounds are inclusive and count different things: on a relay the prefix and the message
    // together must be 48 to 256 bytes, on a direct channel the message alone is measured.
    if (b.relay &&
        (b.prefix_length + message_length < 48 || b.prefix_length + message_length > 256)) {
        return fail(b, PELKO_MALFORMED);
    }
    if (!b.relay && (message_length < 48 || message_length > noise::kMaxMessage)) {
        return fail(b, PELKO_MALFORMED);
    }
    // A short buffer also ends the channel here, so the caller must provide enough room on the
    // first call.
    if (cap < total)
        return fail(b, PELKO_OUTPUT_TOO_SMALL);

    // A relay record is header, prefix, message; a direct one is prefix, header, message. The
    // message offset is the same in both, since the two leading parts only swap places.
    std::uint8_t* header = b.relay ? out : out + b.prefix_length;
    std::uint8_t* prefix = b.relay ? out + PELKO_RELAY_HEADER_LENGTH : out;
    header[0] = 1;
    std::memcpy(header + 1, b.session_id, 8);
    storeBe64(header + 9, kHandshakeCounter);
    std::memcpy(prefix, b.prefix, b.prefix_length);
    std::uint8_t* message = out + PELKO_RELAY_HEADER_LENGTH + b.prefix_length;
    std::size_t written = 0;
    std::uint32_t r = noise::write_message(b.handshake, b.payload, b.payload_length, message,
                                           message_length, written);
    if (r != kOutcomeOk) {
        // Header and prefix are already written at this point, so the whole record is wiped, not
        // just the message.
        wipe(out, total);
        return fail(b, channel_status(r));
    }
    // Advancing the state makes a second hello impossible and lets finish run.
    b.channel_state = kChannelHandshakeSent;
    *out_length = static_cast<ptrdiff_t>(total);
    return PELKO_OK;
}

// Checks the answer from the outside in: frame, session id, Noise message, then the echoed
// payload. Only after all of them are the transport keys split. out_value is written on a relay
// channel alone, and out_present says whether it was.
extern "C" pelko_status pelko_remote_client_finish(void* state, const uint8_t* reply,
                                                   ptrdiff_t reply_length, uint8_t out_value[32],
                                                   uint8_t* out_present) {
    if (state == nullptr || out_value == nullptr || out_present == nullptr) {
        return PELKO_BAD_ARGUMENT;
    }
    RemoteClientBlock* bp = nullptr;
    if (pelko_status s = checked(state, bp); s != PELKO_OK)
        return s;
    auto& b = *bp;
    if (!range_ok(reply, reply_length))
        return PELKO_BAD_ARGUMENT;
    std::size_t n = usize(reply_length);
    if (!clear_of(b, reply, n) || !clear_of(b, out_value, 32) || !clear_of(b, out_present, 1) ||
        overlaps(reply, n, out_value, 32) || overlaps(reply, n, out_present, 1) ||
        overlaps(out_value, 32, out_present, 1)) {
        return PELKO_BAD_ARGUMENT;
    }
    *out_present = 0;
    if (b.channel_state != kChannelHandshakeSent)
        return PELKO_REFUSED_STATE;

    RelayFrameView view;
    // From here on a bad answer closes the channel; there is no second try with another reply.
    if (relay_frame_check(reply, n, view) != kOutcomeOk)
        return fail(b, PELKO_MALFORMED);
    if (view.kind != PELKO_RELAY_FRAME_HANDSHAKE ||
        std::memcmp(view.session_id, b.session_id, 8) != 0) {
        return fail(b, PELKO_AUTHENTICATION_FAILED);
    }
    std::uint8_t payload[kReplyPayloadBuffer];
    std::size_t payload_length = 0;
    std::uint32_t r = noise::read_message(b.handshake, view.body, view.body_length, payload,
                                          sizeof payload, payload_length);
    if (r != kOutcomeOk) {
        wipe(payload, sizeof payload);
        return fail(b, channel_status(r));
    }
    std::size_t extra = b.relay ? kRelayEchoExtra : 0;
    // The host must return exactly the payload that was sent, followed on a relay by 32 more
    // bytes. A 104-byte payload therefore has to come back as 136 bytes there and as 104 on a
    // direct channel. Testing the length first keeps the comparison inside the received bytes.
    if (payload_length != b.payload_length + extra ||
        std::memcmp(payload, b.payload, b.payload_length) != 0) {
        wipe(payload, sizeof payload);
        return fail(b, PELKO_AUTHENTICATION_FAILED);
    }
    // Splitting needs a completed handshake, which is stage 2 after the second message; the host
    // makes the same test before its own split.
    if (b.handshake.stage != 2) {
        wipe(payload, sizeof payload);
        return fail(b, PELKO_REFUSED_STATE);
    }
    noise::split(b.handshake, b.session_id, b.binding, b.transport);
    // From now on close_channel ends the transport through noise::close.
    b.established = 1;
    b.channel_state = kChannelEstablished;
    if (b.relay) {
        // Copies the bytes behind the echo, which must happen before the payload buffer is wiped.
        std::memcpy(out_value, payload + b.payload_length, kRelayEchoExtra);
        *out_present = 1;
    }
    wipe(payload, sizeof payload);
    return PELKO_OK;
}

// Seals one chunk per call; the caller passes the same whole envelope again with the next index.
// The envelope is read from the caller's memory and not kept in the block.
extern "C" pelko_status pelko_remote_client_seal(void* state, const uint8_t* envelope,
                                                 ptrdiff_t envelope_length, uint16_t index,
                                                 uint8_t* out, ptrdiff_t capacity,
                                                 ptrdiff_t* out_length) {
    if (state == nullptr || out_length == nullptr)
        return PELKO_BAD_ARGUMENT;
    RemoteClientBlock* bp = nullptr;
    if (pelko_status s = checked(state, bp); s != PELKO_OK)
        return s;
    auto& b = *bp;
    if (!range_ok(envelope, envelope_length) || !range_ok(out, capacity))
        return PELKO_BAD_ARGUMENT;
    std::size_t n = usize(envelope_length);
    std::size_t cap = usize(capacity);
    if (!clear_of(b, envelope, n) || !clear_of(b, out, cap) ||
        !clear_of(b, out_length, sizeof *out_length) || overlaps(envelope, n, out, cap) ||
        overlaps(out_length, sizeof *out_length, out, cap) ||
        overlaps(out_length, sizeof *out_length, envelope, n)) {
        return PELKO_BAD_ARGUMENT;
    }
    *out_length = 0;
    if (b.channel_state != kChannelEstablished)
        return PELKO_REFUSED_STATE;
    std::size_t written = 0;
    pelko_status s = chunk_seal(b.transport, envelope, n, index, out, cap, written);
    // Whatever chunk_seal refuses ends the channel, unlike pelko_remote_host_seal, which only
    // returns the status.
    if (s != PELKO_OK)
        return fail(b, s);
    *out_length = static_cast<ptrdiff_t>(written);
    return PELKO_OK;
}

// Opens one record and reports what it led to: a complete envelope, a reply to send, or the end of
// the channel. The envelope itself stays in the assembly buffer until
// pelko_remote_client_take_envelope. A reply has to be sent by the caller whenever the flow says
// so.
extern "C" pelko_status pelko_remote_client_receive(
    void* state, const uint8_t* record, ptrdiff_t record_length, uint8_t* scratch,
    ptrdiff_t scratch_capacity, uint8_t* out_complete, ptrdiff_t* out_envelope_length,
    uint8_t* reply, ptrdiff_t reply_capacity, ptrdiff_t* out_reply_length, uint32_t* out_flow) {
    if (state == nullptr || out_complete == nullptr || out_envelope_length == nullptr ||
        out_reply_length == nullptr || out_flow == nullptr) {
        return PELKO_BAD_ARGUMENT;
    }
    RemoteClientBlock* bp = nullptr;
    if (pelko_status s = checked(state, bp); s != PELKO_OK)
        return s;
    auto& b = *bp;
    if (!range_ok(record, record_length) || !range_ok(scratch, scratch_capacity) ||
        !range_ok(reply, reply_capacity)) {
        return PELKO_BAD_ARGUMENT;
    }
    // Seven ranges, each tested against the block and the assembly and then against the ones after
    // it, which makes 21 pairs. A new pointer argument belongs in this table.
    struct Range {
        const void* p;
        std::size_t n;
    } ranges[] = {{record, usize(record_length)},
                  {scratch, usize(scratch_capacity)},
                  {reply, usize(reply_capacity)},
                  {out_complete, sizeof *out_complete},
                  {out_envelope_length, sizeof *out_envelope_length},
                  {out_reply_length, sizeof *out_reply_length},
                  {out_flow, sizeof *out_flow}};
    constexpr std::size_t kRanges = sizeof ranges / sizeof ranges[0];
    for (std::size_t i = 0; i < kRanges; ++i) {
        if (!clear_of(b, ranges[i].p, ranges[i].n))
            return PELKO_BAD_ARGUMENT;
        for (std::size_t j = i + 1; j < kRanges; ++j) {
            if (overlaps(ranges[i].p, ranges[i].n, ranges[j].p, ranges[j].n)) {
                return PELKO_BAD_ARGUMENT;
            }
        }
    }
    *out_complete = 0;
    *out_envelope_length = 0;
    *out_reply_length = 0;
    *out_flow = PELKO_REMOTE_FLOW_NONE;
    if (b.channel_state != kChannelEstablished)
        return PELKO_REFUSED_STATE;
    // Asked before the record is opened, so a short reply buffer leaves the channel open and the
    // record can be passed in again with more room.
    if (usize(reply_capacity) < PELKO_REMOTE_REPLY_MIN)
        return PELKO_OUTPUT_TOO_SMALL;

    std::size_t scratch_use = usize(scratch_capacity);
    if (scratch_use > PELKO_REMOTE_RECORD_MAX)
        scratch_use = PELKO_REMOTE_RECORD_MAX;
    std::size_t plain_length = 0;
    std::uint32_t r =
        noise::open(b.transport, record, usize(record_length), scratch, scratch_use, plain_length);
    // A record that does not open proves nothing about the peer: anyone on the path can inject
    // one. It is refused and reported, and the channel stays open for the genuine records.
    if (r != kOutcomeOk)
        return channel_status(r);

    ReceiveAnswer answer;
    // The plaintext starts four bytes into scratch, which is why the wipe below covers
    // plain_length + 4: a nine-byte control record clears 13 bytes. It runs before the status is
    // tested, so no plaintext stays behind on failure.
    pelko_status s =
        receive_plaintext(b, scratch + 4, plain_length, reply, usize(reply_capacity), answer);
    if (plain_length > 0)
        wipe(scratch, plain_length + 4);
    // Here the record did open, so its contents came from the holder of the keys. A rule broken
    // inside it closes the channel, unlike a record that fails to open.
    if (s != PELKO_OK) {
        if (answer.reply_length > 0)
            wipe(reply, answer.reply_length);
        return fail(b, s);
    }
    *out_complete = answer.complete ? 1 : 0;
    *out_envelope_length = static_cast<ptrdiff_t>(answer.envelope_length);
    *out_reply_length = static_cast<ptrdiff_t>(answer.reply_length);
    *out_flow = answer.flow;
    return PELKO_OK;
}

// Releases the assembly for the next envelope. The received bytes are wiped, so the caller must
// have finished with them or copied them first. Refused while the envelope is incomplete and after
// a close.
extern "C" pelko_status pelko_remote_client_take_envelope(void* state) {
    RemoteClientBlock* bp = nullptr;
    if (pelko_status s = checked(state, bp); s != PELKO_OK)
        return s;
    auto& b = *bp;
    if (b.channel_state != kChannelEstablished || !b.assembly.complete)
        return PELKO_REFUSED_STATE;
    reset_assembly(b);
    return PELKO_OK;
}

// Says goodbye with a sealed empty plaintext, which the host's receive takes as the end of the
// channel. A short output buffer is refused before anything changes, so that call can be repeated.
extern "C" pelko_status pelko_remote_client_close(void* state, uint8_t* out, ptrdiff_t capacity,
                                                  ptrdiff_t* out_length) {
    RemoteClientBlock* bp = nullptr;
    std::size_t cap = 0;
    if (pelko_status s = checked_output(state, out, capacity, out_length, bp, cap); s != PELKO_OK)
        return s;
    auto& b = *bp;
    if (b.channel_state != kChannelEstablished)
        return PELKO_REFUSED_STATE;
    if (cap < PELKO_REMOTE_REPLY_MIN)
        return PELKO_OUTPUT_TOO_SMALL;
    std::size_t written = 0;
    // The seal needs the keys, so it comes before close_channel. The channel is closed even if
    // sealing fails; the output length then stays zero.
    std::uint32_t r = noise::seal(b.transport, nullptr, 0, out, cap, written);
    close_channel(b);
    if (r != kOutcomeOk)
        return channel_status(r);
    *out_length = static_cast<ptrdiff_t>(written);
    return PELKO_OK;
}

// Wipes without reporting: a block that fails the check is left untouched. If an envelope is
// partly or wholly received, the assembly buffer must still be valid memory here.
extern "C" void pelko_remote_client_release(void* state) {
    if (block_check(state, kRemoteClientMagic) != PELKO_OK)
        return;
    auto& b = block_of(state);
    noise::wipe_handshake(b.handshake);
    wipe(&b.transport, sizeof b.transport);
    // The length is compared with the capacity so that the wipe stays within the caller's buffer.
    if (b.assembly.buffer != nullptr && b.assembly.received_length > 0 &&
        b.assembly.received_length <= b.assembly.capacity) {
        wipe(b.assembly.buffer, b.assembly.received_length);
    }
    // Takes the magic along with the rest, so the memory needs a new setup before another entry
    // accepts it.
    wipe(state, kRemoteClientSize);
}
