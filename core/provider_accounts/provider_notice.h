#pragma once

// What a provider reported when a turn ran into a limit or an error: why, what happens next, and
// the reset and retry times it gave. A notice is an observation, never a permission to replay
// work, and its wording never claims that a retry happened.

#include "core/json/json_values.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct CoreProviderNotice {
    enum class Reason : std::uint32_t {
        usageLimit = 0,
        rateLimit = 1,
        modelCapacity = 2,
        authentication = 3,
        billing = 4,
        contextLimit = 5,
        outputLimit = 6,
        budgetLimit = 7,
        turnLimit = 8,
        providerError = 9,
    };
    enum class Recovery : std::uint32_t {
        unknown = 0,   // not confirmed that work continues by itself
        automatic = 1, // the provider reported an automatic retry
        stopped = 2,   // the attempt stopped; completed work stays
        warning = 3,
    };

    // The four notice fields of a native conversation item: -1 codes for no notice, times in
    // milliseconds since 1970 with 0 or less for none.
    struct NativeFields {
        std::int32_t reasonCode = -1;
        std::int32_t recoveryCode = -1;
        std::int64_t resetTimeMs = 0;
        std::int64_t retryTimeMs = 0;
    };

    Reason reason = Reason::usageLimit;
    Recovery recovery = Recovery::unknown;
    std::optional<json::Date> resetsAt;
    std::optional<json::Date> retryAt;

    // No notice for -1/-1; CoreProjectionError(malformedRecord) for codes out of range.
    static std::optional<CoreProviderNotice> fromNative(const NativeFields& fields);

    // The notice as one text for people: the reported reset, then what happens next, joined by
    // " · "; empty when there is nothing to say.
    std::string detail() const;

    boost::json::value toJSON() const;
    static CoreProviderNotice fromJSON(const boost::json::value& value, std::string_view path = {});
    friend bool operator==(const CoreProviderNotice&, const CoreProviderNotice&) = default;
};

} // namespace pelko
