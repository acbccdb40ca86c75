// A host's side of push notices written out from the record's layout with raw libsodium, so the
// core's opening and sealing are checked against an independent one: the plaintext built field
// by field, an HChaCha20 subkey and the RFC 8439 AEAD under four zero bytes and nonce bytes 16-23.
//
//   PushPlain plain;                 // a valid approval notice from 1,000 to 4,600
//   auto record = sealPushRecord(plain.bytes(), key, receiver, nonce);
#pragma once

#include <array>
#include <cstdint>
#include <cstring>
#include <sodium.h>
#include <string>
#include <vector>

namespace pelko::test_support {

using PushBytes = std::vector<std::uint8_t>;
using PushIdentity = std::array<std::uint8_t, 16>;

inline PushIdentity pushIdentity(std::uint8_t fill) {
    PushIdentity id;
    id.fill(fill);
    return id;
}

inline void putPushBe64(PushBytes& out, std::uint64_t v) {
    for (int i = 7; i >= 0; --i)
        out.push_back(static_cast<std::uint8_t>(v >> (8 * i)));
}

// A notice's plaintext fields; the defaults make a valid, approvable approval of normal risk.
struct PushPlain {
    PushIdentity host = pushIdentity(0x11);
    PushIdentity session = pushIdentity(0x22);
    PushIdentity incarnation = pushIdentity(0x33);
    std::uint64_t attention = 7;
    std::uint64_t sequence = 1;
    std::uint64_t issued = 1000;
    std::uint64_t expires = 4600;
    std::uint8_t kind = 2;
    std::uint8_t risk = 1;
    std::uint8_t outcome = 0;
    std::uint8_t flags = 1;
    std::string provider = "claude";
    std::string project = "pelko";
    std::string worktree;
    std::string requestID;
    std::string summary;
    std::string decidedBy;

    // Every text at its longest, as a clearing: the 698-byte plaintext of a 762-byte record.
    static PushPlain longest() {
        PushPlain p;
        p.provider = std::string(64, 'p');
        p.project = std::string(96, 'q');
        p.worktree = std::string(96, 'w');
        p.requestID = std::string(128, 'r');
        p.summary = std::string(160, 's');
        p.decidedBy = std::string(64, 'd');
        p.outcome = 5;
        return p;
    }

    PushBytes bytes() const {
        PushBytes p;
        p.insert(p.end(), host.begin(), host.end());
        p.insert(p.end(), session.begin(), session.end());
        p.insert(p.end(), incarnation.begin(), incarnation.end());
        putPushBe64(p, attention);
        putPushBe64(p, sequence);
        putPushBe64(p, issued);
        putPushBe64(p, expires);
        p.insert(p.end(), {kind, risk, outcome, flags});
        const std::string* texts[] = {&provider,  &project, &worktree,
                                      &requestID, &summary, &decidedBy};
        for (const auto* t : texts)
            p.push_back(static_cast<std::uint8_t>(t->size()));
        for (const auto* t : texts)
            p.insert(p.end(), t->begin(), t->end());
        return p;
    }
};

// The header's bytes a test may bend.
struct PushHeader {
    std::uint8_t version = 1;
    std::array<std::uint8_t, 3> reserved{};
};

inline PushBytes sealPushRecord(const PushBytes& plaintext, const std::uint8_t key[32],
                                const PushIdentity& receiver, const std::uint8_t nonce[24],
                                PushHeader header = {}) {
    PushBytes record(48);
    std::memcpy(record.data(), "PLKP", 4);
    record[4] = header.version;
    std::memcpy(record.data() + 5, header.reserved.data(), 3);
    std::memcpy(record.data() + 8, receiver.data(), 16);
    std::memcpy(record.data() + 24, nonce, 24);
    std::uint8_t subkey[32];
    crypto_core_hchacha20(subkey, nonce, key, nullptr);
    std::uint8_t ietfNonce[12] = {};
    std::memcpy(ietfNonce + 4, nonce + 16, 8);
    record.resize(48 + plaintext.size() + 16);
    unsigned long long tagLength = 0;
    crypto_aead_chacha20poly1305_ietf_encrypt_detached(
        record.data() + 48, record.data() + 48 + plaintext.size(), &tagLength, plaintext.data(),
        plaintext.size(), record.data(), 48, nullptr, ietfNonce, subkey);
    sodium_memzero(subkey, sizeof subkey);
    return record;
}

// The de-duplication identifier from its layout.
inline std::array<std::uint8_t, 32> pushDedup(const std::string& label, const PushIdentity& host,
                                              std::uint64_t attention) {
    PushBytes input(label.begin(), label.end());
    input.insert(input.end(), host.begin(), host.end());
    putPushBe64(input, attention);
    std::array<std::uint8_t, 32> out{};
    crypto_hash_sha256(out.data(), input.data(), input.size());
    return out;
}

} // namespace pelko::test_support
