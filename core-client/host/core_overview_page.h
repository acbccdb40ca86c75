#pragma once

// One page of a host's overview (its sessions or its attention items), under the host's
// revision of that listing. Pages are fetched and checked by the local host client and judged
// against the stored scan by CoreOverviewPageAdmission.

#include "core/base/bytes.h"
#include "core/identity/core_identity.h"
#include "core/overview/core_overview_page_admission.h"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

template <class Item> struct CoreOverviewPage {
    CoreIdentity host;
    std::uint64_t revision = 0; // never 0
    std::uint64_t after = 0;    // 0 for a scan's first page
    std::optional<std::uint64_t> nextAfter;
    std::vector<Item> items;
    std::optional<std::string> hostName;

    // How this page relates to the scan stored for its host and kind (none stored: both
    // absent), by the one shared rule.
    CoreOverviewPageAdmission admission(std::optional<std::uint64_t> storedRevision,
                                        std::optional<std::uint64_t> storedNextAfter) const {
        return CoreOverviewPageAdmission::admit(storedRevision, storedNextAfter, revision, after,
                                                nextAfter);
    }
};

// The host's name a page reply gives beside the protocol's keys: "host_name" of the whole body;
// absent or null is no name, any other kind a JsonError.
std::optional<std::string> overviewHostName(ByteView body);

} // namespace pelko
