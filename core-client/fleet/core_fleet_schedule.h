#pragma once

// The queue of fleet reads: which session of which host is read next, and how many reads run at
// once. The native schedule lives in one fleet block; copies of a schedule share that block, and
// every native call holds the block's lock for that call only.
//
//   CoreFleetSchedule schedule;
//   schedule.offer(target, stored, announced);              // read (stored, announced]
//   while (auto work = schedule.next())
//       start(*work);                                        // at most one per host at a time
//   schedule.complete(work, page.cursor, page.retired);      // or std::nullopt: failed, paused
//
// Offering, issuing and completing hand the schedule the monotonic time only when `timed` (a
// timing collector is current); the time feeds its residence statistics alone.

#include "core/identity/core_identity.h"
#include "core/json/json_exact_value.h"
#include "core/native/core_storage.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <pelko/fleet.h>

namespace pelko {

class CoreFleetSchedule {
  public:
    enum class Profile : std::uint32_t { full = 0, glance = 1 };

    // One issued unit of page reading.
    struct Work {
        CoreSessionTarget target;
        std::uint64_t after = 0;   // read the events after this sequence
        std::uint64_t through = 0; // done once the cursor reaches it
        pelko_fleet_ticket ticket{};

        std::uint64_t serial() const { return ticket.serial; }
    };

    // The native schedule's host slots; a receiver keeps at most this many host clients.
    static constexpr std::size_t maxHosts = PELKO_FLEET_HOSTS;

    // A block with a fresh random lifetime, issuing up to four works at once. NoiseError when
    // the native state cannot be set up.
    CoreFleetSchedule();

    // Asks that `target` be read from `after` up to `through`. NoiseError malformed for
    // `through` below `after`; CoreSyncError limit when no host slot or entry is free.
    void offer(const CoreSessionTarget& target, std::uint64_t after, std::uint64_t through,
               bool timed = false);
    // The next issued work, or none when nothing may be issued now.
    std::optional<Work> next(bool timed = false);
    // How `work` ended: `committed` the cursor it reached (none: failed, which pauses its host),
    // `retired` when the host no longer has the incarnation. CoreSyncError stalePlan for a
    // ticket this schedule no longer knows.
    void complete(const Work& work, std::optional<std::uint64_t> committed, bool retired,
                  bool timed = false);
    // Lifts the pause a failed work put on `host`.
    void resume(const CoreIdentity& host);
    // No work is issued on a path that is not available, one at a time on a constrained one,
    // four otherwise.
    void path(bool available, bool constrained);
    // The queue's statistics as a JSON object.
    json::ExactValue observation();
    // Whether the profile gathers background history: true for full, false for glance;
    // NoiseError malformed for a raw value that is no profile.
    static bool backgroundHistory(Profile profile);
    // A profile by its raw value; none for any other value.
    static std::optional<Profile> profile(std::uint32_t raw);

    // The schedule's statuses as errors: 6 limit, 18 stalePlan, any other non-zero status
    // through NoiseError.
    static void check(pelko_status status);
    // A uniformly random value below `bound` (not 0) drawn from 64-bit words by Lemire's
    // multiply-and-reject method.
    static std::uint64_t drawBelow(std::uint64_t bound,
                                   const std::function<std::uint64_t()>& randomWord);
    // A lifetime: uniform in 1 to the largest 64-bit value, from the system random source.
    static std::uint64_t drawLifetime();

    // The state block's size in bytes.
    std::size_t ownedBytes() const;

  private:
    template <class Body> pelko_status call(Body&& body);

    std::shared_ptr<CoreStorage> handle_;
};

} // namespace pelko
