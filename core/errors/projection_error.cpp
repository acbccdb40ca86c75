/*
 * Supplies the names and description text of projection errors.
 */
#include "core/errors/projection_error.h"

#include <array>

namespace pelko {

std::string_view CoreProjectionError::name(Case c) {
    // Indexed by the enumerator's number, so the order must match the enum: malformedRecord is 7
    // and reads kNames[7]. A number of 9 or more gives "unknown".
    static constexpr std::array<std::string_view, 9> kNames{
        "invalidConfiguration", "invalidState",        "wrongTarget",
        "sequenceGap",          "memoryOrRecordLimit", "historyNeeded",
        "unsupportedVersion",   "malformedRecord",     "busy"};
    const auto index = static_cast<std::size_t>(c);
    return index < kNames.size() ? kNames[index] : std::string_view("unknown");
}

std::string CoreProjectionError::description() const {
    return "CoreProjectionError." + std::string(name(errorCase()));
}

} // namespace pelko
