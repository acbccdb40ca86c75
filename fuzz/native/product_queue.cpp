// Feeds arbitrary snapshots and operations to the product queue. A snapshot is either refused or
// makes a queue; every batch the queue writes must read back as a well-formed PPA1 batch whose
// fields all lie within the contract's limits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/analytics.h>

namespace {

// Reads four bytes with the highest first: 00 00 01 2c gives 300. The casts come before the shifts
// so that a high first byte is shifted as unsigned.
std::uint32_t be32(const std::uint8_t* b) {
    return (std::uint32_t{b[0]} << 24) | (std::uint32_t{b[1]} << 16) | (std::uint32_t{b[2]} << 8) |
           b[3];
}

// Checks a batch as a 32-byte header followed by records of 16 bytes. A length of 80 means three
// records, and byte 4 of the header must then be 3.
void check_batch(const std::uint8_t* batch, ptrdiff_t length, std::uint32_t platform,
                 std::uint32_t environment) {
    // Success with nothing written is allowed; a batch that does exist must hold at least one
    // record, hence the minimum of 48 below.
    if (length == 0)
        return;
    if (length < 48 || (length - 32) % 16 != 0)
        std::abort();
    const std::size_t count = static_cast<std::size_t>(length - 32) / 16;
    if (std::memcmp(batch, "PPA1", 4) != 0 || batch[4] != count || count > 32)
        std::abort();
    if (batch[5] != platform || batch[6] != environment || batch[7] != 0)
        std::abort();
    if (be32(batch + 24) > PELKO_PRODUCT_MAX_BUILD)
        std::abort();
    for (std::size_t i = 0; i < count; ++i) {
        const std::uint8_t* r = batch + 32 + 16 * i;
        // Event codes run from 1 to 56, with 30 and 31 left out.
        if (r[0] < 1 || r[0] > 56 || r[0] == 30 || r[0] == 31)
            std::abort();
        if (r[1] > 6 || r[2] > 3 || r[3] > 5)
            std::abort();
        if (be32(r + 4) > PELKO_PRODUCT_MAX_BUILD)
            std::abort();
        if (be32(r + 8) > PELKO_PRODUCT_MAX_DURATION_MS)
            std::abort();
        const std::uint32_t value = be32(r + 12);
        if (value < 1 || value > PELKO_PRODUCT_MAX_VALUE)
            std::abort();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    // The first byte sets the snapshot length, 0 to 39, so it fits the 40-byte array: 85 gives 5.
    // The bytes after the snapshot are operations.
    const std::size_t snapshotLength = data[0] % 40;
    if (size < 1 + snapshotLength)
        return 0;
    alignas(8) std::uint8_t queue[PELKO_PRODUCT_QUEUE_SIZE];
    std::uint8_t snapshot[40] = {};
    std::memcpy(snapshot, data + 1, snapshotLength);
    if (pelko_product_restore(queue, sizeof(queue), snapshot,
                              static_cast<ptrdiff_t>(snapshotLength)) != PELKO_OK) {
        return 0;
    }
    const std::uint8_t* op = data + 1 + snapshotLength;
    std::size_t left = size - 1 - snapshotLength;
    std::uint8_t batch[PELKO_PRODUCT_MAX_BATCH_BYTES];
    // An operation takes nine bytes, because be32(op + 5) reads up to op[8]. A shorter tail is
    // ignored.
    while (left >= 9) {
        switch (op[0] % 4) {
        case 0: { // one event from eight bytes, stretched to the seven fields
            // The second to fourth values reach 7, 4 and 6, while check_batch allows at most 6, 3
            // and 5 in bytes 1 to 3 of a record. Events past the limits are thus offered too, and
            // a refusal is fine.
            pelko_product_event e{op[1],
                                  op[2] % 8u,
                                  op[3] % 5u,
                                  op[4] % 7u,
                                  be32(op + 5) % 1100000000u,
                                  be32(op + 5) % 700000u,
                                  static_cast<std::uint32_t>(op[6]) * 50u};
            (void)pelko_product_record(queue, &e);
            break;
        }
        case 1:
            (void)pelko_product_count_dropped(queue, be32(op + 1));
            break;
        case 2: {
            const std::uint32_t platform = op[1] % 9u;
            const std::uint32_t environment = op[2] % 5u;
            // Starting at -1 means that a success which leaves the length unset fails in
            // check_batch.
            ptrdiff_t written = -1;
            const ptrdiff_t capacity = op[3] % 2 ? sizeof(batch) : op[4] * 3;
            if (pelko_product_take_batch(queue, platform, environment, be32(op + 5) % 1100000000u,
                                         batch, capacity, &written) == PELKO_OK) {
                check_batch(batch, written, platform, environment);
            }
            break;
        }
        default: {
            pelko_product_status status{};
            // The status must be readable after any mix of operations, with no more than 32 events
            // queued, the same bound as for one batch.
            if (pelko_product_read_status(queue, &status) != PELKO_OK || status.queued > 32) {
                std::abort();
            }
            break;
        }
        }
        op += 9;
        left -= 9;
    }
    pelko_product_clear(queue);
    return 0;
}
