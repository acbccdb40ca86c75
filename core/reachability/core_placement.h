#pragma once

// Which of several hosts should run a new agent session: the verdict on each, the order best
// first and one reason for the recommendation, as the native core ranks them.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace pelko {

struct CorePlacement {
    CorePlacement() = delete;

    enum class Path : std::uint32_t { local = 0, direct = 1, relay = 2 };
    enum class Project : std::uint32_t { unknown = 0, present = 1, absent = 2 };
    enum class Provider : std::uint32_t {
        unknown = 0,
        ready = 1,
        needsSignIn = 2,
        missing = 3,
        blocked = 4
    };
    enum class Verdict : std::uint32_t {
        eligible = 0,
        offline = 1,
        projectMissing = 2,
        providerMissing = 3,
        needsSignIn = 4,
        startBlocked = 5
    };
    enum class Reason : std::uint32_t {
        none = 0,
        onlyChoice = 1,
        confirmed = 2,
        nearer = 3,
        fewerRunning = 4,
        listedFirst = 5
    };

    struct Host {
        bool reachable = false;
        Path path = Path::local;
        Project project = Project::unknown;
        Provider provider = Provider::unknown;
        std::uint32_t running = 0; // sessions already running there
        friend bool operator==(const Host&, const Host&) = default;
    };

    struct Ranking {
        std::vector<std::size_t> order; // every host index once, best first
        std::vector<Verdict> verdicts;  // one per host, in the input order
        Reason reason = Reason::none;
        // The recommended host, when any is eligible.
        std::optional<std::size_t> best() const;
        friend bool operator==(const Ranking&, const Ranking&) = default;
    };

    static std::size_t maxHosts();

    // Throws NoiseError `malformed` for no host, more than maxHosts() or what the core refuses.
    static Ranking rank(const std::vector<Host>& hosts);
};

} // namespace pelko
