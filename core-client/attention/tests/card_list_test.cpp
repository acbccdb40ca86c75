/*
 * Decodes CardList bodies and checks both what comes back and what is refused. The first test
 * traces one body through decode, encoded and decode again, so the two must be inverse to each
 * other. The second feeds broken bodies to decode and compares the case of the JsonError it
 * throws.
 */
#include "core-client/attention/card_list.h"
#include "core/json/json_error.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

Bytes bytesOf(std::string_view text) {
    return Bytes(text.begin(), text.end());
}

TEST(CardList, EncodingKeepsTheKeyOrderAndEachCardsNumbersExactly) {
    auto list = CardList::decode(bytesOf(
        R"({"ok":true,"cards":[{"z":1,"a":0.10000000000000000001},[12345678901234567890123],"a/b"],"id":"X"})"));
    EXPECT_EQ(list.id, "X");
    EXPECT_TRUE(list.succeeded);
    ASSERT_EQ(list.cards.size(), 3u);
    auto encoded = list.encoded();
    // The output differs from the input in three ways: the outer keys come as id, cards, ok; the
    // keys within a card are sorted; and the slash is escaped. Both long numbers must keep every
    // digit, which a double could not.
    EXPECT_EQ(
        std::string(encoded.begin(), encoded.end()),
        R"({"id":"X","cards":[{"a":0.10000000000000000001,"z":1},[12345678901234567890123],"a\/b"],"ok":true})");
    EXPECT_EQ(CardList::decode(encoded), list);
}

TEST(CardList, EveryKeyIsRequiredWithItsType) {
    struct Row {
        const char* body;
        json::JsonErrorCase error;
    } rows[] = {
        {R"({"ok":true,"cards":[]})", json::JsonErrorCase::missingKey},
        {R"({"id":"X","cards":[]})", json::JsonErrorCase::missingKey},
        {R"({"id":"X","ok":true})", json::JsonErrorCase::missingKey},
        {R"({"id":1,"ok":true,"cards":[]})", json::JsonErrorCase::wrongType},
        {R"({"id":"X","ok":"yes","cards":[]})", json::JsonErrorCase::wrongType},
        {R"({"id":"X","ok":true,"cards":{}})", json::JsonErrorCase::wrongType},
        {R"([])", json::JsonErrorCase::wrongType},
        {R"({"id":)", json::JsonErrorCase::malformed},
    };
    for (const auto& row : rows) {
        try {
            CardList::decode(bytesOf(row.body));
            // Reached only when decode accepts the body, so a missing throw fails the row.
            ADD_FAILURE() << row.body;
        } catch (const json::JsonError& e) {
            EXPECT_EQ(e.errorCase(), row.error) << row.body;
        }
    }
}

} // namespace
} // namespace pelko
