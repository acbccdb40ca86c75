/*
 * Converts the push and live activity records to and from JSON. Each decoder wraps its value in an
 * `ObjectReader` that carries the path, and nested records are decoded with that path extended, so
 * an error can name the exact key. Encoders fill a `boost::json::object`, which keeps insertion
 * order, so the order of the assignments is the order on the wire. The enum tables serve both
 * directions. Only a push subject ties two of its fields together, and it is checked on writing as
 * well as on reading.
 */
#include "core-client/attention/push_records.h"

#include "core-client/addressing/connection_error.h"
#include "core/base/enum_names.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <algorithm>

namespace pelko {
namespace {

using json::ObjectReader;
using Environment = CorePushSubject::Environment;
using Region = CorePushSubject::Region;
using AlertOn = CoreNotificationSettings::AlertOn;
using Version = CoreRelayEndpoint::Version;

// `rawValue` writes from this table and the decoders read through it, so changing a text here
// changes what is accepted as well as what is sent.
constexpr EnumNames<Environment, 2> kEnvironments{{
    {Environment::development, "development"},
    {Environment::production, "production"},
}};
constexpr EnumNames<Region, 2> kRegions{{
    {Region::global, "global"},
    {Region::europe, "eu"},
}};
constexpr EnumNames<AlertOn, 2> kAlertOn{{
    {AlertOn::using_, "using"},
    {AlertOn::every, "every"},
}};

// An absent key gives no version, while a number that `CoreRelayEndpoint::version` does not
// recognise is an error. Returning none for it would make an unknown version look like a missing
// one.
std::optional<Version> optionalVersion(const ObjectReader& r, std::string_view key) {
    const auto raw = r.optionalInteger<std::uint8_t>(key);
    if (!raw)
        return std::nullopt;
    const auto version = CoreRelayEndpoint::version(*raw);
    if (!version)
        throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf(key), "unknown value");
    return version;
}

// The version travels as its number, the form `optionalVersion` reads back, unlike the other enums
// here, which travel as text.
boost::json::value versionValue(Version version) {
    return static_cast<std::uint64_t>(version);
}

// An empty optional leaves its key out altogether; no null is written. A present value is written
// even when it is zero or an empty string.
template <class T>
void putIf(boost::json::object& o, std::string_view key, const std::optional<T>& v) {
    if (v)
        o[key] = *v;
}

// Cards sharing a handle keep the order they were given in: handles b, a, b come out as a, then
// the first b, then the second b. The list is taken by value, so callers can move theirs in.
template <class T> auto sortedByHandle(std::vector<T> cards) {
    std::stable_sort(cards.begin(), cards.end(),
                     [](const T& a, const T& b) { return a.handle < b.handle; });
    return cards;
}

} // namespace

std::string_view rawValue(Environment environment) {
    return enumName(environment, kEnvironments);
}
std::string_view rawValue(Region region) {
    return enumName(region, kRegions);
}
std::string_view rawValue(AlertOn alertOn) {
    return enumName(alertOn, kAlertOn);
}

// A missing version compares unequal to `selfCertifying`, so neither field set is consistent, and
// an epoch without a version is not. Epoch 0 still counts as present, because only presence is
// tested.
bool CorePushSubject::routeConsistent() const {
    return routeEpoch.has_value() == (routeVersion == Version::selfCertifying);
}

boost::json::object CorePushSubject::toJSON() const {
    // Checked before anything is built, so an inconsistent subject never yields a partial object.
    if (!routeConsistent())
        throwInvalidProfile();
    boost::json::object o;
    o["apns_token"] = apnsToken;
    o["topic"] = topic;
    o["environment"] = rawValue(environment);
    o["route"] = route;
    o["region"] = rawValue(region);
    if (routeVersion)
        o["route_version"] = versionValue(*routeVersion);
    putIf(o, "route_epoch", routeEpoch);
    return o;
}

CorePushSubject CorePushSubject::fromJSON(const boost::json::value& value,
                                          const std::string& path) {
    ObjectReader r(value, path);
    CorePushSubject out;
    out.apnsToken = r.string("apns_token");
    out.topic = r.string("topic");
    out.environment = r.raw("environment", kEnvironments);
    out.route = r.string("route");
    out.region = r.raw("region", kRegions);
    out.routeVersion = optionalVersion(r, "route_version");
    out.routeEpoch = r.optionalInteger<std::uint32_t>("route_epoch");
    // Both fields must have been read by now. A body with "route_epoch" 3 and no "route_version"
    // is well-formed JSON, yet it fails here with the profile error and not with a `JsonError`.
    if (!out.routeConsistent())
        throwInvalidProfile();
    return out;
}

boost::json::object CorePushAuthorizationProof::toJSON() const {
    return {{"issued_at_ms", issuedAtMilliseconds}, {"nonce", nonce}, {"signature", signature}};
}

CorePushAuthorizationProof CorePushAuthorizationProof::fromJSON(const boost::json::value& value,
                                                                const std::string& path) {
    ObjectReader r(value, path);
    // The values fill the struct by position, so their order must follow the declaration. `nonce`
    // and `signature` are both strings, and swapping them would still compile.
    return {r.integer<std::uint64_t>("issued_at_ms"), r.string("nonce"), r.string("signature")};
}

boost::json::object CorePushAuthorization::toJSON() const {
    boost::json::object o;
    // Throws when the subject's route version and epoch disagree, so an authorisation cannot be
    // written around such a subject.
    o["subject"] = subject.toJSON();
    o["proof"] = proof.toJSON();
    return o;
}

CorePushAuthorization CorePushAuthorization::fromJSON(const boost::json::value& value,
                                                      const std::string& path) {
    ObjectReader r(value, path);
    CorePushAuthorization out;
    out.subject = CorePushSubject::fromJSON(r.value("subject"), r.pathOf("subject"));
    out.proof = CorePushAuthorizationProof::fromJSON(r.value("proof"), r.pathOf("proof"));
    return out;
}

CorePushHostStatus CorePushHostStatus::fromJSON(const boost::json::value& value,
                                                const std::string& path) {
    ObjectReader r(value, path);
    CorePushHostStatus out;
    out.configured = r.boolean("configured");
    out.url = r.optionalString("url");
    out.keyID = r.optionalString("key_id");
    out.expiresAt = r.integer<std::uint64_t>("expires_at");
    out.preferences = r.integer<std::uint8_t>("preferences");
    out.state = r.string("state");
    // The subject may be absent, but one that is present has to pass the route check, or the whole
    // status fails to decode.
    if (const auto* subject = r.optionalValue("subject"))
        out.subject = CorePushSubject::fromJSON(*subject, r.pathOf("subject"));
    return out;
}

boost::json::object CoreNotificationLimits::toJSON() const {
    boost::json::object o;
    o["idle_threshold_s"] = idleThresholdSeconds;
    o["escalation_choices_s"] = json::arrayOf(escalationChoicesSeconds);
    o["escalation_default_s"] = escalationDefaultSeconds;
    return o;
}

CoreNotificationLimits CoreNotificationLimits::fromJSON(const boost::json::value& value,
                                                        const std::string& path) {
    ObjectReader r(value, path);
    CoreNotificationLimits out;
    out.idleThresholdSeconds = r.integer<std::uint32_t>("idle_threshold_s");
    // Each choice is read as a 32-bit integer under its own path. The order and any duplicates are
    // kept, and the default read next is not compared with the list: choices 30 and 90 with a
    // default of 45 decode.
    out.escalationChoicesSeconds =
        r.list("escalation_choices_s", [](const boost::json::value& v, const std::string& p) {
            return json::readInteger<std::uint32_t>(v, p);
        });
    out.escalationDefaultSeconds = r.integer<std::uint32_t>("escalation_default_s");
    return out;
}

boost::json::object CoreNotificationSettings::toJSON() const {
    boost::json::object o;
    o["alert_on"] = rawValue(alertOn);
    o["escalation_s"] = escalationSeconds;
    return o;
}

CoreNotificationSettings CoreNotificationSettings::fromJSON(const boost::json::value& value,
                                                            const std::string& path) {
    ObjectReader r(value, path);
    return {r.raw("alert_on", kAlertOn), r.integer<std::uint32_t>("escalation_s")};
}

boost::json::object CorePushReceiver::toJSON() const {
    return {{"registration", registration}, {"generation", generation}};
}

CorePushReceiver CorePushReceiver::fromJSON(const boost::json::value& value,
                                            const std::string& path) {
    ObjectReader r(value, path);
    return {r.string("registration"), r.integer<std::uint32_t>("generation")};
}

boost::json::object CoreLiveActivityGrant::toJSON() const {
    return {{"token", token}, {"grant", grant}, {"expires_at", expiresAt}};
}

CoreLiveActivityGrant CoreLiveActivityGrant::fromJSON(const boost::json::value& value,
                                                      const std::string& path) {
    ObjectReader r(value, path);
    // A braced list is evaluated left to right, so when several keys are missing the error is
    // about the first one named here.
    return {r.string("token"), r.string("grant"), r.integer<std::uint64_t>("expires_at")};
}

boost::json::object CoreLiveActivityCard::toJSON() const {
    return {{"handle", handle}, {"token", token}, {"grant", grant}, {"expires_at", expiresAt}};
}

CoreLiveActivityCard CoreLiveActivityCard::fromJSON(const boost::json::value& value,
                                                    const std::string& path) {
    ObjectReader r(value, path);
    // This goes through the four-argument constructor, where three strings stand side by side;
    // keep them in the order handle, token, grant.
    return {r.string("handle"), r.string("token"), r.string("grant"),
            r.integer<std::uint64_t>("expires_at")};
}

// The initialisers read the parameters, which hide the members of the same names. Taking the cards
// by value lets them be moved into the sort.
CoreLiveActivityTokens::CoreLiveActivityTokens(ByteView salt,
                                               std::optional<CoreLiveActivityGrant> start,
                                               std::vector<CoreLiveActivityCard> cards)
    : salt(coreHexString(salt)), start(std::move(start)),
      activities(sortedByHandle(std::move(cards))) {}

boost::json::object CoreLiveActivityTokens::toJSON() const {
    boost::json::object o;
    o["salt"] = salt;
    if (start)
        o["start"] = start->toJSON();
    o["activities"] =
        json::arrayOf(activities, [](const CoreLiveActivityCard& card) { return card.toJSON(); });
    return o;
}

// Unlike the constructor, decoding neither sorts the cards nor checks that the salt is
// hexadecimal. Cards received as b, a stay that way, and the result compares unequal to one
// constructed from the same cards.
CoreLiveActivityTokens CoreLiveActivityTokens::fromJSON(const boost::json::value& value,
                                                        const std::string& path) {
    ObjectReader r(value, path);
    CoreLiveActivityTokens out;
    out.salt = r.string("salt");
    if (const auto* start = r.optionalValue("start"))
        out.start = CoreLiveActivityGrant::fromJSON(*start, r.pathOf("start"));
    out.activities = r.list("activities", CoreLiveActivityCard::fromJSON);
    return out;
}

CoreLiveActivityRequest::CoreLiveActivityRequest(Bytes salt, std::optional<Bytes> start,
                                                 std::vector<Card> cards)
    : salt(std::move(salt)), start(std::move(start)), cards(sortedByHandle(std::move(cards))) {
    // The cut comes after the sort, so which cards survive depends on their handles and not on the
    // caller's order: of 17 cards, the one sorting last is dropped. `this->` is required because
    // the parameter `cards` has already been moved from.
    if (this->cards.size() > kMaxCards)
        this->cards.resize(kMaxCards);
}

// Sets only the four fields a registration cannot do without; the optional ones stay empty until
// the caller fills them, and `toJSON` then leaves their keys out.
CorePushRegistration::CorePushRegistration(ByteView token, std::string topic,
                                           CorePushSubject::Environment environment,
                                           std::uint8_t preferences)
    : apnsToken(coreHexString(token)), topic(std::move(topic)), environment(environment),
      preferences(preferences) {}

boost::json::object CorePushRegistration::toJSON() const {
    boost::json::object o;
    o["apns_token"] = apnsToken;
    o["topic"] = topic;
    o["environment"] = rawValue(environment);
    putIf(o, "key_id", keyID);
    putIf(o, "grant", grant);
    putIf(o, "expires_at", expiresAt);
    o["preferences"] = preferences;
    if (receiver)
        o["receiver"] = receiver->toJSON();
    putIf(o, "device_key", deviceKey);
    // Written on its own, whether or not an epoch is set, so a pairing that `CorePushSubject`
    // would refuse passes through here.
    if (routeVersion)
        o["route_version"] = versionValue(*routeVersion);
    putIf(o, "route_epoch", routeEpoch);
    if (liveActivity)
        o["live_activity"] = liveActivity->toJSON();
    return o;
}

// Keys are read in a different order from the one `toJSON` writes. That affects only which error
// is reported first, since lookup is by name.
CorePushRegistration CorePushRegistration::fromJSON(const boost::json::value& value,
                                                    const std::string& path) {
    ObjectReader r(value, path);
    CorePushRegistration out;
    out.apnsToken = r.string("apns_token");
    out.topic = r.string("topic");
    out.environment = r.raw("environment", kEnvironments);
    out.keyID = r.optionalString("key_id");
    // The optional records are all or nothing: a receiver may be missing, but one that is present
    // needs both its registration and its generation.
    if (const auto* receiver = r.optionalValue("receiver"))
        out.receiver = CorePushReceiver::fromJSON(*receiver, r.pathOf("receiver"));
    out.deviceKey = r.optionalString("device_key");
    out.grant = r.optionalString("grant");
    out.expiresAt = r.optionalInteger<std::uint64_t>("expires_at");
    out.preferences = r.integer<std::uint8_t>("preferences");
    out.routeVersion = optionalVersion(r, "route_version");
    out.routeEpoch = r.optionalInteger<std::uint32_t>("route_epoch");
    if (const auto* live = r.optionalValue("live_activity"))
        out.liveActivity = CoreLiveActivityTokens::fromJSON(*live, r.pathOf("live_activity"));
    return out;
}

} // namespace pelko
