#pragma once

// One page of a host's search through the conversations of its sessions.

#include "core/identity/core_identity.h"

#include <boost/json/value.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreSearchHit {
    enum class Role { user, agent };
    // Byte offsets into the snippet's UTF-8 form, the end excluded.
    struct Match {
        std::int64_t start = 0;
        std::int64_t end = 0;
        friend bool operator==(const Match&, const Match&) = default;
    };
    // A part of the snippet that begins and ends between the characters people see.
    struct TextRange {
        std::size_t start = 0;
        std::size_t end = 0;
        friend bool operator==(const TextRange&, const TextRange&) = default;
    };

    CoreSessionTarget target;
    std::string itemID;
    std::optional<std::string> turnID;
    Role role = Role::user;
    std::uint64_t sequence = 0;
    std::string snippet;
    std::vector<Match> ranges;
    std::string provider;
    std::string project;

    // The matches that fit the snippet, in their order; the others are dropped silently.
    std::vector<TextRange> matchRanges() const;

    static CoreSearchHit fromJSON(const boost::json::value& value, std::string_view path);
    friend bool operator==(const CoreSearchHit&, const CoreSearchHit&) = default;
};

struct CoreSearchPage {
    std::vector<CoreSearchHit> hits;
    std::optional<std::uint64_t> nextAfter;

    // The page's keys stand at the top level of the host's reply.
    static CoreSearchPage fromJSON(const boost::json::value& value, std::string_view path = {});
    friend bool operator==(const CoreSearchPage&, const CoreSearchPage&) = default;
};

} // namespace pelko
