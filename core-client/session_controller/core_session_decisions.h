#pragma once

// A session controller's reviewed decisions: the decision built for a pending request on view,
// checked and sent, and the pages of decisions the view reads. Confined to the controller's main
// executor, like the controller.
//
//   bool sent = co_await CoreSessionDecisions::performDecision(*controller, requestID,
//                                                              Action::approve, {}, std::nullopt);
//   co_await CoreSessionDecisions::showDecisionPage(*controller, true);   // older ones

#include "core-client/session_controller/core_session_controller.h"
#include "core-storage/decisions/reviewed_decisions.h"
#include "core/async/task.h"

#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct CoreSessionDecisions {
    using Controller = CoreSessionController;
    using State = CoreSessionController::State;
    using Database = CoreSessionController::Database;
    using Action = CoreSessionController::Action;

    // Builds the reviewed decision for the pending request on view, checks it and sends it.
    // CoreDecisionError invalidReview when the request is not on view as a pending, unanswered
    // question or approval of this session; the check's and the send's errors pass through.
    static async::Awaitable<CorePendingCommand> requestDecision(
        Controller& c, std::string requestID, storage::CoreReviewedDecision::Action action,
        std::vector<storage::CoreDecisionAnswer> answers, std::optional<std::string> confirm);
    // The action runner over requestDecision().
    static async::Awaitable<bool> performDecision(Controller& c, std::string requestID,
                                                  storage::CoreReviewedDecision::Action action,
                                                  std::vector<storage::CoreDecisionAnswer> answers,
                                                  std::optional<std::string> confirm);
    static async::Awaitable<void> reloadDecisions(Controller& c);
    // Never throws: failures become the error line.
    static async::Awaitable<void> showDecisionPage(Controller& c, bool older);
    static void applyDecisionPage(Controller& c, const storage::CoreDecisionPage& page);
};

} // namespace pelko
