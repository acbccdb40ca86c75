#pragma once

// How well a typed query matches project file names, and where, for quick-open: the native fuzzy
// matcher with its buffers sized here, and a stable ranking of a list. Nothing is thrown; a name
// the matcher refuses simply does not match.
//
//   for (const auto& ranked : CoreProjectMatch::rank("mdl", paths)) show(ranked.name,
//   ranked.match);

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct CoreProjectMatch {
    // A stretch of the name in UTF-16 code units.
    struct Range {
        std::uint64_t location = 0;
        std::uint64_t length = 0;
        friend bool operator==(const Range&, const Range&) = default;
    };

    struct Match {
        std::uint32_t score = 0; // higher is better
        Range best;
        std::vector<Range> ranges; // at most kRangeCapacity, in the matcher's order
        friend bool operator==(const Match&, const Match&) = default;
    };

    struct Ranked {
        std::size_t index = 0;
        std::string name;
        Match match;
        friend bool operator==(const Ranked&, const Ranked&) = default;
    };

    static constexpr std::size_t kRangeCapacity = 8;

    // The longest name the matcher accepts, in bytes.
    static std::size_t candidateLimit();
    // 96 bytes for every query byte plus 4 KiB, never more than 320 KiB.
    static std::size_t scratchSize(std::size_t queryLength);

    static std::optional<Match> match(std::string_view query, std::string_view name);
    // The names that match, highest score first; equal scores keep their list order.
    static std::vector<Ranked> rank(std::string_view query, const std::vector<std::string>& names);
};

} // namespace pelko
