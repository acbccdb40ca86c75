#pragma once

// The values the parts of the voice layer hand to each other: the tools a voice model may call,
// a parsed tool call, an agent the owner may mean, and an action waiting for the owner's spoken
// confirmation. Enumerations cross the native boundary as their raw values; a number outside a
// table is refused with CoreVoicePolicyError (invalid):
//
//   CoreVoiceTool tool = voiceToolFromRaw(code);              // 8 -> invalid
//   bool reads = voiceToolReadsOnly(tool);
//   std::string_view name = voiceToolName(tool);              // "list_sessions", ...

#include "core/agent_configuration/operator_agent_identity.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/command/core_command.h"
#include "core/identity/core_identity.h"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

enum class CoreVoiceTool : std::uint32_t {
    listSessions = 0,
    readAgent = 1,
    history = 2,
    send = 3,
    start = 4,
    stop = 5,
    answer = 6,
    cancel = 7,
};

// The eight tools in raw-value order.
inline constexpr std::array<CoreVoiceTool, 8> kCoreVoiceToolAllCases{
    CoreVoiceTool::listSessions, CoreVoiceTool::readAgent, CoreVoiceTool::history,
    CoreVoiceTool::send,         CoreVoiceTool::start,     CoreVoiceTool::stop,
    CoreVoiceTool::answer,       CoreVoiceTool::cancel};

// The tool's name in the tool list given to the voice model.
std::string_view voiceToolName(CoreVoiceTool tool);
// True for the three tools that only read.
constexpr bool voiceToolReadsOnly(CoreVoiceTool tool) {
    return static_cast<std::uint32_t>(tool) <= 2;
}
std::optional<CoreVoiceTool> voiceToolNamed(std::string_view name);

enum class CoreVoiceDecisionKind : std::uint32_t {
    none = 0,
    approve = 1,
    deny = 2,
    answers = 3,
    alwaysAllowHere = 4,
};

enum class CoreVoiceStopKind : std::uint32_t { none = 0, interrupt = 1, stop = 2 };

enum class CoreVoiceAction : std::uint32_t { persist = 0, dispatch = 1, receiptOnly = 2 };

// Native numbers into the voice vocabularies; CoreVoicePolicyError (invalid) outside the table.
CoreVoiceTool voiceToolFromRaw(std::uint32_t raw);
CoreVoiceDecisionKind voiceDecisionFromRaw(std::uint32_t raw);
CoreVoiceStopKind voiceStopKindFromRaw(std::uint32_t raw);
CoreVoiceAction voiceActionFromRaw(std::uint32_t raw);
CoreCommand::State voiceCommandStateFromRaw(std::uint32_t raw);

// One agent the owner may mean when speaking.
struct CoreVoiceCandidate {
    CoreSessionTarget target;
    std::string reference;
    OperatorAgentIdentity identity;

    CoreVoiceCandidate() = default;
    CoreVoiceCandidate(CoreSessionTarget target, std::string reference,
                       OperatorAgentIdentity identity)
        : target(target), reference(std::move(reference)), identity(std::move(identity)) {}

    friend bool operator==(const CoreVoiceCandidate&, const CoreVoiceCandidate&) = default;
};

// One parsed tool call of the voice model. Fields a tool does not fill are empty, 0, none or
// false.
struct CoreVoiceInvocation {
    CoreVoiceTool tool = CoreVoiceTool::listSessions;
    bool isRead = true;
    std::string agent;
    std::string text;
    std::string project;
    std::string name;
    CoreVoiceDecisionKind decision = CoreVoiceDecisionKind::none;
    CoreVoiceStopKind how = CoreVoiceStopKind::none;
    std::uint64_t after = 0;
    std::uint64_t offset = 0;
    std::string revision;
    std::string command;
    std::string model;
    std::string effort;
    std::string providerID;
    std::string variant;
    Bytes answers;   // compact JSON
    Bytes arguments; // the call's argument JSON exactly as the model sent it
    std::string computer;
    std::string queuedTask;
    bool secret = false; // text, prompt or answers hold something the redaction rules hide

    friend bool operator==(const CoreVoiceInvocation&, const CoreVoiceInvocation&) = default;
};

// An action of one of the five acting tools, waiting for or carried past the owner's
// confirmation.
struct CoreVoiceProposal {
    enum class Stage : std::uint32_t {
        proposed = 0,
        awaitingSave = 1,
        attempted = 2,
        cancelled = 3,
    };
    static Stage stageFromRaw(std::uint32_t raw); // CoreVoicePolicyError (invalid) above 3

    Uuid id;
    CoreVoiceTool tool = CoreVoiceTool::send;
    CoreSessionTarget target;
    Bytes digest;  // 32 bytes
    Bytes context; // 32 bytes
    std::uint64_t expiresMilliseconds = 0;
    Stage stage = Stage::proposed;
    CoreCommand::State state = CoreCommand::State::draft;
    std::uint64_t written = 0;
    std::uint64_t total = 0;

    friend bool operator==(const CoreVoiceProposal&, const CoreVoiceProposal&) = default;
};

} // namespace pelko
