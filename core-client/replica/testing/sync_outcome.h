#pragma once

// How a replica operation ended, as a word a table of cases can hold: "ok", the CoreSyncError
// case's name, "cancelled", or "other" for any other error.

#include "core/base/error.h"
#include "core/errors/sync_error.h"

#include <exception>
#include <string>

namespace pelko::test_support {

inline std::string syncOutcomeOf(const std::exception_ptr& error) {
    if (!error)
        return "ok";
    try {
        std::rethrow_exception(error);
    } catch (const CoreSyncError& e) {
        return std::string(CoreSyncError::name(e.errorCase()));
    } catch (const Cancelled&) {
        return "cancelled";
    } catch (...) {
        return "other";
    }
}

} // namespace pelko::test_support
