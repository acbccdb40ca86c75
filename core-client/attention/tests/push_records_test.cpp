/*
 * Builds push records, writes them with toJSON and reads them back with fromJSON, comparing key
 * order, values and the kind of error. The helpers subject, keysOf and outcome carry most tests:
 * one makes a valid record, one lists its keys, and one turns an exception into a word that a
 * table row can hold. Two kinds of refusal are kept apart throughout: a JsonError for a value of
 * the wrong shape, and invalidProfile for well-formed fields that contradict each other.
 */
#include "core-client/addressing/connection_error.h"
#include "core-client/attention/push_records.h"
#include "core/json/json_error.h"
#include "core/json/json_values.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using Version = CoreRelayEndpoint::Version;

// Version and epoch are stored unchecked, so a contradictory pair can be built here and is refused
// only once it is written or read.
CorePushSubject subject(std::optional<Version> version, std::optional<std::uint32_t> epoch) {
    CorePushSubject s;
    s.apnsToken = "ab01";
    s.topic = "sh.pelko.app";
    s.environment = CorePushSubject::Environment::production;
    s.route = std::string(32, 'c');
    s.region = CorePushSubject::Region::europe;
    s.routeVersion = version;
    s.routeEpoch = epoch;
    return s;
}

// A boost::json::object iterates in insertion order, so this list shows the order in which toJSON
// wrote the keys.
std::vector<std::string> keysOf(const boost::json::object& o) {
    std::vector<std::string> keys;
    for (const auto& member : o)
        keys.emplace_back(member.key());
    return keys;
}

// "ok", "invalidProfile" or "json".
std::string outcome(const std::function<void()>& step) {
    // Only these two exception types are translated; another type leaves the helper and fails the
    // running test. A connection error of a different case gives "connection", which no test here
    // expects.
    try {
        step();
    } catch (const CoreConnectionError& e) {
        return e.errorCase() == CoreConnectionError::Case::invalidProfile ? "invalidProfile"
                                                                          : "connection";
    } catch (const json::JsonError&) {
        return "json";
    }
    return "ok";
}

TEST(PushRecordsTest, SubjectRouteVersionAndEpochMustAgreeBothWays) {
    struct Row {
        const char* name;
        std::optional<Version> version;
        std::optional<std::uint32_t> epoch;
        const char* result;
    } rows[] = {
        {"none", std::nullopt, std::nullopt, "ok"},
        {"legacy", Version::legacy, std::nullopt, "ok"},
        {"self-certifying with epoch", Version::selfCertifying, 7u, "ok"},
        {"self-certifying without epoch", Version::selfCertifying, std::nullopt, "invalidProfile"},
        {"legacy with epoch 0", Version::legacy, 0u, "invalidProfile"},
        {"epoch alone", std::nullopt, 3u, "invalidProfile"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        const CorePushSubject s = subject(row.version, row.epoch);
        EXPECT_EQ(outcome([&] { s.toJSON(); }), row.result);
        // The JSON starts from a subject without version and epoch because toJSON would refuse a
        // contradictory pair. Adding the two keys by hand lets such a pair reach the check in
        // fromJSON.
        boost::json::object raw = subject(std::nullopt, std::nullopt).toJSON();
        if (row.version)
            raw["route_version"] = static_cast<int>(*row.version);
        if (row.epoch)
            raw["route_epoch"] = *row.epoch;
        // In a refused row fromJSON throws before the comparison is made; in an "ok" row the inner
        // check also proves that the read subject equals the built one.
        EXPECT_EQ(outcome([&] { EXPECT_EQ(CorePushSubject::fromJSON(raw), s); }), row.result);
    }
    const auto plain = subject(std::nullopt, std::nullopt).toJSON();
    // An absent version or epoch leaves its key out altogether; no null is written.
    EXPECT_EQ(keysOf(plain),
              (std::vector<std::string>{"apns_token", "topic", "environment", "route", "region"}));
    // The written word is "eu", which is why the next test can use "europe" as an unknown region.
    EXPECT_EQ(plain.at("region"), "eu");
    EXPECT_EQ(keysOf(subject(Version::selfCertifying, 7).toJSON()),
              (std::vector<std::string>{"apns_token", "topic", "environment", "route", "region",
                                        "route_version", "route_epoch"}));
}

TEST(PushRecordsTest, SubjectRefusesUnknownWordsAndVersions) {
    const auto good = subject(std::nullopt, std::nullopt).toJSON();
    struct Row {
        const char* key;
        boost::json::value value;
    } rows[] = {
        {"region", "europe"}, {"environment", "staging"}, {"route_version", 3},
        {"route_version", 0}, {"route_epoch", -1},        {"topic", 5},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.key);
        boost::json::object raw = good;
        // Overwrites the key or adds it, so each row differs from a good subject in one member.
        // The row with epoch -1 has no version either, yet expects "json": the value is refused
        // before the pair is compared.
        raw[row.key] = row.value;
        EXPECT_EQ(outcome([&] { CorePushSubject::fromJSON(raw); }), "json");
    }
    boost::json::object missing = good;
    missing.erase("route");
    EXPECT_EQ(outcome([&] { CorePushSubject::fromJSON(missing); }), "json");
}

TEST(PushRecordsTest, RegistrationWritesItsKeysInOrderAndReadsBack) {
    CorePushRegistration r(Bytes{0xAB, 0x01}, "sh.pelko.app",
                           CorePushSubject::Environment::development, 3);
    // The token bytes become lower-case hex, two digits a byte: AB 01 gives "ab01".
    EXPECT_EQ(r.apnsToken, "ab01");
    EXPECT_EQ(keysOf(r.toJSON()),
              (std::vector<std::string>{"apns_token", "topic", "environment", "preferences"}));
    r.keyID = "k1";
    r.receiver = CorePushReceiver{"reg", 4};
    r.deviceKey = std::string(43, 'D');
    r.grant = "g";
    r.expiresAt = 99;
    r.routeVersion = Version::selfCertifying; // no epoch: the registration does not check
    r.liveActivity = CoreLiveActivityTokens(Bytes{0x0f}, std::nullopt, {});
    const auto encoded = r.toJSON();
    EXPECT_EQ(keysOf(encoded),
              (std::vector<std::string>{"apns_token", "topic", "environment", "key_id", "grant",
                                        "expires_at", "preferences", "receiver", "device_key",
                                        "route_version", "live_activity"}));
    EXPECT_EQ(encoded.at("route_version"), 2);
    EXPECT_EQ(encoded.at("receiver"),
              (boost::json::object{{"registration", "reg"}, {"generation", 4}}));
    EXPECT_EQ(CorePushRegistration::fromJSON(encoded), r);
    r.routeEpoch = 5;
    // Index 10 held live_activity before; the epoch goes in directly after route_version and moves
    // it to 11.
    EXPECT_EQ(keysOf(r.toJSON()).at(10), "route_epoch");
    EXPECT_EQ(CorePushRegistration::fromJSON(r.toJSON()), r);
}

TEST(PushRecordsTest, LiveActivityCardsSortByHandle) {
    std::vector<CoreLiveActivityCard> cards;
    std::vector<CoreLiveActivityRequest::Card> requestCards;
    // Counts down so that the input arrives in reverse order. The padding to two digits makes text
    // order equal number order; without it "h10" would sort before "h2".
    for (int i = 19; i >= 0; --i) {
        const std::string handle = "h" + std::string(i < 10 ? "0" : "") + std::to_string(i);
        cards.emplace_back(handle, CoreLiveActivityGrant{"t" + handle, "g", 5});
        requestCards.push_back({handle, Bytes{static_cast<std::uint8_t>(i)}});
    }
    const CoreLiveActivityTokens tokens(Bytes{0xAB, 0x01}, std::nullopt, cards);
    EXPECT_EQ(tokens.salt, "ab01");
    ASSERT_EQ(tokens.activities.size(), 20u);
    EXPECT_EQ(tokens.activities.front().handle, "h00");
    EXPECT_EQ(tokens.activities.front().token, "th00");
    EXPECT_EQ(tokens.activities.back().handle, "h19");
    const CoreLiveActivityRequest request(Bytes{1}, std::nullopt, requestCards);
    // The request keeps 16 of the 20 cards, while the tokens above keep all of them. The cut comes
    // after the sort: the first 16 as given would be h19 to h04, but h00 to h15 remain.
    ASSERT_EQ(request.cards.size(), 16u);
    EXPECT_EQ(request.cards.front().handle, "h00");
    EXPECT_EQ(request.cards.back().handle, "h15");
    const CoreLiveActivityRequest two(Bytes{1}, Bytes{2}, {{"b", {}}, {"a", {}}});
    EXPECT_EQ(two.cards[0].handle, "a");
    EXPECT_EQ(two.cards[1].handle, "b");
    // Equal handles keep their order.
    const CoreLiveActivityTokens same(
        Bytes{}, std::nullopt,
        {CoreLiveActivityCard("x", "1", "g", 1), CoreLiveActivityCard("x", "2", "g", 1)});
    EXPECT_EQ(same.activities[0].token, "1");

    const CoreLiveActivityTokens empty(Bytes{0x10}, std::nullopt, {});
    // An absent start writes no key, whereas an empty list of activities is still written as [].
    EXPECT_EQ(boost::json::serialize(empty.toJSON()), R"({"salt":"10","activities":[]})");
    CoreLiveActivityTokens started = tokens;
    started.start = CoreLiveActivityGrant{"st", "sg", 77};
    EXPECT_EQ(CoreLiveActivityTokens::fromJSON(started.toJSON()), started);
}

TEST(PushRecordsTest, HostStatusReadsWithoutItsOptionalKeysButNotWithoutState) {
    const auto value = boost::json::parse(
        R"({"configured":true,"expires_at":10,"preferences":15,"state":"on","extra":1})");
    // The body also holds a key named extra, which is passed over without an error.
    const auto status = CorePushHostStatus::fromJSON(value);
    EXPECT_TRUE(status.configured);
    EXPECT_EQ(status.preferences, 15);
    EXPECT_EQ(status.state, "on");
    EXPECT_EQ(status.url, std::nullopt);
    EXPECT_EQ(status.keyID, std::nullopt);
    EXPECT_EQ(status.subject, std::nullopt);
    boost::json::object noState = value.as_object();
    noState.erase("state");
    EXPECT_EQ(outcome([&] { CorePushHostStatus::fromJSON(noState); }), "json");
    boost::json::object badSubject = value.as_object();
    auto s = subject(std::nullopt, std::nullopt).toJSON();
    // An epoch without a version breaks the pairing rule inside the nested subject. The error must
    // come through the host status as invalidProfile and not be turned into a JSON error.
    s["route_epoch"] = 1;
    badSubject["subject"] = s;
    EXPECT_EQ(outcome([&] { CorePushHostStatus::fromJSON(badSubject); }), "invalidProfile");
    boost::json::object wide = value.as_object();
    // One more than eight bits can hold; a silent narrowing would turn it into 0.
    wide["preferences"] = 256;
    EXPECT_EQ(outcome([&] { CorePushHostStatus::fromJSON(wide); }), "json");
}

TEST(PushRecordsTest, AuthorizationAndSettingsRoundTrip) {
    const CorePushAuthorization a{subject(Version::legacy, std::nullopt),
                                  {1'700'000'000'000, std::string(43, 'n'), "sig"}};
    const auto encoded = a.toJSON();
    EXPECT_EQ(keysOf(encoded.at("proof").as_object()),
              (std::vector<std::string>{"issued_at_ms", "nonce", "signature"}));
    EXPECT_EQ(CorePushAuthorization::fromJSON(encoded), a);
    boost::json::object noProof = encoded;
    noProof.erase("proof");
    EXPECT_EQ(outcome([&] { CorePushAuthorization::fromJSON(noProof); }), "json");

    // The enumerator ends in an underscore because using is a C++ keyword; the written word has
    // none.
    const CoreNotificationSettings settings{CoreNotificationSettings::AlertOn::using_, 300};
    EXPECT_EQ(boost::json::serialize(settings.toJSON()),
              R"({"alert_on":"using","escalation_s":300})");
    EXPECT_EQ(CoreNotificationSettings::fromJSON(settings.toJSON()), settings);
    const CoreNotificationLimits limits{60, {60, 300}, 300};
    EXPECT_EQ(
        boost::json::serialize(limits.toJSON()),
        R"({"idle_threshold_s":60,"escalation_choices_s":[60,300],"escalation_default_s":300})");
    EXPECT_EQ(CoreNotificationLimits::fromJSON(limits.toJSON()), limits);
}

} // namespace
} // namespace pelko
