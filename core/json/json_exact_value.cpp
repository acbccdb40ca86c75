/*
 * Builds, searches, compares and writes JSON value trees whose numbers are exact decimals. Text
 * goes through DecodeHandler, which assembles values on a stack from parser events, while an
 * already parsed Boost tree is walked by convert. Both routes, and the object factories, leave the
 * members of an object sorted by key bytes with one member per key, counting canonically
 * equivalent keys as the same. Lookup by binary search, sorted output and object equality all
 * depend on that order and uniqueness.
 */
#include "core/json/json_exact_value.h"

#include "core/json/json_error.h"
#include "core/json/json_parse_events.h"
#include "core/json/json_writer.h"
#include "core/text/unicode_text.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace pelko::json {
namespace {

using Member = ExactValue::Member;
using Object = ExactValue::Object;

bool keyLess(const Member& a, const Member& b) {
    return a.key < b.key;
}

// Sorts the members by key bytes and keeps, of keys that are equal or canonically equivalent,
// the one that came last.
Object normalizeMembers(Object members) {
    // Two ASCII keys are equivalent exactly when their bytes are equal, so the costly composition
    // pass is skipped when all keys are ASCII.
    bool plain = true;
    for (const auto& member : members)
        plain = plain && text::isASCII(member.key);
    if (!plain) {
        // Rare: keys that differ in bytes may still be equivalent; compare their compositions.
        std::vector<std::pair<std::string, std::size_t>> composed;
        composed.reserve(members.size());
        for (std::size_t i = 0; i < members.size(); ++i)
            composed.emplace_back(text::toNFC(members[i].key), i);
        // Stability keeps equal compositions in input order, so marking each one that has an equal
        // successor leaves the last. If a precomposed "é" is followed by "e" plus a combining
        // accent, the first is dropped.
        std::stable_sort(composed.begin(), composed.end(),
                         [](const auto& a, const auto& b) { return a.first < b.first; });
        std::vector<bool> dropped(members.size(), false);
        for (std::size_t i = 0; i + 1 < composed.size(); ++i) {
            if (composed[i].first == composed[i + 1].first)
                dropped[composed[i].second] = true;
        }
        // The survivors keep their input order and their own spelling; the composed forms serve
        // for comparison and are then discarded.
        Object kept;
        kept.reserve(members.size());
        for (std::size_t i = 0; i < members.size(); ++i) {
            if (!dropped[i])
                kept.push_back(std::move(members[i]));
        }
        members = std::move(kept);
    }
    if (members.size() <= 32) {
        // Small objects (nearly all) are sorted in place, stably, without a buffer.
        for (std::size_t i = 1; i < members.size(); ++i) {
            // The strict comparison here and in the loop below stops at an equal key, so
            // duplicates stay in input order and the later one can win afterwards.
            if (!(members[i].key < members[i - 1].key))
                continue;
            Member moving = std::move(members[i]);
            std::size_t j = i;
            for (; j > 0 && moving.key < members[j - 1].key; --j)
                members[j] = std::move(members[j - 1]);
            members[j] = std::move(moving);
        }
    } else if (!std::is_sorted(members.begin(), members.end(), keyLess)) {
        std::stable_sort(members.begin(), members.end(), keyLess);
    }
    // Equal keys are now adjacent in their original order; keep the last of each run.
    std::size_t write = 0;
    for (std::size_t read = 0; read < members.size(); ++read) {
        if (read + 1 < members.size() && members[read + 1].key == members[read].key)
            continue;
        // Skips moving a member onto itself, which could leave its string or value emptied.
        if (write != read)
            members[write] = std::move(members[read]);
        ++write;
    }
    members.resize(write);
    return members;
}

// Needs members sorted by key bytes. The result points into the object and is null when no key
// matches.
const ExactValue* findMember(const Object& object, std::string_view key) {
    auto at = std::lower_bound(object.begin(), object.end(), key,
                               [](const Member& m, std::string_view k) { return m.key < k; });
    if (at != object.end() && at->key == key)
        return &at->value;
    // An equivalent spelling needs a non-ASCII side (KELVIN SIGN composes to "K").
    const bool plainKey = text::isASCII(key);
    // Reached when no key has the same bytes. The whole object is scanned, because an equivalent
    // spelling may sort anywhere; pairs with two ASCII sides are passed over since the search has
    // already ruled them out.
    for (const auto& member : object) {
        if (plainKey && text::isASCII(member.key))
            continue;
        if (text::canonicallyEqual(member.key, key))
            return &member.value;
    }
    return nullptr;
}

} // namespace

// Builds values in place for the decoder.
struct ExactValueBuilder {
    template <class T, class... Args>
    static void emplace(std::vector<ExactValue>& into, Args&&... args) {
        // An Object passed through here does not go through normalizeMembers, so the caller must
        // have sorted it and removed repeated keys.
        into.push_back(ExactValue(std::in_place_type<T>, std::forward<Args>(args)...));
    }
};

namespace {

// Builds values straight from the parser's events, with each number read from its text.
class DecodeHandler : public ParseEvents<DecodeHandler> {
  public:
    ExactValue result;

    // Every finished container replaces its parts with one value, so what is left at the end of
    // the document is the root.
    void onDocumentEnd() { result = std::move(values_.back()); }
    void onArrayBegin() {}
    void onArrayEnd(std::size_t n) {
        // The top n values are the elements in order. For [1,[2,3]] the stack holds 1, 2, 3 when
        // the inner array ends; it takes two and leaves 1, [2,3] for the outer one. They must be
        // moved out before the resize destroys their slots.
        ExactValue::Array elements(std::make_move_iterator(values_.end() - n),
                                   std::make_move_iterator(values_.end()));
        values_.resize(values_.size() - n);
        ExactValueBuilder::emplace<ExactValue::Array>(values_, std::move(elements));
    }
    void onObjectBegin() {}
    void onObjectEnd(std::size_t n) {
        // The last n values and last n keys belong together, because a nested object has already
        // removed its own keys. In {"a":{"b":1}} the inner end sees keys a, b and takes b alone.
        const std::size_t firstValue = values_.size() - n;
        const std::size_t firstKey = keys_.size() - n;
        ExactValue::Object members;
        members.reserve(n);
        // The short route needs ASCII keys, for which equal bytes are the whole test of sameness,
        // and at most 64 members, so that the positions fit the fixed array.
        bool plain = n <= kSmallObject;
        for (std::size_t i = 0; plain && i < n; ++i)
            plain = text::isASCII(keys_[firstKey + i]);
        if (plain) {
            // Order the positions, then move each member once, straight into its place; of
            // repeated keys (adjacent once ordered) the last one is kept.
            std::uint8_t order[kSmallObject];
            for (std::size_t i = 0; i < n; ++i)
                order[i] = static_cast<std::uint8_t>(i);
            const std::string* keys = keys_.data() + firstKey;
            // Stable, so positions with equal keys stay in input order and the last of a run is
            // the last one written.
            std::stable_sort(order, order + n,
                             [keys](std::uint8_t a, std::uint8_t b) { return keys[a] < keys[b]; });
            for (std::size_t i = 0; i < n; ++i) {
                // For {"b":1,"a":2,"a":3} the order is 1, 2, 0: position 1 is skipped as its
                // successor has the same key, then a:3 and b:1 are moved. The test reads entries i
                // and i + 1, while earlier rounds moved entries before i, so no moved-from key is
                // compared.
                if (i + 1 < n && keys[order[i + 1]] == keys[order[i]])
                    continue;
                members.push_back(Member{std::move(keys_[firstKey + order[i]]),
                                         std::move(values_[firstValue + order[i]])});
            }
            values_.resize(firstValue);
            keys_.resize(firstKey);
            ExactValueBuilder::emplace<ExactValue::Object>(values_, std::move(members));
            return;
        }
        // Large objects and those with a non-ASCII key are handed over in input order, and
        // ExactValue::object sorts them and removes repeats.
        for (std::size_t i = 0; i < n; ++i)
            members.push_back(
                Member{std::move(keys_[firstKey + i]), std::move(values_[firstValue + i])});
        values_.resize(firstValue);
        keys_.resize(firstKey);
        values_.push_back(ExactValue::object(std::move(members)));
    }
    template <class Text> void onString(Text&& text) {
        ExactValueBuilder::emplace<std::string>(values_, std::forward<Text>(text));
    }
    template <class Text> void onKey(Text&& text) { keys_.emplace_back(std::forward<Text>(text)); }
    // Returns false for a number that Decimal cannot hold, such as one with an exponent beyond
    // 10^15, and then pushes no value.
    bool onNumber(std::string_view text) {
        auto value = Decimal::fromText(text);
        if (!value)
            return false;
        ExactValueBuilder::emplace<Decimal>(values_, std::move(*value));
        return true;
    }
    void onBool(bool b) { ExactValueBuilder::emplace<bool>(values_, b); }
    void onNull() { values_.emplace_back(); }

  private:
    // Objects up to this size are put in order by the decoder itself.
    static constexpr std::size_t kSmallObject = 64;

    // Finished values whose container is still open, innermost last; keys_ holds the keys of the
    // open objects in the same way.
    std::vector<ExactValue> values_;
    std::vector<std::string> keys_;
};

Decimal numberOf(const boost::json::value& value, const std::string_view* text,
                 const std::string& path) {
    // The kept text takes precedence over the parsed number, which may be rounded. Text that
    // Decimal refuses is an error and does not fall back to the rounded value.
    if (text != nullptr) {
        if (auto exact = Decimal::fromText(*text))
            return *exact;
        throw JsonError(JsonErrorCase::outOfRange, path, "beyond an exact decimal");
    }
    if (value.is_int64())
        return Decimal::fromSigned(value.get_int64());
    if (value.is_uint64())
        return Decimal::fromUnsigned(value.get_uint64());
    // Gives the shortest decimal that reads back as the same double, so 0.1 becomes 1 × 10^-1 and
    // not the long expansion of its binary value. The caller passes number kinds alone, so a
    // double is all that remains here.
    if (auto nearest = Decimal::fromDouble(value.get_double()))
        return *nearest;
    throw JsonError(JsonErrorCase::outOfRange, path, "not a finite number");
}

// One pointer buffer is shared by the whole recursion: each child appends its token and the loop
// cuts back to the stem, so "/cards" becomes "/cards/0", then "/cards" again. Without a document
// nothing is appended, and an error names the path the caller gave.
ExactValue convert(const boost::json::value& value, const NumberTextDocument* document,
                   std::string& pointer) {
    switch (value.kind()) {
    case boost::json::kind::null:
        return {};
    case boost::json::kind::bool_:
        return ExactValue::boolean(value.get_bool());
    case boost::json::kind::int64:
    case boost::json::kind::uint64:
    case boost::json::kind::double_: {
        std::optional<std::string_view> text;
        // When no text is stored for this pointer, the number is taken from the parsed value.
        if (document != nullptr)
            text = document->numberText(pointer);
        return ExactValue::number(numberOf(value, text ? &*text : nullptr, pointer));
    }
    case boost::json::kind::string:
        return ExactValue::string(std::string(value.get_string()));
    case boost::json::kind::array: {
        const auto& items = value.get_array();
        ExactValue::Array elements;
        elements.reserve(items.size());
        const std::size_t stem = pointer.size();
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (document != nullptr) {
                pointer += '/';
                pointer += std::to_string(i);
            }
            elements.push_back(convert(items[i], document, pointer));
            pointer.resize(stem);
        }
        return ExactValue::array(std::move(elements));
    }
    case boost::json::kind::object: {
        const auto& object = value.get_object();
        ExactValue::Object members;
        members.reserve(object.size());
        const std::size_t stem = pointer.size();
        for (const auto& member : object) {
            if (document != nullptr)
                appendPointerToken(pointer, member.key());
            members.push_back(
                Member{std::string(member.key()), convert(member.value(), document, pointer)});
            pointer.resize(stem);
        }
        return ExactValue::object(std::move(members));
    }
    }
    return {};
}

} // namespace

ExactValue ExactValue::boolean(bool value) {
    return ExactValue(Value(std::in_place_type<bool>, value));
}

ExactValue ExactValue::number(Decimal value) {
    return ExactValue(Value(std::in_place_type<Decimal>, std::move(value)));
}

ExactValue ExactValue::string(std::string value) {
    return ExactValue(Value(std::in_place_type<std::string>, std::move(value)));
}

ExactValue ExactValue::array(Array elements) {
    return ExactValue(Value(std::in_place_type<Array>, std::move(elements)));
}

// The other object overload also ends here, so objects built by either factory are normalised.
ExactValue ExactValue::object(Object members) {
    return ExactValue(Value(std::in_place_type<Object>, normalizeMembers(std::move(members))));
}

ExactValue ExactValue::object(std::vector<std::pair<std::string, ExactValue>> members) {
    Object out;
    out.reserve(members.size());
    for (auto& [key, value] : members)
        out.push_back(Member{std::move(key), std::move(value)});
    return object(std::move(out));
}

ExactValue ExactValue::decode(std::string_view text) {
    return readEvents<DecodeHandler>(text).result;
}

ExactValue ExactValue::decode(ByteView bytes) {
    return decode(std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
}

// The pointer must spell the place of `value` within `document`, since number texts are found by
// it. It is taken by value because convert edits it.
ExactValue ExactValue::fromJSON(const NumberTextDocument& document, const boost::json::value& value,
                                std::string pointer) {
    return convert(value, &document, pointer);
}

ExactValue ExactValue::fromJSON(const boost::json::value& value, const std::string& path) {
    std::string at = path;
    return convert(value, nullptr, at);
}

boost::json::value ExactValue::toJSON() const {
    switch (kind()) {
    case Kind::null:
        return nullptr;
    case Kind::boolean:
        return *boolValue();
    // Tries int64, then uint64, then double: 5 and 1.0 become int64, 2^63 becomes uint64, and 0.5
    // or 1e30 becomes a double. The last step may round, so digits kept here can be lost in the
    // Boost value.
    case Kind::number: {
        const auto& n = *numberValue();
        if (auto i = n.asSigned())
            return *i;
        if (auto u = n.asUnsigned())
            return *u;
        return n.toDouble();
    }
    case Kind::string:
        return boost::json::string(std::get<std::string>(value_));
    case Kind::array: {
        boost::json::array out;
        out.reserve(arrayValue()->size());
        for (const auto& element : *arrayValue())
            out.push_back(element.toJSON());
        return out;
    }
    case Kind::object: {
        boost::json::object out;
        out.reserve(objectValue()->size());
        for (const auto& member : *objectValue())
            out[member.key] = member.value.toJSON();
        return out;
    }
    }
    return nullptr;
}

std::optional<std::string> ExactValue::stringValue() const {
    if (const auto* s = std::get_if<std::string>(&value_))
        return *s;
    return std::nullopt;
}

// Null means either that this is not an object or that the key is absent; a member holding JSON
// null gives a non-null pointer. The pointer refers into this value and must not outlive it.
const ExactValue* ExactValue::operator[](std::string_view key) const {
    const auto* object = objectValue();
    return object != nullptr ? findMember(*object, key) : nullptr;
}

void ExactValue::appendSortedKeys(std::string& out) const {
    switch (kind()) {
    case Kind::null:
        out += "null";
        return;
    case Kind::boolean:
        out += *boolValue() ? "true" : "false";
        return;
    case Kind::number:
        // Numbers are written in normalised form, not as they were spelled: 1.0 comes out as 1 and
        // 1e2 as 100.
        numberValue()->appendText(out);
        return;
    case Kind::string:
        appendString(out, std::get<std::string>(value_));
        return;
    case Kind::array: {
        out += '[';
        bool first = true;
        for (const auto& element : *arrayValue()) {
            if (!first)
                out += ',';
            first = false;
            element.appendSortedKeys(out);
        }
        out += ']';
        return;
    }
    case Kind::object: {
        // Members are kept in ascending key order already.
        out += '{';
        bool first = true;
        for (const auto& member : *objectValue()) {
            if (!first)
                out += ',';
            first = false;
            appendString(out, member.key);
            out += ':';
            member.value.appendSortedKeys(out);
        }
        out += '}';
        return;
    }
    }
}

// Key order and number spelling do not affect the bytes: {"b":1.0,"a":2} and {"a":2,"b":1} both
// give {"a":2,"b":1}.
Bytes ExactValue::encodedSortedKeys() const {
    std::string text;
    appendSortedKeys(text);
    return Bytes(text.begin(), text.end());
}

// Compares meaning, not bytes: strings and keys match under canonical equivalence, and 2.50 equals
// 2.5. Array order counts.
bool operator==(const ExactValue& a, const ExactValue& b) {
    if (a.kind() != b.kind())
        return false;
    switch (a.kind()) {
    case ExactValue::Kind::null:
        return true;
    case ExactValue::Kind::boolean:
        return *a.boolValue() == *b.boolValue();
    case ExactValue::Kind::number:
        return *a.numberValue() == *b.numberValue();
    case ExactValue::Kind::string:
        return text::canonicallyEqual(std::get<std::string>(a.value_),
                                      std::get<std::string>(b.value_));
    case ExactValue::Kind::array:
        return *a.arrayValue() == *b.arrayValue();
    case ExactValue::Kind::object: {
        const auto& x = *a.objectValue();
        const auto& y = *b.objectValue();
        // With equal sizes and no equivalent keys inside either object, finding each member of x
        // in y is enough; the reverse check is not needed.
        if (x.size() != y.size())
            return false;
        for (const auto& member : x) {
            // Looked up by key and not by position, because equivalent spellings sort differently:
            // a precomposed "é" starts with byte 0xC3 and falls after "z", while "e" plus a
            // combining accent falls before "f".
            const auto* other = findMember(y, member.key);
            if (other == nullptr || !(member.value == *other))
                return false;
        }
        return true;
    }
    }
    return false;
}

} // namespace pelko::json
