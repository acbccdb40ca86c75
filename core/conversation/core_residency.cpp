/*
 * Carries typed requests to the native residency step and turns its answers into Plan values. The
 * constructor sets up state_ once, and each plan() call then hands that same state to step_, so
 * later plans build on earlier ones. Answers are range-checked before they are converted. A native
 * refusal and an answer out of range both end in the same invalid error, whose texts come from one
 * table indexed by error case.
 */
#include "core/conversation/core_residency.h"

#include "core/platform/strings_table.h"

#include <array>
#include <cstring>

namespace pelko {
namespace {

using platform::LocalizedText;

struct CaseText {
    std::string_view name;
    LocalizedText text;
};

constexpr std::string_view kComment = "CoreResidency: errorDescription.";

// In case order.
constexpr std::array<CaseText, 4> kCases{{
    {"invalid",
     {"g.981f73b0e91d860eb5f6", "Conversation memory could not be managed safely.", kComment}},
    {"capacity",
     {"g.68f35ffa17e762fd8a13",
      "Close another conversation to open this one. Saved history and drafts remain available.",
      kComment}},
    {"differentStore",
     {"g.eeb9ebadf4e459500d71", "This conversation belongs to another local store.", kComment}},
    {"retired",
     {"g.b189285dd8f97cce8122", "This saved conversation view has been closed.", kComment}},
}};

// A row whose key is not a valid string key stops the build, so a mistyped key cannot reach the
// lookup at run time.
static_assert([] {
    for (const auto& c : kCases) {
        if (!platform::isStringKey(c.text.key))
            return false;
    }
    return true;
}());

[[noreturn]] void residencyInvalid() {
    throw CoreResidencyError(CoreResidencyErrorCase::invalid);
}

} // namespace

// The numeric value of the case is the row index, so kCases must follow the enum's order: retired
// has the value 3 and reads the fourth row.
std::string_view CoreResidencyError::name(Case c) {
    return kCases[static_cast<std::size_t>(c)].name;
}

std::string CoreResidencyError::description() const {
    return platform::localized(kCases[static_cast<std::size_t>(errorCase())].text);
}

CoreResidency::CoreResidency(Profile profile, std::uint64_t lifetime, Step step) : step_(step) {
    std::memset(&state_, 0, sizeof(state_));
    if (pelko_residency_init(&state_, static_cast<std::uint32_t>(profile), lifetime) != PELKO_OK)
        residencyInvalid();
}

CoreResidency::Plan CoreResidency::plan(Operation operation,
                                        const std::optional<CoreSessionTarget>& target,
                                        const std::optional<Token>& token, std::uint64_t bytes) {
    pelko_residency_request request;
    // Without the zeroing, an absent target or token would send leftover stack bytes to the step.
    std::memset(&request, 0, sizeof(request));
    request.operation = static_cast<std::uint32_t>(operation);
    if (target)
        request.target = target->native();
    if (token) {
        request.lifetime = token->lifetime;
        request.entry = token->entry;
        request.lease = token->lease;
    }
    request.bytes = bytes;
    pelko_residency_result result;
    std::memset(&result, 0, sizeof(result));
    // Both limits guard what follows: outcome is cast to an enum whose last value is stale (2),
    // and evicted_count becomes the end of a copy from a fixed array.
    if (step_(&state_, &request, &result) != PELKO_OK ||
        result.outcome > static_cast<std::uint32_t>(Outcome::stale) ||
        result.evicted_count > PELKO_RESIDENCY_ENTRIES)
        residencyInvalid();
    Plan plan;
    plan.outcome = static_cast<Outcome>(result.outcome);
    // Just the value 1 counts as reused; a 2 reads as false.
    plan.reused = result.reused == 1;
    plan.token = Token{result.lifetime, result.entry, result.lease};
    plan.evicted.assign(result.evicted, result.evicted + result.evicted_count);
    plan.activeCount = result.active_count;
    plan.warmCount = result.warm_count;
    plan.leaseCount = result.lease_count;
    plan.ownedBytes = result.owned_bytes;
    return plan;
}

} // namespace pelko
