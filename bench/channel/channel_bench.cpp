// Transport seal+open against the raw cipher, handshakes against their X25519 floor.
#include "bench/support/goal_summary.h"

#include <benchmark/benchmark.h>
#include <cstdio>
#include <cstring>
#include <map>
#include <ostream>
#include <pelko/noise.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

using Bytes = std::vector<std::uint8_t>;

Bytes filled(std::size_t n, std::uint8_t start) {
    Bytes b(n);
    for (std::size_t i = 0; i < n; ++i)
        b[i] = static_cast<std::uint8_t>(start + i);
    return b;
}

pelko_noise_config config(std::uint8_t role, bool psk, const Bytes& prologue) {
    pelko_noise_config c{};
    c.prologue = prologue.data();
    c.prologue_length = static_cast<ptrdiff_t>(prologue.size());
    c.role = role;
    c.psk_mode = psk ? 1 : 0;
    Bytes s = filled(32, role == 0 ? 0x01 : 0x41), e = filled(32, role == 0 ? 0x21 : 0x61);
    std::memcpy(c.static_private_key, s.data(), 32);
    std::memcpy(c.ephemeral_private_key, e.data(), 32);
    if (role == 0) {
        // Known before the handshake starts, so it is not part of what is timed.
        static const Bytes responder_public = [] {
            Bytes rs = filled(32, 0x41), pub(32);
            pelko_noise_public_key(rs.data(), pub.data());
            return pub;
        }();
        std::memcpy(c.remote_static_public_key, responder_public.data(), 32);
        c.remote_static_present = 1;
    }
    if (psk) {
        std::memset(c.pre_shared_key, 0x81, 32);
        c.pre_shared_key_present = 1;
    }
    return c;
}

// One complete handshake; returns false if any step failed.
bool handshake(bool psk, pelko_noise_transport& initiator, pelko_noise_transport& responder) {
    static const Bytes prologue = {'p', 'e', 'l', 'k', 'o'};
    static const std::uint8_t session[8] = {1, 2, 3, 4, 5, 6, 7, 8};
    static const std::uint8_t binding[16] = {9};
    pelko_noise_config ci = config(0, psk, prologue), cr = config(1, psk, prologue);
    pelko_noise_init_result i, r;
    if (pelko_noise_init(&ci, &i) != PELKO_OK || pelko_noise_init(&cr, &r) != PELKO_OK)
        return false;
    std::uint8_t payload[48] = {};
    std::uint8_t m1[200], m2[200], out[200];
    ptrdiff_t n1 = 0, n2 = 0, n = 0;
    return pelko_noise_write_message(&i.state, payload, 48, m1, sizeof m1, &n1) == PELKO_OK &&
           pelko_noise_read_message(&r.state, m1, n1, out, sizeof out, &n) == PELKO_OK &&
           pelko_noise_write_message(&r.state, payload, 48, m2, sizeof m2, &n2) == PELKO_OK &&
           pelko_noise_read_message(&i.state, m2, n2, out, sizeof out, &n) == PELKO_OK &&
           pelko_noise_split(&i.state, session, binding, &initiator) == PELKO_OK &&
           pelko_noise_split(&r.state, session, binding, &responder) == PELKO_OK;
}

// `shift` places the frame so that its ciphertext (at byte 17) starts on a 64-byte boundary
// when it is 47; 0 leaves the frame itself aligned, as a freshly allocated buffer is.
void sealOpen(benchmark::State& state, std::size_t shift) {
    auto length = static_cast<std::size_t>(state.range(0));
    pelko_noise_transport a{}, b{};
    if (!handshake(false, a, b)) {
        state.SkipWithError("handshake failed");
        return;
    }
    Bytes payload = filled(length, 7), frame_buffer(PELKO_TRANSPORT_MAX_PAYLOAD + 256),
          out(PELKO_TRANSPORT_MAX_PAYLOAD + 64);
    auto base = reinterpret_cast<std::uintptr_t>(frame_buffer.data());
    std::uint8_t* frame = frame_buffer.data() + ((64 - base % 64) % 64) + shift;
    auto capacity = static_cast<ptrdiff_t>(PELKO_TRANSPORT_MAX_PAYLOAD + 64);
    for (auto _ : state) {
        ptrdiff_t sealed = 0, opened = 0;
        pelko_transport_seal(&a, payload.data(), static_cast<ptrdiff_t>(length), frame, capacity,
                             &sealed);
        if (pelko_transport_open(&b, frame, sealed, out.data(), static_cast<ptrdiff_t>(out.size()),
                                 &opened) != PELKO_OK) {
            state.SkipWithError("open failed");
            break;
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * length));
    state.SetComplexityN(static_cast<std::int64_t>(length));
}

void TransportSealOpen(benchmark::State& state) {
    sealOpen(state, 0);
}
void TransportSealOpenAlignedCiphertext(benchmark::State& state) {
    sealOpen(state, 47);
}

// The raw cipher on `length` bytes: encrypt, then decrypt and verify, as seal+open does.
void rawCipher(benchmark::State& state, std::size_t length, std::size_t processed) {
    Bytes key = filled(32, 3), plain = filled(length, 7), cipher(length), back(length);
    std::uint8_t nonce[12] = {}, tag[16], ad[34] = {};
    std::uint64_t counter = 0;
    for (auto _ : state) {
        std::memcpy(nonce + 4, &counter, 8);
        ++counter;
        crypto_aead_chacha20poly1305_ietf_encrypt_detached(cipher.data(), tag, nullptr,
                                                           plain.data(), length, ad, sizeof ad,
                                                           nullptr, nonce, key.data());
        if (crypto_aead_chacha20poly1305_ietf_decrypt_detached(back.data(), nullptr, cipher.data(),
                                                               length, tag, ad, sizeof ad, nonce,
                                                               key.data()) != 0) {
            state.SkipWithError("decrypt failed");
            break;
        }
        benchmark::DoNotOptimize(back.data());
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * processed));
}

// Same payload length as the transport.
void RawCipherSamePayload(benchmark::State& state) {
    auto length = static_cast<std::size_t>(state.range(0));
    rawCipher(state, length, length);
}

// The plaintext the transport actually encrypts: length field and padding included. The
// payload bytes are what is counted, so its MB/s compares directly with the transport's.
void RawCipherPaddedPlaintext(benchmark::State& state) {
    auto length = static_cast<std::size_t>(state.range(0));
    std::size_t padded = 256;
    while (padded < length + 4)
        padded <<= 1;
    if (padded > 262111)
        padded = 262111;
    rawCipher(state, padded, length);
}

// Every X25519 operation of one handshake, both sides together: each side makes two public keys
// (the initiator its ephemeral and static for the first message, the responder its static at
// init and its ephemeral for the answer) and four shared secrets (es, ss, ee, se).
constexpr int kPublicKeys = 4;
constexpr int kSharedSecrets = 8;

void Handshake(benchmark::State& state) {
    bool psk = state.range(0) == 1;
    for (auto _ : state) {
        pelko_noise_transport a, b;
        if (!handshake(psk, a, b)) {
            state.SkipWithError("handshake failed");
            break;
        }
        benchmark::DoNotOptimize(a.send_key);
    }
    state.SetLabel(psk ? "Noise_IKpsk1 (both sides)" : "Noise_IK (both sides)");
}

// The floor of a handshake: its X25519 operations, both sides, and nothing else.
void HandshakeX25519Floor(benchmark::State& state) {
    Bytes scalar = filled(32, 0x21), point(32), shared(32);
    Bytes base = filled(32, 0x41);
    crypto_scalarmult_base(point.data(), base.data());
    for (auto _ : state) {
        for (int i = 0; i < kPublicKeys; ++i)
            crypto_scalarmult_base(base.data(), scalar.data());
        for (int i = 0; i < kSharedSecrets; ++i) {
            if (crypto_scalarmult(shared.data(), scalar.data(), point.data()) != 0)
                state.SkipWithError("scalarmult failed");
        }
        benchmark::DoNotOptimize(base.data());
        benchmark::DoNotOptimize(shared.data());
    }
    state.SetLabel("4 public keys, 8 shared secrets");
}

void Payloads(benchmark::internal::Benchmark* b) {
    for (std::int64_t n : {0, 252, 4096, 65532, 65536, 262107})
        b->Arg(n);
}

BENCHMARK(TransportSealOpen)->Apply(Payloads);
BENCHMARK(TransportSealOpenAlignedCiphertext)->Apply(Payloads);
BENCHMARK(RawCipherSamePayload)->Apply(Payloads);
BENCHMARK(RawCipherPaddedPlaintext)->Apply(Payloads);
BENCHMARK(Handshake)->Arg(0)->Arg(1);
BENCHMARK(HandshakeX25519Floor);

} // namespace

int main(int argc, char** argv) {
    // Lets libsodium pick the fastest cipher and curve code for this machine, for both sides.
    if (sodium_init() < 0)
        return 1;
    // Each handshake's time as a multiple of the floor (1.00 would be a handshake that costs
    // nothing but its X25519 operations).
    using pelko::bench::Goal;
    // A record is sealed and opened in one pass over its payload, so the cost per payload byte
    // stays flat from the smallest payload (252 bytes) to the largest.
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::report("Handshake/0", "HandshakeX25519Floor"),
         Goal::report("Handshake/1", "HandshakeX25519Floor"),
         Goal::flatPerItem("TransportSealOpen/252", "TransportSealOpen/262107", 1.3),
         Goal::flatPerItem("TransportSealOpenAlignedCiphertext/252",
                           "TransportSealOpenAlignedCiphertext/262107", 1.3)});
}
