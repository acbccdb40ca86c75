#pragma once

// The path planner of one host, over the native planner's state: which direct candidates to
// dial and when, whether the relay joins and after how long, how long a failing address rests,
// and the hold on direct dialling after connections that kept dropping. The planner sees only
// candidate keys; times are milliseconds of the best path's clock. Every operation that the
// native core refuses throws NoiseError `malformed` and leaves the state as it was.

#include <cstdint>
#include <optional>
#include <pelko/path.h>
#include <string_view>
#include <vector>

namespace pelko {

class CorePathChoice {
  public:
    enum class Source : std::uint32_t { invitation = 0, discovered = 1, peerProfile = 2 };
    enum class Interface : std::uint32_t {
        other = 0,
        wifi = 1,
        ethernet = 2,
        thunderbolt = 3,
        loopback = 4
    };
    enum class Path : std::uint32_t { none = 0, direct = 1, relay = 2 };
    // How one attempt ended, or that an established connection was lost.
    enum class Outcome : std::uint32_t { connected = 0, noAnswer = 1, wrongIdentity = 2, lost = 3 };

    // How many candidates the planner keeps.
    static constexpr std::size_t capacity = PELKO_PATH_CAPACITY;
    // How long after a network change a best path gathers its candidates once more.
    static std::uint64_t refreshMilliseconds();
    // The head start a fresh direct candidate gets before the relay.
    static std::uint64_t relayDelayMilliseconds();

    struct Seen {
        std::uint64_t key = 0;
        Source source = Source::discovered;
        Interface interface = Interface::other;
        friend bool operator==(const Seen&, const Seen&) = default;
    };

    struct Plan {
        std::vector<std::uint64_t> keys; // to dial, in order
        bool relay = false;
        std::uint64_t relayDelay = 0;
        std::uint64_t stagger = 0;
        std::optional<std::uint64_t> wakeAt; // when a held-back candidate becomes due
        friend bool operator==(const Plan&, const Plan&) = default;
    };

    struct Candidate {
        std::uint64_t key = 0;
        std::uint64_t retryAt = 0;
        std::uint32_t failures = 0;
        bool failedIdentity = false;
        bool proven = false;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    CorePathChoice();

    // The key of an address and port: FNV-1a 64 over the address with ASCII capitals folded,
    // one zero byte and the port's two bytes, most significant first; 0 and 1 become 1. An empty
    // address, one above 253 bytes or a port outside 1 to 65535 is refused.
    static std::uint64_t key(std::string_view address, std::uint32_t port);

    // Replaces the candidates by the sightings (at most `capacity`, no key twice, none 0),
    // keeping the back-off of known keys; true when a sighted key is new.
    bool observe(const std::vector<Seen>& seen, bool relay, std::uint64_t now);
    Plan plan(std::uint64_t now, bool directOnly);
    // `key` is 0 for the relay; `started` is when a lost connection was established.
    void report(std::uint64_t key, Path path, Outcome outcome, std::uint64_t started,
                std::uint64_t now, std::uint32_t entropy);
    // Every candidate that did not show another host's key may be dialled from `now` on.
    void networkChanged(std::uint64_t now);

    Path current() const;
    std::optional<std::uint64_t> currentDirectKey() const;
    // The end of the hold on direct dialling while it lies after the planner's last time.
    std::optional<std::uint64_t> holdUntil() const;
    std::vector<Candidate> candidates() const;

    friend bool operator==(const CorePathChoice& a, const CorePathChoice& b);

    pelko_path_state state;
};

} // namespace pelko
