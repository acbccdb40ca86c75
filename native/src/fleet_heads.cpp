// Reads the "PLKH" head records a host answers "fleet.next" with, in caller memory only.
#include "common.h"

#include <pelko/fleet.h>

namespace {

using namespace pelko::native;

static_assert(sizeof(pelko_fleet_head) == 56);

constexpr std::size_t kHeadHeader = 22;
constexpr std::size_t kHeadLength = 40;

} // namespace

extern "C" pelko_status pelko_fleet_heads_read(const uint8_t* record, size_t length,
                                               const uint8_t host_id[16], pelko_fleet_head* out,
                                               size_t capacity, size_t* out_count) {
    if (!range_ok(record, length) || host_id == nullptr || out == nullptr || out_count == nullptr ||
        capacity > PELKO_FLEET_MAX_HEADS) {
        return PELKO_BAD_ARGUMENT;
    }
    std::size_t out_size = capacity * sizeof *out;
    if (overlaps(out, out_size, record, length) || overlaps(out, out_size, host_id, 16) ||
        overlaps(out, out_size, out_count, sizeof *out_count) ||
        overlaps(out_count, sizeof *out_count, record, length) ||
        overlaps(out_count, sizeof *out_count, host_id, 16)) {
        return PELKO_BAD_ARGUMENT;
    }
    if (length < kHeadHeader || std::memcmp(record, "PLKH", 4) != 0 || record[4] != 1 ||
        (record[5] & 0x80u) != 0) {
        return PELKO_MALFORMED;
    }
    if (std::memcmp(record + 6, host_id, 16) != 0)
        return PELKO_WRONG_TARGET;
    std::size_t heads = std::size_t{record[5]} + 1;
    if (length != kHeadHeader + kHeadLength * heads)
        return PELKO_MALFORMED;
    for (std::size_t i = 1; i < heads; ++i) {
        const std::uint8_t* session = record + kHeadHeader + kHeadLength * i;
        for (std::size_t j = 0; j < i; ++j) {
            if (std::memcmp(session, record + kHeadHeader + kHeadLength * j, 16) == 0)
                return PELKO_MALFORMED;
        }
    }
    if (capacity < heads)
        return PELKO_OUTPUT_TOO_SMALL;
    for (std::size_t i = 0; i < heads; ++i) {
        const std::uint8_t* head = record + kHeadHeader + kHeadLength * i;
        pelko_fleet_head& written = out[i];
        std::memcpy(written.target.host, record + 6, 16);
        std::memcpy(written.target.session, head, 16);
        std::memcpy(written.target.incarnation, head + 16, 16);
        written.cursor = loadBe64(head + 32);
    }
    *out_count = heads;
    return PELKO_OK;
}
