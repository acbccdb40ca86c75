#pragma once

// Classifies any error met while connecting to or talking to a host into what the user has to
// do about it, with what the client last learned from the host.

#include "core-client/addressing/connection_failure.h"
#include "core-client/host/host_hello.h"

#include <exception>
#include <optional>
#include <string>

namespace pelko {

// Never fails: an error of a type it does not know becomes `other` with its own description.
CoreConnectionFailure coreConnectionFailure(const std::exception& error, const CoreHostHello* hello,
                                            std::optional<std::string> stateDirectory);

// The same for a bare refusal code of the host protocol.
CoreConnectionFailure coreConnectionFailure(std::string_view code, const CoreHostHello* hello,
                                            std::optional<std::string> stateDirectory);

} // namespace pelko
