#pragma once

// Small byte helpers used nearly everywhere: lowercase hexadecimal, base64url without padding,
// random bytes, SHA-256, and the engine's entropy callback for native entries.

#include "core/base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// Two lowercase digits per byte, high nibble first; empty input gives "".
std::string coreHexString(ByteView bytes);
std::string coreHexString(const std::uint8_t* data, std::size_t count);

// Pairs of hexadecimal digits of either case; an odd length or a non-digit gives nullopt.
std::optional<Bytes> coreDataFromHex(std::string_view text);

// Standard base64 with '+' -> '-', '/' -> '_' and no '='.
std::string coreBase64URLEncode(ByteView bytes);
// Accepts both alphabets and missing padding; anything else (white space included) gives nullopt.
std::optional<Bytes> coreBase64URLDecode(std::string_view text);

// `count` bytes from the system's secure generator. A negative count stops the process.
Bytes coreRandomBytes(std::ptrdiff_t count);

// Fills `length` bytes; -1 for a null buffer, 0 otherwise. A negative length stops the process.
std::int32_t coreFillRandom(std::uint8_t* buffer, std::ptrdiff_t length);
// The entropy callback handed to native entries; ignores the context.
extern "C" std::int32_t coreEntropyCallback(void* context, std::uint8_t* buffer,
                                            std::ptrdiff_t length);

struct CoreDigest {
    // 32-byte SHA-256. Throws CoreSyncError limit above 64 MiB, invalidBatch on other refusals.
    static Bytes sha256(ByteView bytes);
};

} // namespace pelko
