// What the accounts family's files share: the adapter rows with their sign-in kinds, the text
// rules, arena arrays, the written form of accounts and pools, and the status mapping.
#pragma once

#include "common.h"
#include "json_input_internal.h"
#include "json_writer.h"

#include <cstddef>
#include <cstdint>
#include <iterator>
#include <pelko/accounts.h>

namespace pelko::native {

inline pelko_native_bytes bytesOf(const std::uint8_t* data, std::size_t length) {
    return {data, static_cast<std::ptrdiff_t>(length)};
}
inline pelko_native_bytes bytesOf(const char* text) {
    return bytesOf(reinterpret_cast<const std::uint8_t*>(text), std::strlen(text));
}
inline pelko_native_bytes bytesOf(const pelko_json_value* string) {
    return bytesOf(string->text, string->length);
}
inline std::size_t lengthOf(const pelko_native_bytes& b) {
    return static_cast<std::size_t>(b.length);
}
// Texts compared here (paths, ids) often share long beginnings, so the last byte goes first.
inline bool sameBytes(const pelko_native_bytes& a, const pelko_native_bytes& b) {
    if (a.length != b.length)
        return false;
    const std::size_t n = lengthOf(a);
    return n == 0 || (a.data[n - 1] == b.data[n - 1] && std::memcmp(a.data, b.data, n) == 0);
}
inline bool sameBytes(const pelko_native_bytes& a, const char* b) {
    return text_equals(a.data, lengthOf(a), b);
}

// An adapter row with what only the core needs: how its sign-in works.
struct AdapterRow {
    pelko_account_adapter row;
    std::uint32_t sign_in;
    const char* login_provider; // the allow-list's provider name
    pelko_native_bytes usage_page;
};

const AdapterRow* adapterRowFind(const pelko_native_bytes& id);
const AdapterRow* adapterRows(); // the three rows in table order

// Valid UTF-8 with no byte below 0x20 and no 0x7F, of `min` to `max` bytes.
bool printableText(const std::uint8_t* text, std::size_t length, std::size_t min, std::size_t max);
inline bool printableText(const pelko_native_bytes& text, std::size_t min, std::size_t max) {
    return printableText(text.data, lengthOf(text), min, max);
}
inline bool identifierValid(const pelko_native_bytes& text) {
    return identifier_valid(text.data, lengthOf(text));
}

// An array of `count` zeroed records from the arena, or null when it does not fit.
template <class T> T* takeArray(Arena& arena, std::size_t count) {
    if (count == 0)
        return nullptr;
    if (count > arena.size / sizeof(T))
        return nullptr;
    auto* out = static_cast<T*>(arena.take(count * sizeof(T), alignof(T)));
    if (out != nullptr)
        std::memset(static_cast<void*>(out), 0, count * sizeof(T));
    return out;
}
// For arrays whose count may be zero: an empty array is a success without memory.
template <class T> bool takeArray(Arena& arena, std::size_t count, T** out) {
    *out = takeArray<T>(arena, count);
    return count == 0 || *out != nullptr;
}

// Reads the configuration into the arena behind `arena` (the reading entry's own form).
std::uint32_t configurationRead(const pelko_json_value* value, Arena& arena,
                                pelko_account_configuration* configuration);

// Parses a document of at most 32,768 bytes and reads its configuration.
std::uint32_t parseDocument(Arena& arena, const std::uint8_t* document, std::size_t length,
                            pelko_account_configuration* configuration);

// The configuration object: the revision under `revision_key`, then the accounts and pools.
void writeConfiguration(JsonWriter& w, const pelko_account_configuration& configuration,
                        const char* revision_key);

// Appends the "accounts" and the "pools" arrays, each where a value is expected.
void writeAccounts(JsonWriter& w, const pelko_account_configuration& configuration);
void writePools(JsonWriter& w, const pelko_account_configuration& configuration);

// One account's "snapshot" object, its windows in the arena.
std::uint32_t accountStatusRead(const pelko_json_value* value, Arena& arena,
                                pelko_account_status* status);

// The first configured account with this id, or null.
const pelko_account_config_account* accountFind(const pelko_account_configuration& configuration,
                                                const pelko_native_bytes& id);

// The status of a builder's or reader's outcome.
inline pelko_status accountsStatus(std::uint32_t error) {
    switch (error) {
    case 0:
        return PELKO_OK;
    case PELKO_JSON_SCRATCH_FULL:
        return PELKO_OUTPUT_TOO_SMALL;
    case PELKO_ACCOUNT_WRONG_HOST:
        return PELKO_WRONG_TARGET;
    case PELKO_ACCOUNT_OVER_LIMIT:
    case PELKO_ACCOUNT_OUTPUT_TOO_LARGE:
        return PELKO_OVER_LIMIT;
    default:
        return PELKO_BAD_ARGUMENT;
    }
}

// A caller's range once checked: null only with length 0, never wrapping.
struct Range {
    const void* data;
    std::size_t length;
};

// True when the ranges an entry writes share no byte with one another or with any input; the
// inputs may share bytes among themselves, since they are only read.
template <std::size_t W, std::size_t N>
bool writableApart(const Range (&written)[W], const Range (&inputs)[N]) {
    for (std::size_t i = 0; i < W; ++i) {
        for (std::size_t j = i + 1; j < W; ++j) {
            if (overlaps(written[i].data, written[i].length, written[j].data, written[j].length))
                return false;
        }
        for (const Range& input : inputs) {
            if (overlaps(written[i].data, written[i].length, input.data, input.length))
                return false;
        }
    }
    return true;
}

} // namespace pelko::native
