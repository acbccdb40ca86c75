#pragma once

// One page of a host's "grant.list" reply: its `id`, `ok`, the session's default level and the
// grants, each a JSON value the client passes on without reading. Other keys are dropped.
//
//   auto list = GrantList::decode(reply.body);     // JsonError naming the key when malformed
//   list.grants.insert(list.grants.end(), next.grants.begin(), next.grants.end());
//   Bytes merged = list.encoded();  // {"id":...,"grants":[...],"ok":true,"default_level":2}

#include "core/base/bytes.h"
#include "core/json/json_exact_value.h"

#include <cstdint>
#include <string>
#include <vector>

namespace pelko {

struct GrantList {
    std::string id;
    bool succeeded = false;
    std::uint8_t defaultLevel = 0;
    std::vector<json::ExactValue> grants;

    // All four keys are required; a grant may be any JSON value.
    static GrantList decode(ByteView body);
    // Compact JSON with the keys "id", "grants", "ok" and "default_level" in that order.
    Bytes encoded() const;

    friend bool operator==(const GrantList&, const GrantList&) = default;
};

} // namespace pelko
