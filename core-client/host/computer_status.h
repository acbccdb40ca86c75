#pragma once

// The computer a host runs on, in the host's one status record, and the pure rules by which a
// client recognises two entries of one computer and judges a failed connection to it.

#include "core-client/addressing/connection_failure.h"
#include "core/base/uuid.h"
#include "core/channel/core_compatibility.h"
#include "core/identity/core_identity.h"
#include "core/json/json_values.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreComputerSystem {
    std::string name;
    std::string version;
    friend bool operator==(const CoreComputerSystem&, const CoreComputerSystem&) = default;
};

struct CoreComputerModel {
    CoreComputerHardware kind = CoreComputerHardware::other;
    std::string model;
    friend bool operator==(const CoreComputerModel&, const CoreComputerModel&) = default;
};

struct CoreComputerStorage {
    std::uint64_t databaseBytes = 0;
    std::uint64_t historyBytes = 0;
    std::uint64_t fileBytes = 0;
    std::optional<std::uint64_t> diskFreeBytes;
    std::optional<std::uint64_t> diskTotalBytes;
    friend bool operator==(const CoreComputerStorage&, const CoreComputerStorage&) = default;
};

// How this host is updated: through the host app, or by a command the person copies and runs.
struct CoreHostUpdate {
    enum class Method { hostApp, copyCommand };
    bool canSelfUpdate = false;
    Method method = Method::hostApp;
    std::optional<std::string> command;
    std::optional<std::string> placeholder;
    std::optional<std::string> app;
    friend bool operator==(const CoreHostUpdate&, const CoreHostUpdate&) = default;
};

struct CoreComputerStatus {
    std::string name;
    std::string version;
    std::uint32_t build = 0;
    std::uint32_t protocolVersion = 0;
    CoreComputerSystem os;
    CoreComputerModel hardware;
    bool paused = false;
    CoreComputerStorage storage;
    CoreHostUpdate update;
    std::int64_t runningSessions = 0;
    std::optional<std::int64_t> resetAtSeconds;

    // The status keys stand at the top level of the host's reply; others are ignored.
    static CoreComputerStatus fromJSON(const boost::json::value& value, std::string_view path = {});

    std::optional<json::Date> resetAt() const;
    CoreHostVersion hostVersion() const { return CoreHostVersion(version, protocolVersion); }
    friend bool operator==(const CoreComputerStatus&, const CoreComputerStatus&) = default;
};

struct CoreComputerReconciliation {
    // One computer a client knows, with the host identity last seen for it.
    struct Entry {
        Uuid id;
        std::optional<CoreIdentity> identity;
        friend bool operator==(const Entry&, const Entry&) = default;
    };
    enum class Refusal { none, suspected, refused };

    // The other entries that stand for computer `id` now that it reports `identity`: only when
    // an entry of `id` does not carry that identity yet.
    static std::set<Uuid> duplicates(const Uuid& id, const std::optional<CoreIdentity>& identity,
                                     const std::vector<Entry>& entries);
    static Refusal refusal(const std::optional<CoreConnectionFailure>& failure,
                           bool refuseUnrecognized);
};

} // namespace pelko
