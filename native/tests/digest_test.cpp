/*
 * Checks the SHA-256 calls against known digests and against libsodium. The single call and the
 * sequence of init, update and final must agree however the input is cut. The last test moves a
 * half-used context into libsodium, so the memory layout of the context is part of what is
 * promised. Digests are compared as hex so that a failure prints readable text.
 */
#include <algorithm>
#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/digest.h>
#include <sodium.h>
#include <string>
#include <vector>

namespace {

std::string hex(const uint8_t* digest) {
    // Two digits for each of 32 bytes, plus the zero that sodium_bin2hex writes at the end.
    char text[65];
    sodium_bin2hex(text, sizeof text, digest, 32);
    return text;
}

// The same bytes on each run, so a failure can be repeated. The top byte is taken because the low
// bits of such a sequence repeat after a short period.
std::vector<uint8_t> pattern(size_t size) {
    std::vector<uint8_t> bytes(size);
    uint32_t x = 0x9e3779b9u;
    for (auto& b : bytes) {
        x = x * 1664525u + 1013904223u;
        b = static_cast<uint8_t>(x >> 24);
    }
    return bytes;
}

TEST(Digest, KnownVectors) {
    const struct {
        std::string input;
        const char* digest;
    } rows[] = {
        {"", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {std::string(1'000'000, 'a'),
         "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (const auto& row : rows) {
        uint8_t out[32];
        ASSERT_EQ(pelko_digest_sha256(reinterpret_cast<const uint8_t*>(row.input.data()),
                                      static_cast<ptrdiff_t>(row.input.size()), out),
                  PELKO_OK);
        EXPECT_EQ(hex(out), row.digest) << row.input.size();
    }
}

// Every length around the block edges, hashed whole and in uneven pieces, equals libsodium's
// own digest of the same bytes.
TEST(Digest, AgreesWithLibsodiumAcrossBlockEdges) {
    const auto bytes = pattern(4096 + 130);
    std::vector<size_t> sizes;
    for (size_t size = 0; size <= 200; ++size)
        sizes.push_back(size);
    for (size_t size : {255, 256, 257, 1023, 1024, 1025, 4096, 4096 + 130})
        sizes.push_back(size);
    for (size_t size : sizes) {
        uint8_t expected[32];
        crypto_hash_sha256(expected, bytes.data(), size);
        uint8_t whole[32];
        ASSERT_EQ(pelko_digest_sha256(bytes.data(), static_cast<ptrdiff_t>(size), whole), PELKO_OK);
        EXPECT_EQ(hex(whole), hex(expected)) << size;
        for (size_t step : {1, 7, 63, 64, 65, 129}) {
            pelko_sha256_context context;
            pelko_sha256_init(&context);
            // For size 0 the loop makes no update at all, so final is also tested on a fresh
            // context. The minimum keeps the last piece inside the input.
            for (size_t at = 0; at < size; at += step)
                pelko_sha256_update(&context, bytes.data() + at, std::min(step, size - at));
            uint8_t pieces[32];
            pelko_sha256_final(&context, pieces);
            EXPECT_EQ(hex(pieces), hex(expected)) << size << " in steps of " << step;
        }
    }
}

// A context may be started by one side and carried on by the other: the state, count and
// partial block mean the same to both.
TEST(Digest, ContextIsLibsodiumsState) {
    const auto bytes = pattern(1000);
    pelko_sha256_context context;
    pelko_sha256_init(&context);
    // 333 is 5 * 64 + 13, so the context is handed over with 13 bytes waiting in its partial
    // block.
    pelko_sha256_update(&context, bytes.data(), 333);
    crypto_hash_sha256_state sodium;
    static_assert(sizeof sodium == sizeof context);
    std::memcpy(&sodium, &context, sizeof sodium);
    crypto_hash_sha256_update(&sodium, bytes.data() + 333, bytes.size() - 333);
    uint8_t mixed[32];
    crypto_hash_sha256_final(&sodium, mixed);
    uint8_t expected[32];
    crypto_hash_sha256(expected, bytes.data(), bytes.size());
    EXPECT_EQ(hex(mixed), hex(expected));
}

} // namespace
