#pragma once

// The identifier of one session of the outside voice service: exactly 64 lower-case hexadecimal
// digits. Coded as {"rawValue": "..."}, never as a bare string.
//
//   auto id = CoreVoiceServiceSessionID::make(text);   // nothing for any other text
//   boost::json::object coded = id->toJSON();

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <optional>
#include <string>

namespace pelko {

class CoreVoiceServiceSessionID {
  public:
    static std::optional<CoreVoiceServiceSessionID> make(std::string rawValue);

    const std::string& rawValue() const { return rawValue_; }

    // JsonError for a missing or non-string "rawValue", and JsonError (invalidValue, "Invalid
    // voice service identifier") for a string that is not an identifier.
    static CoreVoiceServiceSessionID fromJSON(const boost::json::value& value,
                                              const std::string& path);
    boost::json::object toJSON() const;

    friend bool operator==(const CoreVoiceServiceSessionID&,
                           const CoreVoiceServiceSessionID&) = default;

  private:
    explicit CoreVoiceServiceSessionID(std::string rawValue) : rawValue_(std::move(rawValue)) {}

    std::string rawValue_;
};

} // namespace pelko
