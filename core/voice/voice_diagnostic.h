#pragma once

// One step of the voice policy as its diagnostics ring kept it: which operation ran, with which
// status, and where the held proposal and its command stood afterwards.
//
//   auto diagnostic = CoreVoiceDiagnostic::fromNative(entry);  // nothing for an unknown operation
//   boost::json::object coded = diagnostic->toJSON();          // operation as its number

#include "core/base/uuid.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <pelko/voice_trace.h>
#include <string>
#include <string_view>

namespace pelko {

struct CoreVoiceDiagnostic {
    enum class Operation : std::uint32_t {
        propose = 1,
        confirm = 2,
        saved = 3,
        saveFailed = 4,
        recover = 5,
        reconcile = 6,
        cancel = 7,
        spokenArm = 8,
        spokenReview = 9,
        readbackComplete = 10,
        spokenSeal = 11,
        spokenVerify = 12,
        spokenObserve = 13,
    };
    // "None" in tool, proposalStage, commandState and observation.
    static constexpr std::uint32_t none = PELKO_VOICE_DIAGNOSTIC_NONE;

    // Raw values 1 to 13; anything else is no operation.
    static std::optional<Operation> operationFromRaw(std::uint32_t raw);
    // The case name, as the core line of the trace log writes it ("saveFailed").
    static std::string_view operationName(Operation operation);

    std::uint64_t sequence = 0;
    std::uint64_t overwritten = 0;
    std::optional<Uuid> proposalID; // absent when the state held no proposal
    Operation operation = Operation::propose;
    std::int32_t status = 0;
    std::uint32_t tool = none;
    std::uint32_t proposalStage = none;
    std::uint32_t commandState = none;
    std::uint32_t observation = none;

    // The entry the native ring handed out; nothing when its operation is unknown.
    static std::optional<CoreVoiceDiagnostic> fromNative(const pelko_voice_diagnostic& entry);

    // "proposalID" is written only when present; every other key is required when read.
    boost::json::object toJSON() const;
    static CoreVoiceDiagnostic fromJSON(const boost::json::value& value, const std::string& path);

    friend bool operator==(const CoreVoiceDiagnostic&, const CoreVoiceDiagnostic&) = default;
};

} // namespace pelko
