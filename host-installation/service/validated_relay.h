#pragma once

// The rule for every relay and push service address handed to the daemon: at most 1,800 bytes,
// no control character, a real URL with a host, a port in 1 to 65,535, no user, password, query
// or fragment (an empty one counts), and https, or http to 127.0.0.1 or [::1] only. The result
// is the text without its leading and trailing "/"; nothing else is changed.

#include <string>
#include <string_view>

namespace pelko {

inline constexpr std::size_t kRelayAddressLimit = 1'800;

// The normalized text, or HostServiceError `invalid` with the relay sentence.
std::string validatedRelay(std::string_view text);

} // namespace pelko
