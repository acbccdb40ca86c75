#pragma once

#include "core/base/bytes.h"

#include <boost/json/value.hpp>
#include <optional>
#include <string>

namespace pelko {

// Any JSON value a host sends without a fixed schema (activity lists, a pending request's input,
// cards, state-log records). Objects compare by value whatever their member order; numbers
// compare by their numeric value, so 2.5 equals 2.50 and 1 equals 1.0.
class CoreVoiceJSON {
  public:
    CoreVoiceJSON() = default; // null
    explicit CoreVoiceJSON(boost::json::value value) : value_(std::move(value)) {}

    // Every JSON value decodes.
    static CoreVoiceJSON fromJSON(const boost::json::value& value, const std::string& path);
    const boost::json::value& toJSON() const { return value_; }

    // The member `key` of an object; nothing for a missing member or any other kind.
    std::optional<CoreVoiceJSON> operator[](std::string_view key) const;
    std::optional<std::string> stringValue() const;

    // Compact JSON with every object's keys sorted ("/" escaped).
    Bytes encodedSortedKeys() const;

    friend bool operator==(const CoreVoiceJSON& a, const CoreVoiceJSON& b);

  private:
    boost::json::value value_;
};

} // namespace pelko
