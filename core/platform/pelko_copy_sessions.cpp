#include "core/platform/pelko_copy.h"

namespace pelko {
namespace {

constexpr platform::LocalizedText kAgentBusy{
    "g.1cdf8f3b7a20c64e95d1", "%@ can’t take a message right now.",
    "PelkoCopy: canTTakeAMessageRight: why Send waits while the agent cannot take input; the "
    "agent's name."};

} // namespace

std::string PelkoCopy::canTTakeAMessageRight_1cdf8f(std::string_view agent) {
    return platform::localizedFormat(kAgentBusy, {agent});
}

} // namespace pelko
