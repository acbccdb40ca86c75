// Checks every entry of the native core makes on the ranges and blocks it is handed, and the
// byte-level helpers they all share.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/status.h>
#include <sodium/utils.h>

namespace pelko::native {

// A caller's byte range: null is allowed only with length 0, and the range must not wrap.
inline bool range_ok(const void* data, std::size_t length) {
    if (data == nullptr)
        return length == 0;
    auto start = reinterpret_cast<std::uintptr_t>(data);
    return start + length >= start;
}

inline bool range_ok(const void* data, std::ptrdiff_t length) {
    return length >= 0 && range_ok(data, static_cast<std::size_t>(length));
}

// True when two non-empty ranges share at least one byte.
inline bool overlaps(const void* a, std::size_t a_length, const void* b, std::size_t b_length) {
    if (a == nullptr || b == nullptr || a_length == 0 || b_length == 0)
        return false;
    auto a0 = reinterpret_cast<std::uintptr_t>(a);
    auto b0 = reinterpret_cast<std::uintptr_t>(b);
    return a0 < b0 + b_length && b0 < a0 + a_length;
}

// An entry's one input range and its one output: the output present and clear of the input.
inline bool input_and_output_ok(const void* in, std::ptrdiff_t in_length, const void* out,
                                std::size_t out_size) {
    return out != nullptr && range_ok(in, in_length) &&
           !overlaps(in, static_cast<std::size_t>(in_length), out, out_size);
}

// The 8-byte magic of a family, its tag's bytes read most significant first.
constexpr std::uint64_t magic_of(const char (&tag)[9]) {
    std::uint64_t value = 0;
    for (int i = 0; i < 8; ++i)
        value = (value << 8) | static_cast<std::uint8_t>(tag[i]);
    return value;
}

constexpr std::size_t kStateAlign = 8;

// Every state block begins with its magic and its own address.
struct BlockHeader {
    std::uint64_t magic;
    std::uint64_t self;
};
static_assert(sizeof(BlockHeader) == 16);

// Checks an init entry makes before writing anything.
inline bool block_init_ok(const void* block, std::size_t size, std::size_t family_size) {
    return block != nullptr && size >= family_size &&
           reinterpret_cast<std::uintptr_t>(block) % kStateAlign == 0;
}

// Writes the self pointer, then the magic last, so a failed init never leaves a valid magic. The
// header sits `at` bytes into the block (at its head for most families); the self pointer is the
// block's own address wherever the header is.
inline void block_seal_at(void* block, std::size_t at, std::uint64_t magic) {
    auto* header = reinterpret_cast<BlockHeader*>(static_cast<std::uint8_t*>(block) + at);
    header->self = reinterpret_cast<std::uintptr_t>(block);
    __atomic_store_n(&header->magic, magic, __ATOMIC_RELEASE);
}

inline void block_seal(void* block, std::uint64_t magic) {
    block_seal_at(block, 0, magic);
}

// Status of a block handed to a non-init entry: PELKO_BAD_ARGUMENT for null, PELKO_REFUSED_STATE
// for a foreign or moved block.
inline pelko_status block_check_at(const void* block, std::size_t at, std::uint64_t magic) {
    if (block == nullptr)
        return PELKO_BAD_ARGUMENT;
    const auto* header =
        reinterpret_cast<const BlockHeader*>(static_cast<const std::uint8_t*>(block) + at);
    if (header->magic != magic || header->self != reinterpret_cast<std::uintptr_t>(block)) {
        return PELKO_REFUSED_STATE;
    }
    return PELKO_OK;
}

inline pelko_status block_check(const void* block, std::uint64_t magic) {
    return block_check_at(block, 0, magic);
}

// A caller's length once range_ok has accepted it.
constexpr std::size_t usize(std::ptrdiff_t length) {
    return static_cast<std::size_t>(length);
}

// True when every byte is zero; reads them all, so the time does not depend on where a byte is set.
inline bool allZero(const std::uint8_t* bytes, std::size_t length) {
    std::uint8_t seen = 0;
    for (std::size_t i = 0; i < length; ++i)
        seen |= bytes[i];
    return seen == 0;
}

// Wire integers are big-endian.
constexpr std::uint16_t loadBe16(const std::uint8_t* p) {
    return static_cast<std::uint16_t>((p[0] << 8) | p[1]);
}

constexpr std::uint32_t loadBe32(const std::uint8_t* p) {
    return (std::uint32_t{p[0]} << 24) | (std::uint32_t{p[1]} << 16) | (std::uint32_t{p[2]} << 8) |
           std::uint32_t{p[3]};
}

constexpr std::uint64_t loadBe64(const std::uint8_t* p) {
    return (std::uint64_t{loadBe32(p)} << 32) | loadBe32(p + 4);
}

constexpr void storeBe16(std::uint8_t* p, std::uint16_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 8);
    p[1] = static_cast<std::uint8_t>(v);
}

constexpr void storeBe32(std::uint8_t* p, std::uint32_t v) {
    p[0] = static_cast<std::uint8_t>(v >> 24);
    p[1] = static_cast<std::uint8_t>(v >> 16);
    p[2] = static_cast<std::uint8_t>(v >> 8);
    p[3] = static_cast<std::uint8_t>(v);
}

constexpr void storeBe64(std::uint8_t* p, std::uint64_t v) {
    storeBe32(p, static_cast<std::uint32_t>(v >> 32));
    storeBe32(p + 4, static_cast<std::uint32_t>(v));
}

// The value of a lower-case hexadecimal digit, or -1. Identifiers and tags are written in lower
// case only, so a text must equal its own rendering.
constexpr int lowerHexDigit(std::uint8_t c) {
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    return -1;
}

// Either case, for formats that allow both (the escapes of JSON strings).
constexpr int hexDigit(std::uint8_t c) {
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return lowerHexDigit(c);
}

// Reads 2 * `length` lower-case digits into `length` bytes; false at the first other byte, with
// `out` then partly written.
constexpr bool readLowerHex(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    for (std::size_t i = 0; i < length; ++i) {
        const int high = lowerHexDigit(text[2 * i]);
        const int low = lowerHexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// The same for digits of either case, for fields that accept both.
constexpr bool readHex(const std::uint8_t* text, std::size_t length, std::uint8_t* out) {
    for (std::size_t i = 0; i < length; ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0)
            return false;
        out[i] = static_cast<std::uint8_t>(high << 4 | low);
    }
    return true;
}

// Writes `length` bytes as 2 * `length` lower-case digits.
constexpr void writeLowerHex(const std::uint8_t* bytes, std::size_t length, std::uint8_t* out) {
    constexpr char kDigits[] = "0123456789abcdef";
    for (std::size_t i = 0; i < length; ++i) {
        out[2 * i] = static_cast<std::uint8_t>(kDigits[bytes[i] >> 4]);
        out[2 * i + 1] = static_cast<std::uint8_t>(kDigits[bytes[i] & 0x0f]);
    }
}

// The decimal digits of a value, most significant first; answers their count (1 to 20).
inline std::size_t decimal_digits(std::uint64_t value, char (&out)[20]) {
    char reversed[20];
    std::size_t n = 0;
    do {
        reversed[n++] = static_cast<char>('0' + value % 10);
        value /= 10;
    } while (value != 0);
    for (std::size_t i = 0; i < n; ++i)
        out[i] = reversed[n - 1 - i];
    return n;
}

// Zeroes memory in a way the optimiser keeps. libsodium's clear is a memset behind a barrier,
// many bytes a step: a loop over volatile bytes cost a record's worth of instructions per record.
inline void wipe(void* data, std::size_t length) {
    if (length > 0)
        sodium_memzero(data, length);
}

} // namespace pelko::native
