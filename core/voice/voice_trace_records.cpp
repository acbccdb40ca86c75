/*
 * Holds the written names of the trace vocabularies and codes trace records and snapshots as JSON
 * and back. A snapshot codes its records one by one, and a record hands its diagnostic, service
 * session and system failure to their own coders. The decoders mirror the encoders key for key and
 * pass the path down, so an error deep inside names its place. Enumerations are written by name,
 * so their numbers can change without altering stored traces, but a changed name or key does alter
 * them.
 */
#include "core/voice/voice_trace_records.h"

#include "core/base/enum_names.h"
#include "core/json/json_values.h"

#include <boost/json/array.hpp>

namespace pelko {

using Stage = CoreVoiceTraceStage;
using Event = CoreVoiceTraceEvent;
using Outcome = CoreVoiceTraceOutcome;
using Failure = CoreVoiceTraceFailure;
using Domain = CoreVoiceTraceSystemDomain;

// The names are the coded form: a trace holding "bargeIn" can be decoded only while that spelling
// stays in its row. A new stage needs a row here and a larger count in the type.
const EnumNames<Stage, 20> CoreVoiceTraceVocabulary<Stage>::table{{
    {Stage::session, "session"},
    {Stage::fundingRefresh, "fundingRefresh"},
    {Stage::audioAuthorization, "audioAuthorization"},
    {Stage::audioPreparation, "audioPreparation"},
    {Stage::audioStart, "audioStart"},
    {Stage::fundingOpen, "fundingOpen"},
    {Stage::fundingClose, "fundingClose"},
    {Stage::socketStartup, "socketStartup"},
    {Stage::audioInput, "audioInput"},
    {Stage::audioOutput, "audioOutput"},
    {Stage::inference, "inference"},
    {Stage::tool, "tool"},
    {Stage::readback, "readback"},
    {Stage::confirmationTranscription, "confirmationTranscription"},
    {Stage::command, "command"},
    {Stage::receipt, "receipt"},
    {Stage::cleanup, "cleanup"},
    {Stage::core, "core"},
    {Stage::proposal, "proposal"},
    {Stage::bargeIn, "bargeIn"},
}};

const EnumNames<Event, 20> CoreVoiceTraceVocabulary<Event>::table{{
    {Event::began, "began"},
    {Event::ended, "ended"},
    {Event::phase, "phase"},
    {Event::linked, "linked"},
    {Event::firstFrame, "firstFrame"},
    {Event::counters, "counters"},
    {Event::routeChanged, "routeChanged"},
    {Event::interrupted, "interrupted"},
    {Event::muted, "muted"},
    {Event::unmuted, "unmuted"},
    {Event::outputPaused, "outputPaused"},
    {Event::queueOverflow, "queueOverflow"},
    {Event::startupDeadline, "startupDeadline"},
    {Event::sessionDeadline, "sessionDeadline"},
    {Event::staleCompletion, "staleCompletion"},
    {Event::updateRejected, "updateRejected"},
    {Event::updateAcknowledged, "updateAcknowledged"},
    {Event::coreTransition, "coreTransition"},
    {Event::failure, "failure"},
    {Event::resolved, "resolved"},
}};

// A record always writes its outcome, so "none" is a real name here and stands for the absence of
// a result.
const EnumNames<Outcome, 4> CoreVoiceTraceVocabulary<Outcome>::table{{
    {Outcome::none, "none"},
    {Outcome::succeeded, "succeeded"},
    {Outcome::cancelled, "cancelled"},
    {Outcome::failed, "failed"},
}};

// Includes the nine names of CoreVoicePolicyError, from "invalid" to "limit", in the same spelling
// as its own table. Renaming one on a single side would make traces and errors disagree.
const EnumNames<Failure, 17> CoreVoiceTraceVocabulary<Failure>::table{{
    {Failure::none, "none"},
    {Failure::cancelled, "cancelled"},
    {Failure::transport, "transport"},
    {Failure::invalidResponse, "invalidResponse"},
    {Failure::billing, "billing"},
    {Failure::unavailable, "unavailable"},
    {Failure::invalid, "invalid"},
    {Failure::clarify, "clarify"},
    {Failure::ambiguous, "ambiguous"},
    {Failure::expired, "expired"},
    {Failure::changedContext, "changedContext"},
    {Failure::permission, "permission"},
    {Failure::stale, "stale"},
    {Failure::limit, "limit"},
    {Failure::localHost, "localHost"},
    {Failure::audio, "audio"},
    {Failure::other, "other"},
}};

// Has no "none" row, unlike the outcomes and failures: when there is no system failure, the record
// leaves out the whole object.
const EnumNames<Domain, 4> CoreVoiceTraceVocabulary<Domain>::table{{
    {Domain::url, "url"},
    {Domain::cocoa, "cocoa"},
    {Domain::posix, "posix"},
    {Domain::audio, "audio"},
}};

// Valid ends start at 1, so 0 gives nothing, as does 6. The range must be tested before the cast,
// which would accept any number. The result is an empty optional rather than the exception the
// proposal converters throw.
std::optional<CoreVoiceTraceProposalEnd> voiceProposalEndFromRaw(std::uint32_t raw) {
    if (raw < 1 || raw > 5)
        return std::nullopt;
    return static_cast<CoreVoiceTraceProposalEnd>(raw);
}

// The same rule with one more value: 6 is accepted here, 0 and 7 are not.
std::optional<CoreVoiceTraceBargeInEnd> voiceBargeInEndFromRaw(std::uint32_t raw) {
    if (raw < 1 || raw > 6)
        return std::nullopt;
    return static_cast<CoreVoiceTraceBargeInEnd>(raw);
}

namespace {

// The enumeration type alone selects the table, so a field cannot be read against another
// vocabulary's names by mistake.
template <class E> E readVocabulary(const json::ObjectReader& r, std::string_view key) {
    return r.raw(key, CoreVoiceTraceVocabulary<E>::table);
}

// Shared by records and snapshots. An absent session gives nothing, but one that is present and
// malformed throws from fromJSON instead of being treated as absent.
std::optional<CoreVoiceServiceSessionID> optionalSession(const json::ObjectReader& r) {
    const auto* found = r.optionalValue("serviceSession");
    if (!found)
        return std::nullopt;
    return CoreVoiceServiceSessionID::fromJSON(*found, r.pathOf("serviceSession"));
}

} // namespace

boost::json::object CoreVoiceTraceSystemFailure::toJSON() const {
    boost::json::object out;
    out["domain"] = voiceTraceRaw(domain);
    out["code"] = code;
    return out;
}

CoreVoiceTraceSystemFailure CoreVoiceTraceSystemFailure::fromJSON(const boost::json::value& value,
                                                                  const std::string& path) {
    json::ObjectReader r(value, path);
    // Braces evaluate their items from left to right, so domain is read before code, and when both
    // are bad the error is about domain.
    return {readVocabulary<Domain>(r, "domain"), r.integer<std::int64_t>("code")};
}

// The seven leading fields and the three counts are written every time, even when zero or "none".
// The five optional fields are left out when empty, never written as null, so a reader can tell
// absence from a zero value.
boost::json::object CoreVoiceTraceRecord::toJSON() const {
    boost::json::object out;
    out["traceID"] = json::fromUuid(traceID);
    out["sequence"] = sequence;
    out["elapsedMicroseconds"] = elapsedMicroseconds;
    out["stage"] = voiceTraceRaw(stage);
    out["event"] = voiceTraceRaw(event);
    out["outcome"] = voiceTraceRaw(outcome);
    out["failure"] = voiceTraceRaw(failure);
    if (spanID)
        out["spanID"] = json::fromUuid(*spanID);
    if (relatedID)
        out["relatedID"] = json::fromUuid(*relatedID);
    out["code"] = code;
    out["value"] = value;
    out["durationMicroseconds"] = durationMicroseconds;
    if (core)
        out["core"] = core->toJSON();
    if (serviceSession)
        out["serviceSession"] = serviceSession->toJSON();
    if (systemFailure)
        out["systemFailure"] = systemFailure->toJSON();
    return out;
}

// Fields are read one after another into a local record, so a bad field throws and the caller gets
// no partly filled record. Each key and integer type has to match what toJSON writes.
CoreVoiceTraceRecord CoreVoiceTraceRecord::fromJSON(const boost::json::value& value,
                                                    const std::string& path) {
    json::ObjectReader r(value, path);
    CoreVoiceTraceRecord record;
    record.traceID = r.uuid("traceID");
    record.sequence = r.integer<std::uint64_t>("sequence");
    record.elapsedMicroseconds = r.integer<std::uint64_t>("elapsedMicroseconds");
    record.stage = readVocabulary<Stage>(r, "stage");
    record.event = readVocabulary<Event>(r, "event");
    record.outcome = readVocabulary<Outcome>(r, "outcome");
    record.failure = readVocabulary<Failure>(r, "failure");
    record.spanID = r.optionalUuid("spanID");
    record.relatedID = r.optionalUuid("relatedID");
    record.code = r.integer<std::uint32_t>("code");
    record.value = r.integer<std::uint64_t>("value");
    record.durationMicroseconds = r.integer<std::uint64_t>("durationMicroseconds");
    // The nested path is extended with the key, so an error inside the diagnostic is reported
    // under "core" and not at the record itself.
    if (const auto* core = r.optionalValue("core"))
        record.core = CoreVoiceDiagnostic::fromJSON(*core, r.pathOf("core"));
    record.serviceSession = optionalSession(r);
    if (const auto* failure = r.optionalValue("systemFailure"))
        record.systemFailure =
            CoreVoiceTraceSystemFailure::fromJSON(*failure, r.pathOf("systemFailure"));
    return record;
}

// The snapshot's own traceID and service session are written beside those of its records. Nothing
// here compares them, so agreement between the two levels rests with whoever fills the snapshot.
boost::json::object CoreVoiceTraceSnapshot::toJSON() const {
    boost::json::object out;
    out["version"] = version;
    out["traceID"] = json::fromUuid(traceID);
    out["overwrittenRecords"] = overwrittenRecords;
    out["refusedSpans"] = refusedSpans;
    out["activeSpans"] = activeSpans;
    if (serviceSession)
        out["serviceSession"] = serviceSession->toJSON();
    // Records keep their order from the vector, and an empty snapshot still writes "records" as an
    // empty array, not a missing key.
    boost::json::array coded;
    coded.reserve(records.size());
    for (const auto& record : records)
        coded.push_back(record.toJSON());
    // Moved because the array can hold many nested objects, which a copy would duplicate.
    out["records"] = std::move(coded);
    return out;
}

CoreVoiceTraceSnapshot CoreVoiceTraceSnapshot::fromJSON(const boost::json::value& value,
                                                        const std::string& path) {
    json::ObjectReader r(value, path);
    CoreVoiceTraceSnapshot snapshot;
    // Kept as read and not compared with any known version here.
    snapshot.version = r.integer<std::int64_t>("version");
    snapshot.traceID = r.uuid("traceID");
    snapshot.overwrittenRecords = r.integer<std::uint64_t>("overwrittenRecords");
    snapshot.refusedSpans = r.integer<std::uint64_t>("refusedSpans");
    snapshot.activeSpans = r.integer<std::int64_t>("activeSpans");
    snapshot.serviceSession = optionalSession(r);
    // The path at belongs to the element being read, so an error in one record names that record
    // rather than the list.
    snapshot.records = r.list("records", [](const boost::json::value& v, const std::string& at) {
        return CoreVoiceTraceRecord::fromJSON(v, at);
    });
    return snapshot;
}

} // namespace pelko
