// Opening and sealing push notice records of the shortest (156 bytes) and longest (762 bytes)
// forms, beside raw libsodium doing the same essential work on the same payloads: the
// XChaCha20-Poly1305 decryption (with SHA-256 of the de-duplication input) or encryption under
// the same associated data, and the same wipe of the plaintext.
#include "bench/support/goal_summary.h"
#include "native/testing/push_notice_sealer.h"

#include <cstring>
#include <pelko/push.h>
#include <sodium.h>

namespace {

using pelko::test_support::PushBytes;
using pelko::test_support::pushIdentity;
using pelko::test_support::PushPlain;
using pelko::test_support::sealPushRecord;

// Times opening and sealing of one short and one long record, each beside direct libsodium calls
// on the same data. The fixtures are built once and shared read-only, so all four benchmarks use
// the same key, nonce and plaintext. Every round checks its result, and a failure ends that
// benchmark with an error instead of a timing. The raw versions spell out the record's layout: a
// 48-byte header with the nonce in its second half, the ciphertext, then a 16-byte tag.
constexpr std::size_t kShort = 156;
constexpr std::size_t kLong = 762;

struct Fixture {
    std::uint8_t key[32];
    std::uint8_t nonce[24];
    pelko::test_support::PushIdentity host = pushIdentity(0x11);
    pelko::test_support::PushIdentity receiver = pushIdentity(0x44);
    PushBytes plaintext;
    PushBytes record;
    pelko_push_notice notice{};

    explicit Fixture(std::size_t length) {
        std::memset(key, 0x5a, sizeof key);
        for (int i = 0; i < 24; ++i)
            nonce[i] = static_cast<std::uint8_t>(i + 1);
        PushPlain plain = PushPlain::longest();
        // Both forms start from the longest plaintext; the short one replaces it with a default
        // that has one-letter texts.
        if (length == kShort) {
            plain = PushPlain{};
            plain.provider = "c";
            plain.project = "p";
            plain.outcome = 5;
        }
        plaintext = plain.bytes();
        record = sealPushRecord(plaintext, key, receiver, nonce);
        // Stops the program unless the record has exactly the expected size and opens again. The
        // opening also fills notice, which BM_PushSeal later seals.
        if (record.size() != length ||
            pelko_push_notice_open(key, host.data(), receiver.data(), 0, record.data(),
                                   record.size(), &notice) != PELKO_OK)
            std::abort();
    }
};

// The first call builds both fixtures, whichever is asked for. Any length other than 156 returns
// the long one.
const Fixture& fixture(std::int64_t length) {
    static const Fixture shortest(kShort), longest(kLong);
    return length == static_cast<std::int64_t>(kShort) ? shortest : longest;
}

void BM_PushOpen(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    pelko_push_notice out;
    for (auto _ : state) {
        const pelko_status s = pelko_push_notice_open(f.key, f.host.data(), f.receiver.data(), 2000,
                                                      f.record.data(), f.record.size(), &out);
        if (s != PELKO_OK) {
            // In a range-based benchmark loop this call does not stop the rounds by itself, so the
            // break must follow.
            state.SkipWithError("the record did not open");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_RawOpen(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    // Header and tag take 48 + 16 = 64 bytes, which leaves 92 bytes of ciphertext in the short
    // record and 698 in the long one.
    const std::size_t n = f.record.size() - 64;
    std::uint8_t plaintext[PELKO_PUSH_PLAINTEXT_MAX];
    std::uint8_t dedup[32];
    static const char kLabel[] = "pelko-push-cleared-v1";
    for (auto _ : state) {
        if (crypto_aead_xchacha20poly1305_ietf_decrypt_detached(
                plaintext, nullptr, f.record.data() + 48, n, f.record.data() + 48 + n,
                f.record.data(), 48, f.record.data() + 24, f.key) != 0 ||
            std::memcmp(plaintext, f.plaintext.data(), n) != 0) {
            state.SkipWithError("the baseline did not decrypt");
            break;
        }
        // The label counts without its terminating zero: 21 bytes, then 16 from the start of the
        // plaintext and 8 from offset 48, 45 in all.
        std::uint8_t input[sizeof kLabel - 1 + 24];
        std::memcpy(input, kLabel, sizeof kLabel - 1);
        std::memcpy(input + sizeof kLabel - 1, plaintext, 16);
        std::memcpy(input + sizeof kLabel - 1 + 16, plaintext + 48, 8);
        crypto_hash_sha256(dedup, input, sizeof input);
        // Wiped only after the hash input was copied out. The compiler may not drop this call as
        // it could a plain memset, so its cost stays in the measurement.
        sodium_memzero(plaintext, sizeof plaintext);
        benchmark::DoNotOptimize(dedup);
    }
}

void BM_PushSeal(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    std::uint8_t out[1024];
    for (auto _ : state) {
        std::size_t length = 0;
        if (pelko_push_notice_seal(f.key, f.receiver.data(), f.nonce, &f.notice, out, sizeof out,
                                   &length) != PELKO_OK ||
            length != f.record.size()) {
            state.SkipWithError("the notice did not seal");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}

void BM_RawSeal(benchmark::State& state) {
    const Fixture& f = fixture(state.range(0));
    const std::size_t n = f.plaintext.size();
    std::uint8_t out[1024];
    std::uint8_t plaintext[PELKO_PUSH_PLAINTEXT_MAX];
    for (auto _ : state) {
        // The header must be in place before the encryption, which authenticates it as associated
        // data. The plaintext is copied afresh because each round wipes its copy.
        std::memcpy(out, f.record.data(), 48);
        std::memcpy(plaintext, f.plaintext.data(), n);
        crypto_aead_xchacha20poly1305_ietf_encrypt_detached(
            out + 48, out + 48 + n, nullptr, plaintext, n, out, 48, nullptr, f.nonce, f.key);
        sodium_memzero(plaintext, n);
        // This is the last byte of the tag, index 155 for the short record. Key, nonce and input
        // are fixed, so every round must reproduce it.
        if (out[48 + n + 15] != f.record[48 + n + 15]) {
            state.SkipWithError("the baseline sealed another record");
            break;
        }
        benchmark::DoNotOptimize(out);
    }
}

BENCHMARK(BM_PushOpen)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_RawOpen)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_PushSeal)->Arg(kShort)->Arg(kLong);
BENCHMARK(BM_RawSeal)->Arg(kShort)->Arg(kLong);

} // namespace

int main(int argc, char** argv) {
    // Must run before the fixtures are built and before any raw call. A negative result means
    // failure; 1 only says that the library was already initialised.
    if (sodium_init() < 0)
        return 1;
    using pelko::bench::Goal;
    std::vector<Goal> goals;
    // The sizes repeat kShort and kLong as text, since they form the benchmark names. With a limit
    // of 1.3, a raw time of 1000 ns allows 1300 ns.
    for (const char* size : {"156", "762"}) {
        goals.push_back(Goal::within(std::string("BM_PushOpen/") + size,
                                     std::string("BM_RawOpen/") + size, 1.3));
        goals.push_back(Goal::within(std::string("BM_PushSeal/") + size,
                                     std::string("BM_RawSeal/") + size, 1.3));
    }
    return pelko::bench::runWithGoals(argc, argv, std::move(goals));
}
