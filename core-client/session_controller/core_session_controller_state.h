#pragma once

// What the observable controller of one open session holds of the session and its sends: the
// state the send block is read from, and what came of checking unconfirmed sends.
//
//   CoreSessionControllerState state;
//   state.linkOnline = true;
//   std::optional<CoreSendBlock> block = state.sendBlock();

#include "core-client/sessions/core_send_block.h"
#include "core/base/uuid.h"

#include <map>
#include <optional>
#include <string>

namespace pelko {

struct CoreSessionControllerState {
    // The `state` of the session's information ("running", "ended", ...).
    std::string sessionState;
    bool canControl = true;
    bool inputAvailable = true;
    bool commandsLoaded = false;
    // Whether the composer's draft (a `CoreDraftSnapshot`) was read; the snapshot itself stays
    // with the controller, since the protocol records this folder serves keep no storage type.
    bool hasDraft = false;
    bool needsDraftReview = false;
    bool unconfirmedInput = false;
    std::optional<Uuid> unknownSend;
    bool isSending = false;
    // Whether the host link (`CoreHostLink`) is online; offline, connecting and reconnecting
    // are not. The protocol records build on this folder, so it names no host type.
    bool linkOnline = false;
    std::optional<CoreSendOutcome> unknownCheck;
    std::map<Uuid, CoreCheckOutcome> checkOutcomes;

    // None while sending or while the link is not online (both have words of their own).
    std::optional<CoreSendBlock> sendBlock() const {
        if (isSending || !linkOnline)
            return std::nullopt;
        CoreSendBlock::Inputs inputs;
        inputs.ended = sessionState == "ended";
        inputs.canControl = canControl;
        inputs.inputAvailable = inputAvailable;
        inputs.ready = commandsLoaded && hasDraft;
        inputs.needsDraftReview = needsDraftReview;
        inputs.unconfirmed = unconfirmedInput || unknownSend.has_value();
        return CoreSendBlock::of(inputs);
    }
};

} // namespace pelko
