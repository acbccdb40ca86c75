/*
 * Checks reading and setting cards. For the whole host, the client follows the reply's cursor from
 * page to page and joins the cards into one list under the first request's id; for one session, or
 * when the first reply names no cursor, the bytes are passed on as they came. The fake host serves
 * pages keyed by the cursor in the request, and its record of requests shows how far the client
 * went. The remaining tests cover the card list record by itself and the command that sets a card.
 */
#include "core-client/attention/card_list.h"
#include "core-client/local_client/local_core_cards.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;
using test_support::ReservedCommandFixture;

boost::json::array cards(std::initializer_list<int> numbers) {
    boost::json::array list;
    for (int n : numbers)
        list.push_back(boost::json::object{{"card", n}});
    return list;
}

class CardListTest : public ClientFixture {
  protected:
    std::string failureOfList(std::optional<CoreSessionTarget> target = std::nullopt) {
        return failureOf(
            [&] { run([&] { return local_client::cards::cardList(*client_, target); }); });
    }
    Bytes list(std::optional<CoreSessionTarget> target = std::nullopt) {
        return run([&] { return local_client::cards::cardList(*client_, target); });
    }
    static CoreSessionTarget session() {
        return LocalCoreTarget::fromJSON(FakeHost::target("b", "c"), "target").sessionTarget();
    }
};

TEST_F(CardListTest, PagesAreJoinedInOrderUnderTheFirstId) {
    // Page 0 answers the request that carries no after. The empty page at 5 still names a cursor,
    // so the client goes on to 9, where the missing next_after ends the list.
    host_.on("card.list", FakeHost::paged({
                              {0, {{"cards", cards({1, 2})}, {"next_after", 5}}},
                              {5, {{"cards", cards({})}, {"next_after", 9}}},
                              {9, {{"cards", cards({3})}}},
                          }));
    auto joined = CardList::decode(list());
    auto sent = host_.requestsOf("card.list");
    ASSERT_EQ(sent.size(), 3u);
    EXPECT_EQ(joined.id, sent[0].id);
    EXPECT_TRUE(joined.succeeded);
    ASSERT_EQ(joined.cards.size(), 3u);
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(*joined.cards[i]["card"]->numberValue(), json::Decimal::fromSigned(i + 1));
    EXPECT_FALSE(sent[0].body.contains("after"));
    EXPECT_EQ(sent[1].body.at("after"), 5);
    EXPECT_EQ(sent[2].body.at("after"), 9);
    for (const auto& r : sent)
        EXPECT_FALSE(r.body.contains("target"));
    EXPECT_NE(sent[0].id, sent[1].id);
}

TEST_F(CardListTest, ACursorThatDoesNotAdvanceIsAWrongResponse) {
    // A cursor has to rise above the one before it, with 0 as the start; otherwise the client
    // could ask for the same page for ever. requests tells where it stops: a first cursor of 0
    // ends it after 1 request, while in 5 then 4 the second reply is the one refused.
    struct Row {
        const char* why;
        std::map<std::uint64_t, boost::json::object> pages;
        std::size_t requests;
    } rows[] = {
        {"a first cursor of 0", {{0, {{"cards", cards({1})}, {"next_after", 0}}}}, 1},
        {"5 then 5",
         {{0, {{"cards", cards({1})}, {"next_after", 5}}},
          {5, {{"cards", cards({2})}, {"next_after", 5}}}},
         2},
        {"5 then 4",
         {{0, {{"cards", cards({1})}, {"next_after", 5}}},
          {5, {{"cards", cards({2})}, {"next_after", 4}}}},
         2},
    };
    for (const auto& row : rows) {
        const auto before = host_.requestCount("card.list");
        host_.on("card.list", FakeHost::paged(row.pages));
        EXPECT_EQ(failureOfList(), "wrongResponse") << row.why;
        EXPECT_EQ(host_.requestCount("card.list") - before, row.requests) << row.why;
    }
}

TEST_F(CardListTest, ASingleReplyOrOneSessionsReplyIsReturnedByteForByte) {
    // The uneven spacing and the 1.50 could be lost if the reply were decoded and written again,
    // so they show that the bytes are passed through.
    const std::string single = R"({ "id": "$ID", "ok": true, "cards": [ {"n": 1.50} ] })";
    host_.on("card.list",
             [&](const FakeHost::Request& r) { return FakeHost::verbatim(r, single); });
    auto bytes = list();
    auto id = host_.requestsOf("card.list").back().id;
    std::string expected = single;
    expected.replace(expected.find("$ID"), 3, id);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);

    // One session's cards are never paged, even when the reply names a cursor.
    const std::string paged = R"({"id":"$ID","ok":true,"cards":[],"next_after":7})";
    host_.on("card.list", [&](const FakeHost::Request& r) { return FakeHost::verbatim(r, paged); });
    bytes = list(session());
    auto sent = host_.requestsOf("card.list");
    // One request for each call: the next_after of 7 in the session's reply was not followed.
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_EQ(sent[1].body.at("target"), FakeHost::target("b", "c"));
    expected = paged;
    expected.replace(expected.find("$ID"), 3, sent[1].id);
    EXPECT_EQ(std::string(bytes.begin(), bytes.end()), expected);
}

TEST_F(CardListTest, AFollowUpPageRefusedForOwnerProof) {
    auto pages = FakeHost::paged({
        {0, {{"cards", cards({1})}, {"next_after", 5}}},
        {5, {{"cards", cards({2})}}},
    });
    // The first request has no after and gets its page at once; the demand for proof meets the
    // follow-up alone. This places the refusal in the middle of a list.
    auto provingSecond = [&](const FakeHost::Request& r) {
        return r.body.contains("after") ? FakeHost::provingOwner(pages)(r) : pages(r);
    };
    host_.on("card.list", provingSecond);
    EXPECT_EQ(failureOfList(), "refused:OwnerProofRequired");

    run([&] {
        return client_->setOwnerPrompt(
            [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
    });
    const auto before = host_.requestCount("card.list");
    auto joined = CardList::decode(list());
    EXPECT_EQ(joined.cards.size(), 2u);
    // The first page, the refused second and its resend make 3; the first page isn't fetched
    // again.
    EXPECT_EQ(host_.requestCount("card.list") - before, 3u);
}

TEST_F(CardListTest, APageThatIsNotACardListFails) {
    // The first page is well formed in both rows, so a bad second page is enough to fail the whole
    // list; the cards already received aren't returned.
    struct Row {
        const char* why;
        boost::json::object second;
    } rows[] = {
        {"no cards", {}},
        {"cards not an array", {{"cards", "none"}}},
    };
    for (const auto& row : rows) {
        host_.on("card.list", FakeHost::paged({
                                  {0, {{"cards", cards({1})}, {"next_after", 5}}},
                                  {5, row.second},
                              }));
        EXPECT_EQ(failureOfList(), "pelko.json") << row.why;
    }
}

TEST(CardListRecord, CardsOfEveryKindAndTheRequiredKeys) {
    auto empty = CardList::decode(toBytes(R"({"cards":[],"ok":true,"id":"A"})"));
    EXPECT_EQ(empty, (CardList{"A", {}, true}));

    // A reply with ok false still decodes, and a card can be an object, an array or null, because
    // the record keeps the cards as they are.
    auto nested = CardList::decode(
        toBytes(R"({"id":"A","ok":false,"cards":[{"a":{"b":[1,null]}},[true,"x"],null]})"));
    ASSERT_EQ(nested.cards.size(), 3u);
    using Kind = json::ExactValue::Kind;
    EXPECT_EQ(nested.cards[0].kind(), Kind::object);
    EXPECT_EQ(nested.cards[0]["a"]->kind(), Kind::object);
    EXPECT_EQ((*nested.cards[0]["a"])["b"]->kind(), Kind::array);
    EXPECT_EQ(nested.cards[1].kind(), Kind::array);
    EXPECT_EQ(nested.cards[2].kind(), Kind::null);
    // Encoding uses its own key order, id then cards then ok, while the input had ok before cards.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(nested.encoded().data()),
                          nested.encoded().size()),
              R"({"id":"A","cards":[{"a":{"b":[1,null]}},[true,"x"],null],"ok":false})");

    // Each of the first three leaves out one key, in turn ok, cards and id; the fourth has ok as a
    // number, and 1 isn't taken for true.
    for (const char* broken : {R"({"id":"A","cards":[]})", R"({"id":"A","ok":true})",
                               R"({"ok":true,"cards":[]})", R"({"id":"A","ok":1,"cards":[]})"}) {
        EXPECT_THROW(CardList::decode(toBytes(broken)), json::JsonError) << broken;
    }
}

class SetCardTest : public ReservedCommandFixture {};

TEST_F(SetCardTest, TheCardTravelsUnchangedAsDataWithTheFullTarget) {
    host_.on("card.set", [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    // Three different identities, so a target with two parts exchanged couldn't match the expected
    // body.
    const CoreSessionTarget at{identity('a'), identity('0'), identity('f')};
    // The card that holds JSON text must arrive in data as a string and not as a nested object.
    for (const std::string card : {"", R"({"title":"Ship it"})"}) {
        const Uuid id = Uuid::random();
        auto sent = run([&] { return local_client::cards::setCard(*client_, at, card, id); });
        EXPECT_EQ(sent.id, id);
        EXPECT_EQ(sent.operation, "card.set");
        auto body = host_.last("card.set").body;
        // Taken out because the comparison below is of the whole object; an extra field other than
        // this one fails the test.
        body.erase("command_id");
        EXPECT_EQ(body, (boost::json::object{{"op", "card.set"},
                                             {"id", id.string()},
                                             {"target", FakeHost::target("0", "f")},
                                             {"data", card}}));
    }
}

} // namespace
} // namespace pelko
