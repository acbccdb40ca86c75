#pragma once

// Strict reading of Boost.JSON values. Every failure throws JsonError naming the path of the
// value ("items[2].name"), so an area can translate it into its own error.
//
//   auto root = pelko::json::parse(text);                 // JsonError(malformed) on bad text
//   pelko::json::ObjectReader r(root, "record");          // JsonError(wrongType) if not object
//   std::string name   = r.string("name");               // missing key -> missingKey,
//                                                         // null -> wrongType
//   std::uint16_t port = r.integer<std::uint16_t>("port");// 70000 or 1.5 -> outOfRange
//   auto note          = r.optionalString("note");       // absent or null -> nullopt
//   auto created       = r.date("created_at");            // seconds since 2001-01-01
//   auto items = r.list("items", [](const boost::json::value& v, const std::string& path) {
//       return pelko::json::ObjectReader(v, path).string("id");
//   });
//
// Rules: a missing key is never read as a null and a null never satisfies a required key;
// integers must be JSON integers (no fraction or exponent) that fit the C++ type exactly;
// unknown keys are ignored.

#include "core/base/bytes.h"
#include "core/base/enum_names.h"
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
#include <span>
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
// The same, with the value's memory from `storage`: a short-lived document read in a hot loop
// can take its nodes from an arena on the caller's stack instead of one allocation each.
boost::json::value parse(std::string_view text, boost::json::storage_ptr storage,
                         ParseOptions options = {});
boost::json::value parse(ByteView bytes, boost::json::storage_ptr storage,
                         ParseOptions options = {});

// A document read as `parse` reads it, except that the texts of the named members of its
// top-level object are taken out as they are read, instead of being copied into the value and
// out of it again: for bodies that carry one long text (a file, a diff, a chunk of data).
//
//   static constexpr std::string_view kKeys[] = {"text"};
//   auto doc = pelko::json::parseTakingTexts(body, kKeys);
//   std::optional<std::string> text = doc.take("text");  // moved out; doc.value["text"] == ""
//
// A named member whose (last) value is a string has its text here and an empty string in
// `value`; any other member, and every member of a document that is not an object, stays in
// `value` with nothing taken. The same errors as `parse`, for the same texts. The value's memory
// is one arena, released with the value and with the last copy that kept its storage: a copy
// meant to outlive the document is made with another storage.
struct DocumentWithTexts {
    boost::json::value value;
    // The keys asked for (the caller's, which outlive this) and, in their order, the texts.
    std::span<const std::string_view> keys;
    std::vector<std::optional<std::string>> texts;

    // The text taken for `key`, moved out: nothing when none was taken (or it was moved out).
    std::optional<std::string> take(std::string_view key);
};

DocumentWithTexts parseTakingTexts(std::string_view text, std::span<const std::string_view> keys,
                                   ParseOptions options = {});
DocumentWithTexts parseTakingTexts(ByteView bytes, std::span<const std::string_view> keys,
                                   ParseOptions options = {});

std::string joinKey(std::string_view path, std::string_view key);
std::string joinIndex(std::string_view path, std::size_t index);

// Element readers: `path` names the value in errors.
const boost::json::object& asObject(const boost::json::value& v, std::string_view path);
const boost::json::array& asArray(const boost::json::value& v, std::string_view path);
std::string readString(const boost::json::value& v, std::string_view path);
bool readBool(const boost::json::value& v, std::string_view path);
double readDouble(const boost::json::value& v, std::string_view path);
Bytes readBytes(const boost::json::value& v, std::string_view path);
Uuid readUuid(const boost::json::value& v, std::string_view path);
Date readDate(const boost::json::value& v, std::string_view path);

namespace detail {

// Names a value as its parent's path plus, when `keyed`, one key. Readers carry this instead of
// the joined text, which is built only when an error is thrown.
struct Where {
    explicit Where(std::string_view path) : base(path) {}
    Where(std::string_view parent, std::string_view name) : base(parent), key(name), keyed(true) {}

    std::string_view base;
    std::string_view key;
    bool keyed = false;

    std::string text() const;
};

[[noreturn]] void throwOutOfRange(std::string_view path);
[[noreturn]] void throwWrongType(std::string_view path, std::string_view expected);
[[noreturn]] void throwOutOfRange(const Where& where);
[[noreturn]] void throwWrongType(const Where& where, std::string_view expected);
[[noreturn]] void throwInvalidValue(const Where& where, std::string_view detail);

const boost::json::object& asObject(const boost::json::value& v, const Where& where);
const boost::json::array& asArray(const boost::json::value& v, const Where& where);
std::string readString(const boost::json::value& v, const Where& where);
bool readBool(const boost::json::value& v, const Where& where);
double readDouble(const boost::json::value& v, const Where& where);
Bytes readBytes(const boost::json::value& v, const Where& where);
Uuid readUuid(const boost::json::value& v, const Where& where);
std::string_view stringView(const boost::json::value& v, const Where& where);

template <std::integral T> T readInteger(const boost::json::value& v, const Where& where) {
    static_assert(!std::same_as<T, bool>, "use readBool");
    if (v.is_int64()) {
        std::int64_t n = v.get_int64();
        if constexpr (std::is_signed_v<T>) {
            if (n < std::numeric_limits<T>::min() || n > std::numeric_limits<T>::max())
                throwOutOfRange(where);
        } else {
            if (n < 0 || static_cast<std::uint64_t>(n) > std::numeric_limits<T>::max())
                throwOutOfRange(where);
        }
        return static_cast<T>(n);
    }
    if (v.is_uint64()) {
        std::uint64_t n = v.get_uint64();
        if (n > static_cast<std::uint64_t>(std::numeric_limits<T>::max()))
            throwOutOfRange(where);
        return static_cast<T>(n);
    }
    // A fraction, an exponent or a number beyond 64 bits is parsed as a double: never an integer.
    if (v.is_double())
        throwOutOfRange(where);
    throwWrongType(where, "an integer");
}

// Appends "[index]" without a temporary string.
void appendIndex(std::string& path, std::size_t index);

// The path text of a reader, kept inline when short so that opening a nested object costs no
// allocation; the reader owns it, so a reader never refers to another reader or to the string it
// was made from.
class PathText {
  public:
    PathText() = default;
    explicit PathText(std::string_view text) { assign(text, {}, false); }
    PathText(std::string_view base, std::string_view key) { assign(base, key, true); }

    std::string_view view() const {
        return long_ ? std::string_view(heap_) : std::string_view(inline_.data(), size_);
    }

  private:
    static constexpr std::size_t kInline = 64;

    void assign(std::string_view base, std::string_view key, bool keyed);

    std::array<char, kInline> inline_{};
    std::uint8_t size_ = 0;
    bool long_ = false;
    std::string heap_;
};

} // namespace detail

template <std::integral T> T readInteger(const boost::json::value& v, std::string_view path) {
    return detail::readInteger<T>(v, detail::Where{path});
}

namespace detail {
template <class E, std::size_t N>
E readRaw(const boost::json::value& v, const Where& where, const EnumNames<E, N>& table) {
    if (auto value = enumFromName(stringView(v, where), table))
        return *value;
    throwInvalidValue(where, "unknown value");
}
} // namespace detail

template <class E, std::size_t N>
E readRaw(const boost::json::value& v, std::string_view path, const EnumNames<E, N>& table) {
    return detail::readRaw(v, detail::Where{path}, table);
}

class ObjectReader {
  public:
    // The path is copied: the reader may outlive the string it was given.
    explicit ObjectReader(const boost::json::value& v, std::string_view path = {});
    explicit ObjectReader(const boost::json::object& o, std::string_view path = {});

    // Built on demand; only errors and callers that pass a path on need the text.
    std::string path() const { return std::string(path_.view()); }
    std::string pathOf(std::string_view key) const { return joinKey(path_.view(), key); }
    const boost::json::object& raw() const { return *object_; }

    bool contains(std::string_view key) const { return find(key) != nullptr; }
    // Absent -> nullptr; a null value is returned as a value.
    const boost::json::value* find(std::string_view key) const;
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
        return detail::readInteger<T>(value(key), where(key));
    }
    template <class E, std::size_t N> E raw(std::string_view key, const EnumNames<E, N>& t) const {
        return detail::readRaw(value(key), where(key), t);
    }

    // Optional forms: an absent key or a null gives nullopt; anything else must be well-formed.
    std::optional<std::string> optionalString(std::string_view key) const;
    std::optional<bool> optionalBoolean(std::string_view key) const;
    std::optional<double> optionalNumber(std::string_view key) const;
    std::optional<Bytes> optionalBytes(std::string_view key) const;
    std::optional<Uuid> optionalUuid(std::string_view key) const;
    std::optional<Date> optionalDate(std::string_view key) const;
    std::optional<ObjectReader> optionalObject(std::string_view key) const;
    template <std::integral T> std::optional<T> optionalInteger(std::string_view key) const {
        const auto* found = present(key);
        if (!found)
            return std::nullopt;
        return detail::readInteger<T>(*found, where(key));
    }
    template <class E, std::size_t N>
    std::optional<E> optionalRaw(std::string_view key, const EnumNames<E, N>& t) const {
        const auto* found = present(key);
        if (!found)
            return std::nullopt;
        return detail::readRaw(*found, where(key), t);
    }

    // An array of strings, as list(key, readString) reads it, building an element's path only
    // for its error.
    std::vector<std::string> strings(std::string_view key) const;
    std::optional<std::vector<std::string>> optionalStrings(std::string_view key) const;

    // The value of `key` when present and not null, looked up once; nullptr otherwise.
    const boost::json::value* optionalValue(std::string_view key) const { return present(key); }

    // Reads an array member element by element: each(value, path) -> T. The element path is one
    // buffer rewritten for each element, valid for the duration of the call.
    template <class Each> auto list(std::string_view key, Each&& each) const {
        return listOf(array(key), key, std::forward<Each>(each));
    }
    // The same for an optional member: nullopt when absent or null.
    template <class Each> auto optionalList(std::string_view key, Each&& each) const {
        using T = std::decay_t<decltype(each(std::declval<const boost::json::value&>(),
                                             std::declval<const std::string&>()))>;
        const auto* found = present(key);
        if (!found)
            return std::optional<std::vector<T>>();
        return std::optional<std::vector<T>>(
            listOf(detail::asArray(*found, where(key)), key, std::forward<Each>(each)));
    }

  private:
    std::vector<std::string> stringsOf(const boost::json::array& items, std::string_view key) const;
    template <class Each>
    auto listOf(const boost::json::array& items, std::string_view key, Each&& each) const {
        std::string at = pathOf(key);
        const std::size_t stem = at.size();
        using T = std::decay_t<decltype(each(std::declval<const boost::json::value&>(),
                                             std::as_const(at)))>;
        std::vector<T> out;
        out.reserve(items.size());
        for (std::size_t i = 0; i < items.size(); ++i) {
            at.resize(stem);
            detail::appendIndex(at, i);
            out.push_back(each(items[i], std::as_const(at)));
        }
        return out;
    }

    ObjectReader(const boost::json::object& o, std::string_view base, std::string_view key)
        : object_(&o), path_(base, key) {}

    detail::Where where(std::string_view key) const { return {path_.view(), key}; }
    // The value of `key` when present and not null.
    const boost::json::value* present(std::string_view key) const {
        const auto* found = find(key);
        return found && !found->is_null() ? found : nullptr;
    }

    const boost::json::object* object_;
    detail::PathText path_;
};

} // namespace pelko::json
