/*
 * Supplies the host app's button labels as localized text, and asks a C function for a verdict on
 * a provider, its state and an agent state. Each label is looked up once, and later callers get a
 * reference to the same string.
 */
#include "core-client/host/host_app_words.h"

#include "core/errors/noise_error.h"
#include "core/platform/strings_table.h"

#include <pelko/session_control.h>

namespace pelko {
namespace {

using platform::LocalizedText;

// Adjacent string literals join at compile time, so each note below ends with this shared
// sentence.
#define PELKO_UPDATE_BUTTONS                                                                       \
    "The Pelko Host app's own update buttons. A client's update steps quote them word for word, "  \
    "so the host app and every client read them from here and can't drift apart."

constexpr LocalizedText kUpdateFromApp{
    "g.94993941bc05a49d4ea0", "Update from This App\u2026",
    "CoreHostAppWords: updateFromApp. The host app's button that opens the update "
    "confirmation. " PELKO_UPDATE_BUTTONS};
constexpr LocalizedText kUpdateAndRestart{
    "g.6d3d28f8bc4c47aaf3fa", "Update and Restart",
    "CoreHostAppWords: updateAndRestart. The confirmation's destructive button: it restarts the "
    "host and ends running agents. " PELKO_UPDATE_BUTTONS};
constexpr LocalizedText kUpdateHost{
    "g.9034756b0b01c7d99842", "Update Pelko Host\u2026",
    "CoreHostAppWords: updateHost. Every entry to a computer's update guide on a client: the "
    "notice and the Machine row. " PELKO_UPDATE_BUTTONS};

#undef PELKO_UPDATE_BUTTONS

// Views the text without copying it or adding a terminator, so callers pass the size beside the
// pointer.
const std::uint8_t* bytes(std::string_view text) {
    return reinterpret_cast<const std::uint8_t*>(text.data());
}

} // namespace

// Function-local statics: the first reader builds the text, racing readers wait for it.
const std::string& CoreHostAppWords::updateFromApp() {
    // The text stays as first looked up until the process ends, so a later change of language
    // doesn't reach it.
    static const std::string words = platform::localized(kUpdateFromApp);
    return words;
}

const std::string& CoreHostAppWords::updateAndRestart() {
    static const std::string words = platform::localized(kUpdateAndRestart);
    return words;
}

const std::string& CoreHostAppWords::updateHost() {
    static const std::string words = platform::localized(kUpdateHost);
    return words;
}

bool CoreInputAvailability::isAvailable(std::string_view provider, std::string_view state,
                                        const std::optional<std::string>& agentState) {
    // A missing agent state becomes an empty view: a null pointer with size 0.
    const std::string_view agent = agentState ? std::string_view(*agentState) : std::string_view();
    std::uint32_t verdict = 0;
    NoiseError::check(pelko_session_control_verdict(
        bytes(provider), static_cast<std::ptrdiff_t>(provider.size()), bytes(state),
        static_cast<std::ptrdiff_t>(state.size()), bytes(agent),
        static_cast<std::ptrdiff_t>(agent.size()), &verdict));
    // Only a verdict of exactly 1 means available; any other value means no.
    return verdict == 1;
}

} // namespace pelko
