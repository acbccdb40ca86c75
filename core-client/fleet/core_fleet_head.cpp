/*
 * Turns one host record into a list of session heads: the native reader fills an array of C
 * structs, which is then copied into CoreFleetHead values. Both public functions share that step
 * and differ in how a failure is reported. One throws NoiseError, the other CoreSyncError and
 * takes its capacity from the caller.
 */
#include "core-client/fleet/core_fleet_head.h"

#include "core/errors/noise_error.h"
#include "core/errors/sync_error.h"

#include <algorithm>

namespace pelko {
namespace {

// The native reader's status and, on success, the heads it wrote.
pelko_status readHeads(ByteView record, const CoreIdentity& host, std::size_t capacity,
                       std::vector<CoreFleetHead>& heads) {
    std::vector<pelko_fleet_head> raw(std::min<std::size_t>(capacity, PELKO_FLEET_MAX_HEADS));
    std::size_t count = 0;
    pelko_status status = pelko_fleet_heads_read(record.data(), record.size(), host.bytes.data(),
                                                 raw.data(), capacity, &count);
    if (status != PELKO_OK)
        return status;
    // Reached on success alone, so a failed read leaves `heads` as it was.
    heads.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        heads.push_back(CoreFleetHead{CoreSessionTarget(raw[i].target), raw[i].cursor});
    return status;
}

} // namespace

std::vector<CoreFleetHead> CoreFleetHead::read(ByteView record, const CoreIdentity& host) {
    std::vector<CoreFleetHead> heads;
    NoiseError::check(readHeads(record, host, PELKO_FLEET_MAX_HEADS, heads));
    return heads;
}

std::vector<CoreFleetHead> coreDecodeHeadRecord(ByteView record, const CoreIdentity& hostID,
                                                std::size_t capacity) {
    std::vector<CoreFleetHead> heads;
    pelko_status status = readHeads(record, hostID, capacity, heads);
    // Translated ahead of the general check, so this status surfaces as invalidBatch.
    if (status == PELKO_BAD_ARGUMENT)
        throw CoreSyncError(CoreSyncError::Case::invalidBatch);
    CoreSyncError::check(status);
    return heads;
}

} // namespace pelko
