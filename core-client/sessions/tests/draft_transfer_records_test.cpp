/*
 * Checks how the records of a draft transfer are read from JSON and how the input for one is
 * written. offerJSON() builds a complete valid offer in which a test changes one part, so that a
 * refusal can be traced to that part alone. Refusals are checked for both the kind of error and
 * the path of the member at fault, with nested members named from the top, as in "target.session".
 * Recipients and inputs are short enough to be spelled out in their tests.
 */
#include "core-client/sessions/draft_transfer_records.h"
#include "core/json/json_writer.h"
#include "core/json/testing/json_round_trip.h"

#include <gtest/gtest.h>
#include <string>

namespace pelko {
namespace {

using json::JsonErrorCase;
using test_support::expectJsonRefusal;
using test_support::jsonDecode;

// Each identity is 32 hex digits. The three use different letters, so a reader that mixed up host,
// session and incarnation would give an unequal target.
const std::string kHost(32, 'a');
const std::string kSession(32, 'b');
const std::string kIncarnation(32, 'c');

// An offer's JSON with `text` in place of its "text" member (none leaves the key out).
std::string offerJSON(const char* text = R"("text":"Fix the build",)",
                      const std::string& session = kSession, const char* state = "offered",
                      long expires = 1'700'000'600) {
    // `text` brings its own trailing comma, so an empty string drops the whole member and still
    // leaves valid JSON.
    return std::string(R"({"id":"0C32F608-68DE-41EF-8170-0A299E93C0F0",)") +
           R"("target":{"host":")" + kHost + R"(","session":")" + session + R"(","incarnation":")" +
           kIncarnation + R"("},)" +
           R"("sender":"mac","sender_name":"Studio","recipient":"phone",)" +
           R"("source_revision":"REV-1",)" + text + R"("state":")" + state + R"(",)" +
           R"("created_at":1700000000,"expires_at":)" + std::to_string(expires) + "}";
}

TEST(DraftTransferRecordsTest, AnOfferReadsEveryFieldAndItsTextMayBeAbsentOrNull) {
    const auto offer = jsonDecode<CoreDraftTransferOffer>(offerJSON());
    EXPECT_EQ(offer.id.string(), "0C32F608-68DE-41EF-8170-0A299E93C0F0");
    EXPECT_EQ(offer.target,
              CoreSessionTarget(CoreIdentity::fromHex(kHost), CoreIdentity::fromHex(kSession),
                                CoreIdentity::fromHex(kIncarnation)));
    EXPECT_EQ(offer.sender, "mac");
    EXPECT_EQ(offer.senderName, "Studio");
    EXPECT_EQ(offer.recipient, "phone");
    EXPECT_EQ(offer.sourceRevision, "REV-1");
    EXPECT_EQ(offer.text, "Fix the build");
    EXPECT_EQ(offer.state, CoreDraftTransferOffer::State::offered);
    EXPECT_EQ(offer.createdAt, 1'700'000'000);
    EXPECT_EQ(offer.expiresAt, 1'700'000'600);

    // An absent text and a null one both read as nullopt, and the two offers are equal to each
    // other but not to one with a text.
    for (const char* text : {"", R"("text":null,)"}) {
        const auto bare = jsonDecode<CoreDraftTransferOffer>(offerJSON(text));
        EXPECT_EQ(bare.text, std::nullopt) << text;
        EXPECT_NE(bare, offer);
    }
    EXPECT_EQ(jsonDecode<CoreDraftTransferOffer>(offerJSON("")),
              jsonDecode<CoreDraftTransferOffer>(offerJSON(R"("text":null,)")));
    // The states other than "offered", which is read above. rawValue() turns each back into the
    // text it came from.
    for (const char* state : {"cancelled", "expired", "revoked"})
        EXPECT_EQ(
            rawValue(jsonDecode<CoreDraftTransferOffer>(offerJSON("", kSession, state)).state),
            state);
}

TEST(DraftTransferRecordsTest, OffersThatDifferOnlyInTheirExpiryAreNotEqual) {
    // One second apart, 1'700'000'600 against 1'700'000'601, with all other members the same.
    EXPECT_NE(jsonDecode<CoreDraftTransferOffer>(offerJSON()),
              jsonDecode<CoreDraftTransferOffer>(
                  offerJSON(R"("text":"Fix the build",)", kSession, "offered", 1'700'000'601)));
}

TEST(DraftTransferRecordsTest, ABadStateIdentityOrIdRefusesTheOffer) {
    const char* text = R"("text":"t",)";
    expectJsonRefusal<CoreDraftTransferOffer>(offerJSON(text, kSession, "taken"),
                                              JsonErrorCase::invalidValue, "state");
    // Lengths 31 and 33 lie on either side of the required 32, and 'g' is the first letter past
    // the hex digits, so length and alphabet are each tested alone.
    expectJsonRefusal<CoreDraftTransferOffer>(offerJSON(text, std::string(31, 'b')),
                                              JsonErrorCase::invalidValue, "target.session");
    expectJsonRefusal<CoreDraftTransferOffer>(offerJSON(text, std::string(33, 'b')),
                                              JsonErrorCase::invalidValue, "target.session");
    expectJsonRefusal<CoreDraftTransferOffer>(offerJSON(text, std::string(32, 'g')),
                                              JsonErrorCase::invalidValue, "target.session");
    std::string badID = offerJSON();
    // Only the first group of the id is overwritten, which is enough to make it no UUID.
    badID.replace(badID.find("0C32F608"), 8, "nope");
    expectJsonRefusal<CoreDraftTransferOffer>(badID, JsonErrorCase::invalidValue, "id");
    std::string noSender = offerJSON();
    // 15 is the length of the member with its comma. The closing quote in the searched text keeps
    // "sender_name" from matching.
    noSender.replace(noSender.find(R"("sender":"mac",)"), 15, "");
    expectJsonRefusal<CoreDraftTransferOffer>(noSender, JsonErrorCase::missingKey, "sender");
}

TEST(DraftTransferRecordsTest, ARecipientNeedsAKnownPermission) {
    const auto recipient = jsonDecode<CoreDraftTransferRecipient>(
        R"({"id":"phone","name":"Pocket","permission":"control"})");
    EXPECT_EQ(recipient,
              (CoreDraftTransferRecipient{"phone", "Pocket", CoreDevicePermission::control}));
    // Same id and name: the permission alone makes the two unequal.
    EXPECT_NE(recipient, jsonDecode<CoreDraftTransferRecipient>(
                             R"({"id":"phone","name":"Pocket","permission":"view"})"));
    expectJsonRefusal<CoreDraftTransferRecipient>(
        R"({"id":"phone","name":"Pocket","permission":"admin"})", JsonErrorCase::invalidValue,
        "permission");
    // The permission is a valid one here, so the missing name is the only ground for refusal.
    expectJsonRefusal<CoreDraftTransferRecipient>(R"({"id":"phone","permission":"view"})",
                                                  JsonErrorCase::missingKey, "name");
}

TEST(DraftTransferRecordsTest, AnInputWritesItsExpiryAsAPlainNumberAfterTheRevision) {
    // 600 is a duration in the key "expires_in", unlike an offer's "expires_at", which holds a
    // point in time.
    const CoreDraftTransferInput input{"phone", "Fix the build", "REV-1", 600};
    // Comparing the whole text fixes the order of the keys as well as their values.
    EXPECT_EQ(json::write(input.toJSON()),
              R"({"recipient":"phone","text":"Fix the build","source_revision":"REV-1",)"
              R"("expires_in":600})");
}

} // namespace
} // namespace pelko
