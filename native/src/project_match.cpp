/*
 * Finds a case-folded query inside project paths and scores the best occurrence. A query is
 * compiled once into an arena as folded code points with a failure table, and that form drives
 * both the plain containment test and the full match. The full match compiles the query, validates
 * the path, then feeds folded code points through the shared step function. Completed matches go
 * to a collector that keeps ranges, a count and the best start. A compiled query lives in the
 * caller's scratch, so it lasts no longer than that memory.
 */
#include "common.h"
#include "project_internal.h"
#include "unicode_internal.h"

#include <cstring>

namespace pelko::native {
namespace {

// Classes of where a code point starts in a path; a higher class is a better match start.
constexpr std::uint32_t kClassDirectory = 1;
// Within the file name, right after a word character: `ain` in `src/main.c`.
constexpr std::uint32_t kClassInWord = 2;
// Within the file name, after something that is not a word character: the last `c` in
// `src/main.c`.
constexpr std::uint32_t kClassWordStart = 3;
// Right after the last slash, or at offset 0 of a path without one.
constexpr std::uint32_t kClassNameStart = 4;

// Where one folded code point came from: its source code point's byte and UTF-16 offsets and start
// class. A code point that folds to several fills several slots with equal values.
struct RingSlot {
    std::uint64_t byte;
    std::uint64_t unit16;
    std::uint32_t position_class;
};

// ASCII letters folded; every other byte as it is.
constexpr auto kAsciiFold = [] {
    struct Table {
        std::uint32_t value[256];
        constexpr std::uint32_t operator[](std::uint8_t c) const { return value[c]; }
    } table{};
    for (std::uint32_t c = 0; c < 256; ++c)
        table.value[c] = c >= 'A' && c <= 'Z' ? c + ('a' - 'A') : c;
    return table;
}();

// An underscore is not a word character here, so `b` in `a_b` is a word start.
constexpr bool asciiWord(std::uint8_t c) {
    return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z');
}

// Tests the top bits of eight bytes at once, whatever the byte order; memcpy reads the word
// without an alignment demand. Empty text answers true.
bool asciiOnly(const std::uint8_t* text, std::size_t length) {
    std::size_t i = 0;
    for (; length - i >= 8; i += 8) {
        std::uint64_t word;
        std::memcpy(&word, text + i, sizeof word);
        if ((word & 0x8080808080808080ull) != 0)
            return false;
    }
    for (; i < length; ++i) {
        if (text[i] >= 0x80)
            return false;
    }
    return true;
}

// The accepted occurrences of one path: the first `capacity` written, all counted, and the first
// of the highest start class kept as the best. One that starts before the previous one's end
// (possible where one code point folds to several) is dropped.
struct Occurrences {
    pelko_project_range* ranges;
    std::size_t capacity;
    std::uint64_t accepted = 0;
    std::uint64_t last_end = 0;
    std::uint32_t best_class = 0;
    pelko_project_range best{};

    // The start is always in bytes, while the range may be in UTF-16 units. An `end_byte` of 0
    // says that `range.end` is itself a byte offset.
    void add(std::uint64_t start_byte, const pelko_project_range& range,
             std::uint32_t position_class, std::uint64_t end_byte = 0) {
        if (accepted != 0 && start_byte < last_end)
            return;
        // Past the capacity, writing stops but the count and the best go on.
        if (accepted < capacity)
            ranges[accepted] = range;
        ++accepted;
        last_end = end_byte != 0 ? end_byte : range.end;
        // The strict comparison keeps the earliest of equal classes; starting from 0, below the
        // lowest class, the first accepted occurrence is taken.
        if (position_class > best_class) {
            best_class = position_class;
            best = range;
        }
    }
};

bool textAcceptable(const std::uint8_t* text, std::size_t length) {
    return (length == 0 || std::memchr(text, 0, length) == nullptr) && utf8_valid(text, length);
}

// One step of the matcher over a folded code point; answers the new state.
inline std::size_t advance(const pelko_project_query& query, std::size_t state, std::uint32_t cp) {
    // Needs `state` below the query length, so callers reset or return on a full match. With `aab`
    // in state 2 and another `a`, `b` differs, the failure table gives state 1, and the `a` there
    // matches: state 2 again.
    while (state != 0 && query.folded[state] != cp)
        state = static_cast<std::size_t>(query.failure[state - 1]);
    if (query.folded[state] == cp)
        ++state;
    return state;
}

} // namespace

pelko_status projectQueryCompile(Arena& arena, const std::uint8_t* query, std::size_t length,
                                 const pelko_project_query** compiled) {
    if (length < 1 || length > PELKO_PROJECT_QUERY_MAX || !textAcceptable(query, length))
        return PELKO_BAD_ARGUMENT;
    // A first pass only counts, because folding can lengthen the query and the arrays are taken at
    // their exact size.
    std::size_t folded_length = 0;
    std::uint32_t folded[3];
    for (std::size_t at = 0; at < length;)
        folded_length += unicodeFold(utf8Next(query, &at), folded);
    auto* header = static_cast<pelko_project_query*>(
        arena.take(sizeof(pelko_project_query), alignof(pelko_project_query)));
    auto* code_points = static_cast<std::uint32_t*>(
        arena.take(folded_length * sizeof(std::uint32_t), alignof(std::uint32_t)));
    auto* failure = static_cast<std::uint64_t*>(
        arena.take(folded_length * sizeof(std::uint64_t), alignof(std::uint64_t)));
    if (header == nullptr || code_points == nullptr || failure == nullptr)
        return PELKO_OUTPUT_TOO_SMALL;
    std::size_t n = 0;
    for (std::size_t at = 0; at < length;) {
        const std::size_t count = unicodeFold(utf8Next(query, &at), folded);
        for (std::size_t i = 0; i < count; ++i)
            code_points[n++] = folded[i];
    }
    // `failure[i]` is the length of the longest proper prefix that also ends at `i`. For `abab`
    // the table is 0, 0, 1, 2.
    failure[0] = 0;
    std::size_t k = 0;
    for (std::size_t i = 1; i < folded_length; ++i) {
        while (k != 0 && code_points[i] != code_points[k])
            k = static_cast<std::size_t>(failure[k - 1]);
        if (code_points[i] == code_points[k])
            ++k;
        failure[i] = k;
    }
    *header = pelko_project_query{code_points, failure, folded_length};
    *compiled = header;
    return PELKO_OK;
}

// Stops at the first full match. The text is not validated here, so callers must have done so.
bool projectNameContains(const pelko_project_query& query, const std::uint8_t* text,
                         std::size_t length) {
    std::size_t state = 0;
    std::uint32_t folded[3];
    for (std::size_t at = 0; at < length;) {
        const std::size_t count = unicodeFold(utf8Next(text, &at), folded);
        for (std::size_t i = 0; i < count; ++i) {
            state = advance(query, state, folded[i]);
            if (state == query.length)
                return true;
        }
    }
    return false;
}

} // namespace pelko::native

using namespace pelko::native;

// Scratch must overlap neither the query, which is still read while the arena fills, nor the
// pointer that receives the result.
extern "C" pelko_status pelko_project_query_compile(void* scratch, size_t scratch_length,
                                                    const uint8_t* query, ptrdiff_t query_length,
                                                    const pelko_project_query** compiled) {
    if (compiled == nullptr || !range_ok(query, query_length) ||
        !range_ok(scratch, scratch_length) ||
        overlaps(query, usize(query_length), scratch, scratch_length) ||
        overlaps(compiled, sizeof *compiled, scratch, scratch_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    Arena arena{static_cast<std::uint8_t*>(scratch), scratch_length};
    return projectQueryCompile(arena, query, usize(query_length), compiled);
}

extern "C" uint64_t pelko_project_match_limit(void) {
    return PELKO_PROJECT_PATH_MAX;
}

extern "C" uint64_t pelko_project_walk_limit(void) {
    return PELKO_PROJECT_WALK_LIMIT;
}

extern "C" pelko_status pelko_project_match(const uint8_t* query, ptrdiff_t query_length,
                                            const uint8_t* path, ptrdiff_t path_length,
                                            uint32_t unit, void* scratch, size_t scratch_length,
                                            pelko_project_match_result* result,
                                            pelko_project_range* ranges, size_t capacity,
                                            uint64_t* count) {
    // These two are cleared before the remaining checks, so they are tested first; later refusals
    // leave an empty result and a zero count.
    if (result == nullptr || count == nullptr)
        return PELKO_BAD_ARGUMENT;
    *result = pelko_project_match_result{};
    *count = 0;
    // Bounding the capacity keeps the byte size computed for `ranges` below from wrapping.
    if (query_length < 0 || path_length < 0 || capacity > SIZE_MAX / sizeof(pelko_project_range))
        return PELKO_BAD_ARGUMENT;
    const CallerRange caller[] = {
        {query, usize(query_length)},
        {path, usize(path_length)},
        {scratch, scratch_length},
        {result, sizeof *result},
        {ranges, capacity * sizeof(pelko_project_range)},
        {count, sizeof *count},
    };
    if (unit > PELKO_PROJECT_UNIT_UTF16 || !rangesApart(caller, sizeof caller / sizeof caller[0]))
        return PELKO_BAD_ARGUMENT;
    Arena arena{static_cast<std::uint8_t*>(scratch), scratch_length};
    const pelko_project_query* compiled = nullptr;
    if (const pelko_status status =
            projectQueryCompile(arena, query, usize(query_length), &compiled);
        status != PELKO_OK) {
        return status;
    }
    const auto length = usize(path_length);
    if (length > PELKO_PROJECT_PATH_MAX ||
        !(length == 0 || std::memchr(path, 0, length) == nullptr))
        return PELKO_BAD_ARGUMENT;
    const bool ascii = asciiOnly(path, length);
    if (!ascii && !utf8_valid(path, length))
        return PELKO_BAD_ARGUMENT;
    const pelko_project_query& q = *compiled;
    // For `src/main.c` the slash is at 3 and the name starts at 4; without a slash the whole path
    // is the name.
    std::size_t name_start = 0;
    if (const void* slash = memrchr(path, '/', length); slash != nullptr)
        name_start = static_cast<std::size_t>(static_cast<const std::uint8_t*>(slash) - path) + 1;
    // Every path takes the ring, so whether a scratch suffices depends on the query alone.
    auto* ring = static_cast<RingSlot*>(arena.take(q.length * sizeof(RingSlot), alignof(RingSlot)));
    if (ring == nullptr)
        return PELKO_OUTPUT_TOO_SMALL;
    Occurrences found{ranges, capacity};
    std::uint64_t n = 0;
    if (ascii) {
        // One byte is one code point, one folded code point and one UTF-16 unit, so occurrences
        // need no ring and their starts are known from their ends.
        n = length;
        // A folded query holding a non-ASCII code point cannot occur in an ASCII path, so the scan
        // is skipped.
        bool folds_to_ascii = true;
        for (std::size_t i = 0; i < q.length; ++i)
            folds_to_ascii = folds_to_ascii && q.folded[i] < 0x80;
        std::size_t state = 0;
        for (std::size_t i = 0; folds_to_ascii && i < length; ++i) {
            state = advance(q, state, kAsciiFold[path[i]]);
            if (state != q.length)
                continue;
            // Starting over, instead of following the failure table, keeps matches apart: `aa` in
            // `aaa` is found once, at 0 to 2.
            state = 0;
            // For `main` in `src/main.c` the match ends at i = 7, so it starts at 8 - 4 = 4, the
            // start of the name.
            const std::size_t start = i + 1 - q.length;
            std::uint32_t position_class = kClassDirectory;
            if (start == name_start)
                position_class = kClassNameStart;
            else if (start > name_start)
                position_class = asciiWord(path[start - 1]) ? kClassInWord : kClassWordStart;
            found.add(start, pelko_project_range{start, i + 1}, position_class);
        }
    } else {
        std::uint64_t byte = 0, unit16 = 0;
        std::size_t slot = 0; // the running folded index modulo the ring's size
        bool previous_word = false;
        std::size_t state = 0;
        std::uint32_t folded[3];
        for (std::size_t at = 0; at < length;) {
            const std::size_t start = at;
            const std::uint32_t cp = utf8Next(path, &at);
            const std::uint64_t byte_after = at;
            // Code points above 0xffff take a surrogate pair in UTF-16.
            const std::uint64_t unit_after = unit16 + (cp > 0xffff ? 2 : 1);
            std::uint32_t position_class = kClassDirectory;
            if (start == name_start)
                position_class = kClassNameStart;
            else if (start > name_start)
                position_class = previous_word ? kClassInWord : kClassWordStart;
            const std::size_t folds = unicodeFold(cp, folded);
            // A match may end partway through one code point's folds; its range still runs to the
            // end of that whole code point.
            for (std::size_t i = 0; i < folds; ++i) {
                ring[slot] = RingSlot{byte, unit16, position_class};
                slot = slot + 1 == q.length ? 0 : slot + 1;
                state = advance(q, state, folded[i]);
                if (state != q.length)
                    continue;
                state = 0;
                // The ring holds the last q.length folded code points, the oldest at `slot`.
                const RingSlot& first = ring[slot];
                // The byte start and byte end go along with the range so that overlap is judged in
                // bytes for either unit.
                found.add(first.byte,
                          unit == PELKO_PROJECT_UNIT_UTF8
                              ? pelko_project_range{first.byte, byte_after}
                              : pelko_project_range{first.unit16, unit_after},
                          first.position_class, byte_after);
            }
            // Moved on only after the folds are done, since they share one source offset.
            byte = byte_after;
            unit16 = unit_after;
            ++n;
            previous_word = unicodeWordCharacter(cp);
        }
    }
    const std::uint64_t accepted = found.accepted;
    const std::uint32_t best_class = found.best_class;
    const pelko_project_range best = found.best;
    if (accepted != 0) {
        result->matched = 1;
        const std::uint64_t shortness = n < 65535 ? n : 65535;
        // The class fills the high bits and the XOR turns the low 16 into 65535 minus the length
        // in code points, so a better class wins first and then the shorter path. Class 4 with 10
        // code points gives 262144 + 65525 = 327669.
        result->score = static_cast<std::uint32_t>((best_class * 65536u + shortness) ^ 65535u);
        result->best = best;
    }
    *count = accepted;
    return PELKO_OK;
}
