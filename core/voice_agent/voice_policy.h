#pragma once

// The voice policy of one voice session: an acting tool call becomes a proposal bound by its
// digest to its arguments, its agent and what it answers; only the owner's confirmation on this
// device lets it go, within five minutes and the session's fifteen, and its host command is
// saved before it is sent, so it is sent at most once. The policy also resolves the owner's
// words to one agent and keeps the session's attention to waiting agents. Every step leaves one
// diagnostic, drained into the session's trace.
//
// Confined to the main executor: every operation stops the program when called elsewhere, and
// teardown is posted there wherever the last reference goes.
//
//   auto policy = CoreVoicePolicy::make(main, session, principal, generation, std::nullopt,
//                                       coreUptimeMilliseconds());
//   CoreVoiceProposal p = policy->propose(call, Uuid::random(), target, context, total, now);
//   if (policy->confirm(p, call.arguments, target, context, now) == CoreVoiceAction::persist)
//       ...save the command, then policy->saved(p, command) == CoreVoiceAction::dispatch

#include "core/async/main_executor.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"
#include "core/native/core_storage.h"
#include "core/voice/voice_attention.h"
#include "core/voice/voice_proposal.h"
#include "core/voice_agent/voice_trace.h"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pelko {

class CoreVoicePolicy {
  public:
    // Made on the main executor's thread. Without a trace one is made for the session id, with
    // batching off and no observer. CoreVoicePolicyError for refused values (invalid) or a time
    // too late for a deadline (expired).
    static std::shared_ptr<CoreVoicePolicy> make(async::MainExecutor main, Uuid sessionID,
                                                 Uuid principal, std::uint64_t generation,
                                                 std::optional<CoreSessionTarget> target,
                                                 std::uint64_t nowMilliseconds,
                                                 std::shared_ptr<CoreVoiceTrace> trace = nullptr);

    ~CoreVoicePolicy();
    CoreVoicePolicy(const CoreVoicePolicy&) = delete;
    CoreVoicePolicy& operator=(const CoreVoicePolicy&) = delete;

    const Uuid& principal() const { return principal_; }
    std::uint64_t generation() const { return generation_; }
    CoreVoiceTrace& trace() { return *trace_; }

    // The seven steps; each ends by draining the diagnostics, also when it throws.
    CoreVoiceProposal propose(const CoreVoiceInvocation& invocation, const Uuid& id,
                              const CoreSessionTarget& target, ByteView context,
                              std::uint64_t total, std::uint64_t nowMilliseconds);
    CoreVoiceAction confirm(const CoreVoiceProposal& proposal, ByteView arguments,
                            const CoreSessionTarget& target, ByteView context,
                            std::uint64_t nowMilliseconds);
    CoreVoiceAction saved(const CoreVoiceProposal& proposal, const CorePendingCommand& command);
    void saveFailed(const CoreVoiceProposal& proposal);
    void recover(const CoreVoiceProposal& proposal);
    void reconcile(const CoreVoiceProposal& proposal, const CorePendingCommand& command);
    bool cancel(const CoreVoiceProposal& proposal);

    // The held proposal at any stage; invalid when none is held. Records nothing.
    CoreVoiceProposal current();

    // Moves what the diagnostics ring holds into the trace, at most 32 entries.
    void drainDiagnostics();

    // The candidate the owner's words name; more than 256 candidates are a limit.
    CoreVoiceCandidate resolve(std::string_view words,
                               const std::vector<CoreVoiceCandidate>& candidates,
                               std::uint64_t nowMilliseconds);

    // True only when the item became a new waiting item.
    bool observeAttention(const CoreVoiceAttention& item);
    bool observeAttentionQuietly(const CoreVoiceAttention& item);
    // At most `limit` items, clamped to 1 to 32, in the core's order.
    std::vector<CoreVoiceAttention> attention(const CoreVoiceAttentionGate& gate,
                                              std::size_t limit);
    std::optional<CoreVoiceAttention> nextAttention(const CoreVoiceAttentionGate& gate);
    void dismissAttention(const CoreVoiceAttention& item);
    std::uint64_t clearAttention(const CoreSessionTarget& target, std::uint64_t through);

  private:
    CoreVoicePolicy(Uuid principal, std::uint64_t generation,
                    std::shared_ptr<CoreVoiceTrace> trace);

    template <class Body> decltype(auto) step(Body&& body);
    template <class Call> pelko_status withState(Call&& call);

    CoreStorage storage_;
    Uuid principal_;
    std::uint64_t generation_ = 0;
    std::array<std::uint8_t, 32> consent_{};
    std::shared_ptr<CoreVoiceTrace> trace_;
};

} // namespace pelko
