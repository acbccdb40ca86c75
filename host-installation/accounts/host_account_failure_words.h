#pragma once

// The sentences the setup application's accounts controller shows for a failed action: the
// account failure words for any error of the local host client, two narrower rules for the two
// phases of a sign-in, and the five texts the controller sets itself.
//
//   state.error = HostAccountFailureWords::failure(error);          // error: a LocalCoreError
//   state.error = HostAccountFailureWords::signInUnconfirmed();

#include "core-client/protocol_error/local_core_error.h"

#include <string>

namespace pelko {

struct HostAccountFailureWords {
    HostAccountFailureWords() = delete;

    static std::string failure(const LocalCoreError& error);
    static std::string signInFailure(const LocalCoreError& error);
    static std::string signInRefreshFailure(const LocalCoreError& error);

    // Looked up once, then kept for the life of the process.
    static const std::string& signInFailed();
    static const std::string& signInUnconfirmed();
    static const std::string& signInRefreshUnconfirmed();
    static const std::string& saveUnconfirmed();
    static const std::string& changed();
};

} // namespace pelko
