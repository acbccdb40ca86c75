#pragma once

// Strict reading of Boost.JSON values. Every failure throws JsonError naming the path of the
// value ("items[2].name"), so an area can translate it into its own error.
//
//   auto root = pelko::json::parse(text);                 // JsonError(malformed) on bad text
//   pelko::json::ObjectReader r(root, "record");          // JsonError(wrongType) if not object
//   std::string name   = r.string("name");               // missing key -> missingKey,
//                                                         // null -> wrongType
//   std::uint16_t port = r.integer<std::uint16_t>("port");// 70000 or 1.5 -> outOfRange
//   auto note          = r.optional_string("note");       // absent or null -> nullopt
//   auto created       = r.date("created_at");            // seconds since 2001-01-01
//   auto items = r.list("items", [](const boost::json::value& v, const std::string& path) {
//       return pelko::json::ObjectReader(v, path).string("id");
//   });
//
// Rules: a missing key is never read as a null and a null never satisfies a required key;
// integers must be JSON integers (no fraction or exponent) that fit the C++ type exactly;
// unknown keys are ignored.

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/json/json_error.h"
#include "core/json/json_values.h"

#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <concepts>
#include <cstdint>
#include <limits>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko::json {

struct ParseOptions {
    std::size_t maxDepth = 64;
};

boost::json::value parse(std::string_view text, ParseOptions options = {});
boost::json::value parse(ByteView bytes, ParseOptions options = {});

std::string joinKey(std::string_view path, std::string_view key);
std::string joinIndex(std::string_view path, std::size_t index);

// Element readers: `path` names the value in errors.
const boost::json::object& as_object(const boost::json::value& v, std::string_view path);
const boost::json::array& as_array(const boost::json::value& v, std::string_view path);
std::string read_string(const boost::json::value& v, std::string_view path);
bool read_bool(const boost::json::value& v, std::string_view path);
double read_double(const boost::json::value& v, std::string_view path);
Bytes read_bytes(const boost::json::value& v, std::string_view path);
Uuid read_uuid(const boost::json::value& v, std::string_view path);
Date read_date(const boost::json::value& v, std::string_view path);

namespace detail {
[[noreturn]] void throwOutOfRange(std::string_view path);
[[noreturn]] void throwWrongType(std::string_view path, std::string_view expected);
} // namespace detail

template <std::integral T> T read_integer(const boost::json::value& v, std::string_view path) {
    static_assert(!std::same_as<T, bool>, "use read_bool");
    if (v.is_int64()) {
        std::int64_t n = v.get_int64();
        if constexpr (std::is_signed_v<T>) {
            if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
                detail::throwOutOfRange(path);
        } else {
            if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max())
                detail::throwOutOfRange(path);
        }
        return static_cast<T>(n);
    }
    if (v.is_uint64()) {
        std::uint64_t n = v.get_uint64();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            detail::throwOutOfRange(path);
        return static_cast<T>(n);
    }
    // A fraction, an exponent or a number beyond 64 bits is parsed as a double: never an integer.
    if (v.is_double())
        detail::throwOutOfRange(path);
    detail::throwWrongType(path, "an integer");
}

// (case, raw string) table of an enumeration, used both ways.
template <class E, std::size_t N> using RawTable = std::array<std::pair<E, std::string_view>, N>;

template <class E, std::size_t N>
E read_raw(const boost::json::value& v, std::string_view path, const RawTable<E, N>& table) {
    std::string text = read_string(v, path);
    for (const auto& [value, raw] : table)
        if (raw == text)
            return value;
    throw JsonError(JsonErrorCase::invalidValue, std::string(path), "unknown value");
}

template <class E, std::size_t N> std::string_view raw_of(E value, const RawTable<E, N>& table) {
    for (const auto& [v, raw] : table)
        if (v == value)
            return raw;
    return {};
}

class ObjectReader {
  public:
    explicit ObjectReader(const boost::json::value& v, std::string path = {});
    explicit ObjectReader(const boost::json::object& o, std::string path = {});

    const std::string& path() const { return path_; }
    std::string pathOf(std::string_view key) const { return joinKey(path_, key); }
    const boost::json::object& raw() const { return *object_; }

    bool contains(std::string_view key) const { return object_->contains(key); }
    // Absent -> nullptr; a null value is returned as a value.
    const boost::json::value* find(std::string_view key) const { return object_->if_contains(key); }
    // Required: absent -> missingKey.
    const boost::json::value& value(std::string_view key) const;
    // Present and not null.
    bool has(std::string_view key) const;

    std::string string(std::string_view key) const;
    bool boolean(std::string_view key) const;
    double number(std::string_view key) const;
    Bytes bytes(std::string_view key) const;
    Uuid uuid(std::string_view key) const;
    Date date(std::string_view key) const;
    ObjectReader object(std::string_view key) const;
    const boost::json::array& array(std::string_view key) const;
    template <std::integral T> T integer(std::string_view key) const {
        return read_integer<T>(value(key), pathOf(key));
    }
    template <class E, std::size_t N> E raw(std::string_view key, const RawTable<E, N>& t) const {
        return read_raw(value(key), pathOf(key), t);
    }

    // Optional forms: an absent key or a null gives nullopt; anything else must be well-formed.
    std::optional<std::string> optional_string(std::string_view key) const;
    std::optional<bool> optional_boolean(std::string_view key) const;
    std::optional<double> optional_number(std::string_view key) const;
    std::optional<Bytes> optional_bytes(std::string_view key) const;
    std::optional<Uuid> optional_uuid(std::string_view key) const;
    std::optional<Date> optional_date(std::string_view key) const;
    std::optional<ObjectReader> optional_object(std::string_view key) const;
    template <std::integral T> std::optional<T> optional_integer(std::string_view key) const {
        if (!has(key))
            return std::nullopt;
        return integer<T>(key);
    }
    template <class E, std::size_t N>
    std::optional<E> optional_raw(std::string_view key, const RawTable<E, N>& t) const {
        if (!has(key))
            return std::nullopt;
        return raw(key, t);
    }

    // Reads an array member element by element: each(value, path) -> T.
    template <class Each> auto list(std::string_view key, Each&& each) const {
        const auto& items = array(key);
        std::string base = pathOf(key);
        using T = std::decay_t<decltype(each(items[0], base))>;
        std::vector<T> out;
        out.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i)
            out.push_back(each(items[i], joinIndex(base, i)));
        return out;
    }

  private:
    const boost::json::object* object_;
    std::string path_;
};

} // namespace pelko::json
