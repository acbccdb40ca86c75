// Pairing words.
#include "native/testing/noise_test_support.h"

#include <algorithm>
#include <gtest/gtest.h>
#include <pelko/pairing.h>
#include <set>
#include <sodium.h>
#include <string>

using namespace pelko::test_support;

namespace {

// Fetches the entries by index and copies each one using the returned pointer and length, so
// nothing here relies on a terminating zero.
std::vector<std::string> word_list() {
    std::vector<std::string> words;
    for (std::uint32_t i = 0; i < 256; ++i) {
        const char* w = nullptr;
        ptrdiff_t n = 0;
        EXPECT_EQ(pelko_pairing_word(i, &w, &n), PELKO_OK);
        words.emplace_back(w, static_cast<std::size_t>(n));
    }
    return words;
}

// The first key is the host's and the second the device's in the role test below. The 35-byte
// buffer fits the longest result: four words of 8 letters plus three spaces, 4 * 8 + 3 = 35.
std::string words_for(const Bytes& a, const Bytes& b) {
    std::uint8_t out[35];
    ptrdiff_t n = 0;
    EXPECT_EQ(pelko_pairing_words(a.data(), b.data(), out, &n), PELKO_OK);
    return std::string(reinterpret_cast<const char*>(out), static_cast<std::size_t>(n));
}

TEST(PairingWords, ListHas256DistinctShortLowerCaseWordsInItsOwnOrder) {
    auto words = word_list();
    std::set<std::string> distinct(words.begin(), words.end());
    // A repeated word would let two different digest bytes show the same text, so the set must
    // keep all 256.
    EXPECT_EQ(distinct.size(), 256u);
    for (const auto& w : words) {
        EXPECT_GE(w.size(), 3u) << w;
        // The buffer size of 35 depends on this upper limit; a 9-letter word could overrun it.
        EXPECT_LE(w.size(), 8u) << w;
        EXPECT_TRUE(std::all_of(w.begin(), w.end(), [](char c) { return c >= 'a' && c <= 'z'; }))
            << w;
    }
    EXPECT_FALSE(std::is_sorted(words.begin(), words.end()));
    const char* w = nullptr;
    ptrdiff_t n = 0;
    // Index 256 is the first one past the end, since valid indexes are 0 to 255.
    EXPECT_EQ(pelko_pairing_word(256, &w, &n), PELKO_BAD_ARGUMENT);
}

TEST(PairingWords, BothRolesShowTheSameFourWords) {
    Bytes device_private = filled(32, 0x01), host_private = filled(32, 0x41);
    // Each side knows its own key pair and the other side's public key only.
    Bytes device_view_host = public_of(host_private), device_own = public_of(device_private);
    Bytes host_view_device = public_of(device_private), host_own = public_of(host_private);
    // Both sides pass the host key first, whichever key is their own; otherwise the two screens
    // would differ.
    std::string on_device = words_for(device_view_host, device_own);
    std::string on_host = words_for(host_own, host_view_device);
    EXPECT_EQ(on_device, on_host);
    // Recorded once from this list; it changes only if the list does, which must never happen.
    EXPECT_EQ(on_device, "laurel tiger fossil needle");
    EXPECT_NE(words_for(device_own, device_view_host), on_device); // the order matters
}

TEST(PairingWords, WordsAreTheListEntriesOfTheLabelledDigest) {
    auto words = word_list();
    for (std::uint8_t seed : {0x00, 0x10, 0x7f, 0xee}) {
        Bytes a = filled(32, seed, 3), b = filled(32, seed, 5);
        std::string label = "pelko-pairing-words-v1";
        // The label goes in without its terminating zero, so the hashed message is 22 + 32 + 32 =
        // 86 bytes.
        Bytes message(label.begin(), label.end());
        message.insert(message.end(), a.begin(), a.end());
        message.insert(message.end(), b.begin(), b.end());
        std::uint8_t d[32];
        // Only the first four of the 32 digest bytes pick words. A byte covers 0 to 255, so it
        // indexes the list directly: 0x10 gives entry 16.
        crypto_hash_sha256(d, message.data(), message.size());
        std::string expect =
            words[d[0]] + " " + words[d[1]] + " " + words[d[2]] + " " + words[d[3]];
        std::string got = words_for(a, b);
        EXPECT_EQ(got, expect);
        EXPECT_LE(got.size(), 35u);
    }
}

TEST(PairingWords, ArgumentRules) {
    Bytes a(32, 1), b(32, 2);
    std::uint8_t out[70];
    ptrdiff_t n = 0;
    // Each of these four calls nulls one argument and keeps the others valid, so a failure points
    // to a single check.
    EXPECT_EQ(pelko_pairing_words(nullptr, b.data(), out, &n), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_pairing_words(a.data(), nullptr, out, &n), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_pairing_words(a.data(), b.data(), nullptr, &n), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_pairing_words(a.data(), b.data(), out, nullptr), PELKO_BAD_ARGUMENT);
    // Here the output overlaps the first key: the key covers bytes 0 to 31 of the array and the
    // output starts at byte 20. The 70 bytes leave room for both, so overlap is the reason for
    // refusal.
    EXPECT_EQ(pelko_pairing_words(out, b.data(), out + 20, &n), PELKO_BAD_ARGUMENT);
}

} // namespace
