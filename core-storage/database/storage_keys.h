#pragma once

// How identities, targets and commands are written into and read back from the client database.

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <string>

namespace pelko::storage::keys {

// 48 bytes: host, session, incarnation.
Bytes target(const CoreSessionTarget& target);
// The 16 bytes of the target's session identifier: the key of a session's draft.
Bytes session(const CoreSessionTarget& target);
Bytes identity(const CoreIdentity& identity);
// A command is stored and looked up by the UTF-8 bytes of its id's upper-case text.
Bytes command(const Uuid& id);

// The stored JSON form of a command; decoding errors pass through unchanged.
Bytes encode(const CorePendingCommand& command);
CorePendingCommand decode(ByteView record);

} // namespace pelko::storage::keys
