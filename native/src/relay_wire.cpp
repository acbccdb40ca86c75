// The relay's wire records: length-prefixed frames in a batch body, the self-certifying
// version-2 route and the pairing key derived from an invitation's secret.
#include "common.h"
#include "noise_internal.h"
#include "noise_primitives.h"
#include "relay_frame_internal.h"

#include <pelko/egress.h>
#include <pelko/relay_frame.h>
#include <sodium.h>

namespace {

using namespace pelko::native;

constexpr std::size_t kPrefix = 4;
constexpr char kRouteLabel[] = PELKO_RELAY_ROUTE_LABEL;
constexpr char kPairLabel[] = PELKO_RELAY_PAIR_LABEL;
static_assert(sizeof kRouteLabel - 1 == 20);
static_assert(sizeof kPairLabel - 1 == 19);

pelko_status frame_status(const std::uint8_t* frame, std::size_t length) {
    RelayFrameView view{};
    const auto outcome = relay_frame_check(frame, length, view);
    return outcome == kOutcomeOk ? PELKO_OK : pelko_error_code(outcome);
}

// `written` present and clear of both ranges, the ranges well formed and apart.
bool ranges_ok(const std::uint8_t* in, ptrdiff_t in_length, const std::uint8_t* out,
               ptrdiff_t capacity, const ptrdiff_t* written) {
    if (written == nullptr || !range_ok(in, in_length) || !range_ok(out, capacity))
        return false;
    return !overlaps(in, usize(in_length), out, usize(capacity)) &&
           !overlaps(written, sizeof *written, in, usize(in_length)) &&
           !overlaps(written, sizeof *written, out, usize(capacity));
}

} // namespace

extern "C" pelko_status pelko_relay_frame_record(const uint8_t* frame, ptrdiff_t frame_length,
                                                 uint8_t* out, ptrdiff_t capacity,
                                                 ptrdiff_t* written) {
    if (!ranges_ok(frame, frame_length, out, capacity, written))
        return PELKO_BAD_ARGUMENT;
    *written = 0;
    if (frame_length < PELKO_RELAY_FRAME_MIN || frame_length > PELKO_RELAY_FRAME_MAX)
        return PELKO_MALFORMED;
    if (const auto status = frame_status(frame, usize(frame_length)); status != PELKO_OK)
        return status;
    if (capacity < frame_length + static_cast<ptrdiff_t>(kPrefix))
        return PELKO_OUTPUT_TOO_SMALL;
    storeBe32(out, static_cast<std::uint32_t>(frame_length));
    std::memcpy(out + kPrefix, frame, usize(frame_length));
    *written = frame_length + static_cast<ptrdiff_t>(kPrefix);
    return PELKO_OK;
}

extern "C" pelko_status pelko_relay_body_frame(const uint8_t* body, ptrdiff_t body_length,
                                               uint32_t index, uint8_t* out, ptrdiff_t capacity,
                                               ptrdiff_t* written) {
    if (!ranges_ok(body, body_length, out, capacity, written))
        return PELKO_BAD_ARGUMENT;
    *written = 0;
    if (body_length < 1 || usize(body_length) > PELKO_RELAY_BODY_MAX ||
        index > PELKO_RELAY_BODY_RECORDS_MAX)
        return PELKO_MALFORMED;
    // The whole body is walked on every call, so one bad record fails every index.
    const std::size_t length = usize(body_length);
    std::size_t at = 0;
    std::uint32_t records = 0;
    const std::uint8_t* chosen = nullptr;
    std::size_t chosen_length = 0;
    while (at < length) {
        const std::size_t remaining = length - at;
        if (remaining < kPrefix)
            return PELKO_MALFORMED;
        const std::uint32_t record = loadBe32(body + at);
        if (record < PELKO_RELAY_FRAME_MIN || record > PELKO_RELAY_FRAME_MAX ||
            record > remaining - kPrefix)
            return PELKO_MALFORMED;
        if (records == PELKO_RELAY_BODY_RECORDS_MAX)
            return PELKO_OVER_LIMIT;
        if (const auto status = frame_status(body + at + kPrefix, record); status != PELKO_OK)
            return status;
        if (records == index) {
            chosen = body + at + kPrefix;
            chosen_length = record;
        }
        ++records;
        at += kPrefix + record;
    }
    if (index > records)
        return PELKO_BAD_ARGUMENT;
    if (index == records)
        return PELKO_OK;
    if (usize(capacity) < chosen_length)
        return PELKO_OUTPUT_TOO_SMALL;
    std::memcpy(out, chosen, chosen_length);
    *written = static_cast<ptrdiff_t>(chosen_length);
    return PELKO_OK;
}

extern "C" pelko_status pelko_relay_route_v2(const uint8_t* key, uint32_t epoch, uint8_t* route) {
    if (key == nullptr || route == nullptr || overlaps(key, 32, route, 16))
        return PELKO_BAD_ARGUMENT;
    std::uint8_t input[sizeof kRouteLabel - 1 + 1 + 4 + 32];
    std::memcpy(input, kRouteLabel, sizeof kRouteLabel - 1);
    std::size_t at = sizeof kRouteLabel - 1;
    input[at++] = 2;
    storeBe32(input + at, epoch);
    at += 4;
    std::memcpy(input + at, key, 32);
    std::uint8_t digest[crypto_hash_sha256_BYTES];
    crypto_hash_sha256(digest, input, sizeof input);
    std::memcpy(route, digest, 16);
    wipe(digest, sizeof digest);
    return PELKO_OK;
}

extern "C" pelko_status pelko_relay_pair_key(const uint8_t* secret, uint8_t* key) {
    if (secret == nullptr || key == nullptr || overlaps(secret, 32, key, 32))
        return PELKO_BAD_ARGUMENT;
    std::uint8_t input[32];
    std::memcpy(input, secret, sizeof input);
    const std::uint8_t no_salt = 0;
    const bool derived = hkdf_sha256(&no_salt, 0, input, sizeof input,
                                     reinterpret_cast<const std::uint8_t*>(kPairLabel),
                                     sizeof kPairLabel - 1, key, 32);
    wipe(input, sizeof input);
    return derived ? PELKO_OK : PELKO_BAD_ARGUMENT;
}
