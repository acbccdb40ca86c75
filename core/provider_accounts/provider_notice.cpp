/*
 * Turns a provider's report of a limit or an error into a checked value, and that value into text
 * for people or JSON. There are two ways in, the native integer fields and a JSON object; both
 * compare the codes with the same bounds before casting, so neither produces an enumeration value
 * outside the declared cases. They differ in the error they throw. The text is built from the
 * value alone, with its wording taken from localized entries.
 */
#include "core/provider_accounts/provider_notice.h"

#include "core/errors/projection_error.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"
#include "core/text/date_format.h"

#include <boost/json/object.hpp>
#include <vector>

namespace pelko {
namespace {

using platform::LocalizedText;

#define PELKO_NOTICE_COMMENT                                                                       \
    "CoreProviderNotice: detail. Snapshot wording: a reported schedule does not claim that a "     \
    "retry happened. A provider observation copied from the shared core, never permission to "     \
    "replay work."

constexpr LocalizedText kNotConfirmed{"g.180dd00310bb56e7113f",
                                      "Automatic continuation has not been confirmed",
                                      PELKO_NOTICE_COMMENT};
constexpr LocalizedText kAutomaticRetry{"g.6f17e46b5379a525035a",
                                        "Provider reported automatic retry", PELKO_NOTICE_COMMENT};
constexpr LocalizedText kStopped{"g.a18d1728ebaa5a00159a",
                                 "This attempt stopped. Your completed work is retained",
                                 PELKO_NOTICE_COMMENT};

#undef PELKO_NOTICE_COMMENT

// Both bounds rely on the cases running from 0 without gaps and on the named case being the last.
// A case added after it is refused by both readers until the bound moves too.
constexpr std::uint32_t kLastReason =
    static_cast<std::uint32_t>(CoreProviderNotice::Reason::providerError);
constexpr std::uint32_t kLastRecovery =
    static_cast<std::uint32_t>(CoreProviderNotice::Recovery::warning);

std::string formatted(const json::Date& date) {
    return text::formatAbbreviatedDateTime(date.unixSeconds());
}

// The bound is inclusive: with a last case of 9, 9 passes and 10 throws. The error names the path
// of the offending key.
std::uint32_t readCode(const json::ObjectReader& r, std::string_view key, std::uint32_t last) {
    const auto number = r.integer<std::uint32_t>(key);
    if (number > last)
        throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf(key), "unknown case");
    return number;
}

boost::json::value noticeDateValue(const json::Date& date) {
    return json::fromDate(date);
}

} // namespace

std::optional<CoreProviderNotice> CoreProviderNotice::fromNative(const NativeFields& fields) {
    // Only the pair -1/-1 means no notice. A lone -1, such as reason -1 with recovery 2, is a
    // broken record and throws.
    if (fields.reasonCode == -1) {
        if (fields.recoveryCode == -1)
            return std::nullopt;
        throw CoreProjectionError(CoreProjectionErrorCase::malformedRecord);
    }
    if (fields.reasonCode < 0 || static_cast<std::uint32_t>(fields.reasonCode) > kLastReason)
        throw CoreProjectionError(CoreProjectionErrorCase::malformedRecord);
    // The cast also covers negative codes: -1 becomes 4294967295, far above the last case, so one
    // comparison refuses both ends.
    if (static_cast<std::uint32_t>(fields.recoveryCode) > kLastRecovery)
        throw CoreProjectionError(CoreProjectionErrorCase::malformedRecord);
    return CoreProviderNotice{
        static_cast<Reason>(fields.reasonCode), static_cast<Recovery>(fields.recoveryCode),
        json::dateOfMilliseconds(fields.resetTimeMs), json::dateOfMilliseconds(fields.retryTimeMs)};
}

std::string CoreProviderNotice::detail() const {
    std::vector<std::string> sentences;
    // The reset time comes first and is independent of the recovery; the reason plays no part in
    // the text.
    if (resetsAt)
        sentences.push_back(PelkoCopy::reportedReset_54f116(formatted(*resetsAt)));
    switch (recovery) {
    case Recovery::unknown:
        sentences.push_back(platform::localized(kNotConfirmed));
        break;
    case Recovery::automatic:
        // The retry time is used in this case alone; without one the wording falls back to the
        // general sentence.
        sentences.push_back(retryAt ? PelkoCopy::providerScheduledARetry_2b8c72(formatted(*retryAt))
                                    : platform::localized(kAutomaticRetry));
        break;
    case Recovery::stopped:
        sentences.push_back(platform::localized(kStopped));
        break;
    // Adds no sentence, so a warning without a reset time gives an empty text.
    case Recovery::warning:
        break;
    }
    std::string out;
    for (const auto& sentence : sentences) {
        // An empty result so far marks the first sentence, which keeps the separator strictly
        // between sentences.
        if (!out.empty())
            out += " \u00B7 ";
        out += sentence;
    }
    return out;
}

boost::json::value CoreProviderNotice::toJSON() const {
    boost::json::object o;
    o["reason"] = static_cast<std::uint32_t>(reason);
    o["recovery"] = static_cast<std::uint32_t>(recovery);
    json::setIfPresent(o, "resetsAt", resetsAt, noticeDateValue);
    json::setIfPresent(o, "retryAt", retryAt, noticeDateValue);
    return o;
}

CoreProviderNotice CoreProviderNotice::fromJSON(const boost::json::value& value,
                                                std::string_view path) {
    json::ObjectReader r(value, path);
    CoreProviderNotice out;
    // The range check has to come before the cast, since the cast itself accepts any number.
    out.reason = static_cast<Reason>(readCode(r, "reason", kLastReason));
    out.recovery = static_cast<Recovery>(readCode(r, "recovery", kLastRecovery));
    out.resetsAt = r.optionalDate("resetsAt");
    out.retryAt = r.optionalDate("retryAt");
    return out;
}

} // namespace pelko
