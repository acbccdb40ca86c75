// The event batch decoder over arbitrary bytes. Every event it hands back must lie inside the
// batch, in order, with a kind of 1 to 5 and a non-zero sequence; a refusal leaves no count.
#include <cstdint>
#include <cstdlib>
#include <pelko/replica.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> batch(data, data + size);
    pelko_event events[PELKO_REPLICA_SLOTS];
    // The room varies with the first byte, so the too-small answer is reached as well.
    const size_t room = size == 0 ? PELKO_REPLICA_SLOTS : 1 + data[0] % PELKO_REPLICA_SLOTS;
    uint32_t count = 99;
    const pelko_status status =
        pelko_stream_decode(batch.data(), batch.size(), events, room, &count);
    if (status != PELKO_OK) {
        if (count != 0)
            std::abort();
        return 0;
    }
    if (count == 0 || count > room || size > PELKO_REPLICA_MAX_BATCH)
        std::abort();
    const uint8_t* previous = batch.data();
    for (uint32_t i = 0; i < count; ++i) {
        const pelko_event& event = events[i];
        if (event.kind < 1 || event.kind > 5 || event.sequence == 0 || event.length < 0)
            std::abort();
        if (event.length == 0)
            continue;
        if (event.data < previous || event.data + event.length > batch.data() + batch.size())
            std::abort();
        previous = event.data + event.length;
    }
    return 0;
}
