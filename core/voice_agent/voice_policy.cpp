#include "core/voice_agent/voice_policy.h"

#include "core/bytes/byte_helpers.h"
#include "core/platform/main_thread.h"
#include "core/voice/voice_policy_error.h"
#include "core/voice/voice_tools.h"

#include <algorithm>
#include <boost/asio/post.hpp>
#include <cstring>
#include <pelko/voice_policy.h>
#include <string.h>

namespace pelko {
namespace {

void throwInvalid() {
    throw CoreVoicePolicyError(CoreVoicePolicyError::Case::invalid);
}

void copyId(std::uint8_t (&out)[16], const Uuid& id) {
    std::memcpy(out, id.octets().data(), 16);
}

// Exactly 32 bytes, or invalid before anything crosses.
void copy32(std::uint8_t (&out)[32], ByteView bytes) {
    if (bytes.size() != 32)
        throwInvalid();
    std::memcpy(out, bytes.data(), 32);
}

pelko_voice_attention nativeAttention(const CoreVoiceAttention& item) {
    pelko_voice_attention record{};
    record.target = item.target.native();
    record.sequence = item.sequence;
    record.kind = static_cast<std::uint32_t>(item.kind);
    return record;
}

CoreVoiceAttention attentionOf(const pelko_voice_attention& record) {
    if (record.kind > 3)
        throwInvalid();
    return {CoreSessionTarget(record.target), record.sequence,
            static_cast<CoreVoiceAttention::Kind>(record.kind)};
}

pelko_voice_attention_gate nativeGate(const CoreVoiceAttentionGate& gate) {
    return {{gate.first, gate.second, gate.third, static_cast<std::uint8_t>(gate.flag ? 1 : 0)}};
}

pelko_voice_bytes viewOf(std::string_view text) {
    return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

// The command must be the one made from the proposal, for the proposal's agent and total.
void checkCommand(const CoreVoiceProposal& proposal, const CorePendingCommand& command) {
    if (command.id != proposal.id || !command.target || *command.target != proposal.target ||
        command.lifecycle.total != proposal.total) {
        throwInvalid();
    }
}

} // namespace

std::shared_ptr<CoreVoicePolicy> CoreVoicePolicy::make(async::MainExecutor main, Uuid sessionID,
                                                       Uuid principal, std::uint64_t generation,
                                                       std::optional<CoreSessionTarget> target,
                                                       std::uint64_t nowMilliseconds,
                                                       std::shared_ptr<CoreVoiceTrace> trace) {
    if (!trace)
        trace = CoreVoiceTrace::make(main, sessionID, false);
    std::unique_ptr<CoreVoicePolicy> made(new CoreVoicePolicy(principal, generation, trace));
    pelko_voice_policy_config config{};
    copyId(config.session_id, sessionID);
    copyId(config.principal, principal);
    config.generation = generation;
    std::memcpy(config.consent, made->consent_.data(), 32);
    config.now_ms = nowMilliseconds;
    if (target) {
        config.has_target = 1;
        config.target = target->native();
    }
    const pelko_status status = made->storage_.initialize([&](void* block, std::size_t size) {
        return pelko_voice_policy_init(block, size, &config);
    });
    explicit_bzero(config.consent, sizeof config.consent);
    CoreVoicePolicyError::check(status);
    // The last reference may go on any thread; the wipe and the trace's teardown run on main.
    return std::shared_ptr<CoreVoicePolicy>(made.release(), [main](CoreVoicePolicy* last) {
        boost::asio::post(
            main, [owned = std::unique_ptr<CoreVoicePolicy>(last)]() mutable { owned.reset(); });
    });
}

CoreVoicePolicy::CoreVoicePolicy(Uuid principal, std::uint64_t generation,
                                 std::shared_ptr<CoreVoiceTrace> trace)
    : storage_(CoreStorage::Kind::voicePolicy), principal_(principal), generation_(generation),
      trace_(std::move(trace)) {
    if (coreFillRandom(consent_.data(), static_cast<std::ptrdiff_t>(consent_.size())) != 0)
        throwInvalid();
}

CoreVoicePolicy::~CoreVoicePolicy() {
    // The storage wipes the block when it goes; the object's own copy goes here.
    explicit_bzero(consent_.data(), consent_.size());
}

template <class Call> pelko_status CoreVoicePolicy::withState(Call&& call) {
    return storage_.withBlock([&](void* block, std::size_t) { return call(block); });
}

template <class Body> decltype(auto) CoreVoicePolicy::step(Body&& body) {
    try {
        if constexpr (std::is_void_v<decltype(body())>) {
            body();
            drainDiagnostics();
        } else {
            auto result = body();
            drainDiagnostics();
            return result;
        }
    } catch (...) {
        drainDiagnostics();
        throw;
    }
}

CoreVoiceProposal CoreVoicePolicy::propose(const CoreVoiceInvocation& invocation, const Uuid& id,
                                           const CoreSessionTarget& target, ByteView context,
                                           std::uint64_t total, std::uint64_t nowMilliseconds) {
    platform::requireMainThread();
    return step([&] {
        pelko_voice_proposal_request request{};
        copyId(request.id, id);
        request.tool = static_cast<std::uint32_t>(invocation.tool);
        request.target = target.native();
        copy32(request.context, context);
        request.total = total;
        pelko_voice_proposal out{};
        CoreVoicePolicyError::check(withState([&](void* state) {
            return pelko_voice_policy_propose(state, &request, invocation.arguments.data(),
                                              invocation.arguments.size(), nowMilliseconds, &out);
        }));
        return coreVoiceProposal(out);
    });
}

CoreVoiceAction CoreVoicePolicy::confirm(const CoreVoiceProposal& proposal, ByteView arguments,
                                         const CoreSessionTarget& target, ByteView context,
                                         std::uint64_t nowMilliseconds) {
    platform::requireMainThread();
    return step([&] {
        pelko_voice_confirmation_scope scope{};
        scope.target = target.native();
        copy32(scope.context, context);
        pelko_voice_confirmation confirmation{};
        confirmation.version = 1;
        copyId(confirmation.principal, principal_);
        confirmation.generation = generation_;
        copy32(confirmation.proposal_digest, proposal.digest);
        std::memcpy(confirmation.consent, consent_.data(), 32);
        std::uint32_t action = 0;
        const pelko_status status = withState([&](void* state) {
            return pelko_voice_policy_confirm(state, &confirmation, &scope, arguments.data(),
                                              arguments.size(), nowMilliseconds, &action);
        });
        explicit_bzero(confirmation.consent, sizeof confirmation.consent);
        CoreVoicePolicyError::check(status);
        if (action >= 3)
            throwInvalid();
        return voiceActionFromRaw(action);
    });
}

CoreVoiceAction CoreVoicePolicy::saved(const CoreVoiceProposal& proposal,
                                       const CorePendingCommand& command) {
    platform::requireMainThread();
    return step([&] {
        std::uint8_t digest[32];
        copy32(digest, proposal.digest);
        checkCommand(proposal, command);
        if (command.lifecycle.state != CoreCommand::State::uncertain ||
            command.lifecycle.written != 0) {
            throwInvalid();
        }
        std::uint32_t action = 0;
        CoreVoicePolicyError::check(withState([&](void* state) {
            return pelko_voice_policy_saved(state, proposal.id.octets().data(), digest, &action);
        }));
        return voiceActionFromRaw(action);
    });
}

void CoreVoicePolicy::saveFailed(const CoreVoiceProposal& proposal) {
    platform::requireMainThread();
    step([&] {
        std::uint8_t digest[32];
        copy32(digest, proposal.digest);
        CoreVoicePolicyError::check(withState([&](void* state) {
            return pelko_voice_policy_save_failed(state, proposal.id.octets().data(), digest);
        }));
    });
}

void CoreVoicePolicy::recover(const CoreVoiceProposal& proposal) {
    platform::requireMainThread();
    step([&] {
        std::uint8_t digest[32];
        copy32(digest, proposal.digest);
        CoreVoicePolicyError::check(withState([&](void* state) {
            return pelko_voice_policy_recover(state, proposal.id.octets().data(), digest);
        }));
    });
}

void CoreVoicePolicy::reconcile(const CoreVoiceProposal& proposal,
                                const CorePendingCommand& command) {
    platform::requireMainThread();
    step([&] {
        std::uint8_t digest[32];
        copy32(digest, proposal.digest);
        checkCommand(proposal, command);
        CoreVoicePolicyError::check(withState([&](void* state) {
            return pelko_voice_policy_reconcile(state, proposal.id.octets().data(), digest,
                                                static_cast<std::uint32_t>(command.lifecycle.state),
                                                command.lifecycle.written);
        }));
    });
}

bool CoreVoicePolicy::cancel(const CoreVoiceProposal& proposal) {
    platform::requireMainThread();
    return step([&] {
        std::uint8_t digest[32];
        copy32(digest, proposal.digest);
        std::uint32_t withdrawn = 0;
        CoreVoicePolicyError::check(withState([&](void* state) {
            return pelko_voice_policy_cancel(state, proposal.id.octets().data(), digest,
                                             &withdrawn);
        }));
        return withdrawn == 1;
    });
}

CoreVoiceProposal CoreVoicePolicy::current() {
    platform::requireMainThread();
    pelko_voice_proposal out{};
    CoreVoicePolicyError::check(
        withState([&](void* state) { return pelko_voice_policy_current(state, &out); }));
    return coreVoiceProposal(out);
}

void CoreVoicePolicy::drainDiagnostics() {
    platform::requireMainThread();
    using Trace = CoreVoiceTrace;
    auto failure = [this](std::uint32_t code) {
        auto record = trace_->nativeRecord(Trace::Stage::core, Trace::Event::coreTransition);
        record.outcome = voiceTraceCode(Trace::Outcome::none);
        record.failure = voiceTraceCode(Trace::Failure::invalid);
        record.code = code;
        trace_->append(record);
    };
    for (int reads = 0; reads < 32; ++reads) {
        pelko_voice_diagnostic entry{};
        std::uint32_t read = 0;
        const pelko_status status = withState(
            [&](void* state) { return pelko_voice_policy_read_diagnostic(state, &entry, &read); });
        if (status != PELKO_OK) {
            failure(status);
            return;
        }
        if (read == 0)
            return;
        auto diagnostic = CoreVoiceDiagnostic::fromNative(entry);
        if (!diagnostic) {
            failure(0);
            return;
        }
        auto record = trace_->nativeRecord(Trace::Stage::core, Trace::Event::coreTransition,
                                           diagnostic->proposalID);
        record.outcome =
            voiceTraceCode(entry.status == 0 ? Trace::Outcome::succeeded : Trace::Outcome::failed);
        record.code = static_cast<std::uint32_t>(entry.status);
        record.value = entry.operation;
        trace_->append(record, std::move(diagnostic));
    }
}

CoreVoiceCandidate CoreVoicePolicy::resolve(std::string_view words,
                                            const std::vector<CoreVoiceCandidate>& candidates,
                                            std::uint64_t nowMilliseconds) {
    platform::requireMainThread();
    if (candidates.size() > PELKO_VOICE_CANDIDATES)
        throw CoreVoicePolicyError(CoreVoicePolicyError::Case::limit);
    // The four texts of every candidate in one buffer, views taken once it stops growing.
    std::string packed;
    for (const auto& c : candidates)
        packed += c.reference + c.identity.name + c.identity.project + c.identity.host;
    std::vector<pelko_voice_candidate> native;
    native.reserve(candidates.size());
    std::size_t at = 0;
    auto take = [&](const std::string& text) {
        const pelko_voice_bytes view{reinterpret_cast<const std::uint8_t*>(packed.data()) + at,
                                     text.size()};
        at += text.size();
        return view;
    };
    for (const auto& c : candidates) {
        pelko_voice_candidate n{};
        n.target = c.target.native();
        n.reference = take(c.reference);
        n.name = take(c.identity.name);
        n.project = take(c.identity.project);
        n.host = take(c.identity.host);
        native.push_back(n);
    }
    std::uint64_t index = 0;
    CoreVoicePolicyError::check(withState([&](void* state) {
        return pelko_voice_candidate_resolve(state, native.data(), native.size(), viewOf(words),
                                             nowMilliseconds, &index);
    }));
    if (index >= candidates.size())
        throwInvalid();
    return candidates[index];
}

bool CoreVoicePolicy::observeAttention(const CoreVoiceAttention& item) {
    platform::requireMainThread();
    const pelko_voice_attention record = nativeAttention(item);
    std::uint32_t result = 0;
    CoreVoicePolicyError::check(withState(
        [&](void* state) { return pelko_voice_attention_observe(state, &record, &result); }));
    return result == 0;
}

bool CoreVoicePolicy::observeAttentionQuietly(const CoreVoiceAttention& item) {
    platform::requireMainThread();
    const pelko_voice_attention record = nativeAttention(item);
    std::uint32_t result = 0;
    CoreVoicePolicyError::check(withState([&](void* state) {
        return pelko_voice_attention_observe_quietly(state, &record, &result);
    }));
    return result == 0;
}

std::vector<CoreVoiceAttention> CoreVoicePolicy::attention(const CoreVoiceAttentionGate& gate,
                                                           std::size_t limit) {
    platform::requireMainThread();
    const pelko_voice_attention_gate native = nativeGate(gate);
    std::array<pelko_voice_attention, 32> records{};
    const std::size_t capacity = std::clamp<std::size_t>(limit, 1, records.size());
    std::size_t count = 0;
    CoreVoicePolicyError::check(withState([&](void* state) {
        return pelko_voice_attention_list(state, &native, records.data(), capacity, &count);
    }));
    std::vector<CoreVoiceAttention> out;
    for (std::size_t i = 0; i < count && i < capacity; ++i)
        out.push_back(attentionOf(records[i]));
    return out;
}

std::optional<CoreVoiceAttention>
CoreVoicePolicy::nextAttention(const CoreVoiceAttentionGate& gate) {
    platform::requireMainThread();
    const pelko_voice_attention_gate native = nativeGate(gate);
    pelko_voice_attention record{};
    std::uint32_t found = 0;
    CoreVoicePolicyError::check(withState(
        [&](void* state) { return pelko_voice_attention_next(state, &native, &record, &found); }));
    if (found != 1)
        return std::nullopt;
    return attentionOf(record);
}

void CoreVoicePolicy::dismissAttention(const CoreVoiceAttention& item) {
    platform::requireMainThread();
    const pelko_target target = item.target.native();
    CoreVoicePolicyError::check(withState(
        [&](void* state) { return pelko_voice_attention_dismiss(state, &target, item.sequence); }));
}

std::uint64_t CoreVoicePolicy::clearAttention(const CoreSessionTarget& target,
                                              std::uint64_t through) {
    platform::requireMainThread();
    const pelko_target native = target.native();
    std::uint64_t count = 0;
    CoreVoicePolicyError::check(withState(
        [&](void* state) { return pelko_voice_attention_clear(state, &native, through, &count); }));
    return count;
}

} // namespace pelko
