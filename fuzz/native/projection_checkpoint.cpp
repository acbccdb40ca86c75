// Arbitrary bytes restored as a projection checkpoint over a state that already holds an item,
// under a small budget or an allocator that fails. A refused restore must leave the state as it
// was; an accepted one must show a snapshot and write back the very bytes it read.
//
// Input: one byte of settings (record limit, budget, failing allocations, and whether the rest
// is a whole checkpoint or only its payload, which then gets a valid header and digest, so the
// field checks are reached), then the bytes.
#include "fuzz/native/projection_fuzz_support.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <pelko/digest.h>
#include <pelko/projection.h>
#include <string>
#include <vector>

namespace {

using Lender = pelko::fuzz::ProjectionLender;

void onTurn(void*, const pelko_projection_turn*) {}
void onItem(void*, const pelko_projection_item_record*) {}
void onText(void*, std::uint32_t, const std::uint8_t* bytes, size_t count) {
    volatile std::uint8_t sink = count != 0 ? bytes[0] ^ bytes[count - 1] : 0;
    (void)sink;
}
void onReuse(void*, std::uint32_t, std::uint32_t, std::uint32_t) {}

bool snapshot(pelko_projection_state* state) {
    const pelko_projection_visitor visitor{nullptr, &onTurn, &onItem, &onText};
    pelko_projection_changes changes{};
    return pelko_projection_snapshot(state, nullptr, &visitor, &onReuse, &changes) == PELKO_OK;
}

std::vector<std::uint8_t> exported(pelko_projection_state* state) {
    std::size_t length = 0;
    if (pelko_projection_checkpoint(state, nullptr, 0, &length) != PELKO_OUTPUT_TOO_SMALL)
        std::abort();
    std::vector<std::uint8_t> bytes(length);
    if (pelko_projection_checkpoint(state, bytes.data(), bytes.size(), &length) != PELKO_OK ||
        length != bytes.size())
        std::abort();
    return bytes;
}

// A header with the fingerprint the state itself writes, around `payload`.
std::vector<std::uint8_t> sealed(pelko_projection_state* state, const std::uint8_t* payload,
                                 std::size_t size) {
    std::vector<std::uint8_t> bytes = exported(state);
    bytes.resize(PELKO_PROJECTION_CHECKPOINT_HEADER);
    for (int i = 0; i < 8; ++i)
        bytes[88 + i] = 0x7f; // a late cursor, so sequences and the base cursor may be anything
    bytes.insert(bytes.end(), payload, payload + size);
    const auto length = static_cast<std::uint32_t>(size);
    for (int i = 0; i < 4; ++i)
        bytes[96 + i] = static_cast<std::uint8_t>(length >> (24 - 8 * i));
    pelko_digest_sha256(bytes.data() + PELKO_PROJECTION_CHECKPOINT_HEADER,
                        static_cast<std::ptrdiff_t>(size), bytes.data() + 100);
    return bytes;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    const std::uint8_t settings = data[0];
    Lender lender;
    const std::uint64_t records = (settings & 0x06) == 0 ? 512 : (settings & 0x06);
    const std::uint64_t memory = settings & 0x40 ? 65536 : 16u << 20;
    std::vector<std::uint64_t> block(pelko_projection_state_size() / 8 + 1);
    auto* state = reinterpret_cast<pelko_projection_state*>(block.data());
    const pelko_projection_config config{&lender, &Lender::allocate, &Lender::release, memory,
                                         records};
    if (pelko_projection_init(state, pelko_projection_state_size(), &config) != PELKO_OK)
        std::abort();
    pelko_target target{};
    target.session[0] = 1;
    if (pelko_projection_begin(state, &target, 0) != PELKO_OK)
        std::abort();
    const std::string line =
        R"({"version":1,"provider":"claude","kind":"message","event_id":"m1","text":"held"})"
        "\n";
    pelko_event event{};
    event.target = target;
    event.sequence = 1;
    event.kind = 5;
    event.data = reinterpret_cast<const std::uint8_t*>(line.data());
    event.length = static_cast<std::ptrdiff_t>(line.size());
    if (pelko_projection_apply(state, &event) != PELKO_OK)
        std::abort();
    const std::vector<std::uint8_t> held = exported(state);

    const std::vector<std::uint8_t> input = settings & 0x01
                                                ? sealed(state, data + 1, size - 1)
                                                : std::vector<std::uint8_t>(data + 1, data + size);
    lender.fail_every = settings & 0x80 ? (settings & 0x38) / 8 + 5 : 0;
    lender.count = 0;
    const pelko_status status =
        pelko_projection_restore(state, &target, UINT64_MAX, input.data(), input.size());
    lender.fail_every = 0;
    if (status != PELKO_OK) {
        if (exported(state) != held)
            std::abort();
    } else {
        if (!snapshot(state) || exported(state) != input)
            std::abort();
        pelko_projection_status status_record{};
        pelko_projection_read_status(state, &status_record);
        if (status_record.items > records || status_record.memory_used > memory)
            std::abort();
        event.sequence = status_record.cursor + 1;
        pelko_projection_apply(state, &event);
        snapshot(state);
    }
    pelko_projection_deinit(state);
    if (!lender.live.empty())
        std::abort();
    return 0;
}
