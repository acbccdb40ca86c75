#include "core-client/attention/card_list.h"

#include "core/json/json_number_text.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace pelko {

CardList CardList::decode(ByteView body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    // The number texts are kept only when a card's numbers could lose digits as doubles.
    json::NumberTextDocument document;
    const bool exact = json::mayRoundNumbers(text);
    if (exact)
        document = json::parseKeepingNumberText(text);
    else
        document.value = json::parse(text);
    json::ObjectReader reader(document.value);
    CardList list;
    list.id = reader.string("id");
    list.ok = reader.boolean("ok");
    const auto& cards = reader.array("cards");
    list.cards.reserve(cards.size());
    for (std::size_t i = 0; i < cards.size(); ++i) {
        list.cards.push_back(
            exact ? CoreVoiceJSON::fromJSON(document, cards[i], "/cards/" + std::to_string(i))
                  : CoreVoiceJSON::fromJSON(cards[i], json::joinIndex("cards", i)));
    }
    return list;
}

Bytes CardList::encoded() const {
    std::string out = "{\"id\":";
    json::appendString(out, id);
    out += ",\"cards\":[";
    for (std::size_t i = 0; i < cards.size(); ++i) {
        if (i > 0)
            out += ',';
        cards[i].appendSortedKeys(out);
    }
    out += ok ? "],\"ok\":true}" : "],\"ok\":false}";
    return Bytes(out.begin(), out.end());
}

} // namespace pelko
