// The history page reader over arbitrary replies, in both forms. The first bytes choose the
// request id, target and cursor; the rest is the reply, read as given and again behind a "PLKF"
// header naming that target and cursor. A refusal must leave the page and output untouched; an
// accepted page must hold its flags apart, fit the output, and keep a retired cursor.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/fleet.h>
#include <vector>

namespace {

constexpr size_t kPrefix = 1 + 8 + 48 + 8; // id length, id, target, cursor

void readOnce(const std::vector<uint8_t>& reply, const uint8_t* id, size_t id_length,
              const pelko_target& target, uint64_t cursor, size_t capacity) {
    static std::vector<uint8_t> scratch(PELKO_FLEET_SCRATCH);
    std::vector<uint8_t> output(16384, 0xC3);
    pelko_fleet_page page;
    std::memset(&page, 0xA5, sizeof page);
    const pelko_status status =
        pelko_fleet_page_read(reply.data(), reply.size(), id, id_length, &target, cursor,
                              scratch.data(), scratch.size(), output.data(), capacity, &page);
    if (status != PELKO_OK) {
        if (status != PELKO_MALFORMED && status != PELKO_WRONG_TARGET &&
            status != PELKO_OUTPUT_TOO_SMALL)
            std::abort();
        if (page.cursor != 0xA5A5A5A5A5A5A5A5u || output[0] != 0xC3)
            std::abort();
        return;
    }
    if (page.pruned > 1 || page.retired > 1 || page.pruned + page.retired > 1 ||
        page.length > capacity || reply.size() > PELKO_FLEET_MAX_FRAME)
        std::abort();
    if ((page.pruned != 0 || page.retired != 0) && page.length != 0)
        std::abort();
    if (page.retired != 0 && page.cursor != cursor)
        std::abort();
    if (page.pruned != 0 && page.cursor <= cursor)
        std::abort();
    if (page.length == 0 && page.pruned == 0 && page.cursor != cursor)
        std::abort();
    if (page.length != 0 && page.cursor <= cursor)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < kPrefix)
        return 0;
    const size_t id_length = data[0] % 9;
    const uint8_t* id = data + 1;
    pelko_target target;
    std::memcpy(&target, data + 9, sizeof target);
    uint64_t cursor = 0;
    for (int i = 0; i < 8; ++i)
        cursor = (cursor << 8) | data[57 + i];
    const std::vector<uint8_t> body(data + kPrefix, data + size);
    const size_t capacity = data[0] & 0x80 ? body.size() / 2 : 16384;
    readOnce(body, id, id_length, target, cursor, capacity);

    std::vector<uint8_t> framed = {'P', 'L', 'K', 'F', 1, static_cast<uint8_t>(data[0] >> 6 & 1)};
    const auto* t = reinterpret_cast<const uint8_t*>(&target);
    framed.insert(framed.end(), t, t + sizeof target);
    for (int shift = 56; shift >= 0; shift -= 8)
        framed.push_back(static_cast<uint8_t>(cursor >> shift));
    framed.insert(framed.end(), body.begin(), body.end()); // next, then the batch
    readOnce(framed, id, id_length, target, cursor, capacity);
    return 0;
}
