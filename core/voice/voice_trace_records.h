#pragma once

// The values of a voice session's trace: its vocabularies, one record, and the snapshot that
// copies a whole trace out. The trace itself (CoreVoiceTrace) names them as its nested types.
// Each vocabulary's enum value is the code the native ring keeps it under:
//
//   auto stage = voiceTraceFromRaw<CoreVoiceTraceStage>("bargeIn");   // "BargeIn" gives nothing
//   std::string_view text = voiceTraceRaw(CoreVoiceTraceEvent::coreTransition);
//   auto record = CoreVoiceTraceRecord::fromJSON(json, "record");

#include "core/base/enum_names.h"
#include "core/base/uuid.h"
#include "core/json/json_reader.h"
#include "core/voice/voice_diagnostic.h"
#include "core/voice/voice_service_session_id.h"

#include <array>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

enum class CoreVoiceTraceStage : std::uint32_t {
    session,
    fundingRefresh,
    audioAuthorization,
    audioPreparation,
    audioStart,
    fundingOpen,
    fundingClose,
    socketStartup,
    audioInput,
    audioOutput,
    inference,
    tool,
    readback,
    confirmationTranscription,
    command,
    receipt,
    cleanup,
    core,
    proposal,
    bargeIn,
};

enum class CoreVoiceTraceEvent : std::uint32_t {
    began,
    ended,
    phase,
    linked,
    firstFrame,
    counters,
    routeChanged,
    interrupted,
    muted,
    unmuted,
    outputPaused,
    queueOverflow,
    startupDeadline,
    sessionDeadline,
    staleCompletion,
    updateRejected,
    updateAcknowledged,
    coreTransition,
    failure,
    resolved,
};

enum class CoreVoiceTraceOutcome : std::uint32_t { none, succeeded, cancelled, failed };

enum class CoreVoiceTraceFailure : std::uint32_t {
    none,
    cancelled,
    transport,
    invalidResponse,
    billing,
    unavailable,
    invalid,
    clarify,
    ambiguous,
    expired,
    changedContext,
    permission,
    stale,
    limit,
    localHost,
    audio,
    other,
};

// Native code 0 means no platform error, so the domains count from 1.
enum class CoreVoiceTraceSystemDomain : std::uint32_t { url = 1, cocoa, posix, audio };

// How a spoken proposal ended; no raw value 0.
enum class CoreVoiceTraceProposalEnd : std::uint32_t {
    confirmed = 1,
    withdrawn,
    dismissed,
    unreachable,
    abandoned,
};

// How the user speaking over the voice ended; no raw value 0.
enum class CoreVoiceTraceBargeInEnd : std::uint32_t {
    stopWord = 1,
    yielded,
    replaced,
    backchannel,
    ended,
    undecided,
};

// (case, raw text) of each string vocabulary, in table order.
template <class E> struct CoreVoiceTraceVocabulary;

#define PELKO_VOICE_TRACE_VOCABULARY(E, N)                                                         \
    template <> struct CoreVoiceTraceVocabulary<E> { static const EnumNames<E, N> table; }
PELKO_VOICE_TRACE_VOCABULARY(CoreVoiceTraceStage, 20);
PELKO_VOICE_TRACE_VOCABULARY(CoreVoiceTraceEvent, 20);
PELKO_VOICE_TRACE_VOCABULARY(CoreVoiceTraceOutcome, 4);
PELKO_VOICE_TRACE_VOCABULARY(CoreVoiceTraceFailure, 17);
PELKO_VOICE_TRACE_VOCABULARY(CoreVoiceTraceSystemDomain, 4);
#undef PELKO_VOICE_TRACE_VOCABULARY

template <class E> std::string_view voiceTraceRaw(E value) {
    return enumName(value, CoreVoiceTraceVocabulary<E>::table);
}
// Exactly the case name; any other spelling gives nothing.
template <class E> std::optional<E> voiceTraceFromRaw(std::string_view text) {
    return enumFromName(text, CoreVoiceTraceVocabulary<E>::table);
}
// Every case in table order.
template <class E> auto voiceTraceAllCases() {
    const auto& table = CoreVoiceTraceVocabulary<E>::table;
    std::array<E, std::tuple_size_v<std::decay_t<decltype(table)>>> cases{};
    for (std::size_t i = 0; i < cases.size(); ++i)
        cases[i] = table[i].first;
    return cases;
}

// The native code of a value, and the value of a code (nothing outside the table).
template <class E> constexpr std::uint32_t voiceTraceCode(E value) {
    return static_cast<std::uint32_t>(value);
}
template <class E> std::optional<E> voiceTraceFromCode(std::uint32_t code) {
    for (const auto& [value, text] : CoreVoiceTraceVocabulary<E>::table)
        if (voiceTraceCode(value) == code)
            return value;
    return std::nullopt;
}
std::optional<CoreVoiceTraceProposalEnd> voiceProposalEndFromRaw(std::uint32_t raw);
std::optional<CoreVoiceTraceBargeInEnd> voiceBargeInEndFromRaw(std::uint32_t raw);

struct CoreVoiceTraceSystemFailure {
    CoreVoiceTraceSystemDomain domain = CoreVoiceTraceSystemDomain::posix;
    std::int64_t code = 0;

    boost::json::object toJSON() const;
    static CoreVoiceTraceSystemFailure fromJSON(const boost::json::value& value,
                                                const std::string& path);
    friend bool operator==(const CoreVoiceTraceSystemFailure&,
                           const CoreVoiceTraceSystemFailure&) = default;
};

struct CoreVoiceTraceRecord {
    Uuid traceID;
    std::uint64_t sequence = 0;
    std::uint64_t elapsedMicroseconds = 0;
    CoreVoiceTraceStage stage = CoreVoiceTraceStage::session;
    CoreVoiceTraceEvent event = CoreVoiceTraceEvent::phase;
    CoreVoiceTraceOutcome outcome = CoreVoiceTraceOutcome::none;
    CoreVoiceTraceFailure failure = CoreVoiceTraceFailure::none;
    std::optional<Uuid> spanID; // exactly on began and ended records
    std::optional<Uuid> relatedID;
    std::uint32_t code = 0;
    std::uint64_t value = 0;
    std::uint64_t durationMicroseconds = 0;
    std::optional<CoreVoiceDiagnostic> core;
    std::optional<CoreVoiceServiceSessionID> serviceSession;
    std::optional<CoreVoiceTraceSystemFailure> systemFailure;

    // Optional members are left out when absent; reading takes a null as absent.
    boost::json::object toJSON() const;
    static CoreVoiceTraceRecord fromJSON(const boost::json::value& value, const std::string& path);

    friend bool operator==(const CoreVoiceTraceRecord&, const CoreVoiceTraceRecord&) = default;
};

struct CoreVoiceTraceSnapshot {
    static constexpr std::int64_t currentVersion = 2;

    std::int64_t version = currentVersion; // any integer reads and is kept as read
    Uuid traceID;
    std::uint64_t overwrittenRecords = 0;
    std::uint64_t refusedSpans = 0;
    std::int64_t activeSpans = 0;
    std::optional<CoreVoiceServiceSessionID> serviceSession;
    std::vector<CoreVoiceTraceRecord> records; // oldest first

    boost::json::object toJSON() const;
    static CoreVoiceTraceSnapshot fromJSON(const boost::json::value& value,
                                           const std::string& path);
};

} // namespace pelko
