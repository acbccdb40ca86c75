/*
 * Turns targets, identities and command ids into the byte keys that rows are bound with, and
 * carries a whole command through JSON, where decode parses what encode wrote.
 */
#include "core-storage/database/storage_keys.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace pelko::storage::keys {

Bytes target(const CoreSessionTarget& target) {
    return target.data();
}

Bytes session(const CoreSessionTarget& target) {
    return target.session.data();
}

Bytes identity(const CoreIdentity& identity) {
    return identity.data();
}

Bytes command(const Uuid& id) {
    return toBytes(id.string());
}

Bytes encode(const CorePendingCommand& command) {
    return json::writeBytes(command.toJSON());
}

CorePendingCommand decode(ByteView record) {
    return CorePendingCommand::fromJSON(json::parse(record));
}

} // namespace pelko::storage::keys
