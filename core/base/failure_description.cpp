/*
 * Rethrows a stored failure to recover its type; Error derives from std::exception, so its handler
 * must stand first.
 */
#include "core/base/failure_description.h"

#include "core/base/error.h"

namespace pelko {

std::string describeFailure(const std::exception_ptr& failure) {
    try {
        std::rethrow_exception(failure);
    } catch (const Error& error) {
        return error.description();
    } catch (const std::exception& error) {
        return error.what();
    } catch (...) {
        return "Unknown failure.";
    }
}

} // namespace pelko
