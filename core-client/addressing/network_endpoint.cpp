#include "core-client/addressing/network_endpoint.h"

#include "core-client/addressing/connection_error.h"
#include "core/base/utf8.h"
#include "core/json/json_reader.h"

#include <boost/json/value.hpp>
#include <unicode/uchar.h>
#include <unicode/utf8.h>
#include <vector>

namespace pelko {
namespace {

constexpr std::size_t kMaxAddressBytes = 253;

bool isForbidden(UChar32 c) {
    return c == '/' || c == '?' || c == '#' || c == '@' || c == '[' || c == ']';
}

// A scalar that joins the character before it rather than starting one of its own.
bool extendsCharacter(UChar32 c) {
    auto kind = u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK);
    return kind == U_GCB_EXTEND || kind == U_GCB_ZWJ || kind == U_GCB_SPACING_MARK;
}

// A prepended mark (such as U+0600) that joins the character after it, unless that one is a
// control.
bool prependsCharacter(UChar32 c) {
    return u_getIntPropertyValue(c, UCHAR_GRAPHEME_CLUSTER_BREAK) == U_GCB_PREPEND;
}

std::vector<UChar32> scalars(std::string_view text) {
    std::vector<UChar32> out;
    const auto* bytes = reinterpret_cast<const std::uint8_t*>(text.data());
    const auto length = static_cast<std::int32_t>(text.size());
    std::int32_t at = 0;
    while (at < length) {
        UChar32 c = 0;
        U8_NEXT(bytes, at, length, c);
        if (c < 0)
            throwInvalidProfile();
        out.push_back(c);
    }
    return out;
}

} // namespace

CoreNetworkEndpoint::CoreNetworkEndpoint(std::string address, std::uint16_t port)
    : address_(std::move(address)), port_(port) {
    if (address_.empty() || address_.size() > kMaxAddressBytes || !isValidUTF8(address_))
        throwInvalidProfile();
    if (port_ == 0)
        throwInvalidProfile();
    const auto all = scalars(address_);
    for (std::size_t i = 0; i < all.size(); ++i) {
        const UChar32 c = all[i];
        if (u_hasBinaryProperty(c, UCHAR_WHITE_SPACE))
            throwInvalidProfile();
        // NUL is a control character, which never takes a combining mark.
        if (c == 0)
            throwInvalidProfile();
        // Compared as whole characters: a listed one joined to a mark before or after it is
        // another character.
        const bool joined = (i > 0 && prependsCharacter(all[i - 1])) ||
                            (i + 1 < all.size() && extendsCharacter(all[i + 1]));
        if (isForbidden(c) && !joined)
            throwInvalidProfile();
    }
}

boost::json::value CoreNetworkEndpoint::toJSON() const {
    return boost::json::object{{"address", address_}, {"port", port_}};
}

CoreNetworkEndpoint CoreNetworkEndpoint::fromJSON(const boost::json::value& value,
                                                  std::string_view path) {
    json::ObjectReader r(value, path);
    return CoreNetworkEndpoint(r.string("address"), r.integer<std::uint16_t>("port"));
}

} // namespace pelko
