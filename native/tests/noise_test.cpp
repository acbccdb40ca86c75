// Noise handshake and transport.
//
// How the fixed vectors below were obtained: no published vectors for these two protocol names
// are installed on the build machines, so the handshake messages, the final handshake hash and
// the split keys were produced once by this implementation from the fixed keys of `Keys`
// (static and ephemeral private keys 0x01.., 0x21.., 0x41.., 0x61.., psk 0x81..) and recorded
// here. Before recording, every value was confirmed by `Reference` below, an independent
// re-computation of the IK / IKpsk1 message patterns written directly on libsodium (its own
// HMAC chain for HKDF, its own nonce handling), and the primitive steps were checked on their
// own: HKDF against RFC 5869 test case 1, X25519 against RFC 7748 section 6.1, and the
// initial-hash rule (a 32-byte name used raw, a longer one hashed).
#include "native/src/noise_internal.h"
#include "native/src/noise_primitives.h"
#include "native/testing/noise_test_support.h"

#include <cstring>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <pelko/noise.h>
#include <pelko/relay_frame.h>
#include <sodium.h>

using namespace pelko::test_support;

namespace {

// --- primitives --------------------------------------------------------------------------------

TEST(NoisePrimitives, HkdfMatchesRfc5869TestCase1) {
    Bytes ikm(22, 0x0b);
    Bytes salt = filled(13, 0x00);
    Bytes info = filled(10, 0xf0);
    Bytes okm(42);
    ASSERT_TRUE(pelko::native::hkdf_sha256(salt.data(), salt.size(), ikm.data(), ikm.size(),
                                           info.data(), info.size(), okm.data(), okm.size()));
    EXPECT_EQ(to_hex(okm), "3cb25f25faacd57a90434f64d0362f2a2d2d0a90cf1a5a4c5db02d56ecc4c5bf"
                           "34007208d5b887185865");
}

TEST(NoisePrimitives, PublicKeyMatchesRfc7748AndIgnoresClampedBits) {
    Bytes alice = from_hex("77076d0a7318a57d3c16c17251b26645df4c2f87ebc0992ab177fba51db92c2a");
    EXPECT_EQ(to_hex(public_of(alice)),
              "8520f0098930a754748b7ddcb43ef75a0dbf3a0d26381af4eba4a98eaa9b4e6a");
    Bytes other = alice;
    other[0] ^= 0x07;  // the three low bits are cleared by clamping
    other[31] ^= 0x80; // bit 255 is cleared
    other[31] |= 0x40; // bit 254 is set
    EXPECT_EQ(public_of(other), public_of(alice));
    Bytes out(32);
    EXPECT_EQ(pelko_noise_public_key(nullptr, out.data()), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_noise_public_key(alice.data(), nullptr), PELKO_BAD_ARGUMENT);
}

TEST(NoisePrimitives, InterfaceVersionIsOne) {
    EXPECT_EQ(pelko_interface_version(), 1u);
}

// The fingerprint names the interface header as it is; a changed header needs a new one.
TEST(NoisePrimitives, InterfaceFingerprintMatchesTheHeader) {
    std::filesystem::path header =
        std::filesystem::path(PELKO_NATIVE_INCLUDE_DIR) / "pelko/remote_client.h";
    std::ifstream in(header, std::ios::binary);
    ASSERT_TRUE(in) << header;
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::uint64_t h = 0xcbf29ce484222325ull;
    for (unsigned char c : text) {
        h ^= c;
        h *= 0x100000001b3ull;
    }
    std::uint8_t digits[8];
    pelko::native::storeBe64(digits, h);
    EXPECT_EQ(std::string(pelko::native::kInterfaceFingerprint),
              "PELKO-HEADER-FNV1A64:" + to_hex(digits, 8));
}

// --- an independent re-computation of the message patterns -------------------------------------

struct Reference {
    Bytes h, ck, k;
    bool psk;

    static Bytes sha256(const Bytes& a, const Bytes& b = {}) {
        Bytes out(32);
        crypto_hash_sha256_state st;
        crypto_hash_sha256_init(&st);
        crypto_hash_sha256_update(&st, a.data(), a.size());
        crypto_hash_sha256_update(&st, b.data(), b.size());
        crypto_hash_sha256_final(&st, out.data());
        return out;
    }
    static Bytes hmac(const Bytes& key, const Bytes& data) {
        Bytes out(32);
        crypto_auth_hmacsha256_state st;
        crypto_auth_hmacsha256_init(&st, key.data(), key.size());
        crypto_auth_hmacsha256_update(&st, data.data(), data.size());
        crypto_auth_hmacsha256_final(&st, out.data());
        return out;
    }
    // The framework's HKDF written out: temp = HMAC(ck, ikm), o1 = HMAC(temp, 1), o2 = ...
    static std::vector<Bytes> hkdf(const Bytes& ck, const Bytes& ikm, int outputs) {
        Bytes temp = hmac(ck, ikm);
        std::vector<Bytes> out;
        Bytes prev;
        for (int i = 1; i <= outputs; ++i) {
            Bytes in = prev;
            in.push_back(static_cast<std::uint8_t>(i));
            prev = hmac(temp, in);
            out.push_back(prev);
        }
        return out;
    }
    static Bytes dh(const Bytes& priv, const Bytes& pub) {
        Bytes out(32);
        EXPECT_EQ(crypto_scalarmult(out.data(), priv.data(), pub.data()), 0);
        return out;
    }

    Reference(bool with_psk, const Bytes& prologue, const Bytes& responder_static_public)
        : psk(with_psk) {
        std::string name =
            psk ? "Noise_IKpsk1_25519_ChaChaPoly_SHA256" : "Noise_IK_25519_ChaChaPoly_SHA256";
        Bytes n(name.begin(), name.end());
        h = n.size() <= 32 ? n : sha256(n);
        h.resize(32, 0);
        ck = h;
        mix_hash(prologue);
        mix_hash(responder_static_public);
    }
    void mix_hash(const Bytes& data) { h = sha256(h, data); }
    void mix_key(const Bytes& ikm) {
        auto o = hkdf(ck, ikm, 2);
        ck = o[0];
        k = o[1];
    }
    void mix_key_and_hash(const Bytes& ikm) {
        auto o = hkdf(ck, ikm, 3);
        ck = o[0];
        mix_hash(o[1]);
        k = o[2];
    }
    // Every encryption of these patterns happens right after a MixKey, so its nonce is 0.
    Bytes encrypt_and_hash(const Bytes& plain) {
        Bytes out(plain.size() + 16);
        std::uint8_t nonce[12] = {};
        unsigned long long n = 0;
        crypto_aead_chacha20poly1305_ietf_encrypt(out.data(), &n, plain.data(), plain.size(),
                                                  h.data(), h.size(), nullptr, nonce, k.data());
        mix_hash(out);
        return out;
    }
    void ephemeral(const Bytes& pub) {
        mix_hash(pub);
        if (psk)
            mix_key(pub);
    }
};

Bytes cat(std::initializer_list<Bytes> parts) {
    Bytes out;
    for (const auto& p : parts)
        out.insert(out.end(), p.begin(), p.end());
    return out;
}

struct ReferenceRun {
    Bytes message1, message2, hash, key1, key2;
};

ReferenceRun reference_run(bool psk, const Bytes& prologue, const Bytes& payload1,
                           const Bytes& payload2) {
    Keys k;
    Bytes is = k.initiator_static, ie = k.initiator_ephemeral;
    Bytes rs = k.responder_static, re = k.responder_ephemeral;
    Bytes rs_pub = public_of(rs), re_pub = public_of(re), ie_pub = public_of(ie);
    Reference r(psk, prologue, rs_pub);
    ReferenceRun run;
    // -> e, es, s, ss (, psk)
    r.ephemeral(ie_pub);
    r.mix_key(Reference::dh(ie, rs_pub));
    Bytes cs = r.encrypt_and_hash(public_of(is));
    r.mix_key(Reference::dh(is, rs_pub));
    if (psk)
        r.mix_key_and_hash(k.psk);
    Bytes cp = r.encrypt_and_hash(payload1);
    run.message1 = cat({ie_pub, cs, cp});
    // <- e, ee, se
    r.ephemeral(re_pub);
    r.mix_key(Reference::dh(ie, re_pub));
    r.mix_key(Reference::dh(is, re_pub));
    Bytes cp2 = r.encrypt_and_hash(payload2);
    run.message2 = cat({re_pub, cp2});
    run.hash = r.h;
    auto keys = Reference::hkdf(r.ck, {}, 2);
    run.key1 = keys[0];
    run.key2 = keys[1];
    return run;
}

// --- handshakes --------------------------------------------------------------------------------

struct HandshakeVector {
    const char* name;
    bool psk;
    const char* message1;
    const char* message2;
    const char* hash;
    const char* initiator_send_key;
};

const HandshakeVector kVectors[] = {
    {"IK", false,
     "5869aff450549732cbaaed5e5df9b30a6da31cb0e5742bad5ad4a1a768f1a67b46a29af5ec4483a759c3537de9"
     "d8be0e9de3f950dcde27a868221e1ede553a69203a936cc21079249252812118ad8cb0d2fc9942d317d58a7c7c"
     "54c248c6e05ff886",
     "244fe3b963e899dd295baffce248d3530f3a9a7479ba063002680ebfe7adad495e7c3833faed9205f26aacd110"
     "6c19dcb84d",
     "975f3310f02858aef020c968d4907a7e47af5b482fcd1ce77191c48101e99dd5",
     "679729f997d3f56e22953220f54bef42052ce634f42c94815383afac6054db21"},
    {"IKpsk1", true,
     "5869aff450549732cbaaed5e5df9b30a6da31cb0e5742bad5ad4a1a768f1a67bbc6f8db7dcc3ac836dd0cf1211"
     "f1a4408f05628d85e09bcf4e8ab2f87f0a8fcbe4b422cc23a19d6ab627e8d9b8a7bfc7e2f4e2d7677988c09334"
     "2edc6d68e41c3690",
     "244fe3b963e899dd295baffce248d3530f3a9a7479ba063002680ebfe7adad4942e1a0391b15cc6f8b6c57b12a"
     "bb8952bade",
     "e9ca43fbe8facc64696b93838aee55d8512ebcf474b55af59dd50960d2a0839e",
     "59ac1861c2f8f2f855631732e9fd0bac7fb10d3b35600afe2b587b5f86ad24e0"},
};

class Handshake : public testing::TestWithParam<HandshakeVector> {};

TEST_P(Handshake, BothRolesAgreeAndMatchTheReference) {
    const auto& v = GetParam();
    Bytes prologue{'p', 'r', 'o'};
    Bytes p1{'h', 'i'}, p2{'y', 'o'};
    Session s = run_handshake(v.psk, prologue, p1, p2);
    ReferenceRun ref = reference_run(v.psk, prologue, p1, p2);

    EXPECT_EQ(s.message1.size(), 96u + p1.size());
    EXPECT_EQ(s.message2.size(), 48u + p2.size());
    EXPECT_EQ(s.initiator_hash, s.responder_hash);
    EXPECT_EQ(to_hex(s.message1), to_hex(ref.message1));
    EXPECT_EQ(to_hex(s.message2), to_hex(ref.message2));
    EXPECT_EQ(to_hex(s.initiator_hash), to_hex(ref.hash));
    EXPECT_EQ(to_hex(s.initiator.send_key, 32), to_hex(ref.key1));
    EXPECT_EQ(to_hex(s.initiator.receive_key, 32), to_hex(ref.key2));
    EXPECT_EQ(0, std::memcmp(s.initiator.send_key, s.responder.receive_key, 32));
    EXPECT_EQ(0, std::memcmp(s.initiator.receive_key, s.responder.send_key, 32));
    EXPECT_EQ(s.initiator.role_byte, 1);
    EXPECT_EQ(s.responder.role_byte, 2);

    EXPECT_EQ(to_hex(s.message1), v.message1);
    EXPECT_EQ(to_hex(s.message2), v.message2);
    EXPECT_EQ(to_hex(s.initiator_hash), v.hash);
    EXPECT_EQ(to_hex(s.initiator.send_key, 32), v.initiator_send_key);

    // Data frames both ways.
    Bytes hello{'d', 'a', 't', 'a'}, back;
    Bytes frame = seal(s.initiator, hello);
    ASSERT_EQ(open(s.responder, frame, &back), PELKO_OK);
    EXPECT_EQ(back, hello);
    Bytes reply = seal(s.responder, Bytes(1000, 0x5a));
    ASSERT_EQ(open(s.initiator, reply, &back), PELKO_OK);
    EXPECT_EQ(back, Bytes(1000, 0x5a));
}

INSTANTIATE_TEST_SUITE_P(Protocols, Handshake, testing::ValuesIn(kVectors),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(HandshakeInit, InitialHashIsTheRawOrHashedName) {
    Keys k;
    Bytes prologue{'x'};
    Bytes rs = public_of(k.responder_static);
    for (bool psk : {false, true}) {
        auto hs = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, psk, prologue));
        std::string name =
            psk ? "Noise_IKpsk1_25519_ChaChaPoly_SHA256" : "Noise_IK_25519_ChaChaPoly_SHA256";
        Bytes n(name.begin(), name.end());
        Bytes h0 = psk ? Reference::sha256(n) : n;
        ASSERT_EQ(h0.size(), 32u);
        EXPECT_EQ(to_hex(hs.ck, 32), to_hex(h0)) << name;
        Bytes h = Reference::sha256(Reference::sha256(h0, prologue), rs);
        EXPECT_EQ(to_hex(hs.h, 32), to_hex(h)) << name;
        EXPECT_EQ(hs.stage, 0);
        EXPECT_EQ(hs.has_key, 0);
    }
}

// The states are read by their byte offsets, as the owner of a state block lays them out.
TEST(HandshakeInit, FieldsSitAtTheirOffsets) {
    Keys k;
    auto c = config_for(k, PELKO_NOISE_ROLE_INITIATOR, true, Bytes{'p'});
    pelko_noise_init_result r{};
    ASSERT_EQ(pelko_noise_init(&c, &r), PELKO_OK);
    const auto* raw = reinterpret_cast<const std::uint8_t*>(&r);
    Bytes rs = public_of(k.responder_static);
    EXPECT_EQ(Bytes(raw + 8, raw + 40), Bytes(r.state.h, r.state.h + 32));
    EXPECT_EQ(Bytes(raw + 40, raw + 72), Bytes(r.state.ck, r.state.ck + 32));
    EXPECT_EQ(raw[112], 0); // role
    EXPECT_EQ(raw[113], 1); // psk mode
    EXPECT_EQ(raw[114], 0); // stage
    EXPECT_EQ(Bytes(raw + 115, raw + 147), k.initiator_static);
    EXPECT_EQ(Bytes(raw + 147, raw + 179), k.initiator_ephemeral);
    EXPECT_EQ(Bytes(raw + 179, raw + 211), rs);
    EXPECT_EQ(raw[211], 1);
    EXPECT_EQ(raw[244], 0);
    EXPECT_EQ(Bytes(raw + 245, raw + 277), k.psk);
    EXPECT_EQ(raw[277], 1);
    EXPECT_EQ(raw[280] | (raw[281] << 8), 0); // status word
    EXPECT_EQ(sizeof r, 288u);

    Session s = run_handshake(false);
    const auto* t = reinterpret_cast<const std::uint8_t*>(&s.initiator);
    seal(s.initiator, {});
    std::uint64_t counter = 0;
    std::memcpy(&counter, t, 8);
    EXPECT_EQ(counter, 1u);
    EXPECT_EQ(Bytes(t + 280, t + 312), Bytes(s.initiator.send_key, s.initiator.send_key + 32));
    EXPECT_EQ(Bytes(t + 344, t + 352), Bytes(kSessionId, kSessionId + 8));
    EXPECT_EQ(Bytes(t + 352, t + 368), Bytes(kBinding, kBinding + 16));
    EXPECT_EQ(t[368], 1);
    EXPECT_EQ(t[369], 0);
    EXPECT_EQ(sizeof s.initiator, 376u);
}

TEST(HandshakeInit, InconsistentConfigurationsAreRefused) {
    Keys k;
    Bytes prologue;
    struct Case {
        const char* name;
        void (*edit)(pelko_noise_config&);
    } cases[] = {
        {"IK with a pre-shared key", [](pelko_noise_config& c) { c.pre_shared_key_present = 1; }},
        {"IKpsk1 without one", [](pelko_noise_config& c) { c.psk_mode = 1; }},
        {"initiator without the remote key",
         [](pelko_noise_config& c) { c.remote_static_present = 0; }},
        {"responder with a remote key", [](pelko_noise_config& c) { c.role = 1; }},
        {"role out of range", [](pelko_noise_config& c) { c.role = 2; }},
        {"flag not 0 or 1", [](pelko_noise_config& c) { c.remote_static_present = 3; }},
    };
    for (const auto& tc : cases) {
        auto c = config_for(k, PELKO_NOISE_ROLE_INITIATOR, false, prologue);
        tc.edit(c);
        pelko_noise_init_result r;
        std::memset(&r, 0xAA, sizeof r);
        EXPECT_EQ(pelko_noise_init(&c, &r), PELKO_MALFORMED) << tc.name;
        EXPECT_EQ(r.status, 1) << tc.name;
        pelko_noise_handshake zero{};
        EXPECT_EQ(std::memcmp(&r.state, &zero, sizeof zero), 0) << tc.name;
    }
    auto c = config_for(k, PELKO_NOISE_ROLE_INITIATOR, false, prologue);
    c.prologue = nullptr;
    c.prologue_length = 5;
    pelko_noise_init_result r;
    EXPECT_EQ(pelko_noise_init(&c, &r), PELKO_BAD_ARGUMENT);
}

TEST(HandshakeStages, OperationsOutOfTurnAreRefusedAndHarmless) {
    Keys k;
    Bytes prologue;
    auto init = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, false, prologue));
    auto resp = make_handshake(config_for(k, PELKO_NOISE_ROLE_RESPONDER, false, prologue));
    // Reading message 2 before message 1 was written.
    read_message(init, Bytes(48, 0), PELKO_REFUSED_STATE);
    EXPECT_EQ(init.stage, 0);
    // The responder cannot write first.
    write_message(resp, {}, PELKO_REFUSED_STATE);
    Bytes m1 = write_message(init, {});
    write_message(init, {}, PELKO_REFUSED_STATE); // writing twice
    EXPECT_EQ(init.stage, 1);
    read_message(resp, m1);
    Bytes m2 = write_message(resp, {});
    read_message(init, m2);
    EXPECT_EQ(init.stage, 2);
    pelko_noise_transport t{};
    ASSERT_EQ(pelko_noise_split(&init, kSessionId, kBinding, &t), PELKO_OK);
    EXPECT_EQ(init.stage, 3);
    EXPECT_EQ(pelko_noise_split(&init, kSessionId, kBinding, &t), PELKO_REFUSED_STATE);
}

TEST(HandshakeStages, SizeLimitsOfMessages) {
    Keys k;
    Bytes prologue;
    auto init = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, false, prologue));
    Bytes out(70000);
    ptrdiff_t n = 0;
    Bytes big(65440);
    EXPECT_EQ(pelko_noise_write_message(&init, big.data(), 65440, out.data(), 70000, &n),
              PELKO_MALFORMED);
    EXPECT_EQ(pelko_noise_write_message(&init, big.data(), 10, out.data(), 105, &n),
              PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(init.stage, 0); // both refusals leave the state alone
    EXPECT_EQ(pelko_noise_write_message(&init, big.data(), 65439, out.data(), 70000, &n), PELKO_OK);
    EXPECT_EQ(n, 65535);
}

TEST(HandshakeFailures, ShortSecondMessageRetiresTheHandshake) {
    Keys k;
    Bytes prologue;
    auto init = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, false, prologue));
    write_message(init, {});
    Bytes out(64, 0xEE);
    ptrdiff_t n = 0;
    Bytes m2(47, 1);
    EXPECT_EQ(pelko_noise_read_message(&init, m2.data(), 47, out.data(), 64, &n), PELKO_MALFORMED);
    EXPECT_EQ(init.stage, 3);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 47), Bytes(47, 0));
    EXPECT_EQ(out[47], 0xEE);
    read_message(init, Bytes(48, 0), PELKO_REFUSED_STATE);
}

TEST(HandshakeFailures, LowOrderEphemeralInSecondMessage) {
    Keys k;
    Bytes prologue;
    auto init = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, false, prologue));
    write_message(init, {});
    Bytes m2(48, 0); // the all-zero point has order 1: every shared secret is zero
    read_message(init, m2, PELKO_AUTHENTICATION_FAILED);
    EXPECT_EQ(init.stage, 3);
}

TEST(HandshakeFailures, DifferentPreSharedKeysFailOnTheFirstPayload) {
    Keys k;
    Bytes prologue;
    auto init = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, true, prologue));
    Keys other;
    other.psk[0] ^= 1;
    auto resp = make_handshake(config_for(other, PELKO_NOISE_ROLE_RESPONDER, true, prologue));
    Bytes m1 = write_message(init, Bytes{'x'});
    read_message(resp, m1, PELKO_AUTHENTICATION_FAILED);
    EXPECT_EQ(resp.stage, 3);
}

TEST(HandshakeFailures, DifferentProloguesFailOnTheStaticKey) {
    Keys k;
    auto init = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, false, Bytes{'a'}));
    auto resp = make_handshake(config_for(k, PELKO_NOISE_ROLE_RESPONDER, false, Bytes{'b'}));
    read_message(resp, write_message(init, {}), PELKO_AUTHENTICATION_FAILED);
}

TEST(HandshakeArguments, OverlappingAndMissingRangesAreRefused) {
    Keys k;
    auto init = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, false, {}));
    Bytes buf(200);
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_noise_write_message(&init, buf.data(), 10, buf.data() + 5, 150, &n),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_noise_write_message(&init, nullptr, 3, buf.data(), 150, &n),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_noise_write_message(&init, nullptr, 0, buf.data(), 150, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_noise_write_message(nullptr, nullptr, 0, buf.data(), 150, &n),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(init.stage, 0);
    EXPECT_EQ(pelko_noise_write_message(&init, nullptr, 0, buf.data(), 150, &n), PELKO_OK);
}

// --- transport ---------------------------------------------------------------------------------

TEST(TransportSeal, FrameLengthsFollowThePaddingTable) {
    struct Row {
        std::size_t payload, frame;
    } rows[] = {{0, 289},        {252, 289},       {253, 545},       {508, 545},
                {509, 1057},     {1020, 1057},     {1021, 2081},     {65532, 65569},
                {65533, 131105}, {131068, 131105}, {131069, 262144}, {262107, 262144}};
    Session s = run_handshake(false);
    for (const auto& row : rows) {
        Bytes payload(row.payload, 0x33), back;
        Bytes frame = seal(s.initiator, payload);
        EXPECT_EQ(frame.size(), row.frame) << row.payload;
        EXPECT_EQ(pelko::native::noise::sealed_length(row.payload), row.frame);
        ASSERT_EQ(open(s.responder, frame, &back), PELKO_OK) << row.payload;
        EXPECT_EQ(back, payload);
    }
    seal(s.initiator, Bytes(262108), PELKO_MALFORMED);
}

TEST(TransportSeal, FrameIsTheRawCipherWithHeaderBindingAndRoleAsData) {
    Session s = run_handshake(false);
    seal(s.initiator, {});
    Bytes frame = seal(s.initiator, Bytes{1, 2, 3});
    ASSERT_EQ(frame.size(), 289u);
    EXPECT_EQ(frame[0], 1);
    EXPECT_EQ(0, std::memcmp(frame.data() + 1, kSessionId, 8));
    EXPECT_EQ(pelko::native::loadBe64(frame.data() + 9), 1u);
    Bytes ad(frame.begin(), frame.begin() + 17);
    ad.insert(ad.end(), kBinding, kBinding + 16);
    ad.push_back(1);
    std::uint8_t nonce[12] = {0, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0};
    Bytes plain(256);
    ASSERT_EQ(crypto_aead_chacha20poly1305_ietf_decrypt_detached(
                  plain.data(), nullptr, frame.data() + 17, 256, frame.data() + 273, ad.data(),
                  ad.size(), nonce, s.initiator.send_key),
              0);
    Bytes expect(256, 0);
    expect[3] = 3;
    expect[4] = 1;
    expect[5] = 2;
    expect[6] = 3;
    EXPECT_EQ(plain, expect);
}

TEST(TransportOpen, ReplayedFrameIsRefusedOnTheSecondOpen) {
    Session s = run_handshake(false);
    Bytes frame = seal(s.initiator, Bytes{7});
    EXPECT_EQ(open(s.responder, frame), PELKO_OK);
    EXPECT_EQ(open(s.responder, frame), PELKO_REPLAY);
}

TEST(TransportOpen, ReorderedFramesWithinTheWindowAreAccepted) {
    Session s = run_handshake(false);
    std::vector<Bytes> frames;
    for (int i = 0; i < 6; ++i)
        frames.push_back(seal(s.initiator, Bytes{std::uint8_t(i)}));
    for (int i : {5, 3, 4, 0}) {
        Bytes back;
        EXPECT_EQ(open(s.responder, frames[i], &back), PELKO_OK) << i;
        EXPECT_EQ(back, Bytes{std::uint8_t(i)});
    }
    EXPECT_EQ(open(s.responder, frames[3]), PELKO_REPLAY);
}

TEST(TransportOpen, WindowHolds2047CountersBelowTheHighest) {
    Session s = run_handshake(false);
    std::vector<Bytes> frames;
    for (int i = 0; i <= 2049; ++i)
        frames.push_back(seal(s.initiator, {}));
    ASSERT_EQ(open(s.responder, frames[2049]), PELKO_OK);
    EXPECT_EQ(open(s.responder, frames[1]), PELKO_REPLAY); // 2,048 below: too old
    EXPECT_EQ(open(s.responder, frames[2]), PELKO_OK);     // 2,047 below, new
    EXPECT_EQ(open(s.responder, frames[2]), PELKO_REPLAY);
    EXPECT_EQ(open(s.responder, frames[0]), PELKO_REPLAY);
}

TEST(TransportOpen, AJumpForwardForgetsCountersThatLeftTheWindow) {
    Session s = run_handshake(false);
    std::vector<Bytes> frames;
    for (int i = 0; i < 4200; ++i)
        frames.push_back(seal(s.initiator, {}));
    ASSERT_EQ(open(s.responder, frames[10]), PELKO_OK);
    // Counter 10 + 2048 shares a window bit with 10; the jump must clear it, not count it seen.
    ASSERT_EQ(open(s.responder, frames[10 + 2048]), PELKO_OK);
    EXPECT_EQ(open(s.responder, frames[10 + 2048 - 1]), PELKO_OK);
    ASSERT_EQ(open(s.responder, frames[4199]), PELKO_OK);
    EXPECT_EQ(open(s.responder, frames[4199 - 2047]), PELKO_OK);
    EXPECT_EQ(open(s.responder, frames[4199 - 2048]), PELKO_REPLAY);
}

TEST(TransportOpen, DamagedFramesAreRefusedAndTheChannelStaysUsable) {
    Session s = run_handshake(false);
    struct Case {
        const char* name;
        std::size_t offset;
        std::uint8_t mask;
        pelko_status expect;
    } cases[] = {
        {"body bit", 40, 0x01, PELKO_AUTHENTICATION_FAILED},
        {"tag bit", 288, 0x80, PELKO_AUTHENTICATION_FAILED},
        {"counter bit (still new)", 16, 0x04, PELKO_AUTHENTICATION_FAILED},
        {"format byte", 0, 0x02, PELKO_MALFORMED},
        {"session id", 3, 0x10, PELKO_WRONG_TARGET},
    };
    for (const auto& tc : cases) {
        Bytes frame = seal(s.initiator, Bytes{9, 9});
        Bytes bad = frame;
        bad[tc.offset] ^= tc.mask;
        EXPECT_EQ(open(s.responder, bad), tc.expect) << tc.name;
        Bytes back;
        EXPECT_EQ(open(s.responder, frame, &back), PELKO_OK) << tc.name;
        EXPECT_EQ(back, (Bytes{9, 9}));
    }
}

TEST(TransportOpen, TruncatedAndNonDataFrames) {
    Session s = run_handshake(false);
    Bytes frame = seal(s.initiator, Bytes{1});
    struct Case {
        const char* name;
        Bytes input;
        pelko_status expect;
    } cases[] = {
        {"cut to 32 bytes", Bytes(frame.begin(), frame.begin() + 32), PELKO_MALFORMED},
        {"cut to 36 bytes", Bytes(frame.begin(), frame.begin() + 36), PELKO_MALFORMED},
        {"cut to 200 bytes", Bytes(frame.begin(), frame.begin() + 200),
         PELKO_AUTHENTICATION_FAILED},
        {"handshake frame",
         [] {
             Bytes f(65, 0);
             f[0] = 1;
             std::memset(f.data() + 9, 0xFF, 8);
             return f;
         }(),
         PELKO_CONTROL_RECORD},
        {"empty frame",
         [] {
             Bytes f(33, 0);
             f[0] = 1;
             std::memset(f.data() + 9, 0xFF, 8);
             f[16] = 0xFE;
             return f;
         }(),
         PELKO_CONTROL_RECORD},
    };
    for (const auto& tc : cases)
        EXPECT_EQ(open(s.responder, tc.input), tc.expect) << tc.name;
    EXPECT_EQ(open(s.responder, frame), PELKO_OK);
}

TEST(TransportOpen, OwnFrameDoesNotOpenOnTheSameTransport) {
    Session s = run_handshake(false);
    EXPECT_EQ(open(s.initiator, seal(s.initiator, Bytes{1})), PELKO_AUTHENTICATION_FAILED);
}

TEST(TransportOpen, BadLengthFieldIsMalformedAndTheOutputZeroed) {
    Session s = run_handshake(false);
    // A frame whose sealed length field claims more than the padded plaintext holds.
    pelko_noise_transport forger = s.initiator;
    Bytes frame = seal(forger, Bytes{1});
    Bytes plain(256, 0);
    pelko::native::storeBe32(plain.data(), 253);
    std::uint8_t nonce[12] = {};
    Bytes ad(frame.begin(), frame.begin() + 17);
    ad.insert(ad.end(), kBinding, kBinding + 16);
    ad.push_back(1);
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(
        frame.data() + 17, frame.data() + 273, nullptr, plain.data(), 256, ad.data(), ad.size(),
        nullptr, nonce, s.initiator.send_key);
    Bytes out(300, 0xEE);
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_transport_open(&s.responder, frame.data(), 289, out.data(), 300, &n),
              PELKO_MALFORMED);
    EXPECT_EQ(Bytes(out.begin(), out.begin() + 256), Bytes(256, 0));
    EXPECT_EQ(s.responder.window_started, 0);
}

// A refused frame changes no byte of the transport; above all, a forged counter far ahead must not
// move the window, or one injected frame would make every genuine frame look too old.
TEST(TransportOpen, RefusedFramesLeaveTheTransportUntouched) {
    Session s = run_handshake(true);
    std::vector<Bytes> genuine;
    for (int i = 0; i < 4; ++i)
        genuine.push_back(seal(s.initiator, Bytes{std::uint8_t(i)}));
    ASSERT_EQ(open(s.responder, genuine[1]), PELKO_OK); // the window has started at 1
    struct Case {
        const char* name;
        Bytes frame;
        pelko_status expect;
    } cases[] = {
        {"counter forged far ahead",
         [&] {
             Bytes f = genuine[2];
             pelko::native::storeBe64(f.data() + 9, 1000000);
             return f;
         }(),
         PELKO_AUTHENTICATION_FAILED},
        {"counter forged at the last data value",
         [&] {
             Bytes f = genuine[2];
             pelko::native::storeBe64(f.data() + 9, ~std::uint64_t{0} - 2);
             return f;
         }(),
         PELKO_AUTHENTICATION_FAILED},
        {"tag flipped",
         [&] {
             Bytes f = genuine[3];
             f.back() ^= 0x40;
             return f;
         }(),
         PELKO_AUTHENTICATION_FAILED},
        {"replayed", genuine[1], PELKO_REPLAY},
        {"other session",
         [&] {
             Bytes f = genuine[2];
             f[8] ^= 0xFF;
             return f;
         }(),
         PELKO_WRONG_TARGET},
        {"one byte short", Bytes(genuine[2].begin(), genuine[2].end() - 1),
         PELKO_AUTHENTICATION_FAILED},
    };
    for (const auto& tc : cases) {
        pelko_noise_transport before = s.responder;
        EXPECT_EQ(open(s.responder, tc.frame), tc.expect) << tc.name;
        EXPECT_EQ(0, std::memcmp(&before, &s.responder, sizeof before)) << tc.name;
    }
    for (int i : {0, 2, 3}) {
        Bytes back;
        EXPECT_EQ(open(s.responder, genuine[i], &back), PELKO_OK) << i;
        EXPECT_EQ(back, Bytes{std::uint8_t(i)});
    }
}

TEST(TransportOpen, CapacityBelowThePlaintextIsRefusedWithoutMarking) {
    Session s = run_handshake(false);
    Bytes frame = seal(s.initiator, Bytes{1});
    Bytes out(255);
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_transport_open(&s.responder, frame.data(), 289, out.data(), 255, &n),
              PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(open(s.responder, frame), PELKO_OK);
}

TEST(TransportState, ExhaustedCounterAndClosedTransport) {
    Session s = run_handshake(false);
    pelko_noise_transport t = s.initiator;
    t.send_counter = ~std::uint64_t{0} - 1;
    seal(t, {}, PELKO_OVER_LIMIT);
    EXPECT_EQ(t.send_counter, ~std::uint64_t{0} - 1);
    ASSERT_EQ(pelko_transport_close(&s.responder), PELKO_OK);
    EXPECT_EQ(s.responder.closed, 1);
    EXPECT_EQ(open(s.responder, seal(s.initiator, {})), PELKO_REFUSED_STATE);
    seal(s.responder, {}, PELKO_REFUSED_STATE);
}

TEST(TransportState, SealRefusesAPayloadOverlappingItsOutput) {
    Session s = run_handshake(false);
    Bytes buf(600);
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_transport_seal(&s.initiator, buf.data() + 10, 10, buf.data(), 600, &n),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(s.initiator.send_counter, 0u);
}

// --- key material left behind ------------------------------------------------------------------

// Every byte but the stage (offset 114) must be zero: keys, hashes and remote keys alike.
::testing::AssertionResult retired(const pelko_noise_handshake& hs) {
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(&hs);
    for (std::size_t i = 0; i < sizeof hs; ++i) {
        if (i == offsetof(pelko_noise_handshake, stage))
            continue;
        if (bytes[i] != 0)
            return ::testing::AssertionFailure() << "byte " << i << " is " << int(bytes[i]);
    }
    if (hs.stage != 3)
        return ::testing::AssertionFailure() << "stage " << int(hs.stage);
    return ::testing::AssertionSuccess();
}

TEST(HandshakeSecrets, EveryEndOfAHandshakeWipesItsState) {
    struct Case {
        const char* name;
        bool psk;
        // Drives `hs` to its end; returns the status of the last step.
        pelko_status (*run)(pelko_noise_handshake& hs, bool psk);
        pelko_status expect;
    } cases[] = {
        {"split after success", true,
         [](pelko_noise_handshake& hs, bool psk) {
             Keys k;
             auto resp = make_handshake(config_for(k, PELKO_NOISE_ROLE_RESPONDER, psk, {}));
             read_message(resp, write_message(hs, Bytes{1}));
             read_message(hs, write_message(resp, Bytes{2}));
             pelko_noise_transport t{};
             return pelko_noise_split(&hs, kSessionId, kBinding, &t);
         },
         PELKO_OK},
        {"low-order ephemeral in message 2", false,
         [](pelko_noise_handshake& hs, bool) {
             write_message(hs, {});
             Bytes m2(48, 0);
             ptrdiff_t n = 0;
             Bytes out(48);
             return pelko_noise_read_message(&hs, m2.data(), 48, out.data(), 48, &n);
         },
         PELKO_AUTHENTICATION_FAILED},
        {"forged payload tag in message 2", true,
         [](pelko_noise_handshake& hs, bool psk) {
             Keys k;
             auto resp = make_handshake(config_for(k, PELKO_NOISE_ROLE_RESPONDER, psk, {}));
             read_message(resp, write_message(hs, {}));
             Bytes m2 = write_message(resp, Bytes{7});
             m2.back() ^= 1;
             ptrdiff_t n = 0;
             Bytes out(8);
             return pelko_noise_read_message(&hs, m2.data(), ptrdiff_t(m2.size()), out.data(), 8,
                                             &n);
         },
         PELKO_AUTHENTICATION_FAILED},
        {"over-long message 2", false,
         [](pelko_noise_handshake& hs, bool) {
             write_message(hs, {});
             Bytes m2(65536, 1);
             ptrdiff_t n = 0;
             Bytes out(65536);
             return pelko_noise_read_message(&hs, m2.data(), 65536, out.data(), 65536, &n);
         },
         PELKO_MALFORMED},
        {"low-order remote static at message 1", false,
         [](pelko_noise_handshake& hs, bool) {
             std::memset(hs.remote_static_public_key, 0, 32);
             Bytes out(96);
             ptrdiff_t n = 0;
             return pelko_noise_write_message(&hs, nullptr, 0, out.data(), 96, &n);
         },
         PELKO_AUTHENTICATION_FAILED},
    };
    for (const auto& tc : cases) {
        Keys k;
        auto hs = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, tc.psk, {}));
        EXPECT_EQ(tc.run(hs, tc.psk), tc.expect) << tc.name;
        EXPECT_TRUE(retired(hs)) << tc.name;
    }
}

TEST(HandshakeSecrets, ResponderFailingOnMessage1WipesItsState) {
    Keys k;
    auto init = make_handshake(config_for(k, PELKO_NOISE_ROLE_INITIATOR, false, {}));
    auto resp = make_handshake(config_for(k, PELKO_NOISE_ROLE_RESPONDER, false, {}));
    Bytes m1 = write_message(init, Bytes{1, 2, 3});
    m1[40] ^= 0x08; // inside the encrypted static key
    Bytes out(m1.size(), 0xEE);
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_noise_read_message(&resp, m1.data(), ptrdiff_t(m1.size()), out.data(),
                                       ptrdiff_t(out.size()), &n),
              PELKO_AUTHENTICATION_FAILED);
    EXPECT_TRUE(retired(resp));
    EXPECT_EQ(out, Bytes(m1.size(), 0));
    EXPECT_EQ(n, 0);
}

TEST(TransportSecrets, CloseLeavesOnlyTheClosedMark) {
    Session s = run_handshake(true);
    ASSERT_EQ(open(s.responder, seal(s.initiator, Bytes{1})), PELKO_OK);
    ASSERT_EQ(pelko_transport_close(&s.responder), PELKO_OK);
    pelko_noise_transport expect{};
    expect.closed = 1;
    EXPECT_EQ(0, std::memcmp(&s.responder, &expect, sizeof expect));
}

} // namespace
