/*
 * Puts typed C++ results over the native policy calls. Arguments are converted or copied for the C
 * interface, and a status other than PELKO_OK becomes an empty optional or a fallback value where
 * the status is checked. Numbers that turn into an enumeration are range-checked first, so a cast
 * never yields an unnamed value.
 */
#include "core/policy/carrier_policy.h"

#include "core/base/bytes.h"
#include "core/base/utf8.h"
#include "core/native/native_bytes.h"

#include <algorithm>
#include <pelko/carrier_policy.h>

namespace pelko {
namespace {

const pelko_client_limits_record& limits() {
    // Filled on first use and then shared; the language makes this initialization happen once even
    // with several threads.
    static const pelko_client_limits_record record = [] {
        pelko_client_limits_record r{};
        (void)pelko_client_limits(&r);
        return r;
    }();
    return record;
}

} // namespace

std::optional<CoreCarrierPolicy::Liveness>
CoreCarrierPolicy::liveness(std::chrono::milliseconds interval) {
    std::uint64_t out[2] = {};
    // The sign is tested before the cast, which would turn -1 into a huge interval.
    if (interval.count() < 0 ||
        pelko_liveness(static_cast<std::uint64_t>(interval.count()), out) != PELKO_OK) {
        return std::nullopt;
    }
    return Liveness{std::chrono::milliseconds(out[0]), std::chrono::milliseconds(out[1])};
}

std::chrono::milliseconds CoreCarrierPolicy::retryDelay(Retry kind, std::uint64_t attempt,
                                                        std::uint32_t random) {
    // Stays 0, meaning no delay, if the call writes nothing, as its status is not examined.
    std::uint32_t out = 0;
    (void)pelko_retry_delay(static_cast<std::uint32_t>(kind), clampTo<std::uint32_t>(attempt),
                            random, &out);
    return std::chrono::milliseconds(out);
}

CoreExitOutcome coreExitOutcome(std::int64_t exitStatus) {
    std::uint32_t out = 0;
    const auto clamped = clampTo<std::int32_t>(exitStatus);
    // The signed status travels as its 32-bit pattern, so -1 is passed as 0xFFFFFFFF.
    if (pelko_exit_outcome(static_cast<std::uint32_t>(clamped), &out) != PELKO_OK || out > 2) {
        return CoreExitOutcome::failed;
    }
    return static_cast<CoreExitOutcome>(out);
}

std::optional<CoreProviderKind> coreProviderKind(std::string_view provider) {
    const Bytes copy = toBytes(provider);
    std::uint32_t out = 0;
    if (pelko_provider_kind(copy.data(), static_cast<std::ptrdiff_t>(copy.size()), &out) !=
            PELKO_OK ||
        out > 1) {
        return std::nullopt;
    }
    return static_cast<CoreProviderKind>(out);
}

std::string coreActionVerb(std::optional<std::string_view> label) {
    const Bytes copy = toBytes(label.value_or(std::string_view{}));
    // At least 16 bytes, so an absent or empty label still gets a buffer to write to.
    Bytes buffer(std::max<std::size_t>(16, copy.size()));
    std::ptrdiff_t written = 0;
    if (pelko_action_verb(copy.data(), static_cast<std::ptrdiff_t>(copy.size()), buffer.data(),
                          static_cast<std::ptrdiff_t>(buffer.size()), &written) != PELKO_OK) {
        // On failure the label comes back unchanged.
        return toString(copy);
    }
    std::string verb(reinterpret_cast<const char*>(buffer.data()),
                     static_cast<std::size_t>(std::max<std::ptrdiff_t>(written, 0)));
    // Output that is not valid UTF-8 is dropped whole rather than handed on.
    return isValidUTF8(verb) ? verb : std::string{};
}

std::uint64_t CoreClientLimits::byteLimit() {
    return limits().byte_limit;
}
std::uint32_t CoreClientLimits::limit192() {
    return limits().phrase_limit;
}
std::uint32_t CoreClientLimits::limit32() {
    return limits().token_length;
}
std::uint16_t CoreClientLimits::inviteLifetime() {
    return clampTo<std::uint16_t>(limits().invite_lifetime);
}

std::optional<CoreHostVersionCheck> CoreHostVersionCheck::check(std::string_view version,
                                                                std::uint32_t protocol) {
    const Bytes copy = toBytes(version);
    pelko_host_version_record record{};
    // The length is compared with the array's size before the text is copied, since assign reads
    // exactly that many bytes.
    if (pelko_host_version(copy.data(), static_cast<std::ptrdiff_t>(copy.size()), protocol,
                           &record) != PELKO_OK ||
        record.compatibility > 3 || record.latest_length > sizeof record.latest_text) {
        return std::nullopt;
    }
    CoreHostVersionCheck answer;
    answer.compatibility = static_cast<Compatibility>(record.compatibility);
    answer.protocol = record.protocol;
    answer.latestBuild = record.latest_build;
    answer.latestVersion.assign(reinterpret_cast<const char*>(record.latest_text),
                                record.latest_length);
    return answer;
}

} // namespace pelko
