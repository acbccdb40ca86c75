#include "core/voice/voice_json.h"

#include "core/json/json_writer.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace pelko {
namespace {

bool isNumber(const boost::json::value& v) {
    return v.is_int64() || v.is_uint64() || v.is_double();
}

bool numbersEqual(const boost::json::value& a, const boost::json::value& b) {
    if (a.is_double() || b.is_double()) {
        if (!a.is_double() || !b.is_double()) {
            // An integer and a double are equal when the double holds exactly that integer.
            const auto& d = a.is_double() ? a : b;
            const auto& i = a.is_double() ? b : a;
            double x = d.get_double();
            if (i.is_int64()) {
                auto n = i.get_int64();
                return x == static_cast<double>(n) && static_cast<std::int64_t>(x) == n;
            }
            auto n = i.get_uint64();
            return x >= 0 && x == static_cast<double>(n) && x < 18446744073709551616.0 &&
                   static_cast<std::uint64_t>(x) == n;
        }
        return a.get_double() == b.get_double();
    }
    if (a.is_int64() && b.is_int64())
        return a.get_int64() == b.get_int64();
    if (a.is_uint64() && b.is_uint64())
        return a.get_uint64() == b.get_uint64();
    const auto& s = a.is_int64() ? a : b;
    const auto& u = a.is_int64() ? b : a;
    return s.get_int64() >= 0 && static_cast<std::uint64_t>(s.get_int64()) == u.get_uint64();
}

bool valuesEqual(const boost::json::value& a, const boost::json::value& b) {
    if (isNumber(a) && isNumber(b))
        return numbersEqual(a, b);
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case boost::json::kind::null:
        return true;
    case boost::json::kind::bool_:
        return a.get_bool() == b.get_bool();
    case boost::json::kind::string:
        return a.get_string() == b.get_string();
    case boost::json::kind::array: {
        const auto& x = a.get_array();
        const auto& y = b.get_array();
        if (x.size() != y.size())
            return false;
        for (std::size_t i = 0; i < x.size(); ++i) {
            if (!valuesEqual(x[i], y[i]))
                return false;
        }
        return true;
    }
    case boost::json::kind::object: {
        const auto& x = a.get_object();
        const auto& y = b.get_object();
        if (x.size() != y.size())
            return false;
        for (const auto& member : x) {
            const auto* other = y.if_contains(member.key());
            if (other == nullptr || !valuesEqual(member.value(), *other))
                return false;
        }
        return true;
    }
    default:
        return false;
    }
}

} // namespace

CoreVoiceJSON CoreVoiceJSON::fromJSON(const boost::json::value& value, const std::string&) {
    return CoreVoiceJSON(value);
}

std::optional<CoreVoiceJSON> CoreVoiceJSON::operator[](std::string_view key) const {
    if (!value_.is_object())
        return std::nullopt;
    const auto* member = value_.get_object().if_contains(key);
    if (member == nullptr)
        return std::nullopt;
    return CoreVoiceJSON(*member);
}

std::optional<std::string> CoreVoiceJSON::stringValue() const {
    if (!value_.is_string())
        return std::nullopt;
    return std::string(value_.get_string());
}

Bytes CoreVoiceJSON::encodedSortedKeys() const {
    return json::writeBytes(value_, json::WriteOptions::sorted());
}

bool operator==(const CoreVoiceJSON& a, const CoreVoiceJSON& b) {
    return valuesEqual(a.value_, b.value_);
}

} // namespace pelko
