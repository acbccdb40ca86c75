#pragma once

// The answer to "is the host installed?": a verified installation, something installed or
// registered that a person must look at (with whether an interrupted update can be finished or
// undone), or nothing at all.

#include "host-installation/service/host_service_record.h"

#include <optional>
#include <string>
#include <variant>

namespace pelko {

struct HostServiceInspection {
    struct Installed {
        HostServiceSnapshot snapshot;
        friend bool operator==(const Installed&, const Installed&) = default;
    };
    struct NeedsAttention {
        std::string message;
        bool canRecover = false;
        friend bool operator==(const NeedsAttention&, const NeedsAttention&) = default;
    };
    struct Absent {
        friend bool operator==(const Absent&, const Absent&) = default;
    };

    std::variant<Installed, NeedsAttention, Absent> value;

    // The installed record's security report; none unless installed.
    std::optional<HostServiceSecurityReport> securityReport() const {
        if (const auto* installed = std::get_if<Installed>(&value))
            return installed->snapshot.installation.securityReport();
        return std::nullopt;
    }

    friend bool operator==(const HostServiceInspection&, const HostServiceInspection&) = default;
};

} // namespace pelko
