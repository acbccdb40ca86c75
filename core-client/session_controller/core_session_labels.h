#pragma once

// The words a session is shown under, read from its session-list entry alone.
//
//   std::string name = session_labels::displayName(controller->state().information);

#include "core-client/protocol/local_core_session.h"

#include <string>

namespace pelko::session_labels {

// The provider name trimmed and lower-cased, as the composer and the labels compare it.
std::string providerKey(const LocalCoreSession& session);
// The agent's name for people, from the provider.
std::string title(const LocalCoreSession& session);
// The last folder of the project path.
std::string projectName(const LocalCoreSession& session);
// The host's agent name when it gives one, else the title.
std::string displayName(const LocalCoreSession& session);

} // namespace pelko::session_labels
