#pragma once

// The outbox of drafts offered to another of the owner's devices: one row per offer id, its
// record kept as JSON under the offer's target, and the offered text kept in Draft History.

#include "core-storage/drafts/draft_storage.h"
#include "core/base/uuid.h"
#include "core/json/json_values.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::storage {

// One offer of a draft to another device.
struct CoreDraftTransferOutgoing {
    static constexpr std::size_t kLongestText = 65'536;
    static constexpr std::size_t kLongestRevision = 128;
    static constexpr std::uint32_t kShortestLifetime = 60;
    static constexpr std::uint32_t kLongestLifetime = 604'800;

    Uuid id;
    CoreSessionTarget target;
    std::string recipient;
    Bytes sourceRevision;
    std::string text;
    std::uint32_t expiresIn = 0; // seconds
    json::Date createdAt;

    CoreDraftTransferOutgoing() = default;
    // The offer of a draft snapshot: its revision and text.
    CoreDraftTransferOutgoing(const Uuid& id, const CoreSessionTarget& target,
                              std::string recipient, const CoreDraftSnapshot& draft,
                              std::uint32_t expiresIn, json::Date createdAt);

    // `invalidValue` unless the text (1 to 65,536 bytes), the source revision (1 to 128 bytes)
    // and the lifetime (60 to 604,800 seconds) are within their limits.
    void check() const;

    boost::json::value toJSON() const;
    static CoreDraftTransferOutgoing fromJSON(const boost::json::value& value,
                                              std::string_view path = {});

    friend bool operator==(const CoreDraftTransferOutgoing&,
                           const CoreDraftTransferOutgoing&) = default;
};

namespace draft_transfer_outbox {

// The stored offer with the id, or none. A record that does not decode or is filed under
// another id or target is `storage`; one that fails its own check `invalidValue`.
std::optional<CoreDraftTransferOutgoing> transfer(CoreSQLite& database, const Uuid& id);
// The target's offers (all three identities), newest first, at most 128; one bad record fails
// the whole read.
std::vector<CoreDraftTransferOutgoing> transfers(CoreSQLite& database,
                                                 const CoreSessionTarget& target);
// Inside the caller's write transaction, after `check`: stores a new offer and keeps its text in
// Draft History under the source revision; the same offer again writes nothing, another offer
// under a stored id is `draftConflict`.
void queue(CoreSQLite& database, const CoreDraftTransferOutgoing& offer);

} // namespace draft_transfer_outbox

} // namespace pelko::storage
