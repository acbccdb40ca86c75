/*
 * Decodes one page of grants and writes it back as text assembled by hand, which fixes the key
 * order and lets the grants bypass a JSON tree.
 */
#include "core-client/attention/grant_list.h"

#include "core/json/json_exact_body.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace pelko {

GrantList GrantList::decode(ByteView body) {
    const json::ExactBody page = json::ExactBody::parse(body);
    json::ObjectReader reader(page.document.value);
    GrantList list;
    list.id = reader.string("id");
    list.succeeded = reader.boolean("ok");
    list.defaultLevel = reader.integer<std::uint8_t>("default_level");
    list.grants = page.elements(reader.array("grants"), "grants");
    return list;
}

Bytes GrantList::encoded() const {
    std::string out = "{\"id\":";
    json::appendString(out, id);
    out += ",\"grants\":";
    json::ExactBody::appendArray(out, grants);
    out += succeeded ? ",\"ok\":true" : ",\"ok\":false";
    // `std::to_string` takes the byte as an integer, so level 2 is written as the digit 2 and not
    // as a character.
    out += ",\"default_level\":" + std::to_string(defaultLevel) + "}";
    return Bytes(out.begin(), out.end());
}

} // namespace pelko
