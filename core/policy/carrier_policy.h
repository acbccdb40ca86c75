#pragma once

// Numbers and small classifications every client shares, answered by the native core. None of
// these throws.

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CoreCarrierPolicy {
    struct Liveness {
        std::chrono::milliseconds quiet{0};
        std::chrono::milliseconds lapse{0};
        friend bool operator==(const Liveness&, const Liveness&) = default;
    };
    enum class Retry : std::uint32_t { terminalWatch = 0, attentionMember = 1 };

    // nullopt for an interval outside 1,000 to 60,000 ms: the caller keeps its own behaviour.
    static std::optional<Liveness> liveness(std::chrono::milliseconds interval);
    // A delay in the upper half of the capped exponential value, picked by `random`.
    static std::chrono::milliseconds retryDelay(Retry kind, std::uint64_t attempt,
                                                std::uint32_t random);
};

enum class CoreExitOutcome : std::uint32_t { succeeded = 0, stopped = 1, failed = 2 };
// 0 succeeded; 130, 137 and 143 stopped; everything else (negatives too) failed.
CoreExitOutcome coreExitOutcome(std::int64_t exitStatus);

enum class CoreProviderKind : std::uint32_t { agent = 0, terminal = 1 };
// nullopt for a provider name the core does not know (exact, case-sensitive).
std::optional<CoreProviderKind> coreProviderKind(std::string_view provider);

// The label itself, or "approve" for an empty or absent one.
std::string coreActionVerb(std::optional<std::string_view> label);

// The limits every client enforces, read from the core once per process.
struct CoreClientLimits {
    static std::uint64_t byteLimit();
    static std::uint32_t limit192();
    static std::uint32_t limit32();
    static std::uint16_t inviteLifetime();
};

// The native host-version check: how a host's version and protocol compare with this client.
struct CoreHostVersionCheck {
    enum class Compatibility : std::uint8_t {
        current = 0,
        updateAvailable = 1,
        updateRequired = 2,
        applicationUpdateRequired = 3,
    };
    Compatibility compatibility = Compatibility::current;
    std::uint32_t protocol = 0;    // the protocol version this core speaks
    std::uint32_t latestBuild = 0; // the build of the latest host this core knows
    std::string latestVersion;     // the latest host version this core knows

    // nullopt when the core refuses the call.
    static std::optional<CoreHostVersionCheck> check(std::string_view version,
                                                     std::uint32_t protocol);
};

} // namespace pelko
