#pragma once

// The one sentence a person reads for an error. The system's own errors say what happened in
// their own words; errors of the platform (a file, the network, a database) get a plain sentence
// instead of their raw description, which can carry codes, paths and jargon. It only words the
// error: nothing is sent, retried or hidden.

#include <exception>
#include <string>

namespace pelko {

struct CoreErrorWords {
    CoreErrorWords() = delete;

    // Never fails; an empty pointer reads as something that went wrong on this device.
    static std::string words(const std::exception_ptr& error);
};

} // namespace pelko
