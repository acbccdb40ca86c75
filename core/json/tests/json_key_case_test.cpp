#include "core/json/json_key_case.h"
#include "core/json/json_reader.h"

#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>
#include <utility>

namespace pelko::json {
namespace {

TEST(JsonKeyCase, KeysOfBothWordings) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        // Deleting each underscore and upper-casing the letter after it.
        {"operation_id", "operationId"},
        {"enrollment_command_id", "enrollmentCommandId"},
        {"context_digest", "contextDigest"},
        {"candidate_approved_devices", "candidateApprovedDevices"},
        // The first word as it is, each later one capitalised, underscores dropped; a key
        // without an underscore unchanged.
        {"original_public_key", "originalPublicKey"},
        {"state_directory", "stateDirectory"},
        {"unresolved_receipts", "unresolvedReceipts"},
        {"version", "version"},
        {"operationId", "operationId"},
        // Outside what the daemon prints: the edges keep their underscores, runs of
        // underscores count as one, the rest of every word keeps its case.
        {"_private_key_", "_privateKey_"},
        {"a__b", "aB"},
        {"launch_GENERATION", "launchGENERATION"},
        {"operation_ID", "operationID"},
        {"Operation_id", "OperationId"},
        {"___", "___"},
        {"", ""},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(camelCaseKey(in), out) << in;
}

TEST(JsonKeyCase, AFirstWordLoweredWhereAFormAsksForIt) {
    const std::pair<std::string_view, std::string_view> cases[] = {
        {"Operation_id", "operationId"},
        {"ORIGINAL_public_KEY", "originalPublicKEY"},
        {"state_directory", "stateDirectory"},
        // Without an underscore a key is used as it is.
        {"Version", "Version"},
        {"_Private_key", "_privateKey"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(camelCaseKey(in, FirstWord::lowered), out) << in;
    EXPECT_EQ(camelCaseKeys(parse(R"({"Operation_id":"A_B","record":{"Public_key":1}})"),
                            FirstWord::lowered),
              parse(R"({"operationId":"A_B","record":{"publicKey":1}})"));
}

TEST(JsonKeyCase, NestedObjectsAndArraysAreRenamedValuesKept) {
    auto converted = camelCaseKeys(parse(
        R"({"operation_id":"ab_cd","record":{"anchor_host":"x","previous":{"public_key":"k"}},)"
        R"("grants":[{"enrollment_command_id":"c","role":"candidate"}],"n":[1,"a_b",null]})"));
    auto expected =
        parse(R"({"operationId":"ab_cd","record":{"anchorHost":"x","previous":{"publicKey":"k"}},)"
              R"("grants":[{"enrollmentCommandId":"c","role":"candidate"}],"n":[1,"a_b",null]})");
    EXPECT_EQ(converted, expected) << boost::json::serialize(converted);
    EXPECT_EQ(camelCaseKeys(parse("\"a_b\"")), parse("\"a_b\""));
}

} // namespace
} // namespace pelko::json
