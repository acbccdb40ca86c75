// Finding the end of a plain run of string bytes, shared by the JSON reader and writer: strings
// are most of a document's bytes, so their runs are passed over sixteen (or eight) bytes at a
// time, and the byte that ends a run is found from a mask of the block.
#pragma once

#include <bit>
#include <cstddef>
#include <cstdint>
#include <cstring>
#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace pelko::native {

#if !defined(__SSE2__)
namespace string_run_detail {

constexpr std::uint64_t kOnes = 0x0101010101010101ull;
constexpr std::uint64_t kHighs = 0x8080808080808080ull;

// The high bit of each byte equal to `byte`; a wrong bit can only follow a right one, so the
// lowest set bit is exact.
constexpr std::uint64_t bytes_equal(std::uint64_t word, std::uint8_t byte) {
    const std::uint64_t x = word ^ (kOnes * byte);
    return (x - kOnes) & ~x & kHighs;
}

constexpr std::uint64_t bytes_below_space(std::uint64_t word) {
    return (word - kOnes * 0x20) & ~word & kHighs;
}

} // namespace string_run_detail
#endif

// The length of the run at `p`, before `end`, with no quote or backslash, and when
// `controls_end_run` no byte below 0x20 either.
inline std::size_t json_string_run(const std::uint8_t* p, const std::uint8_t* end,
                                   bool controls_end_run) {
    const std::uint8_t* q = p;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x1F);
    while (end - q >= 16) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(q));
        __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash));
        if (controls_end_run) {
            // Unsigned x <= 0x1F exactly when max(x, 0x1F) is 0x1F.
            stop =
                _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(block, below_space), below_space));
        }
        if (const int mask = _mm_movemask_epi8(stop); mask != 0)
            return static_cast<std::size_t>(q - p) +
                   static_cast<std::size_t>(std::countr_zero(static_cast<unsigned>(mask)));
        q += 16;
    }
#else
    if constexpr (std::endian::native == std::endian::little) {
        using namespace string_run_detail;
        while (end - q >= 8) {
            std::uint64_t word;
            std::memcpy(&word, q, sizeof word);
            std::uint64_t stop = bytes_equal(word, '"') | bytes_equal(word, '\\');
            if (controls_end_run)
                stop |= bytes_below_space(word);
            if (stop != 0)
                return static_cast<std::size_t>(q - p) +
                       static_cast<std::size_t>(std::countr_zero(stop) / 8);
            q += 8;
        }
    }
#endif
    while (q != end && *q != '"' && *q != '\\' && !(controls_end_run && *q < 0x20))
        ++q;
    return static_cast<std::size_t>(q - p);
}

} // namespace pelko::native
