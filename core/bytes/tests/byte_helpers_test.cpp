/*
 * These tests pin the byte helpers to exact results: hexadecimal and base64url text in both
 * directions, random bytes through three entry points, and SHA-256 against known digests. The
 * tests are independent of one another and build short inputs with bytesOf. Refusals are checked
 * in the form each helper reports them: nullopt, -1, an exception or a stopped process.
 */
#include "core/bytes/byte_helpers.h"
#include "core/errors/sync_error.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <pelko/digest.h>

namespace pelko {
namespace {

// Takes ints so the tests can list values without casts; a value above 255 would keep only its low
// eight bits.
Bytes bytesOf(std::initializer_list<int> values) {
    Bytes out;
    for (int v : values)
        out.push_back(static_cast<std::uint8_t>(v));
    return out;
}

TEST(HexString, LowercaseHighNibbleFirst) {
    EXPECT_EQ(coreHexString(Bytes{}), "");
    EXPECT_EQ(coreHexString(bytesOf({0x00, 0x0a, 0xff, 0x5c})), "000aff5c");
}

TEST(DataFromHex, Cases) {
    struct Row {
        const char* text;
        std::optional<Bytes> expected;
    };
    const Row rows[] = {
        {"", Bytes{}},        {"0A0b", bytesOf({10, 11})},        {"abc", std::nullopt},
        {"0g", std::nullopt}, {"ff00FF", bytesOf({255, 0, 255})}, {" 0", std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        EXPECT_EQ(coreDataFromHex(row.text), row.expected);
    }
}

TEST(Base64URL, KnownVectorsAndRoundTrips) {
    // 251, 255 is 11111011 11111111, which splits into 62, 63 and, with two zero bits added, 60:
    // '-', '_' and '8'.
    EXPECT_EQ(coreBase64URLEncode(bytesOf({251, 255})), "-_8");
    EXPECT_EQ(coreBase64URLDecode("-_8"), bytesOf({251, 255}));
    EXPECT_EQ(coreBase64URLDecode("+/8"), bytesOf({251, 255}));
    // Five characters leave one over after a group of four, and its six bits cannot fill a byte.
    EXPECT_EQ(coreBase64URLDecode("abcde"), std::nullopt);
    EXPECT_EQ(coreBase64URLDecode("ab c"), std::nullopt);
    EXPECT_EQ(coreBase64URLDecode(""), Bytes{});
    // Lengths 0 to 39 cover every remainder modulo 3, so each possible ending without padding is
    // decoded.
    for (std::size_t n = 0; n < 40; ++n) {
        Bytes data(n);
        for (std::size_t i = 0; i < n; ++i)
            data[i] = static_cast<std::uint8_t>(i * 37 + 250);
        const auto text = coreBase64URLEncode(data);
        EXPECT_EQ(text.find_first_of("+/="), std::string::npos);
        EXPECT_EQ(coreBase64URLDecode(text), data) << n;
    }
}

TEST(RandomBytes, CountsAndNullBuffer) {
    EXPECT_TRUE(coreRandomBytes(0).empty());
    EXPECT_EQ(coreRandomBytes(32).size(), 32u);
    EXPECT_NE(coreRandomBytes(32), coreRandomBytes(32));
    EXPECT_EQ(coreFillRandom(nullptr, 4), -1);
    std::uint8_t buffer[8] = {};
    EXPECT_EQ(coreEntropyCallback(nullptr, buffer, 8), 0);
}

TEST(RandomBytesDeath, NegativeCountStops) {
    // The call runs in a child process, so the stop does not end the test run.
    EXPECT_DEATH(coreRandomBytes(-1), "");
}

TEST(Digest, PublishedVectors) {
    EXPECT_EQ(coreHexString(CoreDigest::sha256(Bytes{})),
              "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855");
    EXPECT_EQ(coreHexString(CoreDigest::sha256(toBytes("abc"))),
              "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    EXPECT_EQ(coreHexString(CoreDigest::sha256(
                  toBytes("abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq"))),
              "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1");
}

TEST(Digest, SizeLimit) {
    Bytes big(PELKO_DIGEST_MAX_INPUT + 1, 0x61);
    try {
        CoreDigest::sha256(big);
        FAIL();
    } catch (const CoreSyncError& e) {
        EXPECT_EQ(e.errorCase(), CoreSyncErrorCase::limit);
    }
    // One byte less is exactly the limit, which is still accepted.
    big.pop_back();
    EXPECT_EQ(CoreDigest::sha256(big).size(), 32u);
}

} // namespace
} // namespace pelko
