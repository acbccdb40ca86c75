/*
 * Decodes, checks and writes a provider's models and the settings chosen from them. Decoding and
 * checking are separate steps: fromJSON and its siblings throw on a missing key or wrong type,
 * while isValid judges lengths, control characters, repeats and what a provider may carry. A
 * caller that needs valid values must therefore call both. A decoded model also keeps the JSON
 * object it was read from in fields.
 */
#include "core-client/accounts/provider_settings.h"

#include "core/json/json_reader.h"

#include <array>
#include <cstdint>
#include <cstring>

namespace pelko {
namespace {

// Any byte below 0x20 or 0x7F. A catalog's descriptions make up most of its bytes, so they are
// looked at eight at a time: a word has a byte below 0x20 exactly when (w - 0x20..) & ~w & 0x80..
// is not zero, and a 0x7F exactly when the same holds for w ^ 0x7F.. against 0x01...
bool hasControl(std::string_view text) {
    // Multiplying this by a byte value repeats that value in all eight bytes: 0x20 * kOnes is
    // 0x2020202020202020.
    constexpr std::uint64_t kOnes = 0x0101010101010101ULL;
    constexpr std::uint64_t kHighs = 0x8080808080808080ULL;
    std::size_t i = 0;
    for (; i + 8 <= text.size(); i += 8) {
        std::uint64_t word;
        // Copied because the text need not be aligned for a 64-bit read. Byte order does not
        // matter, as only the presence of a match is asked.
        std::memcpy(&word, text.data() + i, sizeof word);
        const std::uint64_t del = word ^ (0x7F * kOnes);
        // For 0x0A, 0x0A - 0x20 gives 0xEA and ~0x0A is 0xF5; both have the high bit, so it
        // counts. For 0xC3 the complement is 0x3C, so bytes of non-ASCII text do not. A borrow can
        // mark a wrong byte only above a real match, so the yes or no stays exact.
        if ((((word - 0x20 * kOnes) & ~word) | ((del - kOnes) & ~del)) & kHighs)
            return true;
    }
    for (; i < text.size(); ++i) {
        // Where char is signed, bytes from 0x80 up would be negative and pass for control
        // characters.
        const auto c = static_cast<unsigned char>(text[i]);
        if (c < 0x20 || c == 0x7F)
            return true;
    }
    return false;
}

// Texts are looked at in place: a std::string passed for an optional would be copied first.
bool validText(std::string_view text) {
    // The bound is in bytes, not characters, and 256 itself is allowed.
    return !text.empty() && text.size() <= 256 && !hasControl(text);
}

bool validText(const std::optional<std::string>& text) {
    // Absent is valid, but present and empty is not.
    return !text || validText(std::string_view(*text));
}

bool cleanList(const std::vector<std::string>& texts) {
    if (texts.size() > 16)
        return false;
    for (std::size_t i = 0; i < texts.size(); ++i) {
        if (!validText(std::string_view(texts[i])))
            return false;
        // Comparing each pair is cheap because of the bound above: 16 texts need at most 120
        // comparisons.
        for (std::size_t j = 0; j < i; ++j) {
            if (texts[j] == texts[i])
                return false;
        }
    }
    return true;
}

boost::json::array textArray(const std::vector<std::string>& texts) {
    boost::json::array out;
    for (const auto& text : texts)
        out.emplace_back(text);
    return out;
}

} // namespace

// Looks at each text alone, so settings with no fields are valid. Whether a catalog offers them is
// not asked here.
bool CoreProviderSettings::isValid() const {
    return validText(model) && validText(effort) && validText(providerID) && validText(variant) &&
           validText(permission);
}

CoreProviderSettings CoreProviderSettings::fromJSON(const boost::json::value& value,
                                                    const std::string& path) {
    json::ObjectReader r(value, path);
    CoreProviderSettings out;
    out.model = r.optionalString("model");
    out.effort = r.optionalString("effort");
    out.providerID = r.optionalString("provider_id");
    out.variant = r.optionalString("variant");
    out.permission = r.optionalString("permission");
    return out;
}

// An absent field leaves its key out and is not written as null.
boost::json::object CoreProviderSettings::toJSON() const {
    boost::json::object o;
    json::setIfPresent(o, "model", model);
    json::setIfPresent(o, "effort", effort);
    json::setIfPresent(o, "variant", variant);
    json::setIfPresent(o, "permission", permission);
    json::setIfPresent(o, "provider_id", providerID);
    return o;
}

} // namespace pelko

namespace pelko {

std::string CoreProviderModel::id() const {
    if (!providerID)
        return model;
    // The length marks where the provider id ends: "ab" with "c" gives "2:abc" and "a" with "bc"
    // gives "1:abc", which would otherwise both be "abc".
    return std::to_string(providerID->size()) + ":" + *providerID + model;
}

bool CoreProviderModel::isValid(std::string_view provider) const {
    if (variants && !cleanList(*variants))
        return false;
    if (provider == "opencode") {
        // For this provider an entry must name a provider id and may have no efforts. For the
        // others it may not have a provider id, and a variants list is accepted only when empty.
        if (!providerID || !validText(providerID) || !efforts.empty() || defaultEffort)
            return false;
    } else if (providerID || (variants && !variants->empty())) {
        return false;
    }
    // Unlike the model and the name, the description may be empty and may run to 4096 bytes. A
    // line break is a control character here and makes the model invalid.
    if (!validText(std::string_view(model)) || !validText(std::string_view(name)) ||
        description.size() > 4096 || hasControl(description))
        return false;
    if (!cleanList(efforts))
        return false;
    // A default must be one of the listed efforts, so a default beside an empty list is invalid.
    if (defaultEffort) {
        bool offered = false;
        for (const auto& effort : efforts)
            offered = offered || effort == *defaultEffort;
        if (!offered)
            return false;
    }
    return true;
}

namespace {

// The members a model reads, in the order their errors are reported.
enum Member : std::size_t {
    kModel,
    kName,
    kDescription,
    kEfforts,
    kDefaultEffort,
    kIsDefault,
    kProviderID,
    kVariants,
    // Both the number of members and, in membersOf, the value for no candidate.
    kMembers
};
// Indexed by Member, so the keys must stand in the order of the enum.
constexpr std::array<std::string_view, kMembers> kMemberKeys{
    "model",          "name",       "description", "efforts",
    "default_effort", "is_default", "provider_id", "variants"};

// A catalog holds up to 1,024 models: their members are found in one pass over the object
// rather than by a search for each (an object's keys are distinct, so each is met once).
std::array<const boost::json::value*, kMembers> membersOf(const boost::json::object& object) {
    // A key that is not met stays null. The pointers lead into the object and hold only while it
    // exists unchanged.
    std::array<const boost::json::value*, kMembers> found{};
    for (const auto& member : object) {
        const std::string_view key = member.key();
        // The keys' lengths tell them apart but for two of 11 bytes: one comparison at most.
        Member candidate = kMembers;
        // A new or renamed key needs its length here as well as its place in kMemberKeys, or it is
        // skipped as unknown.
        switch (key.size()) {
        case 4:
            candidate = kName;
            break;
        case 5:
            candidate = kModel;
            break;
        case 7:
            candidate = kEfforts;
            break;
        case 8:
            candidate = kVariants;
            break;
        case 10:
            candidate = kIsDefault;
            break;
        case 11:
            candidate = key[0] == 'd' ? kDescription : kProviderID;
            break;
        case 14:
            candidate = kDefaultEffort;
            break;
        default:
            // Goes on to the object's next member, so kMembers never serves as an index below.
            continue;
        }
        // An unknown key can share a length with a known one: "price" is compared with "model" and
        // ignored.
        if (key == kMemberKeys[candidate])
            found[candidate] = &member.value();
    }
    return found;
}

const boost::json::value& required(const boost::json::value* value, std::string_view path,
                                   Member member) {
    // Only a key that was not found is missing; a null goes on to the reader of its type.
    if (value == nullptr)
        throw json::JsonError(json::JsonErrorCase::missingKey,
                              json::joinKey(path, kMemberKeys[member]));
    return *value;
}

// Present and not null.
const boost::json::value* present(const boost::json::value* value) {
    return value && !value->is_null() ? value : nullptr;
}

std::string textOf(const boost::json::value& value, std::string_view path, Member member) {
    return json::detail::readString(value, json::detail::Where(path, kMemberKeys[member]));
}

// An array of texts, with the errors ObjectReader::strings gives.
std::vector<std::string> textsOf(const boost::json::value& value, std::string_view path,
                                 Member member) {
    const auto& items =
        json::detail::asArray(value, json::detail::Where(path, kMemberKeys[member]));
    std::vector<std::string> out;
    out.reserve(items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto* text = items[i].if_string();
        if (!text) {
            // The element's path is built only once an error is certain, so good lists pay nothing
            // for it.
            std::string at = json::joinKey(path, kMemberKeys[member]);
            json::detail::appendIndex(at, i);
            json::detail::throwWrongType(std::string_view(at), "a string");
        }
        out.emplace_back(text->data(), text->size());
    }
    return out;
}

} // namespace

// Reads the members one after another, so the first bad one decides the error, and a throw can
// leave out partly filled. It never changes value, which readOwnedJSON relies on.
void CoreProviderModel::decodeInto(CoreProviderModel& out, const boost::json::value& value,
                                   std::string_view path) {
    const auto members = membersOf(json::detail::asObject(value, json::detail::Where(path)));
    out.model = textOf(required(members[kModel], path, kModel), path, kModel);
    out.name = textOf(required(members[kName], path, kName), path, kName);
    out.description =
        textOf(required(members[kDescription], path, kDescription), path, kDescription);
    out.efforts = textsOf(required(members[kEfforts], path, kEfforts), path, kEfforts);
    if (const auto* effort = present(members[kDefaultEffort]))
        out.defaultEffort = textOf(*effort, path, kDefaultEffort);
    out.isDefault = json::detail::readBool(required(members[kIsDefault], path, kIsDefault),
                                           json::detail::Where(path, kMemberKeys[kIsDefault]));
    if (const auto* provider = present(members[kProviderID]))
        out.providerID = textOf(*provider, path, kProviderID);
    if (const auto* variants = present(members[kVariants]))
        out.variants = textsOf(*variants, path, kVariants);
}

CoreProviderModel CoreProviderModel::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    CoreProviderModel out;
    decodeInto(out, value, path);
    // Copies the whole object, unknown keys included. decodeInto has already thrown if value is no
    // object.
    out.fields = value.get_object();
    return out;
}

CoreProviderModel CoreProviderModel::fromOwnedJSON(boost::json::value&& value,
                                                   std::string_view path) {
    CoreProviderModel out;
    readOwnedJSON(out, std::move(value), path);
    return out;
}

void CoreProviderModel::readOwnedJSON(CoreProviderModel& out, boost::json::value&& value,
                                      std::string_view path) {
    // Decoding must come first, since the move takes the object that it reads. If decoding throws,
    // value is still whole.
    decodeInto(out, value, path);
    out.fields = std::move(value.get_object());
}

// Written from the typed members and not from fields, so keys this code does not know are left
// out. Efforts are written even when empty; variants are left out when absent and are an empty
// array when present but empty.
boost::json::object CoreProviderModel::toJSON() const {
    boost::json::object o;
    o["model"] = model;
    o["name"] = name;
    o["description"] = description;
    o["efforts"] = textArray(efforts);
    if (variants)
        o["variants"] = textArray(*variants);
    json::setIfPresent(o, "provider_id", providerID);
    json::setIfPresent(o, "default_effort", defaultEffort);
    o["is_default"] = isDefault;
    return o;
}

} // namespace pelko
