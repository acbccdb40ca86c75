#pragma once

// A replacement of this computer's host by a fresh host beside the stopped original: the saved
// operation (`HostReplacementRecord`, one journal file) and the fresh host's readout printed by
// the daemon (`HostFreshCreation`), with `validate`, the rule that ties a readout to its record.
//
// Two JSON forms: the journal form uses the field names and is written pretty with sorted keys;
// the daemon form of a readout has snake_case keys, converted to lower camel case
// (json::camelCaseKeys) before matching. In both, an absent key and a null read as an absent
// optional, unknown keys are ignored, and any other fault throws the JSON layer's JsonError.
//
//   auto creation = HostFreshCreation::fromDaemonJSON(json::parse(answer));
//   creation.validate(record);                       // HostServiceError::invalid
//   std::string file = json::write(record.toJSON(), json::WriteOptions::prettySorted());

#include "core/base/uuid.h"
#include "core/json/json_values.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"
#include "host-installation/service/host_service_configuration.h"
#include "host-installation/service/host_service_record.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct HostReplacementRecord;

struct HostFreshCreation {
    std::int64_t version = 0;
    std::string operationId;
    std::string stateDirectory;
    std::string originalHost;
    std::string originalPublicKey;
    // "preparing" or "complete"; anything else is refused by `validate`, not by the reader.
    std::string phase;
    std::optional<std::uint64_t> directoryDevice;
    std::optional<std::uint64_t> directoryInode;
    std::optional<std::string> host;
    std::optional<std::string> publicKey;

    static HostFreshCreation fromJSON(const boost::json::value& value);
    static HostFreshCreation fromDaemonJSON(const boost::json::value& value);
    boost::json::value toJSON() const;

    bool isComplete() const { return phase == "complete"; }

    // Throws HostServiceError::invalid when the readout does not belong to `record`, names no new
    // identity, or claims to be complete without one.
    void validate(const HostReplacementRecord& record) const;

    friend bool operator==(const HostFreshCreation&, const HostFreshCreation&) = default;
};

struct HostReplacementRecord {
    // Ordered as a replacement moves; `ready` and `dismissed` are closed.
    enum class Phase : std::uint8_t { reviewed, creating, installing, starting, ready, dismissed };

    Uuid id;
    HostServiceRecord original;
    HostDataInspection originalIdentity;
    bool originalErased = false;
    std::string replacementName;
    std::string replacementInstallation;
    std::string replacementState;
    json::Date createdAt;
    Phase phase = Phase::reviewed;
    std::optional<HostFreshCreation> creation;
    std::optional<HostStoreKeyPolicy> storeKeyOverride;
    std::optional<HostServiceSecurityPolicy> securityOverride;

    bool isOpen() const { return phase != Phase::ready && phase != Phase::dismissed; }

    // The fresh host's store-key policy: the override; else the carried-over policy's; else the
    // original's effective one.
    HostStoreKeyPolicy storeKey() const;

    // The replacement host's service configuration: its name, install directory and the folder
    // of the original's unit, on the original's platform, with the carried-over security policy
    // and store key. Throws HostServiceConfiguration::create's refusals.
    HostServiceConfiguration configuration() const;

    static HostReplacementRecord fromJSON(const boost::json::value& value);
    boost::json::value toJSON() const;

    friend bool operator==(const HostReplacementRecord&, const HostReplacementRecord&) = default;
};

std::string_view rawValue(HostReplacementRecord::Phase phase);

// The replacement's service name for an operation id: the prefix and 32 lower-case digits.
std::string replacementServiceName(const Uuid& id);

} // namespace pelko
