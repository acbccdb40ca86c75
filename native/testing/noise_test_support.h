// Fixed keys and a two-sided handshake for the channel tests.
#pragma once

#include <cstdint>
#include <gtest/gtest.h>
#include <pelko/noise.h>
#include <string>
#include <vector>

namespace pelko::test_support {

using Bytes = std::vector<std::uint8_t>;

// Byte i is start + step * i, cut to eight bits, so a long run wraps past 0xFF to 0x00: filled(32,
// 0x21) runs from 0x21 to 0x40, and a step of 0 repeats one value.
inline Bytes filled(std::size_t n, std::uint8_t start, std::uint8_t step = 1) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(start + step * i);
    return b;
}

// Reads two digits per byte, so "0aff" becomes 0x0A, 0xFF. The i + 1 bound drops an odd last
// digit, and std::stoi throws on a pair that does not start with a number.
inline Bytes from_hex(const std::string& hex) {
    Bytes b;
    for (std::size_t i = 0; i + 1 < hex.size(); i += 2) {
        b.push_back(static_cast<std::uint8_t>(std::stoi(hex.substr(i, 2), nullptr, 16)));
    }
    return b;
}

// Writes the high four bits first, in lowercase: 0xA5 gives "a5".
inline std::string to_hex(const std::uint8_t* p, std::size_t n) {
    static const char* digits = "0123456789abcdef";
    std::string s;
    for (std::size_t i = 0; i < n; ++i) {
        s += digits[p[i] >> 4];
        s += digits[p[i] & 15];
    }
    return s;
}

inline std::string to_hex(const Bytes& b) {
    return to_hex(b.data(), b.size());
}

// `priv` must hold 32 bytes, since only its pointer is passed on. A failed EXPECT_EQ marks the
// test failed but does not stop it, so `pub` is returned either way.
inline Bytes public_of(const Bytes& priv) {
    Bytes pub(32);
    EXPECT_EQ(pelko_noise_public_key(priv.data(), pub.data()), PELKO_OK);
    return pub;
}

// The keys every fixed vector is built from.
struct Keys {
    // The five runs follow on from each other (0x01 to 0x20, 0x21 to 0x40, up to 0x81 to 0xA0), so
    // no two keys share a byte value and a mixed-up key shows in a dump.
    Bytes initiator_static = filled(32, 0x01);
    Bytes initiator_ephemeral = filled(32, 0x21);
    Bytes responder_static = filled(32, 0x41);
    Bytes responder_ephemeral = filled(32, 0x61);
    Bytes psk = filled(32, 0x81);
};

inline pelko_noise_config config_for(const Keys& k, std::uint8_t role, bool psk,
                                     const Bytes& prologue) {
    pelko_noise_config c{};
    // The config borrows these bytes instead of copying them, so `prologue` must outlive each use
    // of the returned config.
    c.prologue = prologue.data();
    c.prologue_length = static_cast<ptrdiff_t>(prologue.size());
    c.role = role;
    c.psk_mode = psk ? 1 : 0;
    const Bytes& s = role == PELKO_NOISE_ROLE_INITIATOR ? k.initiator_static : k.responder_static;
    const Bytes& e =
        role == PELKO_NOISE_ROLE_INITIATOR ? k.initiator_ephemeral : k.responder_ephemeral;
    std::copy(s.begin(), s.end(), c.static_private_key);
    std::copy(e.begin(), e.end(), c.ephemeral_private_key);
    // Only the initiator is told its peer's static key beforehand. For the responder the field and
    // its present flag stay zero from c{}.
    if (role == PELKO_NOISE_ROLE_INITIATOR) {
        Bytes rs = public_of(k.responder_static);
        std::copy(rs.begin(), rs.end(), c.remote_static_public_key);
        c.remote_static_present = 1;
    }
    if (psk) {
        std::copy(k.psk.begin(), k.psk.end(), c.pre_shared_key);
        c.pre_shared_key_present = 1;
    }
    return c;
}

// Checks both the call's return value and the status inside the result, then hands the state back
// by value for the caller to advance.
inline pelko_noise_handshake make_handshake(const pelko_noise_config& c) {
    pelko_noise_init_result r{};
    EXPECT_EQ(pelko_noise_init(&c, &r), PELKO_OK);
    EXPECT_EQ(r.status, 0);
    return r.state;
}

inline Bytes write_message(pelko_noise_handshake& hs, const Bytes& payload,
                           pelko_status expect = PELKO_OK) {
    // Leaves 96 bytes beyond the payload for what the handshake adds. `n` starts at 0, so a
    // refused call that reports no length yields an empty result.
    Bytes out(payload.size() + 96);
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_noise_write_message(&hs, payload.data(), static_cast<ptrdiff_t>(payload.size()),
                                        out.data(), static_cast<ptrdiff_t>(out.size()), &n),
              expect);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

inline Bytes read_message(pelko_noise_handshake& hs, const Bytes& message,
                          pelko_status expect = PELKO_OK) {
    // The extra byte keeps the buffer non-empty, and its pointer usable, even for an empty
    // message.
    Bytes out(message.size() + 1);
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_noise_read_message(&hs, message.data(), static_cast<ptrdiff_t>(message.size()),
                                       out.data(), static_cast<ptrdiff_t>(out.size()), &n),
              expect);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Both ends of a completed handshake, with the hashes they reached and their transports.
struct Session {
    Bytes message1, message2;
    Bytes initiator_hash, responder_hash;
    pelko_noise_transport initiator{}, responder{};
};

inline const std::uint8_t kSessionId[8] = {0x51, 0x52, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58};
inline const std::uint8_t kBinding[16] = {0xB0, 0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6, 0xB7,
                                          0xB8, 0xB9, 0xBA, 0xBB, 0xBC, 0xBD, 0xBE, 0xBF};

inline Session run_handshake(bool psk, const Bytes& prologue = Bytes{'p', 'r', 'o'},
                             const Bytes& payload1 = Bytes{'h', 'i'},
                             const Bytes& payload2 = Bytes{'y', 'o'}) {
    Keys k;
    Session s;
    auto init = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, psk, prologue));
    auto resp = make_handshake(config_for(k, PELKO_NOISE_ROLE_RESPONDER, psk, prologue));
    // Each message must be read by the other side before that side writes its own, because both
    // calls advance the handshake state they are given.
    s.message1 = write_message(init, payload1);
    EXPECT_EQ(read_message(resp, s.message1), payload1);
    s.message2 = write_message(resp, payload2);
    EXPECT_EQ(read_message(init, s.message2), payload2);
    // The hashes are copied out before the split, which receives the states through mutable
    // pointers.
    s.initiator_hash.assign(init.h, init.h + 32);
    s.responder_hash.assign(resp.h, resp.h + 32);
    // Both ends get the same session id and binding, so the two transports are made from matching
    // inputs.
    EXPECT_EQ(pelko_noise_split(&init, kSessionId, kBinding, &s.initiator), PELKO_OK);
    EXPECT_EQ(pelko_noise_split(&resp, kSessionId, kBinding, &s.responder), PELKO_OK);
    return s;
}

inline Bytes seal(pelko_noise_transport& t, const Bytes& payload, pelko_status expect = PELKO_OK) {
    // Sized from the transport's limit and not from this payload, then cut down to the length
    // reported.
    Bytes out(PELKO_TRANSPORT_MAX_PAYLOAD + 64);
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_transport_seal(&t, payload.data(), static_cast<ptrdiff_t>(payload.size()),
                                   out.data(), static_cast<ptrdiff_t>(out.size()), &n),
              expect);
    out.resize(static_cast<std::size_t>(n));
    return out;
}

// Opens a frame; the status is returned and the payload written to `payload`.
inline pelko_status open(pelko_noise_transport& t, const Bytes& frame, Bytes* payload = nullptr) {
    Bytes out(frame.size() + 1);
    ptrdiff_t n = 0;
    pelko_status s = pelko_transport_open(&t, frame.data(), static_cast<ptrdiff_t>(frame.size()),
                                          out.data(), static_cast<ptrdiff_t>(out.size()), &n);
    // On any other status `*payload` keeps what it held before, so a test reusing one buffer
    // should look at the status first.
    if (payload != nullptr && s == PELKO_OK) {
        // The payload begins four bytes into the output and `n` counts only the payload: with n =
        // 5, bytes 4 to 8 are copied.
        payload->assign(out.begin() + 4, out.begin() + 4 + n);
    }
    return s;
}

} // namespace pelko::test_support
