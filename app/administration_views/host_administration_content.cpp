#include "app/administration_views/host_administration_content.h"

#include "app/administration_views/administration_views_texts.h"
#include "app/administration_views/host_review_content.h"
#include "host-installation/setup_controller/host_setup_words.h"

#include <algorithm>
#include <map>
#include <string_view>

namespace pelko {

using namespace administration_views_texts;
using platform::localized;

std::optional<HostAdministrationContent>
HostAdministrationContent::of(const std::optional<HostSetupAdministration>& administration,
                              const std::vector<CorePendingCommand>& commands,
                              const std::vector<HostAdministrationIntent>& intents, bool busy,
                              std::optional<Uuid> checked,
                              const std::optional<HostSetupReadout>& readout) {
    if (!administration)
        return std::nullopt;
    HostAdministrationContent content;
    content.title = localized(kSavedCommandsTitle);
    content.caption = localized(kCheckCaption);
    // The page lists the newest first. A refusal is settled: only the latest of each action
    // stays, so four refused codes do not leave four "Didn’t happen" rows.
    std::vector<std::string_view> refused;
    for (const auto& command : commands) {
        if (command.lifecycle.state == CoreCommand::State::failed) {
            if (std::find(refused.begin(), refused.end(), command.operation) != refused.end())
                continue;
            refused.push_back(command.operation);
        }
        Command row{command.id, HostSetupWords::title(command.operation),
                    HostSetupWords::lifecycle(command.lifecycle.state), std::nullopt,
                    HostViewButton{localized(kCheckOutcome), !busy}};
        std::optional<std::string> device;
        for (const auto& intent : intents)
            if (intent.id == command.id) {
                row.subject = intent.subject;
                device = HostReviewContent::deviceName(intent, readout);
                break;
            }
        // Read aloud, the button names the command it checks, and the device it acted on.
        row.check.spoken = device
                               ? platform::localizedFormat(kCheckOutcomeOfFor, {row.title, *device})
                               : platform::localizedFormat(kCheckOutcomeOf, {row.title});
        // A check that found the receipt unsettled says so, rather than leaving the row as it
        // was as if nothing had been read.
        if (checked == command.id) {
            using State = CoreCommand::State;
            const State state = command.lifecycle.state;
            const bool settled =
                state == State::dispatched || state == State::failed || state == State::partial;
            row.checked = localized(settled ? kCheckedKnown : kCheckedUnknown);
        }
        content.commands.push_back(std::move(row));
    }
    // Rows that would still read alike (two codes made, which act on no device) are told apart
    // by their place among them, so that a screen reader moving from button to button can.
    std::map<std::string, std::pair<int, int>> alike; // a name: how many have it, how many told
    for (const auto& row : content.commands)
        ++alike[row.check.spoken].first;
    for (auto& row : content.commands) {
        auto& [count, told] = alike[row.check.spoken];
        if (count < 2)
            continue;
        ++told;
        row.check.spoken = platform::localizedFormat(
            kSpokenAmongAlike, {row.check.spoken, std::to_string(told), std::to_string(count)});
    }
    if (const auto& page = administration->page) {
        if (page->hasOlder)
            content.older = HostViewButton{localized(kOlderCommands), true};
        if (page->hasNewer)
            content.newer = HostViewButton{localized(kNewerCommands), true};
    }
    for (const auto& intent : administration->missingIntents)
        content.missing.push_back(
            {intent.id, HostSetupWords::title(intent.kind), intent.dispatchAuthorized,
             localized(intent.dispatchAuthorized ? kNeedsReview : kNotDispatched)});
    return content;
}

} // namespace pelko
