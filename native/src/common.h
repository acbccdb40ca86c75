// Checks every entry of the native core makes on the ranges and blocks it is handed.
#pragma once

#include <pelko/status.h>

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace pelko::native {

// A caller's byte range: null is allowed only with length 0, and the range must not wrap.
inline bool range_ok(const void* data, std::size_t length) {
    if (data == nullptr) return length == 0;
    auto start = reinterpret_cast<std::uintptr_t>(data);
    return start + length >= start;
}

inline bool range_ok(const void* data, std::ptrdiff_t length) {
    return length >= 0 && range_ok(data, static_cast<std::size_t>(length));
}

// True when two non-empty ranges share at least one byte.
inline bool overlaps(const void* a, std::size_t a_length, const void* b, std::size_t b_length) {
    if (a == nullptr || b == nullptr || a_length == 0 || b_length == 0) return false;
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
    for (int i = 0; i < 8; ++i) value = (value << 8) | static_cast<std::uint8_t>(tag[i]);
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

// Writes the self pointer, then the magic last, so a failed init never leaves a valid magic.
inline void block_seal(void* block, std::uint64_t magic) {
    auto* header = static_cast<BlockHeader*>(block);
    header->self = reinterpret_cast<std::uintptr_t>(block);
    __atomic_store_n(&header->magic, magic, __ATOMIC_RELEASE);
}

// Status of a block handed to a non-init entry: 1 for null, 3 for a foreign or moved block.
inline pelko_status block_check(const void* block, std::uint64_t magic) {
    if (block == nullptr) return PELKO_BAD_ARGUMENT;
    const auto* header = static_cast<const BlockHeader*>(block);
    if (header->magic != magic || header->self != reinterpret_cast<std::uintptr_t>(block)) {
        return PELKO_REFUSED_STATE;
    }
    return PELKO_OK;
}

// Zeroes memory in a way the optimiser keeps.
inline void wipe(void* data, std::size_t length) {
    volatile auto* bytes = static_cast<volatile unsigned char*>(data);
    for (std::size_t i = 0; i < length; ++i) bytes[i] = 0;
}

} // namespace pelko::native
