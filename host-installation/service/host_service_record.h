#pragma once

// The install record `service.json`: what was installed, for which service and platform, with
// the digests of the daemon and of the service definition. An installation counts as ours only
// while the record matches the files on disk.
//
//   HostServiceRecord record = HostServiceRecord::decode(bytes);   // JsonError on bad input
//   Bytes file = record.encode();                                   // pretty, keys sorted

#include "core/base/bytes.h"
#include "host-installation/service/host_service_platform.h"
#include "host-installation/service/host_service_security_policy.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>

namespace pelko {

struct HostServiceRecord {
    std::int64_t schema = 1;
    std::string name;
    HostServicePlatform platform = HostServicePlatform::macOS;
    std::string binarySHA256;
    std::string unit;
    std::string stateDirectory;
    std::string unitSHA256;
    std::optional<std::string> relay;
    std::optional<std::string> pushURL;
    std::optional<HostStoreKeyPolicy> storeKeyOverride;
    std::optional<HostServiceSecurityPolicy> security;
    std::optional<HostServiceOwnership> ownership;

    // The policy's store key; else the override; else `system` on Linux or for the name
    // sh.pelko.host, `file` otherwise.
    HostStoreKeyPolicy effectiveStoreKey() const;
    // The record's policy, or the legacy policy with the effective store key.
    HostServiceSecurityPolicy effectivePolicy() const;
    HostServiceSecurityReport securityReport() const {
        return HostServiceSecurityReport::of(*this);
    }
    // The recorded ownership, or the one this platform's own installer registers.
    HostServiceOwnership effectiveOwnership() const;

    // Absent optionals are left out, never written as null.
    boost::json::object toJSON() const;
    static HostServiceRecord fromJSON(const boost::json::value& value, std::string_view path = {});

    // The file form: pretty-printed with sorted keys.
    Bytes encode() const;
    static HostServiceRecord decode(ByteView bytes);

    friend bool operator==(const HostServiceRecord&, const HostServiceRecord&) = default;
};

// A verified record with what the service manager and the install directory say about it.
struct HostServiceSnapshot {
    HostServiceRecord installation;
    bool active = false;
    bool updatePending = false;

    boost::json::object toJSON() const;
    static HostServiceSnapshot fromJSON(const boost::json::value& value,
                                        std::string_view path = {});

    friend bool operator==(const HostServiceSnapshot&, const HostServiceSnapshot&) = default;
};

} // namespace pelko
