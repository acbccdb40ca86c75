/*
 * Checks the unpadded URL-safe and the padded standard base64 codecs against small tables of text,
 * status and bytes. Unpadded text goes through both the C entry, which works in scratch memory
 * given by the caller, and the plain decoder underneath, since the two report the same bad text
 * with different codes. Encoding is checked by decoding its own output.
 */
#include "native/src/base64_internal.h"
#include "native/tests/json_test_support.h"

#include <gtest/gtest.h>
#include <pelko/base64.h>
#include <string>
#include <vector>

namespace {

namespace support = pelko::test_support;
using pelko::test_support::lengthOf;

// The result is copied into a new vector before returning, because bytes may point into scratch,
// which dies with this call. A failure also returns an empty vector, so callers tell it from empty
// text by *error.
std::vector<std::uint8_t> decodeAlloc(const std::string& text, std::uint32_t* error,
                                      std::size_t scratch_size = 64) {
    std::vector<std::uint8_t> scratch(scratch_size);
    const std::uint8_t* bytes = nullptr;
    ptrdiff_t count = -1;
    *error = pelko_base64url_decode_alloc(scratch.data(), scratch.size(), support::bytesOf(text),
                                          lengthOf(text), &bytes, &count);
    if (*error != 0)
        return {};
    return std::vector<std::uint8_t>(bytes, bytes + count);
}

// Two characters carry 12 bits for one byte and three carry 18 for two, so the 4 or 2 bits left
// over must be zero. "AAE" ends in 000100 and gives 00 01; "AAF" ends in 000101 and is refused for
// its low bit. A single leftover character cannot fill a byte.
TEST(Base64url, StrictUnpaddedDecoding) {
    const struct {
        std::string text;
        std::uint32_t error; // of the allocating decoder
        std::uint32_t kind;  // of the plain decoder underneath
        std::vector<std::uint8_t> bytes;
    } rows[] = {
        {"", 0, 0, {}},
        {"AA", 0, 0, {0x00}},
        {"AQ", 0, 0, {0x01}},
        {"AAE", 0, 0, {0x00, 0x01}},
        {"-_8", 0, 0, {0xfb, 0xff}},
        {"AAAA", 0, 0, {0, 0, 0}},
        {"A", PELKO_ERROR_INVALID_VALUE, PELKO_ERROR_INVALID_VALUE, {}},
        {"AAAAA", PELKO_ERROR_INVALID_VALUE, PELKO_ERROR_INVALID_VALUE, {}},
        {"AA==", PELKO_ERROR_INVALID_VALUE, PELKO_ERROR_INVALID_CHARACTER, {}},
        {"AB", PELKO_ERROR_INVALID_VALUE, PELKO_ERROR_INVALID_PADDING, {}},
        {"AAF", PELKO_ERROR_INVALID_VALUE, PELKO_ERROR_INVALID_PADDING, {}},
        {"+/8", PELKO_ERROR_INVALID_VALUE, PELKO_ERROR_INVALID_CHARACTER, {}},
        {"AA A", PELKO_ERROR_INVALID_VALUE, PELKO_ERROR_INVALID_CHARACTER, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::uint32_t error = 1;
        const auto bytes = decodeAlloc(row.text, &error);
        EXPECT_EQ(error, row.error);
        EXPECT_EQ(bytes, row.bytes);
        // The spare byte keeps out non-empty, so data() points at real storage even for the empty
        // text.
        std::vector<std::uint8_t> out(pelko::native::base64urlDecodedLength(row.text.size()) + 1);
        EXPECT_EQ(
            pelko::native::base64urlDecode(support::bytesOf(row.text), row.text.size(), out.data()),
            row.kind);
    }
}

TEST(Base64url, ScratchAndArguments) {
    std::uint32_t error = 0;
    EXPECT_EQ(decodeAlloc("AAAA", &error, 2), std::vector<std::uint8_t>{});
    EXPECT_EQ(error, PELKO_JSON_SCRATCH_FULL);
    EXPECT_EQ(decodeAlloc("AAAA", &error, 3), (std::vector<std::uint8_t>{0, 0, 0}));
    EXPECT_EQ(decodeAlloc("", &error, 0), std::vector<std::uint8_t>{});
    EXPECT_EQ(error, 0u);

    std::vector<std::uint8_t> scratch(16);
    const std::uint8_t* bytes = nullptr;
    ptrdiff_t count = 0;
    // The text starts 4 bytes into the 16-byte scratch, and such an overlap is refused.
    EXPECT_EQ(
        pelko_base64url_decode_alloc(scratch.data(), 16, scratch.data() + 4, 4, &bytes, &count),
        PELKO_JSON_BAD_ARGUMENT);
    EXPECT_EQ(pelko_base64url_decode_alloc(scratch.data(), 16, nullptr, 4, &bytes, &count),
              PELKO_JSON_BAD_ARGUMENT);
    EXPECT_EQ(pelko_base64url_decode_alloc(scratch.data(), 16, support::bytesOf("AA"), 2, nullptr,
                                           &count),
              PELKO_JSON_BAD_ARGUMENT);
}

TEST(Base64url, EncodingRoundTrips) {
    for (std::size_t n = 0; n <= 163; ++n) {
        std::vector<std::uint8_t> bytes(n);
        // 37 is odd, so the pattern repeats modulo 256 only after 256 steps: no two bytes in a
        // buffer are equal, and a swapped pair shows up.
        for (std::size_t i = 0; i < n; ++i)
            bytes[i] = static_cast<std::uint8_t>(i * 37 + 11);
        std::vector<std::uint8_t> text(pelko::native::base64urlEncodedLength(n));
        pelko::native::base64urlEncode(bytes.data(), n, text.data());
        std::vector<std::uint8_t> back(n + 1);
        ASSERT_EQ(pelko::native::base64urlDecode(text.data(), text.size(), back.data()), 0u) << n;
        back.resize(n);
        EXPECT_EQ(back, bytes) << n;
    }
    // 160 bytes are 53 groups of three, giving 212 characters, plus one byte, giving 2 more.
    EXPECT_EQ(pelko::native::base64urlEncodedLength(160), 214u);
    const std::uint8_t fb[] = {0xfb, 0xff};
    std::uint8_t text[3];
    pelko::native::base64urlEncode(fb, 2, text);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(text), 3), "-_8");
}

// Padding must fill the last group of four, so "AA" fails here though the unpadded decoder takes
// it. Leftover bits must still be zero, which rules out "AB==".
TEST(Base64, StandardWithPadding) {
    const struct {
        std::string text;
        std::uint32_t error;
        std::vector<std::uint8_t> bytes;
    } rows[] = {
        {"", 0, {}},
        {"AA==", 0, {0x00}},
        {"AAE=", 0, {0x00, 0x01}},
        {"+/8=", 0, {0xfb, 0xff}},
        {"AAAA", 0, {0, 0, 0}},
        {"AA", PELKO_ERROR_INVALID_PADDING, {}},
        {"AA=", PELKO_ERROR_INVALID_PADDING, {}},
        {"A===", PELKO_ERROR_INVALID_PADDING, {}},
        {"A=A=", PELKO_ERROR_INVALID_PADDING, {}},
        {"AB==", PELKO_ERROR_INVALID_PADDING, {}},
        {"-_8=", PELKO_ERROR_INVALID_CHARACTER, {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.text);
        std::uint8_t out[8] = {};
        std::size_t count = 99;
        EXPECT_EQ(pelko::native::base64Decode(support::bytesOf(row.text), row.text.size(), out,
                                              sizeof out, &count),
                  row.error);
        // Failing rows set no expectation for out or count, so the bytes are compared only on
        // success.
        if (row.error == 0) {
            EXPECT_EQ(std::vector<std::uint8_t>(out, out + count), row.bytes);
        }
    }
    std::uint8_t out[2];
    std::size_t count = 0;
    EXPECT_EQ(pelko::native::base64Decode(support::bytesOf("AAAA"), 4, out, 2, &count),
              PELKO_JSON_SCRATCH_FULL);
}

} // namespace
