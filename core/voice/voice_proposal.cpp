/*
 * Converts between the voice layer's enumerations and the numbers and names used outside it.
 * Numbers pass through one shared range check that throws, while an unknown tool name simply gives
 * nothing.
 */
#include "core/voice/voice_proposal.h"

#include "core/voice/voice_policy_error.h"

namespace pelko {
namespace {

constexpr std::array<std::string_view, 8> kToolNames{
    "list_sessions", "read_agent", "history", "send", "start", "stop", "answer", "cancel"};

// A native number as an enumeration whose raw values run from 0 to `last`.
template <class E> E fromRaw(std::uint32_t raw, E last) {
    // One upper bound is enough because raw is unsigned and the tables have no gaps. With cancel
    // (7) as last, 7 is cast and 8 throws. A value added at the end of an enumeration must also
    // become the last passed by its converter.
    if (raw > static_cast<std::uint32_t>(last))
        throw CoreVoicePolicyError(CoreVoicePolicyError::Case::invalid);
    return static_cast<E>(raw);
}

} // namespace

std::string_view voiceToolName(CoreVoiceTool tool) {
    return kToolNames[static_cast<std::size_t>(tool)];
}

// Compares whole names exactly, so "Send" finds nothing.
std::optional<CoreVoiceTool> voiceToolNamed(std::string_view name) {
    for (auto tool : kCoreVoiceToolAllCases) {
        if (voiceToolName(tool) == name)
            return tool;
    }
    return std::nullopt;
}

CoreVoiceTool voiceToolFromRaw(std::uint32_t raw) {
    return fromRaw(raw, CoreVoiceTool::cancel);
}

CoreVoiceDecisionKind voiceDecisionFromRaw(std::uint32_t raw) {
    return fromRaw(raw, CoreVoiceDecisionKind::alwaysAllowHere);
}

CoreVoiceStopKind voiceStopKindFromRaw(std::uint32_t raw) {
    return fromRaw(raw, CoreVoiceStopKind::stop);
}

CoreVoiceAction voiceActionFromRaw(std::uint32_t raw) {
    return fromRaw(raw, CoreVoiceAction::receiptOnly);
}

CoreCommand::State voiceCommandStateFromRaw(std::uint32_t raw) {
    return fromRaw(raw, CoreCommand::State::uncertain);
}

CoreVoiceProposal::Stage CoreVoiceProposal::stageFromRaw(std::uint32_t raw) {
    return fromRaw(raw, Stage::cancelled);
}

} // namespace pelko
