#pragma once

// The dashboard's replacement box as a node tree from the replacement controller: the
// explanation, the create button, the failure notice, one row per visible replacement with its
// track and buttons, and the paging row from nine replacements on. Every row button and the
// create button are disabled while the controller is busy; paging and the notice's buttons are
// not. Ids: "replacement.create", "replacement.notice" (".tryAgain", ".copyDetails"),
// "replacement.row.<id>" (".title", ".track", ".primary", ".check", ".discard", ".copyDetails"),
// "replacement.paging.newer", "replacement.paging.older".
//
//   Node box = replacementBoxNode(controller, replacementComputerName(name), actions,
//                                 pasteboard, dates);

#include "app/foundation/platform_services.h"
#include "app/foundation/view_node.h"
#include "app/replacement_views/host_replacement_sheet.h"
#include "host-installation/replacement/host_replacement_controller.h"

#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace pelko::app {

// The computer's name, or "this Mac" when the system gives none.
std::string replacementComputerName(const std::optional<std::string>& systemName);

struct HostReplacementBoxActions {
    std::function<void()> create;
    std::function<void()> newer;
    std::function<void()> older;
    std::function<void(const HostReplacementRecord& failed)> tryAgain;
    std::function<void(const HostReplacementRecord&)> open;
    std::function<void(const HostReplacementRecord&)> review;
    std::function<void(const HostReplacementRecord&)> check;
    std::function<void(const HostReplacementRecord&)> dismiss;
};

// The listed record whose confirmation failed last, if any.
std::optional<HostReplacementRecord> failedRecord(const HostReplacementController::State& state);

// `createRefusal`: why creating a replacement would only be refused now (the original host runs);
// the button is then disabled with the sentence beside it.
Node replacementBoxNode(const HostReplacementController& controller, std::string_view computer,
                        const HostReplacementBoxActions& actions, Pasteboard& pasteboard,
                        const HostReplacementDates& dates,
                        const std::optional<std::string>& createRefusal = std::nullopt);

} // namespace pelko::app
