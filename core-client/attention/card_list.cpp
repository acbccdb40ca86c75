/*
 * Turns a card list's reply bytes into a struct and back, leaving the content of the cards unread
 * so they can be passed on unchanged.
 */
#include "core-client/attention/card_list.h"

#include "core/json/json_exact_body.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace pelko {

CardList CardList::decode(ByteView body) {
    const json::ExactBody page = json::ExactBody::parse(body);
    json::ObjectReader reader(page.document.value);
    CardList list;
    list.id = reader.string("id");
    list.cards = page.elements(reader.array("cards"), "cards");
    list.succeeded = reader.boolean("ok");
    return list;
}

Bytes CardList::encoded() const {
    std::string out = "{\"id\":";
    json::appendString(out, id);
    out += ",\"cards\":";
    json::ExactBody::appendArray(out, cards);
    // Both literals also close the object, so a key added later has to go before them.
    out += succeeded ? ",\"ok\":true}" : ",\"ok\":false}";
    return Bytes(out.begin(), out.end());
}

} // namespace pelko
