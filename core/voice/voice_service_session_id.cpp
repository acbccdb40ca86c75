/*
 * Builds the session identifier and moves it to and from its JSON object. The constructor is
 * private, so both text and decoded JSON go through make, which holds the format check.
 */
#include "core/voice/voice_service_session_id.h"

#include "core/base/hex.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"

namespace pelko {
namespace {

constexpr platform::LocalizedText kInvalidIdentifier{"g.f79c960a453c9f64cf0c",
                                                     "Invalid voice service identifier",
                                                     "CoreVoiceServiceSessionID: init."};

} // namespace

std::optional<CoreVoiceServiceSessionID> CoreVoiceServiceSessionID::make(std::string rawValue) {
    // Length comes first, so an empty string is refused there and never depends on the digit test.
    if (rawValue.size() != 64 || coreHasNonHexDigit(rawValue))
        return std::nullopt;
    return CoreVoiceServiceSessionID(std::move(rawValue));
}

CoreVoiceServiceSessionID CoreVoiceServiceSessionID::fromJSON(const boost::json::value& value,
                                                              const std::string& path) {
    json::ObjectReader r(value, path);
    auto id = make(r.string("rawValue"));
    if (!id) {
        // The path points at the rawValue member rather than the enclosing object, so a nested
        // failure can be located.
        throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf("rawValue"),
                              platform::localized(kInvalidIdentifier));
    }
    return *id;
}

boost::json::object CoreVoiceServiceSessionID::toJSON() const {
    boost::json::object out;
    out["rawValue"] = rawValue_;
    return out;
}

} // namespace pelko
