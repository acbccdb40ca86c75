/*
 * Checks how reply bodies become LocalCoreResponse records, and which error a bad body raises.
 * Nearly all tests go through the small decode() helper; one also compares it with parsing the
 * JSON first and calling fromJSON(), since the two routes must agree. Errors come in layers:
 * JsonError for wrong syntax, types or ranges, LocalCoreError for well-formed items whose content
 * is unusable, and CoreAssetError for a bad asset descriptor. Two tests also encode a request, to
 * show that assets and draft transfers have the expected form in that direction.
 */
#include "core-client/protocol/local_core_request.h"
#include "core-client/protocol/local_core_response.h"
#include "core-client/protocol/local_core_target.h"
#include "core-client/protocol/tests/test_support.h"
#include "core/attachments/asset_error.h"
#include "core/errors/sync_error.h"
#include "core/trust/testing/trust_status_json.h"

#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using json::JsonError;
using json::JsonErrorCase;

LocalCoreResponse decode(std::string_view body) {
    return LocalCoreResponse::decode(asBytes(body));
}

// Sends a descriptor out in a request, puts the JSON it produced into a reply and reads it back.
// The result must equal the original, so both directions have to use the same form.
TEST(LocalCoreResponseTest, AssetDescriptorsTravelInTheirHexadecimalForm) {
    const CoreAssetDescriptor asset(test_support::target('a', 'b', 'c'),
                                    test_support::identity('d'), Bytes(32, 0xab), 9, "plan.txt",
                                    "text/plain");
    LocalCoreRequest request("asset.begin", Uuid::random());
    request.asset = asset;
    const auto sent = json::parse(request.encodedBody()).at("asset");
    // Built as "ab" 32 times, the 64 hexadecimal digits for 32 bytes of 0xab.
    std::string digest;
    for (int i = 0; i < 32; ++i)
        digest += "ab";
    EXPECT_EQ(sent.at("sha256"), boost::json::value(digest));
    EXPECT_EQ(sent.at("asset_id"), boost::json::value(test_support::hex('d')));
    EXPECT_EQ(sent.at("target").at("incarnation"), boost::json::value(test_support::hex('c')));

    boost::json::object reply{{"id", "X"}, {"ok", true}, {"asset", sent}};
    EXPECT_EQ(decode(boost::json::serialize(reply)).asset, asset);
    // The byte-string form other records use is no digest here.
    reply["asset"].as_object()["sha256"] = json::fromBytes(Bytes(32, 0xab));
    // The value is still a JSON string, so this is not a type error. The refusal comes from the
    // descriptor's own check, hence CoreAssetError and not JsonError.
    try {
        decode(boost::json::serialize(reply));
        ADD_FAILURE() << "a base64 digest was read";
    } catch (const CoreAssetError& error) {
        EXPECT_EQ(error.errorCase(), CoreAssetErrorCase::invalidDescriptor);
    }
}

TEST(LocalCoreResponseTest, MinimalReplyLeavesEverythingElseEmpty) {
    // The unknown member is skipped together with its nested contents, so a reply may carry keys
    // this decoder does not know.
    auto reply = decode(R"({"id":"X","ok":true,"unknown_member":{"deep":[1,2]}})");
    EXPECT_TRUE(reply.succeeded);
    EXPECT_EQ(reply.id, "X");
    // One condition covers the whole group: a single field that holds a value makes it true.
    EXPECT_FALSE(reply.rawBody || reply.envelopeCorrelation || reply.error || reply.sessions ||
                 reply.target || reply.bytesWritten || reply.notDispatched);
}

// Free-form values keep the numbers of the reply's text, which a parsed double would round.
TEST(LocalCoreResponseTest, FreeFormValuesKeepExactNumbers) {
    // Each number is chosen to get lost in a common numeric type. As doubles,
    // 0.10000000000000000001 becomes 0.1 and 1.0000000000000000001 becomes 1, while
    // 18446744073709551616 is one more than an unsigned 64-bit integer can hold. They sit both in
    // an array of mixed values and inside nested input members.
    auto reply = decode(R"({"id":"X","ok":true,"after":3,
        "activity":[{"p":0.10000000000000000001},18446744073709551616],
        "pending_requests":[{"id":"r","kind":"k","state":"s","input":{"limit":2.50}},
                            {"id":"q","kind":"k","state":"s","input":[1.0000000000000000001]}]})");
    // ASSERT rather than EXPECT, because the element checks after it make no sense with another
    // size.
    ASSERT_EQ(reply.activity->size(), 2u);
    EXPECT_EQ(toString(reply.activity->at(0).encodedSortedKeys()),
              R"({"p":0.10000000000000000001})");
    EXPECT_EQ(toString(reply.activity->at(1).encodedSortedKeys()), "18446744073709551616");
    ASSERT_EQ(reply.pendingRequests->size(), 2u);
    // What is kept is the value and not the spelling: 2.50 comes back as 2.5.
    EXPECT_EQ(toString(reply.pendingRequests->at(0).input.encodedSortedKeys()), R"({"limit":2.5})");
    EXPECT_EQ(toString(reply.pendingRequests->at(1).input.encodedSortedKeys()),
              "[1.0000000000000000001]");
    // An ordinary typed field beside the free-form values is still read as a plain integer.
    EXPECT_EQ(reply.after, 3u);
}

// This holds for optional fields. The required "ok" is stricter: the next table of failures
// expects wrongType when it is null and missingKey when it is absent.
TEST(LocalCoreResponseTest, NullAndMissingReadAlike) {
    auto reply = decode(R"({"id":"X","ok":true,"sessions":null,"error":null,"after":null})");
    EXPECT_FALSE(reply.sessions.has_value());
    EXPECT_FALSE(reply.error.has_value());
    EXPECT_FALSE(reply.after.has_value());
}

TEST(LocalCoreResponseTest, IntegersAtTheirLimits) {
    // The three fields have different ranges: bytes_written takes the full unsigned 64-bit range,
    // while the other two accept negative numbers, omitted_names down to -2^63. The body has no
    // "id" and must decode all the same.
    auto reply = decode(R"({"ok":true,"bytes_written":18446744073709551615,
                            "enrollment_review":-1,"omitted_names":-9223372036854775808})");
    EXPECT_EQ(reply.bytesWritten, 18446744073709551615ull);
    EXPECT_EQ(reply.enrollmentReview, -1);
    EXPECT_EQ(reply.omittedNames, std::numeric_limits<std::int64_t>::min());
}

// Each body fails as a whole, naming the key at fault.
TEST(LocalCoreResponseTest, StrictDecodingNamesTheKey) {
    // One body, the error case it must raise and the path to the offending key. Paths join nested
    // keys with dots and give array positions from zero, so "capabilities[1]" is the second entry.
    struct Row {
        std::string_view body;
        JsonErrorCase error;
        std::string_view path;
    };
    // An absent key and a null one are told apart, as missingKey and wrongType. Numbers one step
    // too large are outOfRange: 4294967296 for a 32-bit field, 65536 for a 16-bit one,
    // 18446744073709551616 for a 64-bit one. A fraction such as 1.5 in an integer field is
    // outOfRange too, not wrongType. An unknown name in a fixed set, such as "admin" or "slider",
    // is invalidValue.
    const Row rows[] = {
        {R"({"error":"OwnerProofRequired"})", JsonErrorCase::missingKey, "ok"},
        {R"({"ok":null,"error":"OwnerProofRequired"})", JsonErrorCase::wrongType, "ok"},
        {R"({"ok":"true"})", JsonErrorCase::wrongType, "ok"},
        {R"({"ok":true,"bytes_written":-1})", JsonErrorCase::outOfRange, "bytes_written"},
        {R"({"ok":true,"bytes_written":18446744073709551616})", JsonErrorCase::outOfRange,
         "bytes_written"},
        {R"({"ok":true,"tunnel":4294967296})", JsonErrorCase::outOfRange, "tunnel"},
        {R"({"ok":true,"expires_in":1.5})", JsonErrorCase::outOfRange, "expires_in"},
        {R"({"ok":true,"cursor":"12"})", JsonErrorCase::wrongType, "cursor"},
        {R"({"ok":true,"host":7})", JsonErrorCase::wrongType, "host"},
        {R"({"ok":true,"capabilities":["a",3]})", JsonErrorCase::wrongType, "capabilities[1]"},
        {R"({"ok":true,"target":{"host":"a","session":"b"}})", JsonErrorCase::missingKey,
         "target.incarnation"},
        {R"({"ok":true,"target":{"host":"a","session":"b","incarnation":null}})",
         JsonErrorCase::wrongType, "target.incarnation"},
        {R"({"ok":true,"risk":{"level":"destructive","reason":"r"}})", JsonErrorCase::missingKey,
         "risk.action"},
        {R"({"ok":true,"permission":"admin"})", JsonErrorCase::invalidValue, "permission"},
        {R"({"ok":true,"relay_status":[]})", JsonErrorCase::wrongType, "relay_status"},
        {R"({"ok":true,"budget_hold":{"grant":"g","rule":"r"}})", JsonErrorCase::missingKey,
         "budget_hold.state"},
        {R"({"ok":true,"usage":{"session":{"turns":1,"tokens":1,"runtime_seconds":1,
             "concurrent_children":1}}})",
         JsonErrorCase::missingKey, "usage.tree"},
        {R"({"ok":true,"queued":[{"command":"c","state":"running","text":"t","truncated":false}]})",
         JsonErrorCase::invalidValue, "queued[0].state"},
        {R"({"ok":true,"pending_requests":[{"id":"1","kind":"k","input":1,"state":"s",
             "veto_seconds_remaining":65536}]})",
         JsonErrorCase::outOfRange, "pending_requests[0].veto_seconds_remaining"},
        {R"({"ok":true,"notifications":[{"id":"1","sequence":1,"text":"t"}]})",
         JsonErrorCase::wrongType, "notifications[0].id"},
        {R"({"ok":true,"acp_configuration":{"state":{"snapshot":{"revision":"r","options":[
             {"id":"o","name":"n","kind":"slider","choices":[]}]}}}})",
         JsonErrorCase::invalidValue, "acp_configuration.state.snapshot.options[0].kind"},
        {"[1,2]", JsonErrorCase::wrongType, ""},
        {"{\"ok\":true", JsonErrorCase::malformed, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(row.body));
        try {
            decode(row.body);
            ADD_FAILURE() << "decoded";
        } catch (const JsonError& error) {
            EXPECT_EQ(error.errorCase(), row.error);
            // The last two rows fail at the top level or in the syntax, where there is no key to
            // name; for them only the error case is compared.
            if (!row.path.empty()) {
                EXPECT_EQ(error.path(), row.path);
            }
        }
    }
}

// What a body decodes to, as text: the error thrown, or the fields a long text can land in.
std::string outcome(const std::function<LocalCoreResponse()>& read) {
    try {
        const auto reply = read();
        std::string out = reply.succeeded ? "ok" : "not ok";
        // An empty text and an absent one stay distinguishable: the first adds "|" alone, the
        // second "|-".
        for (const auto& field : {reply.text, reply.staged, reply.unstaged, reply.dataBase64,
                                  reply.error, reply.status, reply.id})
            out += field ? "|" + *field : "|-";
        // Only the number of activity entries is added; their contents are not part of this
        // comparison.
        return out + "|" + std::to_string(reply.activity ? reply.activity->size() : 0);
    } catch (const Error& error) {
        // Domain, code and message are all included, so two routes that fail for different reasons
        // do not compare as equal.
        return std::string(error.domain()) + ":" + std::to_string(error.code()) + ":" +
               error.what();
    }
}

// Long texts are taken out of the body while it is read; every body decodes exactly as the
// parsed value does.
TEST(LocalCoreResponseTest, DecodingTheBodyReadsAsDecodingItsParsedValue) {
    const std::string longText(300000, 't');
    // Valid and invalid bodies are mixed. No expected result is written down, because the test
    // asks only that both routes end alike, be it with the same fields or the same error. The long
    // text ends in escapes, so its end can only be found by reading them properly. The nested
    // {"text":"inner"} must not be taken for the reply's own text.
    const std::string bodies[] = {
        R"({"ok":true,"text":"plain"})",
        "{\"ok\":true,\"id\":\"X\",\"text\":\"" + longText + "\\n\\u00e9\\\"\"}",
        R"({"ok":true,"staged":"a\nb","unstaged":"","data_base64":"QUJD","status":"M x"})",
        R"({"ok":true,"text":null,"staged":null})",
        R"({"ok":false,"error":"Busy","text":"t"})",
        // Repeated keys: the last counts, string or not.
        R"({"ok":true,"text":"first","text":"second"})",
        R"({"ok":true,"text":"first","text":7})",
        R"({"ok":true,"text":7,"text":"last"})",
        R"({"ok":true,"text":{"text":"inner"}})",
        R"({"ok":true,"data_base64":["QQ=="]})",
        R"({"text":"no ok"})",
        R"({"ok":"yes","text":"t"})",
        // Long texts beside free-form values whose numbers are read from the text.
        R"({"ok":true,"text":"t","activity":[{"p":0.10000000000000000001},1.5]})",
        R"({"ok":true,"text":"t","activity":[{"p":0.5}]})",
        R"([{"ok":true,"text":"t"}])",
        R"({"ok":true,"text":"t")",
        R"({"ok":true,"text":"t\q"})",
        "{\"ok\":true,\"text\":\"\xc3\"}",
        R"({"ok":true,"text":"t","n":1e999})",
    };
    for (const auto& body : bodies) {
        // Cut to 80 bytes so that a failure does not print the 300,000-character body.
        SCOPED_TRACE(body.substr(0, 80));
        const auto viaBody = outcome([&] { return decode(body); });
        // Parsing happens inside the callback, so that syntax errors are caught by outcome() like
        // any other error.
        const auto viaValue =
            outcome([&] { return LocalCoreResponse::fromJSON(json::parse(body)); });
        EXPECT_EQ(viaBody, viaValue);
    }
    // Two routes that agree could still be wrong in the same way, so one long text is compared
    // with its source directly.
    EXPECT_EQ(decode("{\"ok\":true,\"text\":\"" + longText + "\"}").text, longText);
}

TEST(LocalCoreResponseTest, RecordsOfEveryAreaAreRead) {
    // One reply with a record from many areas at once. The target lists session, incarnation and
    // host in an unusual order, since members are found by key and not by position.
    auto reply = decode(R"({
        "ok":true,"id":"X","host":"h","target":{"session":")" +
                        test_support::hex('2') + R"(","incarnation":")" + test_support::hex('3') +
                        R"(","host":")" + test_support::hex('1') + R"("},
        "capabilities":["provider_settings_v1"],
        "budget_hold":{"grant":"g","rule":"r","state":"held"},
        "wake":{"state":"armed","attempts":-2,"grant":"g","rule":"r","sender":"s"},
        "usage":{"session":{"turns":1,"tokens":2,"runtime_seconds":3,"concurrent_children":4},
                 "tree":{"turns":5,"tokens":6,"runtime_seconds":7,"concurrent_children":8,
                         "cost_microusd":9,"token_baseline_unavailable":true}},
        "permission_mode":{"mode":"plan","label":"Plan","risk":"normal","phase":"next_turn"},
        "settings":{"model":"m","provider_id":"p"},
        "activity":[{"a":1},"x",null],
        "account_failure":{"reason":"expired"},
        "failure":{"error":"spawn"},
        "devices":[{"host":"h","device":"d","state":"not_found"}],
        "device_status":{"host":"h","device":"d","state":"pending","permission":"view"},"relay":{"version":1,"url":"https://r.example","route":"00"},
        "direct":{"version":1,"address":"a","port":1},
        "owner_confirmations":[{"id":")" +
                        std::string(32, 'a') + R"(","operation":"device.approve",
            "phrase":"blue fox","requester":{"pid":42,"name":"pelko"},"expires_in":60}],
        "attention":[{"id":7,"sequence":1,"kind":"question","target":{"host":")" +
                        test_support::hex('1') + R"(","session":")" + test_support::hex('2') +
                        R"(","incarnation":")" + test_support::hex('3') + R"("}}]
    })");
    // Stops the test here if the target is absent, before it is dereferenced.
    ASSERT_TRUE(reply.target.has_value());
    EXPECT_EQ(reply.target->sessionTarget(), test_support::target('1', '2', '3'));
    EXPECT_EQ(reply.budgetHold->state, "held");
    // A negative count is accepted as it stands; this field is signed and has no lower limit at
    // zero.
    EXPECT_EQ(reply.wake->attempts, -2);
    EXPECT_EQ(reply.usage->tree.costMicroUSD, 9u);
    // The cost is optional within a usage record: in this body the tree has one and the session
    // does not.
    EXPECT_FALSE(reply.usage->session.costMicroUSD.has_value());
    EXPECT_EQ(reply.permissionMode->phase, CoreSessionPermission::Phase::nextTurn);
    EXPECT_EQ(reply.settings->providerID, "p");
    // The null entry counts as an element of its own and is not dropped.
    EXPECT_EQ(reply.activity->size(), 3u);
    EXPECT_EQ(reply.accountFailure->reason, "expired");
    // Read from the key "failure"; the field has a different name from its key.
    EXPECT_EQ(reply.launchFailure->error, "spawn");
    EXPECT_EQ(reply.devices->size(), 1u);
    // The text "device.approve" is matched to a known operation, which callers can compare without
    // using the string.
    EXPECT_EQ(reply.ownerConfirmations->at(0).operation.named,
              CoreOwnerConfirmation::Named::approveDevice);
    EXPECT_EQ(reply.attention->at(0).id, 7u);
}

// These bodies are valid JSON with the right types, so the error is LocalCoreError and not
// JsonError. One bad item is not skipped: the whole reply is rejected.
TEST(LocalCoreResponseTest, UnusableNestedItemsRejectTheReply) {
    const std::string target = R"({"host":")" + test_support::hex('1') + R"(","session":")" +
                               test_support::hex('2') + R"(","incarnation":")" +
                               test_support::hex('3') + R"("})";
    // Has the same form as the attention item accepted in the test above, apart from the id: 7 is
    // fine, 0 is not.
    const std::string zeroId =
        R"({"ok":true,"attention":[{"id":0,"sequence":1,"kind":"notify","target":)" + target +
        "}]}";
    try {
        decode(zeroId);
        ADD_FAILURE();
    } catch (const LocalCoreError& error) {
        EXPECT_EQ(error.errorCase(), LocalCoreError::Case::wrongResponse);
    }
    const std::string shortPhrase =
        R"({"ok":true,"owner_confirmations":[{"id":")" + std::string(32, 'a') +
        R"(","operation":"x","phrase":"","requester":{"pid":1,"name":"n"},"expires_in":1}]})";
    // Only the error type is checked here, not its case.
    EXPECT_THROW(decode(shortPhrase), LocalCoreError);

    // A host's trust status is read in full: one bad value fails the whole reply.
    auto trust = test_support::trustStatusJSON({}, "retiring");
    // Captures the status by reference, so the change of stage below shows up in the second call.
    const auto withTrust = [&] {
        return R"({"ok":true,"id":"X","trust":)" + json::write(trust) + "}";
    };
    EXPECT_EQ(decode(withTrust()).trust, CoreTrustStatus::fromJSON(trust));
    // Stage names are matched with their case: "retiring" was just accepted, "Retiring" is not.
    trust["stage"] = "Retiring";
    try {
        decode(withTrust());
        ADD_FAILURE();
    } catch (const LocalCoreError& error) {
        EXPECT_EQ(error.errorCase(), LocalCoreError::Case::wrongResponse);
    }
}

TEST(LocalCoreResponseTest, DraftTransfersTravelAsTheirRecords) {
    // The same text is used twice below, as the single draft_transfer and as the only entry of the
    // list, so the two decoded records can be compared with each other.
    const std::string offer = R"({"id":"0C32F608-68DE-41EF-8170-0A299E93C0F0","target":{"host":")" +
                              test_support::hex('1') + R"(","session":")" + test_support::hex('2') +
                              R"(","incarnation":")" + test_support::hex('3') +
                              R"("},"sender":"mac","sender_name":"Studio","recipient":"phone",)"
                              R"("source_revision":"R","state":"offered","created_at":1,)"
                              R"("expires_at":2})";
    auto reply =
        decode(R"({"ok":true,"id":"X","draft_viewer":"phone","next_after":9,)"
               R"("draft_recipients":[{"id":"phone","name":"Pocket","permission":"view"}],)"
               R"("draft_transfers":[)" +
               offer + R"(],"draft_transfer":)" + offer + "}");
    ASSERT_TRUE(reply.draftTransfer);
    EXPECT_EQ(reply.draftTransfer->target, test_support::target('1', '2', '3'));
    // The offer has no "text" key, which must read as no value and not as an empty string.
    EXPECT_EQ(reply.draftTransfer->text, std::nullopt);
    EXPECT_EQ(reply.draftTransfers, std::vector<CoreDraftTransferOffer>{*reply.draftTransfer});
    EXPECT_EQ(reply.draftRecipients, (std::vector<CoreDraftTransferRecipient>{
                                         {"phone", "Pocket", CoreDevicePermission::view}}));
    EXPECT_EQ(reply.draftViewer, "phone");
    EXPECT_EQ(reply.nextAfter, 9u);

    // Swaps the state for an unknown one and leaves the rest as it was, so the body is still valid
    // JSON and the state is the only reason to fail.
    std::string unknown = offer;
    unknown.replace(unknown.find("offered"), 7, "taken");
    // Accepts an exception of any type; only the refusal matters here.
    EXPECT_ANY_THROW(decode(R"({"ok":true,"id":"X","draft_transfer":)" + unknown + "}"));

    LocalCoreRequest request("draft.offer", Uuid::random());
    // The opposite direction: the four values appear under their keys in the order recipient,
    // text, source_revision, expires_in.
    request.draftTransfer = CoreDraftTransferInput{"phone", "text", "R", 600};
    EXPECT_EQ(json::write(json::parse(request.encodedBody()).at("draft_transfer")),
              R"({"recipient":"phone","text":"text","source_revision":"R","expires_in":600})");
}

} // namespace
} // namespace pelko
