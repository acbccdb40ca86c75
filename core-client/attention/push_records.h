#pragma once

// The records a device registers for push notices and live activities with, the host's answer
// to an authorisation, and the host's push configuration and notification bounds. A subject's
// route version and epoch must agree; the other fields are checked where they are used.

#include "core-client/addressing/relay_endpoint.h"
#include "core/base/bytes.h"

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct CorePushSubject {
    enum class Environment { development, production };
    enum class Region { global, europe };

    std::string apnsToken;
    std::string topic;
    Environment environment = Environment::development;
    std::string route;
    Region region = Region::global;
    std::optional<CoreRelayEndpoint::Version> routeVersion;
    std::optional<std::uint32_t> routeEpoch;

    // An epoch exactly when the route is self-certifying.
    bool routeConsistent() const;

    // "apns_token", "topic", "environment", "route", "region", then "route_version" and
    // "route_epoch" when present. Both directions throw CoreConnectionError invalidProfile for
    // an inconsistent route version and epoch.
    boost::json::object toJSON() const;
    static CorePushSubject fromJSON(const boost::json::value& value, const std::string& path = {});
    friend bool operator==(const CorePushSubject&, const CorePushSubject&) = default;
};

struct CorePushAuthorizationProof {
    std::uint64_t issuedAtMilliseconds = 0;
    std::string nonce;
    std::string signature;

    boost::json::object toJSON() const;
    static CorePushAuthorizationProof fromJSON(const boost::json::value& value,
                                               const std::string& path = {});
    friend bool operator==(const CorePushAuthorizationProof&,
                           const CorePushAuthorizationProof&) = default;
};

struct CorePushAuthorization {
    CorePushSubject subject;
    CorePushAuthorizationProof proof;

    boost::json::object toJSON() const;
    static CorePushAuthorization fromJSON(const boost::json::value& value,
                                          const std::string& path = {});
    friend bool operator==(const CorePushAuthorization&, const CorePushAuthorization&) = default;
};

// The host's push configuration; only ever read. `preferences` and `state` pass through.
struct CorePushHostStatus {
    bool configured = false;
    std::optional<std::string> url;
    std::optional<std::string> keyID;
    std::uint64_t expiresAt = 0;
    std::uint8_t preferences = 0;
    std::string state;
    std::optional<CorePushSubject> subject;

    static CorePushHostStatus fromJSON(const boost::json::value& value,
                                       const std::string& path = {});
    friend bool operator==(const CorePushHostStatus&, const CorePushHostStatus&) = default;
};

// Bounds the host applies to notification timing, in seconds.
struct CoreNotificationLimits {
    std::uint32_t idleThresholdSeconds = 0;
    std::vector<std::uint32_t> escalationChoicesSeconds;
    std::uint32_t escalationDefaultSeconds = 0;

    boost::json::object toJSON() const;
    static CoreNotificationLimits fromJSON(const boost::json::value& value,
                                           const std::string& path = {});
    friend bool operator==(const CoreNotificationLimits&, const CoreNotificationLimits&) = default;
};

struct CoreNotificationSettings {
    enum class AlertOn { using_, every };

    AlertOn alertOn = AlertOn::using_;
    std::uint32_t escalationSeconds = 0;

    boost::json::object toJSON() const;
    static CoreNotificationSettings fromJSON(const boost::json::value& value,
                                             const std::string& path = {});
    friend bool operator==(const CoreNotificationSettings&,
                           const CoreNotificationSettings&) = default;
};

struct CorePushReceiver {
    std::string registration;
    std::uint32_t generation = 0;

    boost::json::object toJSON() const;
    static CorePushReceiver fromJSON(const boost::json::value& value, const std::string& path = {});
    friend bool operator==(const CorePushReceiver&, const CorePushReceiver&) = default;
};

struct CoreLiveActivityGrant {
    std::string token;
    std::string grant;
    std::uint64_t expiresAt = 0;

    boost::json::object toJSON() const;
    static CoreLiveActivityGrant fromJSON(const boost::json::value& value,
                                          const std::string& path = {});
    friend bool operator==(const CoreLiveActivityGrant&, const CoreLiveActivityGrant&) = default;
};

struct CoreLiveActivityCard {
    std::string handle;
    std::string token;
    std::string grant;
    std::uint64_t expiresAt = 0;

    CoreLiveActivityCard() = default;
    CoreLiveActivityCard(std::string handle, std::string token, std::string grant,
                         std::uint64_t expiresAt)
        : handle(std::move(handle)), token(std::move(token)), grant(std::move(grant)),
          expiresAt(expiresAt) {}
    // The card of one handle carries its grant's token, grant and expiry.
    CoreLiveActivityCard(std::string handle, const CoreLiveActivityGrant& grant)
        : CoreLiveActivityCard(std::move(handle), grant.token, grant.grant, grant.expiresAt) {}

    boost::json::object toJSON() const;
    static CoreLiveActivityCard fromJSON(const boost::json::value& value,
                                         const std::string& path = {});
    friend bool operator==(const CoreLiveActivityCard&, const CoreLiveActivityCard&) = default;
};

struct CoreLiveActivityTokens {
    std::string salt;
    std::optional<CoreLiveActivityGrant> start;
    std::vector<CoreLiveActivityCard> activities;

    CoreLiveActivityTokens() = default;
    // The salt as lowercase hexadecimal, and every card, sorted by handle (stably).
    CoreLiveActivityTokens(ByteView salt, std::optional<CoreLiveActivityGrant> start,
                           std::vector<CoreLiveActivityCard> cards);

    boost::json::object toJSON() const;
    static CoreLiveActivityTokens fromJSON(const boost::json::value& value,
                                           const std::string& path = {});
    friend bool operator==(const CoreLiveActivityTokens&, const CoreLiveActivityTokens&) = default;
};

// What a device asks live activities for; never serialised.
struct CoreLiveActivityRequest {
    static constexpr std::size_t kMaxCards = 16;

    struct Card {
        std::string handle;
        Bytes token;
        friend bool operator==(const Card&, const Card&) = default;
    };

    Bytes salt;
    std::optional<Bytes> start;
    std::vector<Card> cards;

    // The cards sorted by handle (stably), the first 16 kept.
    CoreLiveActivityRequest(Bytes salt, std::optional<Bytes> start, std::vector<Card> cards);
    friend bool operator==(const CoreLiveActivityRequest&,
                           const CoreLiveActivityRequest&) = default;
};

// What a device sends to register. The route version and epoch are not checked against each
// other here.
struct CorePushRegistration {
    std::string apnsToken;
    std::string topic;
    CorePushSubject::Environment environment = CorePushSubject::Environment::development;
    std::optional<std::string> keyID;
    std::optional<CorePushReceiver> receiver;
    std::optional<std::string> deviceKey;
    std::optional<std::string> grant;
    std::optional<std::uint64_t> expiresAt;
    std::uint8_t preferences = 0;
    std::optional<CoreRelayEndpoint::Version> routeVersion;
    std::optional<std::uint32_t> routeEpoch;
    std::optional<CoreLiveActivityTokens> liveActivity;

    CorePushRegistration() = default;
    // The token from its raw bytes as lowercase hexadecimal.
    CorePushRegistration(ByteView token, std::string topic,
                         CorePushSubject::Environment environment, std::uint8_t preferences);

    // "apns_token", "topic", "environment", "key_id", "grant", "expires_at", "preferences",
    // "receiver", "device_key", "route_version", "route_epoch", "live_activity"; absent
    // optionals left out.
    boost::json::object toJSON() const;
    static CorePushRegistration fromJSON(const boost::json::value& value,
                                         const std::string& path = {});
    friend bool operator==(const CorePushRegistration&, const CorePushRegistration&) = default;
};

std::string_view rawValue(CorePushSubject::Environment environment);
std::string_view rawValue(CorePushSubject::Region region);
std::string_view rawValue(CoreNotificationSettings::AlertOn alertOn);

} // namespace pelko
