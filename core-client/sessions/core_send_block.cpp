#include "core-client/sessions/core_send_block.h"

#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr const char* kComment = "CoreSendBlock: why Send cannot go now.";
constexpr LocalizedText kEnded{"g.109126e13bd0f9273775",
                               "This session ended. Resume it to send again.", kComment};
constexpr LocalizedText kViewOnly{"g.5d392ff2dbe32c68fe96", "View only on this device.", kComment};
constexpr LocalizedText kPreparing{"g.0c7e1348dd668bf4f9e3", "Getting this conversation ready…",
                                   kComment};
constexpr LocalizedText kReviewDraft{"g.a12c3b51ab3ae4bb6d59",
                                     "This saved draft may already have been sent. Check it first.",
                                     kComment};
constexpr LocalizedText kCheckLast{"g.1b0b63db651e2d367d56",
                                   "Check your last message first: it may already have arrived.",
                                   kComment};

} // namespace

std::optional<CoreSendBlock> CoreSendBlock::of(const Inputs& inputs) {
    if (inputs.ended)
        return Case::ended;
    if (!inputs.canControl)
        return Case::viewOnly;
    if (inputs.unconfirmed)
        return Case::checkLast;
    if (inputs.needsDraftReview)
        return Case::reviewDraft;
    if (!inputs.ready)
        return Case::preparing;
    if (!inputs.inputAvailable)
        return Case::agentBusy;
    return std::nullopt;
}

std::string CoreSendBlock::text(std::string_view agent) const {
    switch (case_) {
    case Case::ended:
        return platform::localized(kEnded);
    case Case::viewOnly:
        return platform::localized(kViewOnly);
    case Case::agentBusy:
        return PelkoCopy::canTTakeAMessageRight_1cdf8f(agent);
    case Case::preparing:
        return platform::localized(kPreparing);
    case Case::reviewDraft:
        return platform::localized(kReviewDraft);
    case Case::checkLast:
        return platform::localized(kCheckLast);
    }
    return {};
}

bool CoreSendOutcome::nothingDelivered() const {
    if (std::holds_alternative<NotSent>(value_))
        return true;
    const auto* command = pendingCommand();
    return command && command->lifecycle.state == CoreCommand::State::failed &&
           command->lifecycle.written == 0;
}

std::optional<CoreCheckOutcome> coreCheckOutcome(const CorePendingCommand& command, bool found) {
    if (!found)
        return CoreCheckOutcome::noRecord;
    switch (command.lifecycle.state) {
    case CoreCommand::State::pending:
    case CoreCommand::State::partial:
    case CoreCommand::State::uncertain:
        return CoreCheckOutcome::stillUnconfirmed;
    case CoreCommand::State::draft:
    case CoreCommand::State::dispatched:
    case CoreCommand::State::failed:
        return std::nullopt;
    }
    return std::nullopt;
}

} // namespace pelko
