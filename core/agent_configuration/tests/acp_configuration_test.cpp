/*
 * Pins the JSON form, builders, equality and error texts of the ACP configuration records, and the
 * summary, equality and hash of OperatorAgentIdentity. Several tests decode kStatus afresh as
 * their starting value, so a change made in one test cannot reach another. Accepted input is
 * checked by decoding, inspecting fields and writing back. Refused input goes through
 * expectJsonRefusal, which names the error case and the key path expected. Identifiers stay plain
 * text while a record is decoded; sessionTarget() is the step that turns them into identities and
 * can throw.
 */
#include "core/agent_configuration/acp_configuration.h"
#include "core/agent_configuration/operator_agent_identity.h"
#include "core/errors/sync_error.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/json/testing/json_round_trip.h"

#include <gtest/gtest.h>
#include <string>
#include <string_view>

namespace pelko {
namespace {

using json::JsonError;
using json::JsonErrorCase;
using test_support::expectJsonRefusal;
using test_support::jsonDecode;

// Some values here are chosen to be lost or normalised: "enabled" is null, "acknowledgedBy" is not
// the key the record reads, and the host is in upper-case hex. The snapshot is at r7 while the
// pending change was reviewed at r6, so the two revisions cannot be confused.
constexpr std::string_view kStatus = R"({
  "state":{
    "capabilities":{"load_session":true,"image":false,"audio":false,"embedded_context":true,
                    "agent_name":"Gemini"},
    "snapshot":{"revision":"r7","options":[
      {"id":"model","name":"Model","kind":"select","value":"fast","category":"model","choices":[
        {"value":"fast","name":"Fast","group":"Recommended"},
        {"value":"deep","name":"Deep","description":"Slower, more careful"}]},
      {"id":"web","name":"Web access","kind":"boolean","enabled":null,"choices":[]}]}},
  "pending":{
    "id":"6F9619FF-8B86-D011-B42D-00C04FC964FF",
    "target":{"host":"AAAAAAAAAAAAAAAAAAAAAAAAAAAAAAAA","session":"bbbbbbbbbbbbbbbbbbbbbbbbbbbbbbbb",
              "incarnation":"cccccccccccccccccccccccccccccccc"},
    "reviewed":{"revision":"r6","options":[]},
    "change":{"revision":"r6","id":"model","kind":"select","value":"deep"},
    "phase":"different","acknowledgedBy":"ignored"}})";

TEST(ACPConfigurationTest, StatusRoundTripsThroughItsKeys) {
    auto status = jsonDecode<CoreACPConfigurationStatus>(kStatus);
    ASSERT_TRUE(status.state.snapshot.has_value());
    const auto& options = status.state.snapshot->options;
    ASSERT_EQ(options.size(), 2u);
    EXPECT_EQ(options[0].choices[1].description, "Slower, more careful");
    // A choice is identified by its value, so id() gives "fast" and not the display name "Fast".
    EXPECT_EQ(options[0].choices[0].id(), "fast");
    // An explicit null reads the same as a missing key.
    EXPECT_FALSE(options[1].enabled.has_value());
    EXPECT_EQ(status.state.capabilities->agentName, "Gemini");
    EXPECT_FALSE(status.state.capabilities->agentVersion.has_value());
    EXPECT_EQ(status.pending->phase, CoreACPConfigurationOperation::Phase::different);
    // The fixture spells the key in camel case, while the record's key is acknowledged_by, so the
    // unknown key is ignored rather than refused.
    EXPECT_FALSE(status.pending->acknowledgedBy.has_value());
    EXPECT_FALSE(status.operation.has_value());

    auto encoded = status.toJSON();
    // An absent optional is left out when written, so the null of the input does not come back.
    EXPECT_FALSE(
        encoded.at("state").at("snapshot").at("options").at(1).as_object().contains("enabled"));
    // An empty choices list is still written, because decoding requires that key.
    EXPECT_EQ(encoded.at("state").at("snapshot").at("options").at(1).at("choices"),
              boost::json::array());
    // Compares records and not text: the null and the unknown key were dropped by the first
    // decode, so the second decode must give an equal value.
    EXPECT_EQ(jsonDecode<CoreACPConfigurationStatus>(json::write(encoded)), status);
    // The fixture has 32 upper-case A digits, and the identity built from lower-case ones must
    // match.
    EXPECT_EQ(status.pending->target.sessionTarget().host,
              CoreIdentity::fromHex(std::string(32, 'a')));
}

TEST(ACPConfigurationTest, StrictRecords) {
    // Each refusal below also fixes the reported path, which callers see as the place of the
    // error.
    expectJsonRefusal<CoreACPOption>(R"({"id":"o","name":"n","kind":"slider","choices":[]})",
                                     JsonErrorCase::invalidValue, "kind");
    // Choices are required even for a kind other than select.
    expectJsonRefusal<CoreACPOption>(R"({"id":"o","name":"n","kind":"mode"})",
                                     JsonErrorCase::missingKey, "choices");
    // The camel-case loadSession does not stand in for load_session, so that key counts as
    // missing.
    expectJsonRefusal<CoreACPCapabilities>(
        R"({"loadSession":true,"image":true,"audio":true,"embedded_context":true})",
        JsonErrorCase::missingKey, "load_session");
    expectJsonRefusal<CoreACPConfigurationChange>(R"({"id":"x"})", JsonErrorCase::missingKey,
                                                  "revision");
    // A null pending is accepted as absent, which leaves the missing state as the error.
    expectJsonRefusal<CoreACPConfigurationStatus>(R"({"pending":null})", JsonErrorCase::missingKey,
                                                  "state");
    // The one-letter target parts are not valid identities, yet decoding passes them and stops
    // only at the unknown phase. The path joins the nested keys with a dot.
    expectJsonRefusal<CoreACPConfigurationStatus>(
        R"({"state":{},"operation":{"id":"i","target":{"host":"h","session":"s","incarnation":"i"},
            "reviewed":{"revision":"r","options":[]},"change":{"revision":"r"},"phase":"done"}})",
        JsonErrorCase::invalidValue, "operation.phase");
    // Both members of the state are optional, so an empty object is valid and writes back as one.
    auto empty = jsonDecode<CoreACPConfigurationState>("{}");
    EXPECT_EQ(json::write(empty.toJSON()), "{}");
    auto bare = jsonDecode<CoreACPConfigurationStatus>(R"({"state":{}})");
    EXPECT_FALSE(bare.pending || bare.operation);
}

TEST(ACPConfigurationTest, BuildersWriteExactlyTheirKeys) {
    auto status = jsonDecode<CoreACPConfigurationStatus>(kStatus);
    const auto& snapshot = *status.state.snapshot;
    // The revision comes from the snapshot, r7, and the id and kind from the option. False must
    // still be written: it is a value that is set, unlike nullopt.
    auto flag =
        CoreACPConfigurationChange::setting(snapshot, snapshot.options[1], std::nullopt, false);
    EXPECT_EQ(json::write(flag.toJSON()),
              R"({"revision":"r7","id":"web","kind":"boolean","enabled":false})");
    auto pick =
        CoreACPConfigurationChange::setting(snapshot, snapshot.options[0], "deep", std::nullopt);
    EXPECT_EQ(json::write(pick.toJSON()),
              R"({"revision":"r7","id":"model","kind":"select","value":"deep"})");
    // An acknowledgement carries only the revision and the operation's id, with no option fields.
    auto ack = CoreACPConfigurationChange::acknowledgement("OP", snapshot);
    EXPECT_EQ(json::write(ack.toJSON()), R"({"revision":"r7","acknowledge":"OP"})");
    // Revision alone is enough to decode; the builders, not the decoder, decide which other keys
    // go together.
    EXPECT_NO_THROW(jsonDecode<CoreACPConfigurationChange>(R"({"revision":"r"})"));
}

TEST(ACPConfigurationTest, EqualityIsOverEveryField) {
    auto a = jsonDecode<CoreACPConfigurationStatus>(kStatus).state.snapshot.value();
    auto b = a;
    b.options[0].choices[0].group = "Other";
    EXPECT_NE(a, b);
    b = a;
    // Order counts: the same two options swapped make a different snapshot.
    std::swap(b.options[0], b.options[1]);
    EXPECT_NE(a, b);
    auto c1 = a.options[0].choices[0];
    auto c2 = c1;
    c2.name = "Renamed";
    // Equal ids do not make equal choices, so code that looks for changes has to compare whole
    // values.
    EXPECT_EQ(c1.id(), c2.id());
    EXPECT_NE(c1, c2);
    auto op = jsonDecode<CoreACPConfigurationStatus>(kStatus).pending.value();
    auto op2 = op;
    op2.acknowledgedBy = "device";
    EXPECT_NE(op, op2);
}

TEST(ACPConfigurationTest, WireTargetConversion) {
    // Hex digits are read without regard to case, so both spellings name one target.
    CoreACPWireTarget upper{std::string(32, 'A'), std::string(32, 'B'), std::string(32, 'C')};
    CoreACPWireTarget lower{std::string(32, 'a'), std::string(32, 'b'), std::string(32, 'c')};
    EXPECT_EQ(upper.sessionTarget(), lower.sessionTarget());
    // One digit short: 31 in place of 32.
    CoreACPWireTarget shortSession{std::string(32, 'a'), std::string(31, 'b'),
                                   std::string(32, 'c')};
    EXPECT_THROW(shortSession.sessionTarget(), CoreSyncError);
    // The length is right at 32 characters, but x is no hex digit.
    CoreACPWireTarget badDigit{std::string(32, 'a'), std::string(31, 'b') + "x",
                               std::string(32, 'c')};
    EXPECT_THROW(badDigit.sessionTarget(), CoreSyncError);
}

TEST(ACPConfigurationTest, RawValuesAndErrorTexts) {
    for (auto kind : {CoreACPOptionKind::select, CoreACPOptionKind::boolean,
                      CoreACPOptionKind::mode, CoreACPOptionKind::unsupported}) {
        EXPECT_EQ(acpOptionKind(rawValue(kind)), kind);
    }
    // Kind names are matched with case, and an unknown one gives nothing instead of the
    // unsupported kind.
    EXPECT_FALSE(acpOptionKind("Select").has_value());
    using C = CoreACPConfigurationError::Case;
    const std::pair<C, std::string_view> texts[] = {
        {C::unavailable, "This host has no advertised ACP configuration for this session."},
        {C::changed, "These settings changed. Refresh and review the current choices."},
        {C::uncertain,
         "An earlier setting may have changed. Check its saved result before another action."},
        {C::attempted, "This reviewed change was already attempted. Check its receipt; it will "
                       "not be sent again."},
    };
    for (const auto& [c, text] : texts) {
        EXPECT_EQ(CoreACPConfigurationError(c).errorDescription(), text);
    }
}

TEST(OperatorAgentIdentityTest, SummaryEqualityAndHash) {
    OperatorAgentIdentity a{"Ada", "", "studio"};
    EXPECT_EQ(a.summary(), "Ada \u00B7  \u00B7 studio");
    // With an empty project the sum is 3 + 4 + 0 + 4 + 6 = 17 bytes. Each separator takes four,
    // since U+00B7 is two bytes in UTF-8 and has a space on either side.
    EXPECT_EQ(a.summary().size(), 3 + 4 + 4 + 6u);
    OperatorAgentIdentity b{"Ada", "", "Studio"};
    EXPECT_NE(a, b);
    // Only equal values are held to equal hashes; different values may collide, so nothing is
    // asserted about b.
    EXPECT_EQ(std::hash<OperatorAgentIdentity>{}(a),
              std::hash<OperatorAgentIdentity>{}(OperatorAgentIdentity{"Ada", "", "studio"}));
}

// Read from its exact keys, the record writes the same keys back in its own order.
TEST(CoreACPConfigurationRecords, ExactKeysComeBackUnchanged) {
    // These inputs fill the optional keys too, so a key that is renamed or dropped on either side
    // shows up here.
    test_support::expectJsonRoundTrips({
        {"capabilities", test_support::jsonRoundTrip<CoreACPCapabilities>,
         R"({"load_session":true,"image":true,"audio":false,"embedded_context":false,)"
         R"("agent_name":"a","agent_version":"1"})"},
        {"change", test_support::jsonRoundTrip<CoreACPConfigurationChange>,
         R"({"revision":"r","id":"i","kind":"mode","value":"v","enabled":true,)"
         R"("acknowledge":"a"})"},
        {"operation", test_support::jsonRoundTrip<CoreACPConfigurationOperation>,
         R"({"id":"I","target":{"host":"h","session":"s","incarnation":"i"},)"
         R"("reviewed":{"revision":"r","options":[]},"change":{"revision":"r"},)"
         R"("phase":"applied","acknowledged_by":"d"})"},
    });
}

} // namespace
} // namespace pelko
