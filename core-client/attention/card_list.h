#pragma once

// The body of a host's card list: the reply's `id`, its success flag (`succeeded`, "ok") and
// the cards, each a JSON value the host keeps for the client. Cards keep their numbers exactly
// as the host wrote them.
//
//   auto list = CardList::decode(reply.body);      // JsonError naming the key when malformed
//   list.cards.insert(list.cards.end(), next.cards.begin(), next.cards.end());
//   Bytes joined = list.encoded();                 // {"id":...,"cards":[...],"ok":true}

#include "core/base/bytes.h"
#include "core/json/json_exact_value.h"

#include <string>
#include <vector>

namespace pelko {

struct CardList {
    std::string id;
    std::vector<json::ExactValue> cards;
    bool succeeded = false;

    // All three keys are required; a card may be any JSON value.
    static CardList decode(ByteView body);
    // Compact JSON with the keys "id", "cards" and "ok" in that order; each card with its
    // object keys sorted.
    Bytes encoded() const;

    friend bool operator==(const CardList&, const CardList&) = default;
};

} // namespace pelko
