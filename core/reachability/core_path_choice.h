#pragma once

// The path planner's view of one host's direct candidates: their keys in the planner's order,
// when each may be dialled again, whether its last failure was a host answering with another
// key, and the hold on direct dialling after connections that kept dropping. Times are
// milliseconds of the best path's clock.

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace pelko {

class CorePathChoice {
  public:
    // How one direct attempt ended.
    enum class Outcome { connected, noAnswer, wrongIdentity, lost };

    // How many candidates the planner keeps.
    static constexpr std::size_t kCapacity = 8;
    // How long after a network change a best path gathers its candidates once more.
    static constexpr std::uint64_t kRefreshMilliseconds = 3'000;

    struct Candidate {
        std::uint64_t key = 0;
        std::uint64_t retryAt = 0;
        std::uint32_t failures = 0;
        bool failedIdentity = false;
        friend bool operator==(const Candidate&, const Candidate&) = default;
    };

    // The key of an address and port: FNV-1a 64 over the address with ASCII capitals folded,
    // one zero byte and the port's two bytes, most significant first; 0 and 1 become 1. An empty
    // address, one above 253 bytes or port 0 is refused with NoiseError `malformed`.
    static std::uint64_t key(std::string_view address, std::uint16_t port);

    // Takes the gathered keys in their order (at most kCapacity, no key twice, none 0), keeping
    // the back-off of the ones already known and dropping the others; true when a key is new.
    // A refused list (NoiseError `malformed`) changes nothing.
    bool observe(const std::vector<std::uint64_t>& keys, std::uint64_t now);
    // Every candidate without a wrong-identity failure may be dialled from `now` on. A time
    // before the planner's last one is refused with NoiseError `malformed`.
    void networkChanged(std::uint64_t now);

    const std::vector<Candidate>& candidates() const { return candidates_; }
    // The end of the hold on direct dialling while it lies after `now`.
    std::optional<std::uint64_t> holdUntil(std::uint64_t now) const;

    // What the race reports, and what tests set up.
    void setCandidates(std::vector<Candidate> candidates) { candidates_ = std::move(candidates); }
    void setHoldUntil(std::uint64_t until) { holdUntil_ = until; }

  private:
    void advance(std::uint64_t now);

    std::vector<Candidate> candidates_;
    std::uint64_t holdUntil_ = 0;
    std::uint64_t now_ = 0;
};

} // namespace pelko
