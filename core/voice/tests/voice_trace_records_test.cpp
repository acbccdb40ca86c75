#include "core/json/json_error.h"
#include "core/voice/voice_diagnostic.h"
#include "core/voice/voice_trace_records.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <string>
#include <vector>

namespace pelko {
namespace {

template <class E> std::vector<std::string> rawValues() {
    std::vector<std::string> out;
    std::uint32_t code = voiceTraceCode(voiceTraceAllCases<E>()[0]);
    for (E value : voiceTraceAllCases<E>()) {
        EXPECT_EQ(voiceTraceCode(value), code++) << voiceTraceRaw(value);
        EXPECT_EQ(voiceTraceFromCode<E>(voiceTraceCode(value)), value);
        EXPECT_EQ(voiceTraceFromRaw<E>(voiceTraceRaw(value)), value);
        out.emplace_back(voiceTraceRaw(value));
    }
    EXPECT_EQ(voiceTraceFromCode<E>(code), std::nullopt);
    return out;
}

std::string joined(const std::vector<std::string>& words) {
    std::string out;
    for (const auto& w : words)
        out += (out.empty() ? "" : " ") + w;
    return out;
}

TEST(CoreVoiceTraceVocabularyTest, CasesInCodeOrder) {
    EXPECT_EQ(joined(rawValues<CoreVoiceTraceStage>()),
              "session fundingRefresh audioAuthorization audioPreparation audioStart fundingOpen "
              "fundingClose socketStartup audioInput audioOutput inference tool readback "
              "confirmationTranscription command receipt cleanup core proposal bargeIn");
    EXPECT_EQ(joined(rawValues<CoreVoiceTraceEvent>()),
              "began ended phase linked firstFrame counters routeChanged interrupted muted "
              "unmuted outputPaused queueOverflow startupDeadline sessionDeadline "
              "staleCompletion updateRejected updateAcknowledged coreTransition failure resolved");
    EXPECT_EQ(joined(rawValues<CoreVoiceTraceOutcome>()), "none succeeded cancelled failed");
    EXPECT_EQ(joined(rawValues<CoreVoiceTraceFailure>()),
              "none cancelled transport invalidResponse billing unavailable invalid clarify "
              "ambiguous expired changedContext permission stale limit localHost audio other");
    EXPECT_EQ(joined(rawValues<CoreVoiceTraceSystemDomain>()), "url cocoa posix audio");
    EXPECT_EQ(voiceTraceCode(CoreVoiceTraceSystemDomain::url), 1u);
    EXPECT_EQ(voiceTraceFromCode<CoreVoiceTraceSystemDomain>(0), std::nullopt);

    for (const char* text : {"BargeIn", "barge_in", "bargein", ""})
        EXPECT_EQ(voiceTraceFromRaw<CoreVoiceTraceStage>(text), std::nullopt) << text;
}

TEST(CoreVoiceTraceVocabularyTest, EndsFromTheirRawValues) {
    const struct {
        std::uint32_t raw;
        std::optional<CoreVoiceTraceProposalEnd> proposal;
        std::optional<CoreVoiceTraceBargeInEnd> bargeIn;
    } rows[] = {
        {0, std::nullopt, std::nullopt},
        {1, CoreVoiceTraceProposalEnd::confirmed, CoreVoiceTraceBargeInEnd::stopWord},
        {4, CoreVoiceTraceProposalEnd::unreachable, CoreVoiceTraceBargeInEnd::backchannel},
        {5, CoreVoiceTraceProposalEnd::abandoned, CoreVoiceTraceBargeInEnd::ended},
        {6, std::nullopt, CoreVoiceTraceBargeInEnd::undecided},
        {7, std::nullopt, std::nullopt},
    };
    for (const auto& row : rows) {
        EXPECT_EQ(voiceProposalEndFromRaw(row.raw), row.proposal) << row.raw;
        EXPECT_EQ(voiceBargeInEndFromRaw(row.raw), row.bargeIn) << row.raw;
    }
}

CoreVoiceDiagnostic diagnostic() {
    CoreVoiceDiagnostic d;
    d.sequence = 4;
    d.overwritten = 1;
    d.proposalID = Uuid::parse("e621e1f8-c36c-495a-93fc-0c247a3e6e5f");
    d.operation = CoreVoiceDiagnostic::Operation::saveFailed;
    d.status = -3;
    d.tool = 3;
    d.proposalStage = 1;
    d.commandState = 2;
    return d;
}

CoreVoiceTraceRecord fullRecord() {
    CoreVoiceTraceRecord r;
    r.traceID = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000F");
    r.sequence = 18'446'744'073'709'551'615u;
    r.elapsedMicroseconds = 12;
    r.stage = CoreVoiceTraceStage::bargeIn;
    r.event = CoreVoiceTraceEvent::ended;
    r.outcome = CoreVoiceTraceOutcome::failed;
    r.failure = CoreVoiceTraceFailure::localHost;
    r.spanID = Uuid::parse("11111111-2222-4333-8444-555555555555");
    r.relatedID = Uuid::parse("aaaaaaaa-bbbb-4ccc-8ddd-eeeeeeeeeeee");
    r.code = 4'294'967'295u;
    r.value = 7;
    r.durationMicroseconds = 9;
    r.core = diagnostic();
    r.serviceSession = CoreVoiceServiceSessionID::make(std::string(64, 'a'));
    r.systemFailure = CoreVoiceTraceSystemFailure{CoreVoiceTraceSystemDomain::url, -1009};
    return r;
}

CoreVoiceTraceRecord bareRecord() {
    CoreVoiceTraceRecord r;
    r.traceID = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000F");
    r.sequence = 1;
    return r;
}

TEST(CoreVoiceTraceRecordTest, EqualityComparesPresenceOfOptionalFields) {
    auto a = bareRecord(), b = bareRecord();
    EXPECT_EQ(a, b);
    b.spanID = Uuid::parse("11111111-2222-4333-8444-555555555555");
    EXPECT_NE(a, b);
    a.spanID = b.spanID;
    EXPECT_EQ(a, b);
    b.core = diagnostic();
    EXPECT_NE(a, b);
    auto other = diagnostic();
    other.proposalID.reset();
    a.core = other;
    EXPECT_NE(a, b);
}

TEST(CoreVoiceTraceRecordTest, JsonRoundTripsAndWritesOnlyPresentMembers) {
    for (const auto& record : {fullRecord(), bareRecord()}) {
        const auto coded = record.toJSON();
        EXPECT_EQ(CoreVoiceTraceRecord::fromJSON(coded, "record"), record);
        const auto reparsed = boost::json::parse(boost::json::serialize(coded));
        EXPECT_EQ(CoreVoiceTraceRecord::fromJSON(reparsed, "record"), record);
    }
    const auto bare = bareRecord().toJSON();
    EXPECT_EQ(bare.size(), 10u);
    const auto full = fullRecord().toJSON();
    EXPECT_EQ(full.size(), 15u);
    EXPECT_EQ(full.at("relatedID").as_string(), "AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");
    EXPECT_EQ(full.at("core").as_object().at("operation").to_number<std::int64_t>(), 4);
    EXPECT_EQ(boost::json::serialize(full.at("systemFailure")), R"({"domain":"url","code":-1009})");
}

TEST(CoreVoiceTraceRecordTest, ReadingSkipsUnknownNamesAndRefusesBrokenMembers) {
    auto withNullSpan = bareRecord().toJSON();
    withNullSpan["spanID"] = nullptr;
    withNullSpan["relatedID"] = nullptr;
    withNullSpan["extra"] = "ignored";
    EXPECT_EQ(CoreVoiceTraceRecord::fromJSON(withNullSpan, "record"), bareRecord());

    const struct {
        const char* name;
        void (*bend)(boost::json::object&);
    } rows[] = {
        {"capital key",
         [](boost::json::object& o) {
             o["TraceID"] = o["traceID"];
             o.erase("traceID");
         }},
        {"null required", [](boost::json::object& o) { o["stage"] = nullptr; }},
        {"unknown stage", [](boost::json::object& o) { o["stage"] = "Session"; }},
        {"negative sequence", [](boost::json::object& o) { o["sequence"] = -1; }},
        {"code past 32 bits", [](boost::json::object& o) { o["code"] = 4'294'967'296u; }},
        {"bad uuid", [](boost::json::object& o) { o["spanID"] = "not-a-uuid"; }},
        {"string number", [](boost::json::object& o) { o["value"] = "7"; }},
        {"bad domain",
         [](boost::json::object& o) {
             o["systemFailure"] = {{"domain", "mach"}, {"code", 1}};
         }},
        {"bad service session",
         [](boost::json::object& o) {
             o["serviceSession"] = {{"rawValue", "xyz"}};
         }},
    };
    for (const auto& row : rows) {
        auto o = bareRecord().toJSON();
        row.bend(o);
        EXPECT_THROW(CoreVoiceTraceRecord::fromJSON(o, "record"), json::JsonError) << row.name;
    }
}

TEST(CoreVoiceTraceSnapshotTest, VersionsRecordsAndRefusals) {
    CoreVoiceTraceSnapshot snapshot;
    snapshot.traceID = bareRecord().traceID;
    snapshot.overwrittenRecords = 3;
    snapshot.activeSpans = 2;
    snapshot.serviceSession = CoreVoiceServiceSessionID::make(std::string(64, 'b'));
    snapshot.records = {bareRecord(), fullRecord()};
    auto coded = snapshot.toJSON();
    EXPECT_EQ(coded.size(), 7u);
    const auto read = CoreVoiceTraceSnapshot::fromJSON(coded, "snapshot");
    EXPECT_EQ(read.version, 2);
    EXPECT_EQ(read.records, snapshot.records);
    EXPECT_EQ(read.serviceSession, snapshot.serviceSession);
    EXPECT_EQ(read.overwrittenRecords, 3u);
    EXPECT_EQ(read.activeSpans, 2);

    for (std::int64_t version : {1, 3}) {
        coded["version"] = version;
        coded["records"] = boost::json::array();
        const auto kept = CoreVoiceTraceSnapshot::fromJSON(coded, "snapshot");
        EXPECT_EQ(kept.version, version);
        EXPECT_TRUE(kept.records.empty());
        EXPECT_EQ(kept.toJSON().at("version").as_int64(), version);
    }
    coded.erase("records");
    EXPECT_THROW(CoreVoiceTraceSnapshot::fromJSON(coded, "snapshot"), json::JsonError);
    auto badRecord = bareRecord().toJSON();
    badRecord["stage"] = "nowhere";
    coded["records"] = boost::json::array{badRecord};
    EXPECT_THROW(CoreVoiceTraceSnapshot::fromJSON(coded, "snapshot"), json::JsonError);
}

TEST(CoreVoiceDiagnosticTest, JsonAndNativeEntries) {
    auto d = diagnostic();
    EXPECT_EQ(CoreVoiceDiagnostic::fromJSON(d.toJSON(), "core"), d);
    d.proposalID.reset();
    auto coded = d.toJSON();
    EXPECT_FALSE(coded.contains("proposalID"));
    EXPECT_EQ(coded.size(), 8u);
    EXPECT_EQ(CoreVoiceDiagnostic::fromJSON(coded, "core"), d);
    for (std::uint32_t operation : {0u, 14u}) {
        coded["operation"] = operation;
        EXPECT_THROW(CoreVoiceDiagnostic::fromJSON(coded, "core"), json::JsonError) << operation;
    }
    coded["operation"] = 13;
    coded.erase("observation");
    EXPECT_THROW(CoreVoiceDiagnostic::fromJSON(coded, "core"), json::JsonError);

    pelko_voice_diagnostic_ring ring{};
    pelko_voice_diagnostic_ring_write(&ring, 1, 13, nullptr, 0, 0, 0);
    pelko_voice_diagnostic_ring_write(&ring, 14, 0, nullptr, 0, 0, 0);
    pelko_voice_diagnostic entry{};
    std::uint32_t found = 0;
    ASSERT_EQ(pelko_voice_diagnostic_ring_read(&ring, &entry, &found), PELKO_OK);
    const auto first = CoreVoiceDiagnostic::fromNative(entry);
    ASSERT_TRUE(first);
    EXPECT_EQ(first->proposalID, std::nullopt);
    EXPECT_EQ(first->tool, CoreVoiceDiagnostic::none);
    EXPECT_EQ(first->tool, 4'294'967'295u);
    EXPECT_EQ(first->status, 13);
    ASSERT_EQ(pelko_voice_diagnostic_ring_read(&ring, &entry, &found), PELKO_OK);
    EXPECT_EQ(CoreVoiceDiagnostic::fromNative(entry), std::nullopt);
    EXPECT_EQ(CoreVoiceDiagnostic::operationName(CoreVoiceDiagnostic::Operation::saveFailed),
              "saveFailed");
}

} // namespace
} // namespace pelko
