#pragma once

// The review sheet of one saved replacement: its title about the computer, the step track, what
// confirming does, the note on an erased original, the collapsed details with Copy Details, and
// Cancel beside the primary action. The primary action is never the Return key's: creating a
// host cannot be taken back here. Cancel answers Escape.
//
//   Node sheet = replacementSheetNode(*state.confirmation, computer, state, detailsShown,
//                                     {.cancel = ..., .confirm = ..., .showDetails = ...},
//                                     pasteboard, dates);

#include "app/foundation/platform_services.h"
#include "app/foundation/view_node.h"
#include "host-installation/replacement/host_replacement_controller.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelko::app {

// How the views write a replacement's dates: the locale and time zone (empty: the current ones).
struct HostReplacementDates {
    std::string locale;
    std::string timeZone;
};

struct HostReplacementSheetActions {
    std::function<void()> cancel;
    std::function<void()> confirm;
    std::function<void(bool shown)> showDetails;
};

std::string replacementSheetTitle(const HostReplacementRecord& record, std::string_view computer);
// The primary action of the phase; "Create and Start" for a phase that has none.
std::string replacementActionTitle(HostReplacementRecord::Phase phase);

// Ids under "replacementSheet": ".title", ".track", ".point.<n>", ".erased", ".details"
// (".prepared", ".service", ".copyDetails"), ".reason", ".cancel", ".confirm". With `refusal`
// (why the service can only refuse to go on now: the original runs) the primary action is
// disabled and the sentence stands above the buttons.
Node replacementSheetNode(const HostReplacementRecord& record, std::string_view computer,
                          const HostReplacementController::State& state, bool detailsShown,
                          const HostReplacementSheetActions& actions, Pasteboard& pasteboard,
                          const HostReplacementDates& dates,
                          const std::optional<std::string>& refusal = std::nullopt);

} // namespace pelko::app
