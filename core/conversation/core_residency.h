#pragma once

// The engine's face over the native residency planner: which open conversations stay in memory
// within a device's budget. A plain value its owner keeps and serialises itself (the conversation
// pool plans under its own lock):
//
//   CoreResidency residency(CoreResidency::Profile::desktop, lifetime);
//   auto plan = residency.plan(CoreResidency::Operation::acquire, target, std::nullopt, bytes);
//   if (plan.outcome != CoreResidency::Outcome::applied) throw CoreResidencyError(capacity);

#include "core/base/error.h"
#include "core/identity/core_identity.h"

#include <cstdint>
#include <optional>
#include <pelko/residency.h>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

enum class CoreResidencyErrorCase { invalid, capacity, differentStore, retired };

class CoreResidencyError final : public CaseError<CoreResidencyErrorCase> {
  public:
    using Case = CoreResidencyErrorCase;
    using CaseError::CaseError;

    static std::string_view name(Case c);

    std::string description() const override;
    std::string_view domain() const override { return "CoreResidencyError"; }
};

class CoreResidency {
  public:
    enum class Profile : std::uint32_t { desktop = 0, phone = 1, watch = 2 };
    enum class Operation : std::uint32_t {
        acquire = 0,
        release = 1,
        resize = 2,
        pressure = 3,
        invalidateTarget = 4,
        invalidateHost = 5,
        invalidateAll = 6,
    };
    enum class Outcome : std::uint32_t { applied = 0, refused = 1, stale = 2 };

    // One lease of one planner: the planner's lifetime, the resident entry and the lease.
    struct Token {
        std::uint64_t lifetime = 0;
        std::uint64_t entry = 0;
        std::uint64_t lease = 0;
        friend bool operator==(const Token&, const Token&) = default;
    };

    struct Plan {
        Outcome outcome = Outcome::refused;
        bool reused = false;
        Token token;
        std::vector<std::uint64_t> evicted; // entry ids, at most 16
        std::uint32_t activeCount = 0;
        std::uint32_t warmCount = 0;
        std::uint32_t leaseCount = 0;
        std::uint64_t ownedBytes = 0;
    };

    // The native step; a test hands in another to see the requests and script the answers.
    using Step = pelko_status (*)(pelko_residency_state*, const pelko_residency_request*,
                                  pelko_residency_result*);

    // CoreResidencyError invalid for an unknown profile or a lifetime of 0.
    CoreResidency(Profile profile, std::uint64_t lifetime, Step step = pelko_residency_step);

    // Applies one request. A refused or stale request is a plan saying so; CoreResidencyError
    // invalid when the planner refuses its input (the state then stays as it was) or answers out
    // of range.
    Plan plan(Operation operation, const std::optional<CoreSessionTarget>& target,
              const std::optional<Token>& token, std::uint64_t bytes);

    const pelko_residency_state& state() const { return state_; }

  private:
    pelko_residency_state state_;
    Step step_;
};

} // namespace pelko
