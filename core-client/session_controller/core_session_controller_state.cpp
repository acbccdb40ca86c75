/*
 * Reduces the controller's state to six flags and leaves it to CoreSendBlock::of to pick the block
 * from them.
 */
#include "core-client/session_controller/core_session_controller_state.h"

namespace pelko {

std::optional<CoreSendBlock> sendBlockOf(const CoreSessionControllerState& state,
                                         bool commandsLoaded) {
    if (state.isSending || !state.link.isOnline())
        return std::nullopt;
    CoreSendBlock::Inputs inputs;
    inputs.ended = state.information.state == "ended";
    inputs.canControl = state.canControl;
    inputs.inputAvailable = state.inputAvailable;
    inputs.ready = commandsLoaded && state.draft.has_value();
    inputs.needsDraftReview = state.needsDraftReview;
    // A send with an unknown outcome counts as unconfirmed input even while unconfirmedInput is
    // false.
    inputs.unconfirmed = state.unconfirmedInput || state.unknownSend.has_value();
    return CoreSendBlock::of(inputs);
}

} // namespace pelko
