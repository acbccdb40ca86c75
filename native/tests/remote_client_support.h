// A device's remote client over a caller-owned block, and the host double it talks to, for the
// channel tests of both ends.
#pragma once

#include "native/src/remote_client_internal.h"
#include "native/testing/remote_host_double.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/relay_frame.h>
#include <pelko/remote_client.h>

namespace pelko::test_support {

// The fixed bytes that the entropy callback hands out, which make a handshake repeatable: two
// clients with the same config produce the same first record.
inline const Bytes kEphemeral = filled(32, 0x21);

// Copies 32 bytes from the Bytes object behind the context, which must hold at least that many and
// outlive the setup call. Any other length is refused with a nonzero result, as a failing source
// would do.
inline int32_t fixed_entropy(void* context, uint8_t* buffer, ptrdiff_t length) {
    const auto* source = static_cast<const Bytes*>(context);
    if (length != 32)
        return -1;
    std::memcpy(buffer, source->data(), 32);
    return 0;
}

inline int32_t failing_entropy(void*, uint8_t*, ptrdiff_t) {
    return 1;
}

// The same options must go to host_for and make_config, otherwise the two ends disagree about the
// carrier or the invitation secret.
struct Options {
    bool relay = true;
    bool invitation = false;
    bool pinned = false;
};

inline pelko_remote_config make_config(const Options& o, const HostDouble& host) {
    // Starts zeroed, and fields of options that are off stay zero. Setup refuses a route, secret
    // or id whose mode is not set, so filling them in regardless would break it.
    pelko_remote_config c{};
    c.interface_version = pelko_interface_version();
    c.one = 1;
    Bytes device = filled(32, 0x01);
    std::memcpy(c.device_private_key, device.data(), 32);
    std::memcpy(c.host_public_key, host.public_key.data(), 32);
    std::memcpy(c.host_id, host.host_id.data(), 16);
    Bytes session = filled(8, 0x51);
    std::memcpy(c.session_id, session.data(), 8);
    c.entropy = fixed_entropy;
    c.entropy_context = const_cast<Bytes*>(&kEphemeral);
    if (o.relay) {
        c.mode |= PELKO_REMOTE_MODE_RELAY;
        std::memcpy(c.route, host.route.data(), 16);
    }
    if (o.invitation) {
        // The mode bit, the flag, the secret and the id belong together; setup refuses an
        // invitation that lacks its id.
        c.mode |= PELKO_REMOTE_MODE_INVITATION;
        c.pre_shared_key_present = 1;
        std::memcpy(c.invitation_secret, host.invitation_secret.data(), 32);
        Bytes id = filled(16, 0xA1);
        std::memcpy(c.invitation_id, id.data(), 16);
    }
    if (o.pinned) {
        Bytes gen = filled(16, 0xE1);
        std::memcpy(c.generation_id, gen.data(), 16);
        c.generation_serial = 3;
    }
    return c;
}

// Owns the block and the two buffers the channel works in. After setup the block holds its own
// address and a pointer to the assembly buffer, so a Client must not be copied or moved once it is
// set up.
struct Client {
    alignas(8) std::uint8_t block[936] = {};
    Bytes assembly = Bytes(PELKO_FRAME_MAX_LENGTH);
    Bytes scratch = Bytes(PELKO_REMOTE_RECORD_MAX);

    pelko::native::RemoteClientBlock& state() {
        return *reinterpret_cast<pelko::native::RemoteClientBlock*>(block);
    }

    // The capacity is only what the library is told, so a test can claim less than the buffer has;
    // it must never claim more.
    pelko_status setup(const pelko_remote_config& c, ptrdiff_t capacity = PELKO_FRAME_MAX_LENGTH) {
        return pelko_remote_client_setup(block, sizeof block, &c, assembly.data(), capacity);
    }

    Bytes hello(pelko_status expect = PELKO_OK) {
        Bytes out(1024);
        ptrdiff_t n = 0;
        EXPECT_EQ(pelko_remote_client_hello(block, out.data(), 1024, &n), expect);
        out.resize(static_cast<std::size_t>(n));
        return out;
    }

    pelko_status finish(const Bytes& reply, Bytes* value = nullptr) {
        std::uint8_t out[32] = {};
        // 9 is neither 0 nor 1, so a flag that was never written counts as present and does not
        // pass for a missing relay value.
        std::uint8_t present = 9;
        pelko_status s = pelko_remote_client_finish(
            block, reply.data(), static_cast<ptrdiff_t>(reply.size()), out, &present);
        if (value != nullptr)
            *value = present ? Bytes(out, out + 32) : Bytes{};
        return s;
    }

    std::vector<Bytes> seal(const Bytes& envelope, pelko_status expect = PELKO_OK) {
        std::uint16_t count = 0;
        EXPECT_EQ(pelko_envelope_chunk_count(envelope.data(),
                                             static_cast<ptrdiff_t>(envelope.size()), &count),
                  PELKO_OK);
        std::vector<Bytes> records;
        // Chunks are sealed in index order, and the loop stops at the first refusal. A test that
        // expects a refusal therefore checks one call and gets no records.
        for (std::uint16_t i = 0; i < count; ++i) {
            Bytes out(PELKO_REMOTE_RECORD_MAX);
            ptrdiff_t n = 0;
            pelko_status s = pelko_remote_client_seal(
                block, envelope.data(), static_cast<ptrdiff_t>(envelope.size()), i, out.data(),
                static_cast<ptrdiff_t>(out.size()), &n);
            EXPECT_EQ(s, expect);
            if (s != PELKO_OK)
                break;
            out.resize(static_cast<std::size_t>(n));
            records.push_back(out);
        }
        return records;
    }

    struct Received {
        pelko_status status;
        Bytes envelope, reply;
        std::uint32_t flow;
    };

    Received receive(const Bytes& record) {
        Received r{};
        std::uint8_t complete = 0;
        ptrdiff_t envelope_length = 0, reply_length = 0;
        Bytes reply(PELKO_REMOTE_REPLY_MIN);
        r.status = pelko_remote_client_receive(
            block, record.data(), static_cast<ptrdiff_t>(record.size()), scratch.data(),
            static_cast<ptrdiff_t>(scratch.size()), &complete, &envelope_length, reply.data(),
            static_cast<ptrdiff_t>(reply.size()), &reply_length, &r.flow);
        if (r.status == PELKO_OK && complete) {
            // The finished envelope lies in the assembly buffer and is cleared by the take call,
            // so it has to be copied out first.
            r.envelope.assign(assembly.begin(), assembly.begin() + envelope_length);
            EXPECT_EQ(pelko_remote_client_take_envelope(block), PELKO_OK);
        }
        reply.resize(static_cast<std::size_t>(reply_length));
        r.reply = reply;
        return r;
    }

    // As the tests see it, 1 follows the first record, 2 is an open channel and 3 a closed one.
    std::uint8_t channel_state() { return state().channel_state; }
};

inline HostDouble host_for(const Options& o) {
    HostDouble h;
    if (o.relay)
        h.route = filled(16, 0x11);
    if (o.invitation)
        h.invitation_secret = filled(32, 0x81);
    return h;
}

// Runs setup, the first record and the finish; returns the finish's relay value.
inline Bytes connect(Client& client, HostDouble& host, const Options& o) {
    // The host must come from host_for with these same options. Failures here are recorded without
    // stopping, so the calling test carries on.
    EXPECT_EQ(client.setup(make_config(o, host)), PELKO_OK);
    Bytes reply = host.accept(client.hello());
    Bytes value;
    EXPECT_EQ(client.finish(reply, &value), PELKO_OK);
    EXPECT_EQ(client.channel_state(), 2);
    return value;
}

} // namespace pelko::test_support
