#pragma once

// Any JSON value without a fixed schema, kept exactly: what a host sends as activity lists, a
// pending request's input, cards, grants and state-log records, and the work counters' report.
// Numbers are exact decimals
// read from their text, so 0.1 stays 0.1 and 2.50 equals 2.5; strings compare by canonical
// equivalence (a composed "é" equals a decomposed one) but keep their bytes; objects compare by
// value whatever their member order.
//
//   auto input = json::ExactValue::decode(R"({"path":"/tmp","limit":1.50})");
//   if (const auto* limit = input["limit"]) ...       // nullptr: not an object or no such key
//   Bytes canonical = input.encodedSortedKeys();      // {"limit":1.5,"path":"\/tmp"}
//
// A record that holds one decodes it from the parsed document together with the document's
// number texts (json::parseKeepingNumberText); a parsed value alone has already rounded its
// non-integers to doubles.

#include "core/base/bytes.h"
#include "core/json/json_decimal.h"
#include "core/json/json_number_text.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace pelko::json {

class ExactValue {
  public:
    enum class Kind { boolean, number, string, array, object, null };
    struct Member;
    using Array = std::vector<ExactValue>;
    using Object = std::vector<Member>; // ascending by key bytes, one member per key

    ExactValue(); // null
    static ExactValue boolean(bool value);
    static ExactValue number(Decimal value);
    static ExactValue string(std::string value);
    static ExactValue array(Array elements);
    // Members in any order; of keys that are equal (or canonically equivalent) the last one wins.
    static ExactValue object(std::vector<std::pair<std::string, ExactValue>> members);
    static ExactValue object(Object members);

    // One JSON text; JsonError (malformed) for anything else.
    static ExactValue decode(std::string_view text);
    static ExactValue decode(ByteView bytes);
    // A value taken from a parsed document: `pointer` is its JSON Pointer in `document`, whose
    // number texts give the exact numbers.
    static ExactValue fromJSON(const NumberTextDocument& document, const boost::json::value& value,
                               std::string pointer);
    // Without the text: integers are exact, other numbers are the shortest decimal of their double.
    static ExactValue fromJSON(const boost::json::value& value, const std::string& path = {});

    // Numbers become 64-bit integers where they are ones, doubles otherwise.
    boost::json::value toJSON() const;

    Kind kind() const { return static_cast<Kind>(value_.index()); }
    bool isNull() const { return kind() == Kind::null; }
    const bool* boolValue() const { return std::get_if<bool>(&value_); }
    const Decimal* numberValue() const { return std::get_if<Decimal>(&value_); }
    std::optional<std::string> stringValue() const;
    const Array* arrayValue() const { return std::get_if<Array>(&value_); }
    const Object* objectValue() const { return std::get_if<Object>(&value_); }

    // The member `key` of an object (found by canonical equivalence); nullptr for a missing
    // member or any other kind. A member that is null is a value, not nullptr.
    const ExactValue* operator[](std::string_view key) const;

    // Compact JSON with every object's keys in ascending byte order and "/" escaped.
    Bytes encodedSortedKeys() const;
    void appendSortedKeys(std::string& out) const;

    friend bool operator==(const ExactValue& a, const ExactValue& b);

  private:
    friend struct ExactValueBuilder; // the decoder, which hands over objects already in order

    using Value = std::variant<bool, Decimal, std::string, Array, Object, std::monostate>;
    explicit ExactValue(Value value);
    template <class T, class... Args>
    explicit ExactValue(std::in_place_type_t<T> type, Args&&... args)
        : value_(type, std::forward<Args>(args)...) {}

    // No default member initializer, for the same reason as the constructors below the class.
    Value value_;
};

struct ExactValue::Member {
    std::string key;
    ExactValue value;
};

// Constructors that move a Value are defined here, where Member is complete: clang instantiates
// an in-class body's variant operations at the end of the class.
inline ExactValue::ExactValue() : value_(std::monostate{}) {}
inline ExactValue::ExactValue(Value value) : value_(std::move(value)) {}

} // namespace pelko::json
