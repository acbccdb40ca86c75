/*
 * Answers small policy questions from fixed numbers and tables: liveness intervals, retry delays,
 * exit outcomes, provider kinds, action labels, client limits and host compatibility. The entries
 * keep no state, so they can be called in any order. Each checks its arguments first and writes
 * nothing when it answers PELKO_BAD_ARGUMENT. The host check has the longest path: parse_version
 * packs both versions into integers, which are then compared.
 */
#include "common.h"
#include "decimal_internal.h"
#include "json_input_internal.h"

#include <pelko/carrier_policy.h>

namespace {

using namespace pelko::native;

static_assert(sizeof(pelko_client_limits_record) == 32);
static_assert(offsetof(pelko_client_limits_record, phrase_limit) == 16);
static_assert(offsetof(pelko_client_limits_record, invite_lifetime) == 24);
static_assert(sizeof(pelko_host_version_record) == 48);
static_assert(offsetof(pelko_host_version_record, protocol) == 4);
static_assert(offsetof(pelko_host_version_record, latest_text) == 16);

constexpr std::uint32_t kProtocol = 1;
constexpr std::uint32_t kLatestBuild = 8;
// Must stay three dot-separated numbers: if it did not parse, `ours` would stay 0 and no host
// would count as older.
constexpr char kLatestVersion[] = "0.1.1";

struct RetryShape {
    std::uint64_t base;
    std::uint64_t cap;
};
// Indexed by the `kind` of pelko_retry_delay, so the row order is part of the interface and a new
// row needs the bound there raised.
constexpr RetryShape kRetry[] = {{500, 15000}, {1000, 60000}, {500, 30000}};

constexpr NamedEntry kProviders[] = {
    {"acp", 0}, {"codex", 0}, {"claude", 0}, {"opencode", 0}, {"terminal", 1},
};

// major.minor.patch, each read as an unsigned 16-bit number.
bool parse_version(const std::uint8_t* text, std::size_t length, std::uint64_t* value) {
    // Each part fits 16 bits, so the packed values order as versions do: 0.1.1 becomes 1 << 16 | 1
    // = 65537 and 0.2.0 becomes 131072.
    std::uint64_t parts[3] = {};
    std::size_t part = 0, start = 0;
    // Runs one step past the text, so that its end closes the last part as a dot would.
    for (std::size_t i = 0; i <= length; ++i) {
        if (i < length && text[i] != '.')
            continue;
        if (part == 3)
            return false;
        std::uint64_t number = 0;
        if (parse_unsigned(text + start, i - start, UINT16_MAX, &number) != DecimalError::none) {
            return false;
        }
        parts[part++] = number;
        start = i + 1;
    }
    if (part != 3)
        return false;
    *value = parts[0] << 32 | parts[1] << 16 | parts[2];
    return true;
}

} // namespace

extern "C" pelko_status pelko_liveness(uint64_t interval_ms, uint64_t* out) {
    if (out == nullptr || interval_ms < 1000 || interval_ms > 60000)
        return PELKO_BAD_ARGUMENT;
    out[0] = 2 * interval_ms;
    out[1] = 3 * interval_ms;
    return PELKO_OK;
}

extern "C" pelko_status pelko_retry_delay(uint32_t kind, uint32_t attempt, uint32_t random,
                                          uint32_t* out) {
    if (out == nullptr || kind > 2)
        return PELKO_BAD_ARGUMENT;
    const RetryShape shape = kRetry[kind];
    // Sixteen doublings already exceed each cap, and the bound keeps a large `attempt` from
    // shifting past the width of the type.
    const std::uint32_t shift = attempt < 16 ? attempt : 16;
    const std::uint64_t d = shape.base << shift;
    const std::uint64_t m = d < shape.cap ? d : shape.cap;
    // Half the delay is fixed and the rest is random. Kind 0 at attempt 5 gives 16000, capped to
    // 15000; h is 7500 and the modulus 7501, so the answer lies between 7500 and 15000.
    const std::uint64_t h = m / 2;
    *out = static_cast<std::uint32_t>((m - h) + random % (h | 1));
    return PELKO_OK;
}

extern "C" pelko_status pelko_exit_outcome(uint32_t status, uint32_t* out) {
    if (out == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (status == 0) {
        *out = 0;
    } else if (status == 130 || status == 137 || status == 143) {
        *out = 1;
    } else {
        *out = 2;
    }
    return PELKO_OK;
}

extern "C" pelko_status pelko_provider_kind(const uint8_t* name, ptrdiff_t length, uint32_t* out) {
    if (out == nullptr || !range_ok(name, length))
        return PELKO_BAD_ARGUMENT;
    // These bounds are the shortest and longest names in kProviders; a longer entry would be
    // refused here until they are widened.
    if (length < 3 || length > 8)
        return PELKO_BAD_ARGUMENT;
    const NamedEntry entry = table_find(kProviders, name, usize(length));
    if (entry.name == nullptr)
        return PELKO_BAD_ARGUMENT;
    *out = entry.value;
    return PELKO_OK;
}

extern "C" pelko_status pelko_action_verb(const uint8_t* label, ptrdiff_t label_length,
                                          uint8_t* buffer, ptrdiff_t buffer_length,
                                          ptrdiff_t* written) {
    if (written == nullptr || !range_ok(label, label_length) || !range_ok(buffer, buffer_length)) {
        return PELKO_BAD_ARGUMENT;
    }
    const auto label_size = usize(label_length);
    const auto buffer_size = usize(buffer_length);
    if (overlaps(label, label_size, buffer, buffer_size) ||
        overlaps(written, sizeof *written, buffer, buffer_size) ||
        overlaps(written, sizeof *written, label, label_size)) {
        return PELKO_BAD_ARGUMENT;
    }
    const auto* result = label_size == 0 ? reinterpret_cast<const std::uint8_t*>("approve") : label;
    const std::size_t size = label_size == 0 ? 7 : label_size;
    *written = static_cast<ptrdiff_t>(size);
    // `written` is already set, so a caller whose buffer is too small learns the size to bring. No
    // terminator is counted or copied.
    if (buffer_size < size)
        return PELKO_OUTPUT_TOO_SMALL;
    std::memcpy(buffer, result, size);
    return PELKO_OK;
}

extern "C" pelko_status pelko_client_limits(pelko_client_limits_record* record) {
    if (record == nullptr)
        return PELKO_BAD_ARGUMENT;
    *record = pelko_client_limits_record{1048576, 256, 32, 192, 32, 600, 0};
    return PELKO_OK;
}

extern "C" pelko_status pelko_host_version(const uint8_t* text, ptrdiff_t length, uint32_t protocol,
                                           pelko_host_version_record* record) {
    if (!input_and_output_ok(text, length, record, sizeof *record))
        return PELKO_BAD_ARGUMENT;
    *record = pelko_host_version_record{};
    // The text is parsed only when the protocol matches. Then 0.1.0 (65536) is below 65537 and
    // gives 1, an equal or newer host gives 0, and unreadable text gives 2, as protocol 0 does.
    if (protocol == 0) {
        record->compatibility = 2;
    } else if (protocol != kProtocol) {
        record->compatibility = 3;
    } else {
        std::uint64_t host = 0, ours = 0;
        parse_version(reinterpret_cast<const std::uint8_t*>(kLatestVersion),
                      sizeof kLatestVersion - 1, &ours);
        if (!parse_version(text, usize(length), &host)) {
            record->compatibility = 2;
        } else {
            record->compatibility = host < ours ? 1 : 0;
        }
    }
    record->protocol = kProtocol;
    record->latest_build = kLatestBuild;
    record->latest_length = sizeof kLatestVersion - 1;
    std::memcpy(record->latest_text, kLatestVersion, sizeof kLatestVersion - 1);
    return PELKO_OK;
}
