#pragma once

// One read of a session's history: the host's answer to one "session.sync" request, binary
// ("PLKF") or JSON, checked by the native page reader against the request it answers.
//
//   CoreFleetPage page = CoreFleetPage::read(reply.body, requestID, target, after);
//   if (page.retired) ...          // the host no longer has this incarnation
//   else if (page.pruned) ...      // history before page.cursor is gone
//   else commit(page.bytes);       // an event stream batch ending at page.cursor

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"

#include <cstddef>
#include <cstdint>

namespace pelko {

struct CoreFleetPage {
    // A page with at least this many batch bytes is a sign that more history waits.
    static constexpr std::size_t fullPage = 12'288;

    // The events as one event stream batch (at most 16,384 bytes); empty for a pruned or retired
    // page, or when nothing new was read.
    Bytes bytes;
    // The last event's sequence; the host's restart point for a pruned page; the requested
    // position for a retired one.
    std::uint64_t cursor = 0;
    bool pruned = false;
    bool retired = false;

    // The page `response` answers to the request `id` for `target` after `after`. NoiseError
    // malformed for a reply that is refused, another target's included.
    static CoreFleetPage read(ByteView response, const Uuid& id, const CoreSessionTarget& target,
                              std::uint64_t after);

    friend bool operator==(const CoreFleetPage&, const CoreFleetPage&) = default;
};

} // namespace pelko
