/*
 * Builds two session messages, one from an agent's name and one from an error's words, by passing
 * a constant and its argument to platform::localizedFormat.
 */
#include "core/platform/pelko_copy.h"

namespace pelko {
namespace {

constexpr platform::LocalizedText kAgentBusy{
    "g.1cdf8f3b7a20c64e95d1", "%@ can’t take a message right now.",
    "PelkoCopy: canTTakeAMessageRight: why Send waits while the agent cannot take input; the "
    "agent's name."};
constexpr platform::LocalizedText kNewSessionFormNotSaved{
    "g.5a18617d3c40e2b9f6a1", "Your new-session form couldn’t be saved. %@",
    "PelkoCopy: yourNewSessionFormCouldNot: a background save of the new-session form failed; "
    "the error's own sentence follows. The form stays as typed and is saved again on the next "
    "change."};

} // namespace

std::string PelkoCopy::canTTakeAMessageRight_1cdf8f(std::string_view agent) {
    return platform::localizedFormat(kAgentBusy, {agent});
}

// words is appended as a whole sentence after the fixed one, so an empty value would leave a
// trailing space and no cause.
std::string PelkoCopy::yourNewSessionFormCouldNot_5a1861(std::string_view words) {
    return platform::localizedFormat(kNewSessionFormNotSaved, {words});
}

} // namespace pelko
