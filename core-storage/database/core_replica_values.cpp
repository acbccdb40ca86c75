/*
 * Turns a native event record into a value that owns its bytes, refusing inconsistent records.
 */
#include "core-storage/database/core_replica_values.h"

#include "core/errors/sync_error.h"

namespace pelko::storage {

CoreSessionEvent CoreSessionEvent::fromRecord(const pelko_event& record) {
    CoreSessionEvent event;
    event.target = CoreSessionTarget(record.target);
    event.message = CoreIdentity(ByteView(record.message, sizeof(record.message)));
    event.sequence = record.sequence;
    event.kind = record.kind;
    // A zero length leaves data empty without looking at the pointer, so null is refused only with
    // a positive length.
    if (record.length > 0) {
        if (record.data == nullptr)
            throw CoreSyncError(CoreSyncErrorCase::invalidBatch);
        event.data.assign(record.data, record.data + record.length);
    }
    return event;
}

} // namespace pelko::storage
