#pragma once

// The daemon's five security choices, their JSON form (which is also their flag value), the
// daemon flags they become, and the report of how an installation differs from the release
// default.

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "host-installation/service/host_service_platform.h"

#include <boost/json/value.hpp>
#include <string>
#include <vector>

namespace pelko {

struct HostServiceRecord;

// The first case of each is the release default.
enum class HostOwnerProofPolicy { required, session };
enum class HostSessionConfinementPolicy { state, project, none };
enum class HostRelayMailboxAccessPolicy { keys, transition };
enum class HostRelayRegistrationPolicy { selfCertifying, legacy };

inline constexpr EnumNames<HostOwnerProofPolicy, 2> kHostOwnerProofPolicyRaw{{
    {HostOwnerProofPolicy::required, "required"},
    {HostOwnerProofPolicy::session, "session"},
}};
inline constexpr EnumNames<HostSessionConfinementPolicy, 3> kHostSessionConfinementPolicyRaw{{
    {HostSessionConfinementPolicy::state, "state"},
    {HostSessionConfinementPolicy::project, "project"},
    {HostSessionConfinementPolicy::none, "none"},
}};
inline constexpr EnumNames<HostRelayMailboxAccessPolicy, 2> kHostRelayMailboxAccessPolicyRaw{{
    {HostRelayMailboxAccessPolicy::keys, "keys"},
    {HostRelayMailboxAccessPolicy::transition, "transition"},
}};
inline constexpr EnumNames<HostRelayRegistrationPolicy, 2> kHostRelayRegistrationPolicyRaw{{
    {HostRelayRegistrationPolicy::selfCertifying, "v2"},
    {HostRelayRegistrationPolicy::legacy, "v1"},
}};

struct HostServiceSecurityPolicy {
    HostOwnerProofPolicy ownerProof = HostOwnerProofPolicy::required;
    HostSessionConfinementPolicy sessionConfinement = HostSessionConfinementPolicy::state;
    HostStoreKeyPolicy storeKey = HostStoreKeyPolicy::system;
    HostRelayMailboxAccessPolicy relayMailboxAccess = HostRelayMailboxAccessPolicy::keys;
    HostRelayRegistrationPolicy relayRegistration = HostRelayRegistrationPolicy::selfCertifying;

    static HostServiceSecurityPolicy releaseDefault() { return {}; }
    static HostServiceSecurityPolicy legacy();

    // Ten texts, flag then value, always in the same order.
    std::vector<std::string> daemonFlags() const;
    // "--flag value" for each field that differs from the release default, in field order.
    std::vector<std::string> nonDefaultFlags() const;
    // The same form, for the weakening values only.
    std::vector<std::string> weakenedFlags() const;
    bool isWeakened() const { return !weakenedFlags().empty(); }
    bool isReleaseDefault() const { return *this == releaseDefault(); }

    boost::json::object toJSON() const;
    // Throws JsonError on a missing key or an unknown value; "relay_registration" may be absent.
    static HostServiceSecurityPolicy fromJSON(const boost::json::value& value,
                                              std::string_view path = {});

    friend bool operator==(const HostServiceSecurityPolicy&,
                           const HostServiceSecurityPolicy&) = default;
};

enum class HostServiceSecurityMode { releaseDefault, hardened, optOut, legacy };

inline constexpr EnumNames<HostServiceSecurityMode, 4> kHostServiceSecurityModeRaw{{
    {HostServiceSecurityMode::releaseDefault, "default"},
    {HostServiceSecurityMode::hardened, "hardened"},
    {HostServiceSecurityMode::optOut, "opt-out"},
    {HostServiceSecurityMode::legacy, "legacy"},
}};

struct HostServiceSecurityReport {
    HostServiceSecurityMode mode = HostServiceSecurityMode::releaseDefault;
    bool isDefault = true;
    bool weakened = false;
    HostServiceSecurityPolicy policy;
    std::vector<std::string> nonDefaultFlags;
    std::vector<std::string> weakenedFlags;

    // The report of a record's effective policy.
    static HostServiceSecurityReport of(const HostServiceRecord& record);

    // Keys in the order "mode", "weakened", "policy", "is_default", "non_default_flags",
    // "weakened_flags"; all six are required when read.
    boost::json::object toJSON() const;
    static HostServiceSecurityReport fromJSON(const boost::json::value& value,
                                              std::string_view path = {});

    friend bool operator==(const HostServiceSecurityReport&,
                           const HostServiceSecurityReport&) = default;
};

} // namespace pelko
