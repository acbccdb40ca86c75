// A host-side stand-in for the channel tests: the host's end of the channel (remote_host.h) with
// fixed keys, plus raw records for the cases a host never sends on its own.
#pragma once

#include "native/testing/noise_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/envelope.h>
#include <pelko/noise.h>
#include <pelko/remote_client.h>
#include <pelko/remote_host.h>
#include <string>

namespace pelko::test_support {

struct HostDouble {
    Bytes static_key = filled(32, 0x41);
    Bytes ephemeral_key = filled(32, 0x61);
    Bytes public_key = public_of(filled(32, 0x41));
    Bytes host_id = filled(16, 0x71);
    Bytes route;                          // empty on the direct carrier
    Bytes invitation_secret;              // empty without an invitation
    Bytes relay_value = filled(32, 0xC1); // what the host appends on the relay carrier
    pelko_noise_transport transport{};
    Bytes session_id;
    Bytes device_key; // the device's static key, as the handshake showed it
    // Ways to misbehave in the reply: an echo with 32 bytes the device never sent (on the relay
    // carrier: without the relay's value), or no relay value at all.
    bool corrupt_echo = false;
    bool omit_relay_value = false;

    bool relay() const { return !route.empty(); }

    static std::int32_t fixedEntropy(void* context, std::uint8_t* buffer, ptrdiff_t length) {
        const Bytes& key = *static_cast<const Bytes*>(context);
        if (length != static_cast<ptrdiff_t>(key.size()))
            return 1;
        std::memcpy(buffer, key.data(), key.size());
        return 0;
    }

    pelko_remote_host_config config(bool extra) const {
        pelko_remote_host_config c{};
        c.interface_version = pelko_interface_version();
        c.mode = relay() ? PELKO_REMOTE_MODE_RELAY : 0;
        std::memcpy(c.host_private_key, static_key.data(), 32);
        std::memcpy(c.host_id, host_id.data(), 16);
        if (relay())
            std::memcpy(c.route, route.data(), 16);
        if (!invitation_secret.empty()) {
            c.pre_shared_key_present = 1;
            std::memcpy(c.invitation_secret, invitation_secret.data(), 32);
        }
        if (extra) {
            c.answer_extra_present = 1;
            std::memcpy(c.answer_extra, relay_value.data(), 32);
        }
        c.entropy = fixedEntropy;
        c.entropy_context = const_cast<Bytes*>(&ephemeral_key);
        return c;
    }

    // Answers the first handshake record; returns the reply record (a handshake frame).
    Bytes accept(const Bytes& record) {
        const bool extra = relay() ? !omit_relay_value && !corrupt_echo : corrupt_echo;
        pelko_remote_host_config c = config(extra);
        pelko_remote_hello hello{};
        EXPECT_EQ(pelko_remote_host_read_hello(record.data(), static_cast<ptrdiff_t>(record.size()),
                                               relay() ? 1 : 0, &hello),
                  PELKO_OK);
        session_id.assign(hello.session_id, hello.session_id + 8);
        Bytes reply(512);
        ptrdiff_t length = 0;
        device_key.assign(32, 0);
        EXPECT_EQ(pelko_remote_host_answer(&c, record.data(), static_cast<ptrdiff_t>(record.size()),
                                           reply.data(), static_cast<ptrdiff_t>(reply.size()),
                                           &length, device_key.data(), &transport),
                  PELKO_OK);
        reply.resize(static_cast<std::size_t>(length));
        return reply;
    }

    Bytes seal_plain(const Bytes& plain) { return pelko::test_support::seal(transport, plain); }

    Bytes control(std::uint8_t type, std::uint64_t value) {
        Bytes plain(9);
        plain[0] = type;
        for (int i = 0; i < 8; ++i)
            plain[1 + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
        return seal_plain(plain);
    }

    // The chunk records of one envelope, as the host sends them.
    std::vector<Bytes> seal_envelope(const Bytes& envelope) {
        std::size_t count = (envelope.size() + 131071) / 131072;
        std::vector<Bytes> records;
        for (std::size_t i = 0; i < count; ++i) {
            Bytes record(PELKO_REMOTE_RECORD_MAX);
            ptrdiff_t length = 0;
            EXPECT_EQ(pelko_remote_host_seal(&transport, envelope.data(),
                                             static_cast<ptrdiff_t>(envelope.size()),
                                             static_cast<std::uint16_t>(i), record.data(),
                                             static_cast<ptrdiff_t>(record.size()), &length),
                      PELKO_OK);
            record.resize(static_cast<std::size_t>(length));
            records.push_back(std::move(record));
        }
        return records;
    }

    Bytes open_plain(const Bytes& record, pelko_status expect = PELKO_OK) {
        Bytes plain;
        EXPECT_EQ(pelko::test_support::open(transport, record, &plain), expect);
        return plain;
    }

    // Opens a device's chunk records and joins them into the one envelope they carry.
    Bytes open_envelope(const std::vector<Bytes>& records) {
        Bytes buffer(2'101'248 + 32);
        Bytes scratch(PELKO_REMOTE_RECORD_MAX);
        pelko_remote_assembly assembly{};
        assembly.buffer = buffer.data();
        assembly.capacity = buffer.size();
        for (std::size_t i = 0; i < records.size(); ++i) {
            std::uint8_t complete = 0;
            ptrdiff_t length = 0;
            std::uint32_t flow = 0;
            EXPECT_EQ(pelko_remote_host_receive(
                          &transport, &assembly, records[i].data(),
                          static_cast<ptrdiff_t>(records[i].size()), scratch.data(),
                          static_cast<ptrdiff_t>(scratch.size()), &complete, &length, &flow),
                      PELKO_OK);
            EXPECT_EQ(complete, i + 1 == records.size() ? 1 : 0);
            if (complete)
                return Bytes(buffer.begin(), buffer.begin() + length);
        }
        return {};
    }
};

// A PLKE frame with a patterned body.
inline Bytes make_envelope(std::size_t total, std::uint8_t kind = 2, std::uint8_t seed = 0) {
    Bytes e(total);
    std::size_t body = total - 32;
    std::memcpy(e.data(), "PLKE", 4);
    e[4] = 1;
    e[5] = e[6] = 0;
    e[7] = kind;
    e[8] = static_cast<std::uint8_t>(body >> 24);
    e[9] = static_cast<std::uint8_t>(body >> 16);
    e[10] = static_cast<std::uint8_t>(body >> 8);
    e[11] = static_cast<std::uint8_t>(body);
    std::memset(e.data() + 12, 0, 4);
    for (int i = 0; i < 16; ++i)
        e[16 + i] = static_cast<std::uint8_t>(0xD0 + i + seed);
    for (std::size_t i = 32; i < total; ++i)
        e[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return e;
}

} // namespace pelko::test_support
