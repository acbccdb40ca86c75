// Session placement: verdicts, the order of the eligible hosts by doubt, distance and load, and
// the reason the first one is recommended.
#include "common.h"

#include <cstddef>
#include <pelko/placement.h>

namespace {

using namespace pelko::native;

// The layout is fixed because callers pass arrays of this struct across the C boundary.
static_assert(sizeof(pelko_placement_host) == 24);
static_assert(offsetof(pelko_placement_host, path) == 4);
static_assert(offsetof(pelko_placement_host, project) == 8);
static_assert(offsetof(pelko_placement_host, provider) == 12);
static_assert(offsetof(pelko_placement_host, running) == 16);
static_assert(offsetof(pelko_placement_host, reserved) == 20);

// Also the size of the array that pelko_placement_rank keeps on its stack, so raising it raises
// stack use.
constexpr std::uint32_t kMaxHosts = 64;

constexpr std::uint32_t kLocal = 0;
constexpr std::uint32_t kLastPath = 2;
constexpr std::uint32_t kProjectUnknown = 0;
constexpr std::uint32_t kProjectAbsent = 2;
constexpr std::uint32_t kProviderUnknown = 0;
constexpr std::uint32_t kProviderReady = 1;
constexpr std::uint32_t kProviderNeedsSignIn = 2;
constexpr std::uint32_t kProviderMissing = 3;
constexpr std::uint32_t kLastProvider = 4;

enum Verdict : std::uint32_t {
    kEligible,
    kOffline,
    kProjectMissing,
    kProviderMissingVerdict,
    kNeedsSignIn,
    kStartBlocked
};
enum Reason : std::uint32_t {
    kNone,
    kOnlyChoice,
    kConfirmed,
    kNearer,
    kFewerRunning,
    kListedFirst
};

// The first obstacle found decides: an unreachable host is reported offline even if its project is
// absent too. An unknown provider or project does not exclude a host; it only adds doubt to its
// ranking.
std::uint32_t verdict_of(const pelko_placement_host& host) {
    if (host.reachable == 0)
        return kOffline;
    if (host.project == kProjectAbsent)
        return kProjectMissing;
    switch (host.provider) {
    case kProviderUnknown:
    case kProviderReady:
        return kEligible;
    case kProviderNeedsSignIn:
        return kNeedsSignIn;
    case kProviderMissing:
        return kProviderMissingVerdict;
    default:
        return kStartBlocked;
    }
}

// How unsure the ranking is that the host can take the session: 0 to 2.
std::uint32_t doubt_of(const pelko_placement_host& host) {
    // An unknown provider counts against a remote host but not against the local one. With both
    // project and provider unknown, a remote host scores 2 and the local host 1.
    return (host.provider == kProviderUnknown && host.path != kLocal ? 1u : 0u) +
           (host.project == kProjectUnknown ? 1u : 0u);
}

// Keeps the input position beside a copy of the host, since sorting moves the entries away from
// their original places.
struct Entry {
    std::uint32_t index;
    bool eligible;
    pelko_placement_host host;
};

// True when `a` goes before `b`; ties keep the input order.
bool before(const Entry& a, const Entry& b) {
    if (a.eligible != b.eligible)
        return a.eligible;
    // Two ineligible hosts never go before each other, so they stay in input order behind the
    // eligible ones.
    if (!a.eligible)
        return false;
    if (doubt_of(a.host) != doubt_of(b.host))
        return doubt_of(a.host) < doubt_of(b.host);
    if (a.host.path != b.host.path)
        return a.host.path < b.host.path;
    return a.host.running < b.host.running;
}

} // namespace

// Writes the sorted input positions to `order`, one verdict per host to `verdicts` and the reason
// for the first place to `reason`. Outputs are written after the last host has passed its checks,
// so a refused call changes none of them.
extern "C" pelko_status pelko_placement_rank(const pelko_placement_host* hosts, uint32_t count,
                                             uint32_t* order, uint32_t* verdicts,
                                             uint32_t* reason) {
    if (hosts == nullptr || order == nullptr || verdicts == nullptr || reason == nullptr ||
        count < 1 || count > kMaxHosts)
        return PELKO_BAD_ARGUMENT;
    const std::size_t hosts_size = count * sizeof *hosts;
    const std::size_t out_size = count * sizeof(std::uint32_t);
    if (overlaps(hosts, hosts_size, order, out_size) ||
        overlaps(hosts, hosts_size, verdicts, out_size) ||
        overlaps(hosts, hosts_size, reason, sizeof *reason) ||
        overlaps(order, out_size, verdicts, out_size) ||
        overlaps(order, out_size, reason, sizeof *reason) ||
        overlaps(verdicts, out_size, reason, sizeof *reason))
        return PELKO_BAD_ARGUMENT;
    Entry entries[kMaxHosts];
    std::uint32_t eligible = 0;
    for (std::uint32_t i = 0; i < count; ++i) {
        const pelko_placement_host host = hosts[i];
        if (host.reachable > 1 || host.reserved != 0 || host.path > kLastPath ||
            host.project > kProjectAbsent || host.provider > kLastProvider)
            return PELKO_BAD_ARGUMENT;
        Entry entry{i, verdict_of(host) == kEligible, host};
        eligible += entry.eligible ? 1 : 0;
        std::uint32_t at = i;
        // Insertion sort; the strict comparison lets a host stop behind an equal one that was
        // listed earlier.
        while (at > 0 && before(entry, entries[at - 1])) {
            entries[at] = entries[at - 1];
            --at;
        }
        entries[at] = entry;
    }
    // With no eligible host the reason stays kNone, although `order` is still filled.
    std::uint32_t why = kNone;
    if (eligible == 1) {
        why = kOnlyChoice;
    } else if (eligible > 1) {
        const pelko_placement_host& a = entries[0].host;
        const pelko_placement_host& b = entries[1].host;
        // Doubt counts as the reason only if project or provider differs. If both providers are
        // unknown and the projects match, a local host has less doubt merely because it is local,
        // and the reason becomes kNearer.
        if (doubt_of(a) != doubt_of(b) && (a.project != b.project || a.provider != b.provider))
            why = kConfirmed;
        else if (a.path != b.path)
            why = kNearer;
        else if (a.running != b.running)
            why = kFewerRunning;
        else
            why = kListedFirst;
    }
    for (std::uint32_t i = 0; i < count; ++i) {
        // The two arrays are indexed differently: `order[0]` is the input position of the best
        // host, while `verdicts[0]` belongs to the first host passed in.
        order[i] = entries[i].index;
        verdicts[i] = verdict_of(hosts[i]);
    }
    *reason = why;
    return PELKO_OK;
}

extern "C" uint32_t pelko_placement_max_hosts(void) {
    return kMaxHosts;
}
