/*
 * Plain value types that nest into one aggregate: the snapshot holds a list of statuses, a status
 * holds its quota windows and at most one health check, and a sign-in hangs off the snapshot
 * itself. Statuses carry the account id as text, so they are tied to the configuration by id and
 * not by pointer. Optional members keep "not reported" apart from a reported zero or false, so
 * test presence before reading the value. Every type here converts itself with a toJSON and
 * fromJSON pair.
 */
#pragma once

// What the engine knows of one host's provider accounts at one moment: the configuration, each
// account's status with its usage windows and last health check, the adapters, the launch
// choices and a sign-in in progress. The JSON form is the records' own (camelCase keys,
// enumerations as numbers), not the host's reply.

#include "core/json/json_values.h"
#include "core/provider_accounts/account_launch_choice.h"
#include "core/provider_accounts/provider_account_configuration.h"

#include <boost/json/value.hpp>
#include <boost/url/url.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreProviderQuotaWindow {
    // The numbers are part of the JSON form, so existing cases must keep theirs. A native record
    // with capacity 3 is refused as an invalid target.
    enum class Capacity : std::uint32_t { unknown = 0, available = 1, exhausted = 2 };

    std::string id;
    std::string label;
    // Hundredths of a percent, so 2500 is a quarter of the window. Zero is a real figure; empty
    // means none was given.
    std::optional<std::uint32_t> usedBasisPoints;
    std::optional<std::uint64_t> windowSeconds;
    std::optional<json::Date> resetsAt;
    Capacity capacity = Capacity::unknown;
    // Not optional, unlike the same pair on the account status: a host's 0 stays as the start of
    // 1970 here but becomes empty there.
    json::Date observedAt;
    json::Date freshUntil;

    boost::json::value toJSON() const;
    static CoreProviderQuotaWindow fromJSON(const boost::json::value& value,
                                            std::string_view path = {});
};

struct CoreProviderAccountHealth {
    std::uint32_t code = 0;
    std::uint32_t operation = 0;
    std::uint32_t recovery = 0;
    json::Date checkedAt;
    std::string correlation;
    std::optional<std::string> reason;
    std::optional<std::string> providerMessage;

    boost::json::value toJSON() const;
    static CoreProviderAccountHealth fromJSON(const boost::json::value& value,
                                              std::string_view path = {});
};

struct CoreProviderAccountStatus {
    enum class Authentication : std::uint32_t {
        disconnected = 0,
        signedIn = 1,
        identityChanged = 2,
        unavailable = 3,
        // The highest number a native record may carry; 5 is refused.
        reconnectRequired = 4,
    };

    std::string id;
    Authentication authentication = Authentication::disconnected;
    std::string subject;
    std::string workspace;
    std::string email;
    std::string plan;
    std::optional<json::Date> observedAt;
    std::optional<json::Date> freshUntil;
    std::optional<std::uint32_t> resetCredits;
    std::vector<CoreProviderQuotaWindow> windows;
    // Left empty when the page text is empty or does not parse, so a bad page costs the link and
    // not the snapshot.
    std::optional<boost::urls::url> usageManagementURL;
    std::optional<bool> paidUsageActive;
    std::optional<CoreProviderAccountHealth> health;
    std::optional<std::string> executablePath;

    boost::json::value toJSON() const;
    static CoreProviderAccountStatus fromJSON(const boost::json::value& value,
                                              std::string_view path = {});
};

struct CoreProviderAccountAdapter {
    std::string id;
    std::string provider;
    std::uint32_t revision = 0;
    bool identity = false;
    bool usage = false;
    bool continuation = false;

    boost::json::value toJSON() const;
    static CoreProviderAccountAdapter fromJSON(const boost::json::value& value,
                                               std::string_view path = {});
};

struct CoreAccountLoginPrompt {
    std::string account;
    boost::urls::url url;
    std::optional<std::string> userCode;
    bool expectsCode = false;
    // Local decode time plus the remaining time the host gave, so 90000 ms left means 90 seconds
    // after decoding.
    json::Date expiresAt;
    std::optional<bool> secretInput;
    std::optional<std::string> attemptID;

    boost::json::value toJSON() const;
    static CoreAccountLoginPrompt fromJSON(const boost::json::value& value,
                                           std::string_view path = {});
    // The expiry is compared too, so one prompt decoded at two moments can come out unequal.
    friend bool operator==(const CoreAccountLoginPrompt&, const CoreAccountLoginPrompt&) = default;
};

struct CoreProviderAccountsSnapshot {
    CoreProviderAccountConfiguration configuration;
    std::optional<bool> autoFailoverQueued;
    std::vector<CoreProviderAccountStatus> statuses;
    std::vector<CoreProviderAccountAdapter> adapters;
    // Can be set while loginPrompt is empty: a sign-in may be running with nothing to show yet.
    std::optional<std::string> loginAccount;
    std::vector<CoreAccountLaunchChoice> launchChoices;
    std::optional<std::string> loginAttempt;
    std::optional<CoreAccountLoginPrompt> loginPrompt;

    boost::json::value toJSON() const;
    static CoreProviderAccountsSnapshot fromJSON(const boost::json::value& value,
                                                 std::string_view path = {});
};

} // namespace pelko
