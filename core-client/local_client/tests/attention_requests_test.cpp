/*
 * Checks the requests that list attention items, fetch cleared ones and mark one as handled, by
 * running the client against a fake host whose replies each test scripts. A test registers a
 * handler for an operation, runs the client call, then compares the outcome text and the requests
 * the host recorded. Failures are turned into short strings, with ok for success, so one table can
 * hold accepted and refused replies. Request counts grow through a test, so later checks depend on
 * what was sent before them.
 */
#include "core-client/local_client/local_core_attention.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

boost::json::array itemsOf(std::initializer_list<std::uint64_t> ids) {
    return FakeHost::attentionItems(ids);
}

class AttentionRequestsTest : public ReservedCommandFixture {
  protected:
    std::string listOutcome(std::uint64_t after) {
        return failureOf(
            [&] { run([&] { return local_client::attention::listAttention(*client_, after); }); });
    }
};

TEST_F(AttentionRequestsTest, RepliesThatAreAcceptedOrRefused) {
    // 128 items is the largest page accepted here; tooMany is the same page plus item 129, so the
    // count is what separates the two rows. The ids run upward from 1 because a page out of order
    // would be refused for that reason alone.
    boost::json::array full;
    for (std::uint64_t id = 1; id <= 128; ++id)
        full.push_back(FakeHost::attentionItem(id));
    boost::json::array tooMany = full;
    tooMany.push_back(FakeHost::attentionItem(129));
    // The id is fine after cursor 0; what sets this item apart is the host identity of 32 d's, so
    // the refusal rests on whose item it is.
    boost::json::array otherHost{FakeHost::attentionItem(3, std::string(32, 'd'))};
    // Each reply must repeat the cursor asked from, and its ids must rise strictly and lie above
    // that cursor: after 0, the ids 5, 7 pass while 5, 5 and 7, 5 fail, and after 5 the id 5
    // itself fails. An item that can't be decoded gives the JSON error instead of wrongResponse.
    struct Row {
        const char* why;
        std::uint64_t after;
        boost::json::object reply;
        std::string outcome;
    } rows[] = {
        {"empty after 0", 0, {{"after", 0}, {"attention", itemsOf({})}}, "ok"},
        {"after 1 for 0", 0, {{"after", 1}, {"attention", itemsOf({})}}, "wrongResponse"},
        {"no after", 0, {{"attention", itemsOf({})}}, "wrongResponse"},
        {"no attention", 0, {{"after", 0}}, "wrongResponse"},
        {"5, 5", 0, {{"after", 0}, {"attention", itemsOf({5, 5})}}, "wrongResponse"},
        {"5, 7", 0, {{"after", 0}, {"attention", itemsOf({5, 7})}}, "ok"},
        {"7, 5", 0, {{"after", 0}, {"attention", itemsOf({7, 5})}}, "wrongResponse"},
        {"an id at the cursor", 5, {{"after", 5}, {"attention", itemsOf({5, 7})}}, "wrongResponse"},
        {"128 items", 0, {{"after", 0}, {"attention", full}}, "ok"},
        {"129 items", 0, {{"after", 0}, {"attention", tooMany}}, "wrongResponse"},
        {"another host", 0, {{"after", 0}, {"attention", otherHost}}, "wrongResponse"},
        {"an undecodable item",
         0,
         {{"after", 0}, {"attention", boost::json::array{{{"id", 1}}}}},
         "pelko.json"},
    };
    for (const auto& row : rows) {
        // The handler captures row by reference, which holds because rows lives until the test
        // ends and each turn registers its own handler.
        host_.on("attention.list",
                 [&](const FakeHost::Request& r) { return FakeHost::ok(r, row.reply); });
        EXPECT_EQ(listOutcome(row.after), row.outcome) << row.why;
        auto sent = host_.requestsOf("attention.list").back();
        EXPECT_EQ(sent.body.at("after"), row.after) << row.why;
    }
}

TEST_F(AttentionRequestsTest, TheListComesBackInTheHostsOrder) {
    host_.on("attention.list", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"after", 4}, {"attention", itemsOf({5, 9})}});
    });
    auto items = run([&] { return local_client::attention::listAttention(*client_, 4); });
    ASSERT_EQ(items.size(), 2u);
    EXPECT_EQ(items[0].id, 5u);
    EXPECT_EQ(items[1].id, 9u);
    EXPECT_EQ(items[1].target, target());
}

TEST_F(AttentionRequestsTest, OwnerProofIsAskedForAtMostOnce) {
    auto answer = [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"after", 0}, {"attention", itemsOf({1})}});
    };
    // With no prompt set the client has no way to answer the demand for proof, so the refusal
    // reaches the caller after one request.
    host_.on("attention.list", FakeHost::provingOwner(answer));
    EXPECT_EQ(listOutcome(0), "refused:OwnerProofRequired");
    EXPECT_EQ(host_.requestCount("attention.list"), 1u);

    // The prompt returns at once; finishing without an error is enough for the client to send the
    // request again.
    run([&] {
        return client_->setOwnerPrompt(
            [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
    });
    EXPECT_EQ(listOutcome(0), "ok");
    // One request from before the prompt plus two now, the refused one and its resend, make 3.
    EXPECT_EQ(host_.requestCount("attention.list"), 3u);

    // The resent request's reply is checked like the first.
    host_.on("attention.list", FakeHost::provingOwner([](const FakeHost::Request& r) {
                 // Cursor 3 doesn't match the 0 that was asked from.
                 return FakeHost::ok(r, {{"after", 3}, {"attention", itemsOf({})}});
             }));
    EXPECT_EQ(listOutcome(0), "wrongResponse");
}

TEST_F(AttentionRequestsTest, ClearedPagesAreAskedFromACursorAndResentForTheOwnerOnce) {
    // The sequence is the one field that varies, so whether a page is accepted comes down to its
    // place between since and next.
    auto cleared = [](std::uint64_t sequence) {
        return boost::json::object{{"attention_id", 3},
                                   {"target", FakeHost::target("b", "c")},
                                   {"resolution", "approved"},
                                   {"at", 100},
                                   {"sequence", sequence}};
    };
    auto page = [&](std::uint64_t sequence) {
        // The page is built here and kept inside the handler, because the host calls the handler
        // after page has returned.
        return [page = boost::json::object{{"cleared", boost::json::array{cleared(sequence)}},
                                           {"next", 12},
                                           {"complete", false},
                                           {"more", true}}](const FakeHost::Request& r) {
            return FakeHost::ok(r, page);
        };
    };
    auto fetch = [&] {
        return run([&] { return local_client::attention::attentionCleared(*client_, 10); });
    };
    auto outcome = [&] { return failureOf([&] { fetch(); }); };

    host_.on("attention.cleared", page(11));
    auto first = fetch();
    ASSERT_EQ(first.cleared.size(), 1u);
    EXPECT_EQ(first.cleared[0].target, target());
    EXPECT_EQ(first.next, 12u);
    EXPECT_TRUE(first.more);
    EXPECT_EQ(host_.requestsOf("attention.cleared").back().body.at("since"), 10);
    // Sequence 13 lies past the page's own next of 12 and is refused; 11 lay between since 10 and
    // next 12.
    host_.on("attention.cleared", page(13));
    EXPECT_EQ(outcome(), "wrongResponse");

    // Without a prompt the demand for the owner's proof is the caller's; with one the request
    // goes once more, and a second demand is passed on rather than answered again.
    host_.on("attention.cleared", FakeHost::provingOwner(page(11)));
    std::size_t sent = host_.requestCount("attention.cleared");
    EXPECT_EQ(outcome(), "refused:OwnerProofRequired");
    EXPECT_EQ(host_.requestCount("attention.cleared"), sent + 1);
    run([&] {
        return client_->setOwnerPrompt(
            [](CoreOwnerConfirmationEvent) -> async::Awaitable<void> { co_return; });
    });
    sent = host_.requestCount("attention.cleared");
    EXPECT_EQ(outcome(), "ok");
    EXPECT_EQ(host_.requestCount("attention.cleared"), sent + 2);
    // Refuses whatever it gets, so a client that kept answering the demand would show as a count
    // above 2.
    host_.on("attention.cleared", [](const FakeHost::Request& r) {
        return FakeHost::refuse(r, "OwnerProofRequired", {{"not_dispatched", true}});
    });
    sent = host_.requestCount("attention.cleared");
    EXPECT_EQ(outcome(), "refused:OwnerProofRequired");
    EXPECT_EQ(host_.requestCount("attention.cleared"), sent + 2);
}

TEST_F(AttentionRequestsTest, AHandledMarkIsSentOncePerCommandId) {
    host_.on("attention.handled",
             [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    LocalCoreAttention item;
    item.id = 42;
    item.target = target();
    item.sequence = 42;
    const Uuid id = Uuid::random();
    int hooked = 0;
    auto hook = [&hooked](const CorePendingCommand&) -> async::Awaitable<void> {
        ++hooked;
        co_return;
    };
    auto command = run(
        [&] { return local_client::attention::markAttentionHandled(*client_, item, id, hook); });
    EXPECT_EQ(command.id, id);
    EXPECT_EQ(command.operation, "attention.handled");
    EXPECT_EQ(command.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(hooked, 1);
    auto sent = host_.requestsOf("attention.handled");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].id, id.string());
    EXPECT_EQ(sent[0].body.at("attention_id"), 42);
    EXPECT_EQ(sent[0].body.at("target"), FakeHost::target("b", "c"));

    // The same id again fails with alreadyReserved before a request leaves, which is why the
    // host's count stays at 1.
    EXPECT_EQ(
        failureOf([&] {
            run([&] { return local_client::attention::markAttentionHandled(*client_, item, id); });
        }),
        "alreadyReserved");
    EXPECT_EQ(host_.requestCount("attention.handled"), 1u);
}

} // namespace
} // namespace pelko
