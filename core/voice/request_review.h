#pragma once

// The review of one pending request of an agent, and the check of a decision command against
// it before the command is sent. The native core finds the request by its provider request id,
// shows it still pending and digests its whole entry; any later change to the entry is refused
// as changedContext. Reviews and digests never leave the process.
//
//   auto review = CoreRequestReview::make("codex", target, requestID, false, input);
//   CoreRequestReview::checkDecision(command, "codex", target, requestID, statusReply);

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"
#include "core/voice/voice_question.h"

#include <string_view>
#include <vector>

namespace pelko {

struct CoreRequestReview {
    bool canApprove = false;                  // always false for a question
    std::vector<CoreVoiceQuestion> questions; // empty for an approval

    friend bool operator==(const CoreRequestReview&, const CoreRequestReview&) = default;

    // Reviews a request from its parts: a status reply holding only this pending request is
    // built around `input` (raw JSON bytes) and reviewed. Throws CoreVoicePolicyError (limit
    // for an input over 262,144 bytes, before any JSON is built).
    static CoreRequestReview make(std::string_view provider, const CoreSessionTarget& target,
                                  std::string_view requestID, bool question, ByteView input);

    // Returns when the encoded command may be sent for the request as the status reply holds
    // it now; throws CoreVoicePolicyError otherwise (limit for a command over 65,536 bytes,
    // before any native call). On the main thread only: elsewhere it stops the program.
    static void checkDecision(ByteView command, std::string_view provider,
                              const CoreSessionTarget& target, std::string_view requestID,
                              ByteView status);
};

} // namespace pelko
