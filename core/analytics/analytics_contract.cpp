/*
 * Holds the non-template half of the analytics contract: compile-time checks of its limits against
 * the native header, text lookups, and the JSON helpers that the header's fromJSON calls.
 */
#include "core/analytics/analytics_contract.h"

#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <boost/json/value.hpp>
#include <pelko/analytics.h>

#ifndef PELKO_SUPPORT_EMAIL
// Gives the macro an empty text when the build sets none, which supportEmail() turns into the
// default address.
#define PELKO_SUPPORT_EMAIL ""
#endif

namespace pelko::analytics_contract {

// The limits the native interface names cannot drift from the mirror's.
static_assert(capacity == PELKO_PRODUCT_CAPACITY);
static_assert(headerBytes == PELKO_PRODUCT_HEADER_BYTES);
static_assert(recordBytes == PELKO_PRODUCT_RECORD_BYTES);
static_assert(snapshotBytes == PELKO_PRODUCT_SNAPSHOT_BYTES);
static_assert(maxDurationMs == PELKO_PRODUCT_MAX_DURATION_MS);
static_assert(maxValue == PELKO_PRODUCT_MAX_VALUE);
static_assert(maxBuild == PELKO_PRODUCT_MAX_BUILD);
// The largest batch is one header and a full queue: 32 + 16 * 32 = 544 bytes.
static_assert(headerBytes + recordBytes * capacity == PELKO_PRODUCT_MAX_BATCH_BYTES);

std::string_view supportEmail() {
    constexpr std::string_view configured = PELKO_SUPPORT_EMAIL;
    return configured.empty() ? kDefaultSupportEmail : configured;
}

std::optional<FeedbackCategory> feedbackCategory(std::string_view text) {
    return enumFromName(text, kFeedbackCategoryNames);
}

std::string_view text(FeedbackCategory category) {
    return enumName(category, kFeedbackCategoryNames);
}

Provider providerNamed(std::string_view text) {
    // Unknown text becomes a member here, whereas feedbackCategory() returns nothing for it.
    return enumFromName(text, kProviderNames).value_or(Provider::unknown);
}

boost::json::value toJSON(std::uint32_t raw) {
    return boost::json::value(raw);
}

// Reads the number only; whether it is a member is decided later by make().
std::uint32_t rawFromJSON(const boost::json::value& value, std::string_view path) {
    return json::readInteger<std::uint32_t>(value, path);
}

void throwNotAMember(std::string_view path) {
    throw json::JsonError(json::JsonErrorCase::invalidValue, std::string(path),
                          "not a member of the analytics contract");
}

} // namespace pelko::analytics_contract
