/*
 * Turns JSON text into boost::json values and reads typed fields out of them, throwing JsonError
 * with a path such as `a.b[2]` when the text or a value does not fit. Parsing runs in two steps:
 * Boost.JSON builds the value, then finishParsed() checks and rounds its doubles against the same
 * text, so the text must stay readable until the call returns. parseTakingTexts() uses its own
 * handler, which diverts chosen top-level strings into separate slots that
 * DocumentWithTexts::take() hands out once. ObjectReader finds a member by key and passes it with
 * its location to the detail readers; these check the value's kind, and the location is joined
 * into text only when one of them throws.
 */
#include "core/json/json_reader.h"

#include "core/json/json_number_text.h"

#include <algorithm>
#include <boost/json/basic_parser_impl.hpp>
#include <boost/json/monotonic_resource.hpp>
#include <boost/json/parser.hpp>
#include <boost/json/value_stack.hpp>
#include <charconv>
#include <cmath>
#include <cstring>
#include <iterator>

namespace pelko::json {

namespace {

using boost::json::string_view;
using boost::system::error_code;

// Neither a double nor a container: nothing below it to look at.
bool isPlain(const boost::json::value& v) {
    // Callers skip these values without a recursive call. That loses nothing for `sawDouble`,
    // since integers, strings, booleans and null could not set it.
    const auto kind = v.kind();
    return kind != boost::json::kind::double_ && kind != boost::json::kind::array &&
           kind != boost::json::kind::object;
}

// Boost.JSON reads a number beyond the double range (1e400) as an infinity, which the writer
// refuses: such a document could be read but never written back. Returns false and the path of
// the first one found; `sawDouble` tells whether any number was read as a double at all.
bool allFinite(const boost::json::value& v, std::string& path, bool& sawDouble) {
    switch (v.kind()) {
    case boost::json::kind::double_:
        sawDouble = true;
        // The leaf leaves `path` untouched: each enclosing container puts its own step in front
        // while the recursion unwinds.
        return std::isfinite(v.get_double());
    case boost::json::kind::array: {
        const auto& array = v.get_array();
        for (std::size_t i = 0; i < array.size(); ++i) {
            if (isPlain(array[i]))
                continue;
            if (!allFinite(array[i], path, sawDouble)) {
                // For {"a":[1,{"b":1e400}]} the path grows from the inside: "b", then "[1].b"
                // here, then "a[1].b" in the outer object. The dot is left out before another
                // index and when the number itself is the element, where the path is still empty.
                std::string here;
                detail::appendIndex(here, i);
                path = here + (path.empty() || path.front() == '[' ? "" : ".") + path;
                return false;
            }
        }
        return true;
    }
    case boost::json::kind::object:
        for (const auto& member : v.get_object()) {
            if (isPlain(member.value()))
                continue;
            if (!allFinite(member.value(), path, sawDouble)) {
                path = std::string(member.key()) +
                       (path.empty() || path.front() == '[' ? "" : ".") + path;
                return false;
            }
        }
        return true;
    default:
        return true;
    }
}

// What every parsed document goes through: numbers beyond a double refused, doubles rounded
// from their text.
void finishParsed(boost::json::value& value, std::string_view text, ParseOptions options) {
    // allFinite() stops at the first infinity, so `sawDouble` speaks for the whole document only
    // when it returned true; the throw below keeps the other case from getting any further. A bare
    // top-level 1e400 is reported with an empty path.
    bool sawDouble = false;
    if (std::string path; !allFinite(value, path, sawDouble))
        throw JsonError(JsonErrorCase::outOfRange, std::move(path), "beyond the range of a double");
    // Only doubles can need rounding; a document without any skips the scan of its text.
    if (sawDouble)
        detail::roundDoublesExactly(value, text, options);
}

// Builds the value as Boost.JSON's own parser does (the same calls on the same value stack, the
// same limits), except for the strings of the named top-level members: those are collected
// here, once, and the value gets an empty string in their place.
class TakingHandler {
  public:
    static constexpr std::size_t max_object_size = boost::json::object::max_size();
    static constexpr std::size_t max_array_size = boost::json::array::max_size();
    static constexpr std::size_t max_key_size = boost::json::string::max_size();
    static constexpr std::size_t max_string_size = boost::json::string::max_size();

    // `buffer` is the stack's first working memory and must outlive the handler, as must the array
    // behind `keys`. `next_` starts at keys.size(), which means that no named member is pending.
    TakingHandler(std::span<const std::string_view> keys, unsigned char* buffer, std::size_t size,
                  boost::json::storage_ptr storage)
        : stack(boost::json::storage_ptr(), buffer, size), texts(keys.size()), keys_(keys),
          next_(keys.size()) {
        // The constructor's default storage serves only the working stack; this call sets the
        // storage the finished value is made in, so it has to come before the first push.
        stack.reset(std::move(storage));
    }

    boost::json::value_stack stack;
    // One slot for each named key, in the order of `keys`. A slot stays empty when the member is
    // missing or when its last value is no string.
    std::vector<std::optional<std::string>> texts;

    bool on_document_begin(error_code&) { return true; }
    bool on_document_end(error_code&) { return true; }
    bool on_object_begin(error_code&) {
        // This must run before the depth changes. In {"a":"x","a":{}} with "a" named, the object
        // begins at depth 1, so taking() holds and the earlier "x" is dropped; after the increment
        // it would not hold and "x" would survive.
        other();
        ++depth_;
        return true;
    }
    bool on_object_end(std::size_t n, error_code&) {
        // Back to the depth of the enclosing container, so that a key following at the top level
        // is compared with the names again. The push then folds the last `n` keys and values on
        // the stack into one object.
        --depth_;
        stack.push_object(n);
        return true;
    }
    bool on_array_begin(error_code&) {
        other();
        ++depth_;
        return true;
    }
    bool on_array_end(std::size_t n, error_code&) {
        --depth_;
        stack.push_array(n);
        return true;
    }
    bool on_key_part(string_view part, std::size_t, error_code&) {
        // Depth 1 with a key can only be the top-level object: keys of an object inside a
        // top-level array come at depth 2. The part is kept for the comparison and also pushed, as
        // the value still needs its key.
        if (depth_ == 1)
            key_.append(part.data(), part.size());
        stack.push_chars(part);
        return true;
    }
    bool on_key(string_view part, std::size_t, error_code&) {
        if (depth_ == 1) {
            // Keys are short: a split one (escapes) is joined here.
            std::string_view name(part.data(), part.size());
            if (!key_.empty()) {
                key_.append(name);
                name = key_;
            }
            // A key that is not named yields keys_.size(), the same mark as for nothing pending.
            // With names {"x","y"}, "y" gives 1 and "z" gives 2. If a name is listed twice, the
            // first slot gets the text.
            next_ = static_cast<std::size_t>(std::find(keys_.begin(), keys_.end(), name) -
                                             keys_.begin());
            // `name` may view this buffer, so it is cleared only after the search. Left filled, it
            // would be put in front of the next top-level key.
            key_.clear();
        }
        stack.push_key(part);
        return true;
    }
    bool on_string_part(string_view part, std::size_t, error_code&) {
        // The pending name does not change between the parts of one string, so all of them go the
        // same way: to `text_` here, or to the stack, where on_string() completes them.
        if (taking())
            text_.append(part.data(), part.size());
        else
            stack.push_chars(part);
        return true;
    }
    bool on_string(string_view part, std::size_t, error_code&) {
        if (!taking()) {
            stack.push_string(part);
            return true;
        }
        // A text without escapes arrives whole: one copy, of exactly its size.
        if (text_.empty()) {
            // Replaces a text left by an earlier member with the same key, so {"a":"x","a":"y"}
            // ends with "y", like the value itself.
            texts[next_].emplace(part.data(), part.size());
        } else {
            text_.append(part.data(), part.size());
            // The exchange leaves `text_` empty, which is how the next named string is recognised
            // as having arrived in one piece.
            texts[next_] = std::exchange(text_, std::string());
        }
        // The name is used up until on_key() finds another. The empty string is still pushed
        // because push_object(n) expects a value for each of its `n` keys.
        next_ = keys_.size();
        stack.push_string({});
        return true;
    }
    // Parts can be ignored: the final number callback gets the converted value, and finishParsed()
    // goes back to the full text for doubles.
    bool on_number_part(string_view, error_code&) { return true; }
    bool on_int64(std::int64_t n, string_view, error_code&) {
        other();
        stack.push_int64(n);
        return true;
    }
    bool on_uint64(std::uint64_t n, string_view, error_code&) {
        other();
        stack.push_uint64(n);
        return true;
    }
    bool on_double(double n, string_view, error_code&) {
        other();
        stack.push_double(n);
        return true;
    }
    bool on_bool(bool b, error_code&) {
        other();
        stack.push_bool(b);
        return true;
    }
    bool on_null(error_code&) {
        other();
        stack.push_null();
        return true;
    }
    bool on_comment_part(string_view, error_code&) { return true; }
    bool on_comment(string_view, error_code&) { return true; }

  private:
    // The value of a named top-level member comes next.
    bool taking() const { return depth_ == 1 && next_ < keys_.size(); }
    // A named member's value that is no string: a text taken from an earlier same key no longer
    // counts, as the value keeps the last one.
    void other() {
        // taking() is false for values inside nested containers, so a number in {"a":[1]} cannot
        // touch the slot of "a"; the array's own beginning has already cleared it.
        if (taking()) {
            texts[next_].reset();
            next_ = keys_.size();
        }
    }

    // A view of the caller's array, not a copy.
    std::span<const std::string_view> keys_;
    std::string key_;
    std::string text_;
    // Containers open at this moment: 0 before the top-level value, 1 directly inside it.
    std::size_t depth_ = 0;
    // The index of the named key whose value comes next; keys_.size() for none.
    std::size_t next_;
};

} // namespace

boost::json::value parse(std::string_view text, ParseOptions options) {
    return parse(text, boost::json::storage_ptr(), options);
}

boost::json::value parse(std::string_view text, boost::json::storage_ptr storage,
                         ParseOptions options) {
    boost::json::parse_options parse_options;
    parse_options.max_depth = options.maxDepth;
    // The parser's working stack starts in this frame, as Boost.JSON's own parse() does; only
    // documents nested deeper than it reach the heap.
    unsigned char stack[BOOST_JSON_STACK_BUFFER_SIZE];
    boost::json::parser parser(boost::json::storage_ptr(), parse_options, stack);
    // The nodes of the result come from `storage`; the default storage passed above only backs the
    // working stack once the frame's buffer is full.
    parser.reset(std::move(storage));
    boost::system::error_code ec;
    // Takes the text as complete, so a value cut short or followed by more than whitespace is an
    // error. release() below needs a finished value and must stay behind the check of `ec`.
    parser.write(text.data(), text.size(), ec);
    if (ec)
        throw JsonError(JsonErrorCase::malformed, {}, ec.message());
    boost::json::value value = parser.release();
    finishParsed(value, text, options);
    return value;
}

DocumentWithTexts parseTakingTexts(std::string_view text, std::span<const std::string_view> keys,
                                   ParseOptions options) {
    boost::json::parse_options parse_options;
    parse_options.max_depth = options.maxDepth;
    unsigned char stack[BOOST_JSON_STACK_BUFFER_SIZE];
    // A reply of many small members (a session list) becomes thousands of nodes: they come from
    // one arena, kept alive by the value (and by any copy made with its storage) and freed at
    // once with it.
    boost::json::basic_parser<TakingHandler> parser(
        parse_options, keys, stack, sizeof stack,
        boost::json::make_shared_resource<boost::json::monotonic_resource>());
    boost::system::error_code ec;
    // As Boost.JSON's parser::write: the whole text, and nothing after the value.
    const std::size_t used = parser.write_some(false, text.data(), text.size(), ec);
    // An error from the parser is kept, as it also stops short of the end and would otherwise be
    // reported as extra data. For `{} 1` there is no error, but the parser stops before the 1, and
    // that is refused here.
    if (!ec && used < text.size())
        ec = boost::json::error::extra_data;
    if (ec)
        throw JsonError(JsonErrorCase::malformed, {}, ec.message());
    // The value must be released while the handler and the buffer in this frame still exist. The
    // check above guarantees that the stack holds exactly one complete value.
    DocumentWithTexts document{parser.handler().stack.release(), keys,
                               std::move(parser.handler().texts)};
    // Same treatment as in parse(): an out-of-range number anywhere refuses the whole document,
    // texts already collected included.
    finishParsed(document.value, text, options);
    return document;
}

DocumentWithTexts parseTakingTexts(ByteView bytes, std::span<const std::string_view> keys,
                                   ParseOptions options) {
    return parseTakingTexts(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), keys, options);
}

std::optional<std::string> DocumentWithTexts::take(std::string_view key) {
    // Moves the text out and empties its slot, so a second take() of the same key gives nullopt.
    // That is also the answer for a key that was not named, was missing, or held something other
    // than a string.
    for (std::size_t i = 0; i < keys.size() && i < texts.size(); ++i) {
        if (keys[i] == key)
            return std::exchange(texts[i], std::nullopt);
    }
    return std::nullopt;
}

boost::json::value parse(ByteView bytes, ParseOptions options) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 options);
}

boost::json::value parse(ByteView bytes, boost::json::storage_ptr storage, ParseOptions options) {
    return parse(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()),
                 std::move(storage), options);
}

// Joins "a" and "b" to "a.b"; under the root, whose path is empty, the key stands alone without a
// leading dot.
std::string joinKey(std::string_view path, std::string_view key) {
    if (path.empty())
        return std::string(key);
    std::string out;
    out.reserve(path.size() + 1 + key.size());
    out += path;
    out += '.';
    out += key;
    return out;
}

// No dot comes before an index: "items" and 2 give "items[2]", and the root gives "[2]".
std::string joinIndex(std::string_view path, std::size_t index) {
    std::string out(path);
    detail::appendIndex(out, index);
    return out;
}

namespace detail {

// `keyed` tells a location without a key from one whose key is the empty string. Joining here, on
// demand, spares successful reads the allocation.
std::string Where::text() const {
    return keyed ? joinKey(base, key) : std::string(base);
}

void throwOutOfRange(std::string_view path) {
    throw JsonError(JsonErrorCase::outOfRange, std::string(path));
}

void throwWrongType(std::string_view path, std::string_view expected) {
    throw JsonError(JsonErrorCase::wrongType, std::string(path),
                    "expected " + std::string(expected));
}

void throwOutOfRange(const Where& where) {
    throwOutOfRange(where.text());
}

void throwWrongType(const Where& where, std::string_view expected) {
    throwWrongType(where.text(), expected);
}

void throwInvalidValue(const Where& where, std::string_view detail) {
    throw JsonError(JsonErrorCase::invalidValue, where.text(), std::string(detail));
}

// The buffer fits any index: a 64-bit size_t has digits10 of 19, and its largest value,
// 18446744073709551615, has 20 digits. to_chars therefore cannot run out of room, and its error
// code needs no check.
void appendIndex(std::string& path, std::size_t index) {
    char digits[std::numeric_limits<std::size_t>::digits10 + 1];
    auto end = std::to_chars(std::begin(digits), std::end(digits), index).ptr;
    path += '[';
    path.append(digits, end);
    path += ']';
}

// `base` and `key` must not view this object's own text, which is resized and overwritten while
// they are read.
void PathText::assign(std::string_view base, std::string_view key, bool keyed) {
    // Same text as joinKey: the key alone under the root, "base.key" below it.
    const bool dot = keyed && !base.empty();
    // The exact length comes first because it decides where the text goes: "a.b" with key "c"
    // needs 3 + 1 + 1 = 5 characters.
    const std::size_t size = base.size() + (dot ? 1 : 0) + (keyed ? key.size() : 0);
    char* out;
    // The length of an inline text is kept in eight bits, so kInline must not exceed 255. A long
    // text relies on the length of `heap_` instead, and `size_` is then stale.
    if (size <= kInline) {
        long_ = false;
        size_ = static_cast<std::uint8_t>(size);
        out = inline_.data();
    } else {
        long_ = true;
        heap_.resize(size);
        out = heap_.data();
    }
    out = std::copy(base.begin(), base.end(), out);
    if (dot)
        *out++ = '.';
    if (keyed)
        std::copy(key.begin(), key.end(), out);
}

// The reference points into `v` and is valid only as long as that value is neither changed nor
// destroyed.
const boost::json::object& asObject(const boost::json::value& v, const Where& where) {
    if (!v.is_object())
        throwWrongType(where, "an object");
    return v.get_object();
}

const boost::json::array& asArray(const boost::json::value& v, const Where& where) {
    if (!v.is_array())
        throwWrongType(where, "an array");
    return v.get_array();
}

// The view shares the characters of `v`; readString() is the form that copies them.
std::string_view stringView(const boost::json::value& v, const Where& where) {
    if (!v.is_string())
        throwWrongType(where, "a string");
    return v.get_string();
}

std::string readString(const boost::json::value& v, const Where& where) {
    return std::string(stringView(v, where));
}

bool readBool(const boost::json::value& v, const Where& where) {
    if (!v.is_bool())
        throwWrongType(where, "a boolean");
    return v.get_bool();
}

// Accepts all three kinds in which Boost.JSON holds a number, so 1 and 1.0 read alike. Integers
// beyond 2^53 may lose their last digits: 9007199254740993 becomes 9007199254740992.
double readDouble(const boost::json::value& v, const Where& where) {
    if (v.is_double())
        return v.get_double();
    if (v.is_int64())
        return static_cast<double>(v.get_int64());
    if (v.is_uint64())
        return static_cast<double>(v.get_uint64());
    throwWrongType(where, "a number");
}

// Two different failures: a value that is no string is wrongType, while a string that does not
// decode is invalidValue. readUuid() makes the same distinction.
Bytes readBytes(const boost::json::value& v, const Where& where) {
    auto bytes = base64Decode(stringView(v, where));
    if (!bytes)
        throwInvalidValue(where, "not base64");
    return std::move(*bytes);
}

Uuid readUuid(const boost::json::value& v, const Where& where) {
    auto id = Uuid::parse(stringView(v, where));
    if (!id)
        throwInvalidValue(where, "not a UUID");
    return *id;
}

} // namespace detail

// This and the following readers take a ready path; a Where without a key carries it to the detail
// version unchanged.
const boost::json::object& asObject(const boost::json::value& v, std::string_view path) {
    return detail::asObject(v, detail::Where(path));
}

const boost::json::array& asArray(const boost::json::value& v, std::string_view path) {
    return detail::asArray(v, detail::Where(path));
}

std::string readString(const boost::json::value& v, std::string_view path) {
    return detail::readString(v, detail::Where(path));
}

bool readBool(const boost::json::value& v, std::string_view path) {
    return detail::readBool(v, detail::Where(path));
}

double readDouble(const boost::json::value& v, std::string_view path) {
    return detail::readDouble(v, detail::Where(path));
}

Bytes readBytes(const boost::json::value& v, std::string_view path) {
    return detail::readBytes(v, detail::Where(path));
}

Uuid readUuid(const boost::json::value& v, std::string_view path) {
    return detail::readUuid(v, detail::Where(path));
}

Date readDate(const boost::json::value& v, std::string_view path) {
    return Date{readDouble(v, path)};
}

// Only a pointer to the object is kept, so the value must outlive the reader. Throws wrongType
// when `v` is no object.
ObjectReader::ObjectReader(const boost::json::value& v, std::string_view path)
    : object_(&asObject(v, path)), path_(path) {}

ObjectReader::ObjectReader(const boost::json::object& o, std::string_view path)
    : object_(&o), path_(path) {}

const boost::json::value* ObjectReader::find(std::string_view key) const {
    // Records read most keys of their object, many of them absent. Boost.JSON hashes every key
    // looked up in an object of more than a few members; comparing the lengths of the members'
    // keys first is cheaper for the sizes records have. Parsed objects hold each key once.
    if (object_->size() <= 18 || object_->size() > 64)
        return object_->if_contains(key);
    // Reached with 19 to 64 members. Equal lengths are required before memcmp, so it never reads
    // past the shorter key.
    for (const auto& member : *object_) {
        const auto name = member.key();
        if (name.size() == key.size() && std::memcmp(name.data(), key.data(), key.size()) == 0)
            return &member.value();
    }
    return nullptr;
}

// Only an absent key is missingKey. A member that is present but null is returned, and the typed
// readers then refuse it as wrongType.
const boost::json::value& ObjectReader::value(std::string_view key) const {
    const auto* found = find(key);
    if (!found)
        throw JsonError(JsonErrorCase::missingKey, pathOf(key));
    return *found;
}

// Uses the same test as the optional readers: where this is false, they return nullopt.
bool ObjectReader::has(std::string_view key) const {
    return present(key) != nullptr;
}

std::string ObjectReader::string(std::string_view key) const {
    return detail::readString(value(key), where(key));
}
bool ObjectReader::boolean(std::string_view key) const {
    return detail::readBool(value(key), where(key));
}
double ObjectReader::number(std::string_view key) const {
    return detail::readDouble(value(key), where(key));
}
Bytes ObjectReader::bytes(std::string_view key) const {
    return detail::readBytes(value(key), where(key));
}
Uuid ObjectReader::uuid(std::string_view key) const {
    return detail::readUuid(value(key), where(key));
}
Date ObjectReader::date(std::string_view key) const {
    return Date{detail::readDouble(value(key), where(key))};
}
// The nested reader receives this reader's path and the key, so its own errors name the way from
// the root and not just the last step.
ObjectReader ObjectReader::object(std::string_view key) const {
    return ObjectReader(detail::asObject(value(key), where(key)), path_.view(), key);
}
const boost::json::array& ObjectReader::array(std::string_view key) const {
    return detail::asArray(value(key), where(key));
}

std::vector<std::string> ObjectReader::strings(std::string_view key) const {
    return stringsOf(array(key), key);
}

std::optional<std::vector<std::string>> ObjectReader::optionalStrings(std::string_view key) const {
    const auto* found = present(key);
    if (!found)
        return std::nullopt;
    return stringsOf(detail::asArray(*found, where(key)), key);
}

// All or nothing: the first element that is no string throws, with its index in the path. For
// "tags" holding ["a",5] under the root that is "tags[1]".
std::vector<std::string> ObjectReader::stringsOf(const boost::json::array& items,
                                                 std::string_view key) const {
    std::vector<std::string> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto* text = items[i].if_string();
        if (!text) {
            std::string at = pathOf(key);
            detail::appendIndex(at, i);
            detail::throwWrongType(std::string_view(at), "a string");
        }
        out.emplace_back(text->data(), text->size());
    }
    return out;
}

// nullopt stands only for a member that present() does not find. One that is found with the wrong
// kind still throws, as in the other optional readers below.
std::optional<std::string> ObjectReader::optionalString(std::string_view key) const {
    const auto* found = present(key);
    if (!found)
        return std::nullopt;
    return detail::readString(*found, where(key));
}
std::optional<bool> ObjectReader::optionalBoolean(std::string_view key) const {
    const auto* found = present(key);
    if (!found)
        return std::nullopt;
    return detail::readBool(*found, where(key));
}
std::optional<double> ObjectReader::optionalNumber(std::string_view key) const {
    const auto* found = present(key);
    if (!found)
        return std::nullopt;
    return detail::readDouble(*found, where(key));
}
std::optional<Bytes> ObjectReader::optionalBytes(std::string_view key) const {
    const auto* found = present(key);
    if (!found)
        return std::nullopt;
    return detail::readBytes(*found, where(key));
}
std::optional<Uuid> ObjectReader::optionalUuid(std::string_view key) const {
    const auto* found = present(key);
    if (!found)
        return std::nullopt;
    return detail::readUuid(*found, where(key));
}
std::optional<Date> ObjectReader::optionalDate(std::string_view key) const {
    const auto* found = present(key);
    if (!found)
        return std::nullopt;
    return Date{detail::readDouble(*found, where(key))};
}
std::optional<ObjectReader> ObjectReader::optionalObject(std::string_view key) const {
    const auto* found = present(key);
    if (!found)
        return std::nullopt;
    return ObjectReader(detail::asObject(*found, where(key)), path_.view(), key);
}

} // namespace pelko::json
