/*
 * Converts bytes to and from hex and unpadded URL-safe base64, fills buffers with random bytes and
 * computes SHA-256 digests. The decoders return nullopt for text they refuse, while a failed
 * digest throws. Both random functions draw through one helper, and the C callback forwards to the
 * buffer filler.
 */
#include "core/bytes/byte_helpers.h"

#include "core/base/hex.h"
#include "core/errors/sync_error.h"
#include "core/json/json_values.h"

#include <cstdlib>
#include <pelko/digest.h>
#include <sodium.h>

namespace pelko {
namespace {

std::uint8_t randomLowByte() {
    std::uint64_t draw = 0;
    randombytes_buf(&draw, sizeof draw);
    // Eight bytes are drawn and the low one is kept, so a buffer of n bytes costs n separate
    // draws.
    return static_cast<std::uint8_t>(draw & 0xff);
}

} // namespace

std::string coreHexString(const std::uint8_t* data, std::size_t count) {
    std::string text(count * 2, '\0');
    for (std::size_t i = 0; i < count; ++i) {
        // Two characters per byte, high half first: 0xAF becomes "af".
        text[2 * i] = kLowerHexDigits[data[i] >> 4];
        text[2 * i + 1] = kLowerHexDigits[data[i] & 0x0f];
    }
    return text;
}

std::string coreHexString(ByteView bytes) {
    return coreHexString(bytes.data(), bytes.size());
}

// Accepts digits of either case. Empty text gives empty bytes, not nullopt; an odd length or a bad
// digit refuses the whole text.
std::optional<Bytes> coreDataFromHex(std::string_view text) {
    if (text.size() % 2 != 0)
        return std::nullopt;
    Bytes bytes;
    bytes.reserve(text.size() / 2);
    for (std::size_t i = 0; i < text.size(); i += 2) {
        const int high = hexDigitValue(text[i]);
        const int low = hexDigitValue(text[i + 1]);
        if (high < 0 || low < 0)
            return std::nullopt;
        bytes.push_back(static_cast<std::uint8_t>(high << 4 | low));
    }
    return bytes;
}

std::string coreBase64URLEncode(ByteView bytes) {
    // Rewritten in place: links that carry secrets leave no second copy behind.
    std::string text = json::base64Encode(bytes);
    // The padding can go because the decoder works it out from the length: the single byte 0xFF
    // encodes as "/w==" and ends up as "_w".
    while (!text.empty() && text.back() == '=')
        text.pop_back();
    for (char& c : text)
        c = c == '+' ? '-' : c == '/' ? '_' : c;
    return text;
}

std::optional<Bytes> coreBase64URLDecode(std::string_view text) {
    std::string standard;
    standard.reserve(text.size() + 3);
    for (char c : text)
        standard.push_back(c == '-' ? '+' : c == '_' ? '/' : c);
    // Undoes the encoder's trimming: "_w" became "/w" above and is padded to "/w==". At most three
    // signs are added, hence the + 3 in the reserve.
    while (standard.size() % 4 != 0)
        standard.push_back('=');
    return json::base64Decode(standard);
}

Bytes coreRandomBytes(std::ptrdiff_t count) {
    if (count < 0)
        std::abort();
    Bytes bytes(static_cast<std::size_t>(count));
    for (auto& b : bytes)
        b = randomLowByte();
    return bytes;
}

std::int32_t coreFillRandom(std::uint8_t* buffer, std::ptrdiff_t length) {
    // A negative length ends the program, even with a null buffer. A null buffer otherwise gives
    // -1, also for a length of 0.
    if (length < 0)
        std::abort();
    if (buffer == nullptr)
        return -1;
    for (std::ptrdiff_t i = 0; i < length; ++i)
        buffer[i] = randomLowByte();
    return 0;
}

// C linkage lets this be handed to C code as a function pointer. The context argument is ignored,
// and the result is 0 when filled or -1 for a null buffer.
extern "C" std::int32_t coreEntropyCallback(void*, std::uint8_t* buffer, std::ptrdiff_t length) {
    return coreFillRandom(buffer, length);
}

Bytes CoreDigest::sha256(ByteView bytes) {
    // Sized before the call, because the native function writes its result straight into this
    // buffer.
    Bytes digest(32);
    const auto status =
        pelko_digest_sha256(bytes.data(), static_cast<std::ptrdiff_t>(bytes.size()), digest.data());
    // Input over the core's limit gets its own error case; any other failure becomes invalidBatch.
    if (status == PELKO_OVER_LIMIT)
        throw CoreSyncError(CoreSyncErrorCase::limit);
    if (status != PELKO_OK)
        throw CoreSyncError(CoreSyncErrorCase::invalidBatch);
    return digest;
}

} // namespace pelko
