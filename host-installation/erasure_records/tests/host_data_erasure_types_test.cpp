/*
 * Checks how the host-data review, intent and inspection records are read from the daemon's
 * snake_case JSON, saved in their own camelCase form and validated against a saved operation. Many
 * tests take the valid record from daemonRecord(), change one thing either before or after
 * decoding, and look at the outcome. Decoding failures are expected as json::JsonError and broken
 * validation rules as HostServiceError, so the two layers are tested apart. The fixtures belong
 * together: kOperation holds the digits of kId and kState is the review's directory, which is why
 * validate accepts the unchanged record.
 */
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-installation/service_files/host_service_error.h"

#include <boost/json/object.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

const Uuid kId = *Uuid::parse("E621E1F8-C36C-495A-93FC-0C247A3E6E5F");
// The spelling validate accepts for kId: the same 32 digits in lower case without hyphens.
// Changing one constant without the other breaks the tests that expect validate to pass.
constexpr std::string_view kOperation = "e621e1f8c36c495a93fc0c247a3e6e5f";
constexpr std::string_view kState = "/Users/ana/Library/Application Support/Pelko/host";

// The length is given in bytes and two digits are written per byte, so hex(32) has 64 characters
// and hex(16) has 32.
std::string hex(std::size_t bytes, char digit = 'a') {
    return std::string(2 * bytes, digit);
}

// The daemon's answer to `state-data review`, in its own snake_case form.
boost::json::object daemonRecord() {
    boost::json::object counts{{"sessions", 3},
                               {"receipts", 9},
                               {"unresolved_receipts", 1},
                               {"paired_devices", 2},
                               {"attachments", 4}};
    // Host and launch generation are 16 bytes, the public key and the digest 32, the lengths
    // validate accepts. The hex fields use different digits, so no two of them are equal.
    // retained_workspaces is left out, which makes this the record without that optional part.
    boost::json::object review{{"operation_id", kOperation},
                               {"host", hex(16, '1')},
                               {"public_key", hex(32, '2')},
                               {"state_directory", kState},
                               {"directory_device", 16777230},
                               {"directory_inode", 4242},
                               {"launch_generation", hex(16, '3')},
                               {"counts", counts},
                               {"files", 12},
                               {"bytes", 65536},
                               {"manifest_digest", hex(32, '4')}};
    return {
        {"version", 1}, {"phase", "reviewed"}, {"fingerprint", hex(32, '5')}, {"review", review}};
}

HostDataErasureRecord decoded(const boost::json::object& o) {
    return HostDataErasureRecord::fromDaemonJSON(o);
}

TEST(HostDataErasureTypes, LowercaseHex) {
    // The count is in bytes, not characters: 32 asks for exactly 64 digits, so 63 and 65 fail, and
    // so does hex(16) with its 32 characters. An empty text is valid for a count of 0.
    const std::tuple<std::string, std::size_t, bool> cases[] = {
        {hex(32), 32, true},
        {std::string(63, 'a'), 32, false},
        {std::string(65, 'a'), 32, false},
        {std::string(63, 'a') + "A", 32, false},
        {std::string(63, 'a') + "g", 32, false},
        {hex(16), 32, false},
        {"", 0, true},
        {"0123456789abcdef", 8, true},
    };
    for (const auto& [text, count, expected] : cases)
        EXPECT_EQ(isLowercaseHex(text, count), expected) << text << " " << count;
}

TEST(HostDataErasureTypes, DaemonRecordDecodesAndSavesSorted) {
    auto record = decoded(daemonRecord());
    EXPECT_EQ(record.version, 1);
    EXPECT_EQ(record.phase, HostDataErasureRecord::Phase::reviewed);
    EXPECT_EQ(record.review.operationId, kOperation);
    EXPECT_EQ(record.review.directoryDevice, 16777230u);
    EXPECT_EQ(record.review.counts.unresolvedReceipts, 1u);
    EXPECT_EQ(record.review.counts.pairedDevices, 2u);
    EXPECT_FALSE(record.review.retainedWorkspaces);
    EXPECT_NO_THROW(validate(record, kId, kState));

    // Sorted output gives the keys a fixed order; the round trip below does not depend on it,
    // since fromJSON looks keys up by name.
    std::string saved = json::write(record.toJSON(), json::WriteOptions::prettySorted());
    // An empty optional is left out of the saved form altogether, not written as null.
    EXPECT_EQ(saved.find("retainedWorkspaces"), std::string::npos);
    EXPECT_NE(saved.find("\"manifestDigest\""), std::string::npos);
    EXPECT_EQ(HostDataErasureRecord::fromJSON(json::parse(saved)), record);
    // The saved form does not convert keys: the daemon's snake_case is missing there.
    EXPECT_THROW(HostDataErasureRecord::fromJSON(daemonRecord()), json::JsonError);
}

// A null and a missing retained_workspaces decode to the same empty optional, so older or terser
// answers compare equal. A present one takes part in equality and survives the saved form.
TEST(HostDataErasureTypes, RetainedWorkspacesAbsentNullOrPresent) {
    auto withNull = daemonRecord();
    withNull["review"].as_object()["retained_workspaces"] = nullptr;
    auto withValue = daemonRecord();
    withValue["review"].as_object()["retained_workspaces"] =
        boost::json::object{{"device", 7}, {"inode", 8}, {"checkouts", 2}};

    auto absent = decoded(daemonRecord());
    auto null = decoded(withNull);
    auto present = decoded(withValue);
    EXPECT_FALSE(null.review.retainedWorkspaces);
    EXPECT_EQ(null, absent);
    ASSERT_TRUE(present.review.retainedWorkspaces);
    EXPECT_EQ(*present.review.retainedWorkspaces, (RetainedWorkspaces{7, 8, 2}));
    EXPECT_NE(present.review, absent.review);
    EXPECT_EQ(HostDataErasureRecord::fromJSON(present.toJSON()), present);
    // A JSON null in place of a whole record gives an empty optional here, not an exception.
    EXPECT_FALSE(HostDataErasureRecord::optionalFromDaemonJSON(nullptr));
}

TEST(HostDataErasureTypes, MalformedDaemonRecordsFailToDecode) {
    using Edit = std::function<void(boost::json::object&)>;
    // Every edit starts from a fresh valid record, so the edit alone explains the failure. The
    // cases show that required keys get no default, that numbers are not read from text, that -1
    // and 1.5 do not fit the unsigned fields, and that phase names must match in case.
    const std::pair<std::string_view, Edit> cases[] = {
        {"missing fingerprint", [](auto& o) { o.erase("fingerprint"); }},
        {"null fingerprint", [](auto& o) { o["fingerprint"] = nullptr; }},
        {"capital phase", [](auto& o) { o["phase"] = "Complete"; }},
        {"unknown phase", [](auto& o) { o["phase"] = "deleted"; }},
        {"negative files", [](auto& o) { o["review"].as_object()["files"] = -1; }},
        {"fractional bytes", [](auto& o) { o["review"].as_object()["bytes"] = 1.5; }},
        {"files as text", [](auto& o) { o["review"].as_object()["files"] = "12"; }},
        {"missing counts key",
         [](auto& o) { o["review"].as_object()["counts"].as_object().erase("attachments"); }},
        {"version as text", [](auto& o) { o["version"] = "1"; }},
        {"review not an object", [](auto& o) { o["review"] = boost::json::array{}; }},
    };
    for (const auto& [name, edit] : cases) {
        auto o = daemonRecord();
        edit(o);
        EXPECT_THROW(decoded(o), json::JsonError) << name;
    }
    // The largest u64 fits; unknown keys are ignored; a key in the field's own form matches.
    auto o = daemonRecord();
    // 18446744073709551615 lies above the signed 64-bit range, so a decoder that went through
    // int64 would fail here.
    o["review"].as_object()["bytes"] = std::numeric_limits<std::uint64_t>::max();
    o["extra"] = "ignored";
    // The snake_case key is removed first, so the digest can come from the camelCase key alone.
    o["review"].as_object().erase("manifest_digest");
    o["review"].as_object()["manifestDigest"] = hex(32, '4');
    EXPECT_EQ(decoded(o).review.bytes, std::numeric_limits<std::uint64_t>::max());
}

TEST(HostDataErasureTypes, ValidateRules) {
    using Edit = std::function<void(HostDataErasureRecord&)>;
    // The third element says whether validate should accept the edited record. File counts run
    // from 1 to 1,000,000 inclusive. The hex fields are checked for length and for case: hex(15)
    // gives 30 digits where host needs 32, and adding "1" to the launch generation gives 33.
    const std::tuple<std::string_view, Edit, bool> cases[] = {
        {"as decoded", [](auto&) {}, true},
        {"hyphenated id",
         [](auto& r) { r.review.operationId = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f"; }, false},
        {"upper-case id",
         [](auto& r) { r.review.operationId = "E621E1F8C36C495A93FC0C247A3E6E5F"; }, false},
        {"other id", [](auto& r) { r.review.operationId = std::string(32, '0'); }, false},
        {"files 0", [](auto& r) { r.review.files = 0; }, false},
        {"files 1", [](auto& r) { r.review.files = 1; }, true},
        {"files 1,000,000", [](auto& r) { r.review.files = 1'000'000; }, true},
        {"files 1,000,001", [](auto& r) { r.review.files = 1'000'001; }, false},
        {"fingerprint 63", [](auto& r) { r.fingerprint.pop_back(); }, false},
        {"fingerprint 65", [](auto& r) { r.fingerprint += "a"; }, false},
        {"fingerprint upper", [](auto& r) { r.fingerprint[10] = 'A'; }, false},
        {"host short", [](auto& r) { r.review.host = hex(15); }, false},
        {"public key upper", [](auto& r) { r.review.publicKey = hex(32, 'A'); }, false},
        {"launch generation odd", [](auto& r) { r.review.launchGeneration += "1"; }, false},
        {"manifest not hex", [](auto& r) { r.review.manifestDigest[0] = 'z'; }, false},
        {"version 2", [](auto& r) { r.version = 2; }, false},
        {"other directory", [](auto& r) { r.review.stateDirectory = "/tmp/other"; }, false},
        // Not looked at.
        {"complete phase", [](auto& r) { r.phase = HostDataErasureRecord::Phase::complete; }, true},
        {"zero counts and bytes",
         [](auto& r) {
             // validate puts no lower limit on the counts or the byte total, unlike files, and
             // accepts a retained-workspaces entry as it stands.
             r.review.counts = {};
             r.review.bytes = 0;
             r.review.retainedWorkspaces = RetainedWorkspaces{1, 2, 3};
         },
         true},
    };
    for (const auto& [name, edit, passes] : cases) {
        auto record = decoded(daemonRecord());
        edit(record);
        if (passes) {
            EXPECT_NO_THROW(validate(record, kId, kState)) << name;
            continue;
        }
        // Caught by hand instead of with EXPECT_THROW, because the error's case and message are
        // checked too. Each refused edit gives the same message, so the case name is what tells a
        // failing row apart.
        try {
            validate(record, kId, kState);
            ADD_FAILURE() << name << " passed";
        } catch (const HostServiceError& e) {
            EXPECT_EQ(e.errorCase(), HostServiceErrorCase::invalid) << name;
            EXPECT_EQ(e.message(), "The host-data review does not match its saved operation.");
        }
    }
}

// The version is checked in validate, not while decoding: the number 2 decodes normally, whereas
// the text "1" among the malformed records fails earlier as a JsonError.
TEST(HostDataErasureTypes, VersionTwoDecodesButFailsValidate) {
    auto o = daemonRecord();
    o["version"] = 2;
    auto record = decoded(o);
    EXPECT_EQ(record.version, 2);
    EXPECT_THROW(validate(record, kId, kState), HostServiceError);
}

// The two paths differ in bytes: one has U+00E9 as a single code point, the other an e followed by
// the combining accent U+0301. Both validate and the record's equality must treat them as the same
// directory.
TEST(HostDataErasureTypes, StateDirectoryComparesByCanonicalEquivalence) {
    auto composed = daemonRecord();
    composed["review"].as_object()["state_directory"] = "/Users/Jos\u00e9/host";
    auto record = decoded(composed);
    EXPECT_NO_THROW(validate(record, kId, "/Users/Jose\u0301/host"));
    auto decomposed = record;
    decomposed.review.stateDirectory = "/Users/Jose\u0301/host";
    EXPECT_EQ(record, decomposed);
}

TEST(HostDataErasureTypes, IntentSavedForm) {
    // The quarter second is exactly representable in a double, so the date can be compared for
    // equality after the round trip.
    HostDataErasureIntent intent(kId, std::string(kState), json::Date{788918400.25});
    EXPECT_FALSE(intent.record);
    EXPECT_FALSE(intent.attempted);

    std::string saved = json::write(intent.toJSON(), json::WriteOptions::prettySorted());
    // The intent saves its id in the upper-case hyphenated form, unlike the review's operationId.
    EXPECT_NE(saved.find("E621E1F8-C36C-495A-93FC-0C247A3E6E5F"), std::string::npos);
    EXPECT_EQ(saved.find("\"record\""), std::string::npos);
    EXPECT_LT(saved.find("\"attempted\""), saved.find("\"createdAt\""));
    EXPECT_EQ(HostDataErasureIntent::fromJSON(json::parse(saved)), intent);

    // A second round trip, now with the optional record filled in and the default write options.
    // The intent keeps this record for the checks that follow.
    intent.record = decoded(daemonRecord());
    intent.attempted = true;
    auto back = HostDataErasureIntent::fromJSON(json::parse(json::write(intent.toJSON())));
    EXPECT_EQ(back, intent);
    EXPECT_EQ(back.createdAt.secondsSinceReference, 788918400.25);

    // Reading ids ignores case, although writing uses upper case.
    auto lowerId = intent.toJSON().as_object();
    lowerId["id"] = "e621e1f8-c36c-495a-93fc-0c247a3e6e5f";
    EXPECT_EQ(HostDataErasureIntent::fromJSON(lowerId).id, kId);
    auto nullRecord = intent.toJSON().as_object();
    nullRecord["record"] = nullptr;
    EXPECT_FALSE(HostDataErasureIntent::fromJSON(nullRecord).record);

    using Edit = std::function<void(boost::json::object&)>;
    // attempted must be present and does not fall back to false. A null record was accepted just
    // above, but any other non-object, such as 3, is an error.
    const std::pair<std::string_view, Edit> failing[] = {
        {"no attempted", [](auto& o) { o.erase("attempted"); }},
        {"bad uuid", [](auto& o) { o["id"] = "not-a-uuid"; }},
        {"date as text", [](auto& o) { o["createdAt"] = "2026-01-01"; }},
        {"record not an object", [](auto& o) { o["record"] = 3; }},
    };
    for (const auto& [name, edit] : failing) {
        auto o = intent.toJSON().as_object();
        edit(o);
        EXPECT_THROW(HostDataErasureIntent::fromJSON(o), json::JsonError) << name;
    }
}

// One inspection goes through both readers: the daemon's snake_case answer first, then its own
// saved form, which must give back an equal value.
TEST(HostDataErasureTypes, InspectionBothForms) {
    boost::json::object daemon{{"version", 1},
                               {"state_directory", kState},
                               {"host", hex(16, '1')},
                               {"public_key", hex(32, '2')},
                               {"clean", false},
                               {"counts", boost::json::object{{"sessions", 1},
                                                              {"receipts", 2},
                                                              {"unresolved_receipts", 0},
                                                              {"paired_devices", 1},
                                                              {"attachments", 0}}}};
    auto inspection = HostDataInspection::fromDaemonJSON(daemon);
    EXPECT_FALSE(inspection.clean);
    EXPECT_EQ(inspection.publicKey, hex(32, '2'));
    EXPECT_EQ(inspection.counts.receipts, 2u);
    EXPECT_EQ(HostDataInspection::fromJSON(json::parse(
                  json::write(inspection.toJSON(), json::WriteOptions::prettySorted()))),
              inspection);
    // A missing clean flag is an error, so an incomplete answer cannot pass for clean == false.
    daemon.erase("clean");
    EXPECT_THROW(HostDataInspection::fromDaemonJSON(daemon), json::JsonError);
}

} // namespace
} // namespace pelko
