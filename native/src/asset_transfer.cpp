// The rules of an upload's progress record: how a transfer starts, which step may be made
// pending in which phase, and how a receipt, the host's status or a failed command move it.
// Every rule is checked before anything is written, so a stored record is always consistent.
#include "assets_internal.h"

namespace {

using namespace pelko::native;
using namespace pelko::native::assets;

static_assert(sizeof(pelko_asset_transfer) == 80);
static_assert(offsetof(pelko_asset_transfer, size) == 32);
static_assert(offsetof(pelko_asset_transfer, phase) == 56);
static_assert(offsetof(pelko_asset_transfer, pending) == 60);
static_assert(offsetof(pelko_asset_transfer, pending_command_id) == 64);

constexpr std::int32_t kNone = -1;
constexpr std::uint32_t kReceiptDispatched = 2;
constexpr std::uint32_t kReceiptFailed = 3;
constexpr std::uint32_t kReceiptStateMax = 5;

// Callers hold the record between calls, so the functions that read one run this right after their
// null checks. Later code leans on it: offset never exceeds size, so size - offset cannot wrap,
// and a step is pending exactly when the phase is UNCERTAIN.
bool consistent(const pelko_asset_transfer& t) {
    if (t.phase > PELKO_ASSET_FAILED || t.pending < kNone ||
        t.pending > static_cast<std::int32_t>(PELKO_ASSET_DISCARD))
        return false;
    if (t.size < 1 || t.size > PELKO_ASSET_MAX_SIZE || t.offset > t.size ||
        t.expected_offset > t.size)
        return false;
    if ((t.phase == PELKO_ASSET_STAGED && t.offset != 0) ||
        (t.phase == PELKO_ASSET_READY && t.offset != t.size))
        return false;
    const bool pending = t.pending != kNone;
    // Comparing the two booleans refuses both mismatches: an uncertain phase without a step, and a
    // step left behind in any other phase.
    if ((t.phase == PELKO_ASSET_UNCERTAIN) != pending)
        return false;
    // A zero id means no command, so nothing may be pending and the offsets must agree. With a
    // nonzero id, a pending of -1 turns into 4294967295 in the switch below and is refused by
    // default.
    if (allZero(t.pending_command_id, sizeof t.pending_command_id))
        return !pending && t.expected_offset == t.offset;
    switch (static_cast<std::uint32_t>(t.pending)) {
    case PELKO_ASSET_BEGIN:
        return t.offset == 0 && t.expected_offset == 0;
    case PELKO_ASSET_CHUNK:
        return t.offset < t.expected_offset &&
               t.expected_offset - t.offset <= PELKO_ASSET_CHUNK_MAX;
    case PELKO_ASSET_FINISH:
        return t.offset == t.size && t.expected_offset == t.size;
    default:
        // A command id without a pending step, or a pending import or discard.
        return false;
    }
}

pelko_status contextOf(const pelko_asset_transfer* transfer) {
    if (transfer == nullptr)
        return PELKO_BAD_ARGUMENT;
    return consistent(*transfer) ? PELKO_OK : PELKO_REFUSED_STATE;
}

// Begin and finish carry no payload, a chunk at least one byte. With size 100 and offset 90, a
// chunk of 11 is refused because only 10 bytes remain, and finish is refused until offset is 100.
// Steps that reach default can never be made pending.
bool stepFits(const pelko_asset_transfer& t, std::uint32_t step, std::uint64_t length) {
    switch (step) {
    case PELKO_ASSET_BEGIN:
        return t.phase == PELKO_ASSET_STAGED && length == 0;
    case PELKO_ASSET_CHUNK:
        return t.phase == PELKO_ASSET_UPLOADING && length >= 1 && length <= PELKO_ASSET_CHUNK_MAX &&
               length <= t.size - t.offset;
    case PELKO_ASSET_FINISH:
        return t.phase == PELKO_ASSET_UPLOADING && t.offset == t.size && length == 0;
    default:
        return false;
    }
}

// The receipt names the pending step's command and its payload's length.
bool receiptOfPending(const pelko_asset_transfer& t, const pelko_asset_receipt& r) {
    // Begin and finish keep expected_offset equal to offset, so their receipts must have a total
    // of 0; a chunk from 100 to 150 needs 50. Without the id test, a late receipt for an earlier
    // chunk of equal length would match.
    return t.pending != kNone &&
           std::memcmp(r.command_id, t.pending_command_id, sizeof r.command_id) == 0 &&
           r.total == t.expected_offset - t.offset && r.written <= r.total;
}

// Ends the pending step. The fields must change together, since consistent refuses a leftover
// command id or an expected_offset that differs from offset.
void settle(pelko_asset_transfer& t, std::uint32_t phase, std::uint64_t offset) {
    t.phase = phase;
    t.offset = offset;
    t.expected_offset = offset;
    t.pending = kNone;
    std::memset(t.pending_command_id, 0, sizeof t.pending_command_id);
}

// Takes over the host's offset once digest and size show it means the same upload. The offset may
// stand still or grow but never shrink, and a ready or failed record keeps its phase.
pelko_status reconcile(pelko_asset_transfer& t, const pelko_asset_host_status& host) {
    if (std::memcmp(host.descriptor_digest, t.descriptor_digest, 32) != 0 || host.size != t.size)
        return PELKO_CHANGED;
    if (host.offset < t.offset || host.offset > t.size)
        return PELKO_REFUSED_STATE;
    if ((host.phase == PELKO_ASSET_HOST_READY && host.offset != t.size) ||
        (t.phase == PELKO_ASSET_READY && host.phase != PELKO_ASSET_HOST_READY) ||
        (t.phase == PELKO_ASSET_FAILED && host.phase != PELKO_ASSET_HOST_FAILED)) {
        return PELKO_REFUSED_STATE;
    }
    constexpr std::uint32_t kPhaseOfHost[] = {PELKO_ASSET_UPLOADING, PELKO_ASSET_READY,
                                              PELKO_ASSET_FAILED};
    // The host phase indexes the table directly, so the caller must already have refused values
    // above PELKO_ASSET_HOST_FAILED, and the table must keep the order of the host phases.
    settle(t, kPhaseOfHost[host.phase], host.offset);
    return PELKO_OK;
}

} // namespace

extern "C" pelko_status pelko_asset_transfer_start(const pelko_asset_descriptor* descriptor,
                                                   pelko_asset_transfer* out) {
    if (descriptor == nullptr || out == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (const pelko_status status = check(*descriptor); status != PELKO_OK)
        return status;
    if (overlapsDescriptor(*descriptor, out, sizeof *out))
        return PELKO_BAD_ARGUMENT;
    // Zeroing gives both offsets and the command id their resting values; pending still has to be
    // set, because 0 there does not mean none.
    pelko_asset_transfer t{};
    descriptorDigest(*descriptor, t.descriptor_digest);
    t.size = descriptor->size;
    t.phase = PELKO_ASSET_STAGED;
    t.pending = kNone;
    *out = t;
    return PELKO_OK;
}

extern "C" pelko_status pelko_asset_check_context(const pelko_asset_transfer* transfer) {
    return contextOf(transfer);
}

extern "C" pelko_status pelko_asset_transfer_prepare(const pelko_asset_transfer* transfer,
                                                     uint32_t step, uint64_t length,
                                                     const uint8_t* command_id,
                                                     pelko_asset_transfer* out) {
    if (transfer == nullptr || out == nullptr || command_id == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (!consistent(*transfer))
        return PELKO_REFUSED_STATE;
    // An all-zero id stands for no command, so a record that stored one with a pending step would
    // fail consistent on its next use.
    if (step > PELKO_ASSET_DISCARD || allZero(command_id, 16))
        return PELKO_BAD_ARGUMENT;
    if (!stepFits(*transfer, step, length))
        return PELKO_REFUSED_STATE;
    pelko_asset_transfer t = *transfer;
    // Only expected_offset moves until the outcome is known: a chunk of 50 at offset 100 leaves
    // 100 and 150. Working on a copy lets out be the same record as transfer.
    t.expected_offset = t.offset + length;
    t.phase = PELKO_ASSET_UNCERTAIN;
    t.pending = static_cast<std::int32_t>(step);
    std::memcpy(t.pending_command_id, command_id, sizeof t.pending_command_id);
    *out = t;
    return PELKO_OK;
}

// In receipt mode the receipt must account for the pending step before the host's status is used.
// In the other mode the status alone decides, and a receipt passed along only has its state range
// checked.
extern "C" pelko_status pelko_asset_transfer_apply(const pelko_asset_transfer* transfer,
                                                   const pelko_asset_host_status* status,
                                                   const pelko_asset_receipt* receipt,
                                                   uint32_t mode, pelko_asset_transfer* out) {
    if (transfer == nullptr || status == nullptr || out == nullptr ||
        mode > PELKO_ASSET_APPLY_STATUS)
        return PELKO_BAD_ARGUMENT;
    if (!consistent(*transfer))
        return PELKO_REFUSED_STATE;
    if (status->phase > PELKO_ASSET_HOST_FAILED ||
        (receipt != nullptr && receipt->state > kReceiptStateMax) ||
        (mode == PELKO_ASSET_APPLY_RECEIPT && receipt == nullptr)) {
        return PELKO_BAD_ARGUMENT;
    }
    pelko_asset_transfer t = *transfer;
    // For a chunk of 50 at offset 100, total and written must be 50 and the host must report at
    // least 150. A finish moves no bytes, so the offset cannot prove it and the host must be
    // ready. A second use of the same receipt is refused, because settle has cleared the pending
    // step.
    if (mode == PELKO_ASSET_APPLY_RECEIPT) {
        // Only a step delivered in full, that the host has taken, moves the transfer.
        if (t.phase != PELKO_ASSET_UNCERTAIN || !receiptOfPending(t, *receipt) ||
            receipt->state != kReceiptDispatched || receipt->written != receipt->total ||
            status->offset < t.expected_offset ||
            (t.pending == static_cast<std::int32_t>(PELKO_ASSET_FINISH) &&
             status->phase != PELKO_ASSET_HOST_READY)) {
            return PELKO_REFUSED_STATE;
        }
    }
    if (const pelko_status result = reconcile(t, *status); result != PELKO_OK)
        return result;
    *out = t;
    return PELKO_OK;
}

extern "C" pelko_status pelko_asset_transfer_apply_failure(const pelko_asset_transfer* transfer,
                                                           const pelko_asset_receipt* receipt,
                                                           pelko_asset_transfer* out) {
    if (transfer == nullptr || receipt == nullptr || out == nullptr)
        return PELKO_BAD_ARGUMENT;
    if (!consistent(*transfer))
        return PELKO_REFUSED_STATE;
    if (receipt->state > kReceiptStateMax)
        return PELKO_BAD_ARGUMENT;
    // Only a failure that wrote nothing can be undone from the receipt alone; with any bytes
    // written the record stays uncertain.
    if (!receiptOfPending(*transfer, *receipt) || receipt->state != kReceiptFailed ||
        receipt->written != 0) {
        return PELKO_REFUSED_STATE;
    }
    pelko_asset_transfer t = *transfer;
    // The offset stays and becomes expected_offset again, so the step can be prepared anew. Chunk
    // and finish can only have started from UPLOADING, begin only from STAGED.
    settle(t,
           t.pending == static_cast<std::int32_t>(PELKO_ASSET_BEGIN) ? PELKO_ASSET_STAGED
                                                                     : PELKO_ASSET_UPLOADING,
           t.offset);
    *out = t;
    return PELKO_OK;
}
