#include "core/voice/voice_diagnostic.h"

#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <array>
#include <cstring>

namespace pelko {
namespace {

using Operation = CoreVoiceDiagnostic::Operation;

constexpr std::array<std::string_view, 13> kOperationNames{
    "propose",    "confirm",      "saved",        "saveFailed",   "recover",
    "reconcile",  "cancel",       "spokenArm",    "spokenReview", "readbackComplete",
    "spokenSeal", "spokenVerify", "spokenObserve"};

} // namespace

std::optional<Operation> CoreVoiceDiagnostic::operationFromRaw(std::uint32_t raw) {
    if (raw < 1 || raw > kOperationNames.size())
        return std::nullopt;
    return static_cast<Operation>(raw);
}

std::string_view CoreVoiceDiagnostic::operationName(Operation operation) {
    return kOperationNames[static_cast<std::uint32_t>(operation) - 1];
}

std::optional<CoreVoiceDiagnostic>
CoreVoiceDiagnostic::fromNative(const pelko_voice_diagnostic& entry) {
    auto operation = operationFromRaw(entry.operation);
    if (!operation)
        return std::nullopt;
    CoreVoiceDiagnostic d;
    d.sequence = entry.sequence;
    d.overwritten = entry.overwritten;
    Uuid::Octets octets{};
    std::memcpy(octets.data(), entry.proposal_id, octets.size());
    if (const Uuid id(octets); !id.isNil())
        d.proposalID = id;
    d.operation = *operation;
    d.status = entry.status;
    d.tool = entry.tool;
    d.proposalStage = entry.proposal_stage;
    d.commandState = entry.command_state;
    d.observation = entry.observation;
    return d;
}

boost::json::object CoreVoiceDiagnostic::toJSON() const {
    boost::json::object out;
    out["sequence"] = sequence;
    out["overwritten"] = overwritten;
    if (proposalID)
        out["proposalID"] = json::fromUuid(*proposalID);
    out["operation"] = static_cast<std::uint32_t>(operation);
    out["status"] = status;
    out["tool"] = tool;
    out["proposalStage"] = proposalStage;
    out["commandState"] = commandState;
    out["observation"] = observation;
    return out;
}

CoreVoiceDiagnostic CoreVoiceDiagnostic::fromJSON(const boost::json::value& value,
                                                  const std::string& path) {
    json::ObjectReader r(value, path);
    CoreVoiceDiagnostic d;
    d.sequence = r.integer<std::uint64_t>("sequence");
    d.overwritten = r.integer<std::uint64_t>("overwritten");
    d.proposalID = r.optionalUuid("proposalID");
    auto operation = operationFromRaw(r.integer<std::uint32_t>("operation"));
    if (!operation)
        throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf("operation"),
                              "unknown operation");
    d.operation = *operation;
    d.status = r.integer<std::int32_t>("status");
    d.tool = r.integer<std::uint32_t>("tool");
    d.proposalStage = r.integer<std::uint32_t>("proposalStage");
    d.commandState = r.integer<std::uint32_t>("commandState");
    d.observation = r.integer<std::uint32_t>("observation");
    return d;
}

} // namespace pelko
