#pragma once

// The slash commands a session announces inside its events: a line of an event's data that
// carries the marker "pelkoCommands" holds a command list. The newest list of a batch wins; a
// list that does not parse is logged and the search goes on with the older lines.
//
//   if (auto list = local_client::newestAnnouncedCommands(events)) announced[target] = *list;

#include "core-storage/database/core_replica_values.h"
#include "core/terminal/session_commands.h"

#include <optional>
#include <span>

namespace pelko::local_client {

// The newest command list announced in `events` (in the order received), or none. Never
// fails; only events whose data holds the marker are split into lines.
std::optional<CoreSessionCommands::List>
newestAnnouncedCommands(std::span<const storage::CoreSessionEvent> events);

} // namespace pelko::local_client
