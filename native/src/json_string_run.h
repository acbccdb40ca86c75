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

// The stops of an 8-byte word read from `q` (at least 8 bytes before `end`), as high bits.
inline std::uint64_t word_stops(const std::uint8_t* q, bool controls_end_run) {
    std::uint64_t word;
    std::memcpy(&word, q, sizeof word);
    std::uint64_t stop = bytes_equal(word, '"') | bytes_equal(word, '\\');
    if (controls_end_run)
        stop |= bytes_below_space(word);
    return stop;
}

} // namespace string_run_detail

// The length of the run at `p`, before `end`, with no quote or backslash, and when
// `controls_end_run` no byte below 0x20 either.
[[gnu::always_inline]] inline std::size_t
json_string_run(const std::uint8_t* p, const std::uint8_t* end, bool controls_end_run) {
    const std::uint8_t* q = p;
#if defined(__SSE2__)
    const __m128i quote = _mm_set1_epi8('"');
    const __m128i backslash = _mm_set1_epi8('\\');
    const __m128i below_space = _mm_set1_epi8(0x1F);
    const auto stops = [&](const std::uint8_t* at) {
        const __m128i block = _mm_loadu_si128(reinterpret_cast<const __m128i*>(at));
        __m128i stop = _mm_or_si128(_mm_cmpeq_epi8(block, quote), _mm_cmpeq_epi8(block, backslash));
        if (controls_end_run) {
            // Unsigned x <= 0x1F exactly when max(x, 0x1F) is 0x1F.
            stop =
                _mm_or_si128(stop, _mm_cmpeq_epi8(_mm_max_epu8(block, below_space), below_space));
        }
        return static_cast<unsigned>(_mm_movemask_epi8(stop));
    };
    while (end - q >= 16) {
        if (const unsigned mask = stops(q); mask != 0)
            return static_cast<std::size_t>(q - p) +
                   static_cast<std::size_t>(std::countr_zero(mask));
        q += 16;
    }
    // The last bytes of a run of 16 or more are read as the block that ends at `end`; the bytes
    // it shares with the block before held no stop.
    if (q != end && end - p >= 16) {
        const std::uint8_t* last = end - 16;
        const unsigned mask = stops(last) >> (q - last);
        return static_cast<std::size_t>(q - p) +
               (mask != 0 ? static_cast<std::size_t>(std::countr_zero(mask))
                          : static_cast<std::size_t>(end - q));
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
    // A short run (most member names and values) eight bytes at a time, its last word again
    // ending at `end`: a set bit below the first true stop cannot be, so the lowest is exact.
    if constexpr (std::endian::native == std::endian::little) {
        using namespace string_run_detail;
        if (end - q >= 8) {
            if (const std::uint64_t stop = word_stops(q, controls_end_run); stop != 0)
                return static_cast<std::size_t>(q - p) +
                       static_cast<std::size_t>(std::countr_zero(stop) / 8);
            q += 8;
        }
        if (q != end && end - p >= 8) {
            const std::uint8_t* last = end - 8;
            const std::uint64_t stop =
                word_stops(last, controls_end_run) >> (8 * static_cast<unsigned>(q - last));
            return static_cast<std::size_t>(q - p) +
                   (stop != 0 ? static_cast<std::size_t>(std::countr_zero(stop) / 8)
                              : static_cast<std::size_t>(end - q));
        }
    }
    while (q != end && *q != '"' && *q != '\\' && !(controls_end_run && *q < 0x20))
        ++q;
    return static_cast<std::size_t>(q - p);
}

// A run copied from one buffer to another without a call for the short runs most names and
// values are: two words that may overlap, each read and written inside the run.
[[gnu::always_inline]] inline void json_copy_run(std::uint8_t* to, const std::uint8_t* from,
                                                 std::size_t n) {
    if (n > 32) {
        std::memcpy(to, from, n);
    } else if (n >= 16) {
        // Paths and identifiers are often this long.
        unsigned char head[16], tail[16];
        std::memcpy(head, from, 16);
        std::memcpy(tail, from + n - 16, 16);
        std::memcpy(to, head, 16);
        std::memcpy(to + n - 16, tail, 16);
    } else if (n >= 8) {
        std::uint64_t head, tail;
        std::memcpy(&head, from, 8);
        std::memcpy(&tail, from + n - 8, 8);
        std::memcpy(to, &head, 8);
        std::memcpy(to + n - 8, &tail, 8);
    } else if (n >= 4) {
        std::uint32_t head, tail;
        std::memcpy(&head, from, 4);
        std::memcpy(&tail, from + n - 4, 4);
        std::memcpy(to, &head, 4);
        std::memcpy(to + n - 4, &tail, 4);
    } else if (n != 0) {
        to[0] = from[0];
        to[n / 2] = from[n / 2];
        to[n - 1] = from[n - 1];
    }
}

} // namespace pelko::native
