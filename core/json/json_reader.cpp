#include "core/json/json_reader.h"

#include <boost/json/parser.hpp>

namespace pelko::json {

boost::json::value parse(std::string_view text, ParseOptions options) {
    boost::json::parse_options parse_options;
    parse_options.max_depth = options.maxDepth;
    boost::json::parser parser(boost::json::storage_ptr(), parse_options);
    boost::system::error_code ec;
    parser.write(text.data(), text.size(), ec);
    if (ec)
        throw JsonError(JsonErrorCase::malformed, {}, ec.message());
    return parser.release();
}

boost::json::value parse(ByteView bytes, ParseOptions options) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 options);
}

std::string joinKey(std::string_view path, std::string_view key) {
    if (path.empty())
        return std::string(key);
    std::string out(path);
    out += '.';
    out += key;
    return out;
}

std::string joinIndex(std::string_view path, std::size_t index) {
    std::string out(path);
    out += '[';
    out += std::to_string(index);
    out += ']';
    return out;
}

namespace detail {

void throwOutOfRange(std::string_view path) {
    throw JsonError(JsonErrorCase::outOfRange, std::string(path));
}

void throwWrongType(std::string_view path, std::string_view expected) {
    throw JsonError(JsonErrorCase::wrongType, std::string(path),
                    "expected " + std::string(expected));
}

} // namespace detail

const boost::json::object& as_object(const boost::json::value& v, std::string_view path) {
    if (!v.is_object())
        detail::throwWrongType(path, "an object");
    return v.get_object();
}

const boost::json::array& as_array(const boost::json::value& v, std::string_view path) {
    if (!v.is_array())
        detail::throwWrongType(path, "an array");
    return v.get_array();
}

std::string read_string(const boost::json::value& v, std::string_view path) {
    if (!v.is_string())
        detail::throwWrongType(path, "a string");
    return std::string(v.get_string());
}

bool read_bool(const boost::json::value& v, std::string_view path) {
    if (!v.is_bool())
        detail::throwWrongType(path, "a boolean");
    return v.get_bool();
}

double read_double(const boost::json::value& v, std::string_view path) {
    if (v.is_double())
        return v.get_double();
    if (v.is_int64())
        return static_cast<double>(v.get_int64());
    if (v.is_uint64())
        return static_cast<double>(v.get_uint64());
    detail::throwWrongType(path, "a number");
}

Bytes read_bytes(const boost::json::value& v, std::string_view path) {
    auto bytes = base64Decode(read_string(v, path));
    if (!bytes)
        throw JsonError(JsonErrorCase::invalidValue, std::string(path), "not base64");
    return std::move(*bytes);
}

Uuid read_uuid(const boost::json::value& v, std::string_view path) {
    auto id = Uuid::parse(read_string(v, path));
    if (!id)
        throw JsonError(JsonErrorCase::invalidValue, std::string(path), "not a UUID");
    return *id;
}

Date read_date(const boost::json::value& v, std::string_view path) {
    return Date{read_double(v, path)};
}

ObjectReader::ObjectReader(const boost::json::value& v, std::string path)
    : object_(&as_object(v, path)), path_(std::move(path)) {}

ObjectReader::ObjectReader(const boost::json::object& o, std::string path)
    : object_(&o), path_(std::move(path)) {}

const boost::json::value& ObjectReader::value(std::string_view key) const {
    const auto* found = object_->if_contains(key);
    if (!found)
        throw JsonError(JsonErrorCase::missingKey, pathOf(key));
    return *found;
}

bool ObjectReader::has(std::string_view key) const {
    const auto* found = object_->if_contains(key);
    return found && !found->is_null();
}

std::string ObjectReader::string(std::string_view key) const {
    return read_string(value(key), pathOf(key));
}
bool ObjectReader::boolean(std::string_view key) const {
    return read_bool(value(key), pathOf(key));
}
double ObjectReader::number(std::string_view key) const {
    return read_double(value(key), pathOf(key));
}
Bytes ObjectReader::bytes(std::string_view key) const {
    return read_bytes(value(key), pathOf(key));
}
Uuid ObjectReader::uuid(std::string_view key) const {
    return read_uuid(value(key), pathOf(key));
}
Date ObjectReader::date(std::string_view key) const {
    return read_date(value(key), pathOf(key));
}
ObjectReader ObjectReader::object(std::string_view key) const {
    return ObjectReader(value(key), pathOf(key));
}
const boost::json::array& ObjectReader::array(std::string_view key) const {
    return as_array(value(key), pathOf(key));
}

std::optional<std::string> ObjectReader::optional_string(std::string_view key) const {
    if (!has(key))
        return std::nullopt;
    return string(key);
}
std::optional<bool> ObjectReader::optional_boolean(std::string_view key) const {
    if (!has(key))
        return std::nullopt;
    return boolean(key);
}
std::optional<double> ObjectReader::optional_number(std::string_view key) const {
    if (!has(key))
        return std::nullopt;
    return number(key);
}
std::optional<Bytes> ObjectReader::optional_bytes(std::string_view key) const {
    if (!has(key))
        return std::nullopt;
    return bytes(key);
}
std::optional<Uuid> ObjectReader::optional_uuid(std::string_view key) const {
    if (!has(key))
        return std::nullopt;
    return uuid(key);
}
std::optional<Date> ObjectReader::optional_date(std::string_view key) const {
    if (!has(key))
        return std::nullopt;
    return date(key);
}
std::optional<ObjectReader> ObjectReader::optional_object(std::string_view key) const {
    if (!has(key))
        return std::nullopt;
    return object(key);
}

} // namespace pelko::json
