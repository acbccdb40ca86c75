// A host-side stand-in for the channel tests: it answers the device's first handshake record as
// the responder, then seals and opens records with its own transport.
#pragma once

#include "noise_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <pelko/envelope.h>
#include <pelko/noise.h>
#include <pelko/remote_client.h>
#include <string>

namespace channel_test {

// The keys are fixed, so a run repeats exactly. Call accept first: it fills session_id and
// transport, and the methods that seal and open records work on that transport.
struct HostDouble {
    Bytes static_key = filled(32, 0x41);
    Bytes ephemeral_key = filled(32, 0x61);
    // Must stay the public half of static_key, so a change to one seed needs the same change to
    // the other.
    Bytes public_key = public_of(filled(32, 0x41));
    Bytes host_id = filled(16, 0x71);
    Bytes route;                          // empty on the direct carrier
    Bytes invitation_secret;              // empty without an invitation
    Bytes relay_value = filled(32, 0xC1); // what the host appends on the relay carrier
    pelko_noise_transport transport{};
    Bytes session_id;
    // Ways to misbehave in the reply.
    bool corrupt_echo = false;
    bool omit_relay_value = false;

    bool relay() const { return !route.empty(); }

    // Answers the first handshake record; returns the reply record (a handshake frame).
    Bytes accept(const Bytes& record) {
        // The version is the fifth byte of the prefix. On the relay carrier the 17-byte header
        // stands before the prefix, which moves the version from offset 4 to 21.
        std::size_t version_at = relay() ? 17 + 4 : 4;
        bool pinned = record.at(version_at) == 2;
        std::size_t prefix_length = pinned ? 56 : 32;
        Bytes header, prefix, message;
        if (relay()) {
            header.assign(record.begin(), record.begin() + 17);
            prefix.assign(record.begin() + 17, record.begin() + 17 + prefix_length);
        } else {
            prefix.assign(record.begin(), record.begin() + prefix_length);
            header.assign(record.begin() + prefix_length, record.begin() + prefix_length + 17);
        }
        // Both layouts hold the header and the prefix, only in swapped order, so the message
        // starts at 49 either way, or at 73 when pinned.
        message.assign(record.begin() + 17 + prefix_length, record.end());
        session_id.assign(header.begin() + 1, header.begin() + 9);

        // Rebuilds what the device must have sealed: 32 + 16 = 48 bytes, or 56 + 16 + 32 = 104
        // when pinned.
        Bytes payload = prefix;
        payload.insert(payload.end(), host_id.begin(), host_id.end());
        if (pinned)
            payload.insert(payload.end(), public_key.begin(), public_key.end());
        std::string label = relay() ? (pinned ? "pelko-relay-generation-v3" : "pelko-relay-core-v2")
                                    : (pinned ? "pelko-direct-generation-v2" : "pelko-e2e-v1");
        // Noise hashes the prologue into the handshake on both ends, so one differing byte keeps
        // the first message from opening. For a pinned device the whole payload is bound this way
        // too.
        Bytes prologue(label.begin(), label.end());
        if (pinned)
            prologue.insert(prologue.end(), payload.begin(), payload.end());

        pelko_noise_config c{};
        c.prologue = prologue.data();
        c.prologue_length = static_cast<ptrdiff_t>(prologue.size());
        c.role = PELKO_NOISE_ROLE_RESPONDER;
        std::memcpy(c.static_private_key, static_key.data(), 32);
        std::memcpy(c.ephemeral_private_key, ephemeral_key.data(), 32);
        // A secret that is set must hold 32 bytes, because the copy does not look at its length.
        if (!invitation_secret.empty()) {
            c.psk_mode = 1;
            c.pre_shared_key_present = 1;
            std::memcpy(c.pre_shared_key, invitation_secret.data(), 32);
        }
        pelko_noise_handshake hs = make_handshake(c);
        Bytes received = read_message(hs, message);
        EXPECT_EQ(to_hex(received), to_hex(payload));

        Bytes answer = payload;
        if (corrupt_echo)
            answer[0] ^= 1;
        if (relay() && !omit_relay_value) {
            answer.insert(answer.end(), relay_value.begin(), relay_value.end());
        }
        Bytes reply = header;
        // The device's message has to be read before this one is written, and the split needs both
        // done.
        Bytes m2 = write_message(hs, answer);
        reply.insert(reply.end(), m2.begin(), m2.end());
        const Bytes& binding = relay() ? route : host_id;
        EXPECT_EQ(pelko_noise_split(&hs, session_id.data(), binding.data(), &transport), PELKO_OK);
        return reply;
    }

    Bytes seal_plain(const Bytes& plain) { return channel_test::seal(transport, plain); }

    // Builds nine bytes: the type, then the value with its high byte first. A value of 0x0102
    // gives six zeros, then 01 02.
    Bytes control(std::uint8_t type, std::uint64_t value) {
        Bytes plain(9);
        plain[0] = type;
        for (int i = 0; i < 8; ++i)
            plain[1 + i] = static_cast<std::uint8_t>(value >> (56 - 8 * i));
        return seal_plain(plain);
    }

    // The chunk records of one envelope, as the host would send them.
    std::vector<Bytes> seal_envelope(const Bytes& envelope) {
        // Rounds up: 300,000 bytes give 431,071 / 131,072 = 3 chunks, the last of 37,856 bytes. An
        // empty envelope gives no records.
        std::size_t count = (envelope.size() + 131071) / 131072;
        std::vector<Bytes> records;
        for (std::size_t i = 0; i < count; ++i) {
            std::size_t offset = i * 131072;
            std::size_t n = std::min<std::size_t>(131072, envelope.size() - offset);
            Bytes chunk;
            // Each chunk starts with 21 bytes: envelope byte 7, envelope bytes 16 to 31, then
            // index and count in two bytes each, high byte first. The envelope must therefore hold
            // at least 32 bytes.
            chunk.push_back(envelope[7]);
            chunk.insert(chunk.end(), envelope.begin() + 16, envelope.begin() + 32);
            chunk.push_back(static_cast<std::uint8_t>(i >> 8));
            chunk.push_back(static_cast<std::uint8_t>(i));
            chunk.push_back(static_cast<std::uint8_t>(count >> 8));
            chunk.push_back(static_cast<std::uint8_t>(count));
            chunk.insert(chunk.end(), envelope.begin() + offset, envelope.begin() + offset + n);
            records.push_back(seal_plain(chunk));
        }
        return records;
    }

    Bytes open_plain(const Bytes& record, pelko_status expect = PELKO_OK) {
        Bytes plain;
        EXPECT_EQ(channel_test::open(transport, record, &plain), expect);
        return plain;
    }

    // Opens a device's chunk records and joins their slices.
    Bytes open_envelope(const std::vector<Bytes>& records) {
        // Takes exactly the records of one envelope in sending order, since index and count are
        // checked against the vector.
        Bytes envelope;
        for (std::size_t i = 0; i < records.size(); ++i) {
            Bytes chunk = open_plain(records[i]);
            EXPECT_GE(chunk.size(), 21u);
            EXPECT_EQ((chunk[17] << 8) | chunk[18], static_cast<int>(i));
            EXPECT_EQ((chunk[19] << 8) | chunk[20], static_cast<int>(records.size()));
            envelope.insert(envelope.end(), chunk.begin() + 21, chunk.end());
        }
        return envelope;
    }
};

// A PLKE frame with a patterned body.
inline Bytes make_envelope(std::size_t total, std::uint8_t kind = 2, std::uint8_t seed = 0) {
    Bytes e(total);
    // The total must be at least 32, or this unsigned subtraction wraps.
    std::size_t body = total - 32;
    std::memcpy(e.data(), "PLKE", 4);
    e[4] = 1;
    e[5] = e[6] = 0;
    e[7] = kind;
    // The body length goes in high byte first: a total of 300 leaves 268, stored as 0, 0, 1, 12.
    e[8] = static_cast<std::uint8_t>(body >> 24);
    e[9] = static_cast<std::uint8_t>(body >> 16);
    e[10] = static_cast<std::uint8_t>(body >> 8);
    e[11] = static_cast<std::uint8_t>(body);
    std::memset(e.data() + 12, 0, 4);
    // The seed shifts these 16 bytes, so envelopes made with different seeds can be told apart by
    // them.
    for (int i = 0; i < 16; ++i)
        e[16 + i] = static_cast<std::uint8_t>(0xD0 + i + seed);
    for (std::size_t i = 32; i < total; ++i)
        e[i] = static_cast<std::uint8_t>(i * 7 + seed);
    return e;
}

} // namespace channel_test
