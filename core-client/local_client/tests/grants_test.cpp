#include "core-client/attention/grant_list.h"
#include "core-client/local_client/local_core_grants.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

boost::json::array grantsOf(std::initializer_list<int> numbers) {
    boost::json::array list;
    for (int n : numbers)
        list.push_back(boost::json::object{{"grant", n}});
    return list;
}

// One page: its grants, the default level and, past 0, the cursor of the next page.
boost::json::object page(std::initializer_list<int> numbers, std::uint64_t next = 0,
                         int level = 2) {
    boost::json::object fields{{"grants", grantsOf(numbers)}, {"default_level", level}};
    if (next != 0)
        fields["next_after"] = next;
    return fields;
}

class GrantsTest : public ReservedCommandFixture {
  protected:
    Bytes list(bool explain = false, std::optional<std::string> requestID = std::nullopt) {
        return run(
            [&] { return local_client::grants::grants(*client_, target(), explain, requestID); });
    }
    std::string listFailure() {
        return failureOf([&] { list(); });
    }
    static std::string textOf(const Bytes& b) { return std::string(b.begin(), b.end()); }
    static std::set<std::string> keysOf(const boost::json::object& body) {
        std::set<std::string> keys;
        for (const auto& member : body)
            keys.insert(std::string(member.key()));
        return keys;
    }
};

TEST_F(GrantsTest, ASingleReplyAndAnExplanationAreReturnedByteForByte) {
    struct Row {
        const char* why;
        bool explain;
        std::string body;
    } rows[] = {
        {"a list without a cursor", false,
         R"({ "id": "$ID", "ok": true, "grants": [ {"n": 1.50} ], "default_level": 3,
              "extra": {"kept": null} })"},
        {"an explanation with a cursor", true,
         R"({"id":"$ID","ok":true,"explained":"policy","next_after":7})"},
        {"an explanation that is no grant list", true, R"({"id":"$ID","ok":true})"},
    };
    for (const auto& row : rows) {
        host_.on(row.explain ? "grant.explain" : "grant.list",
                 [&](const FakeHost::Request& r) { return FakeHost::verbatim(r, row.body); });
        const std::string op = row.explain ? "grant.explain" : "grant.list";
        const auto before = host_.requestCount(op);
        auto got = textOf(list(row.explain, "req-1"));
        auto sent = host_.requestsOf(op);
        ASSERT_EQ(sent.size() - before, 1u) << row.why;
        std::string expected = row.body;
        EXPECT_EQ(got, expected.replace(expected.find("$ID"), 3, sent.back().id)) << row.why;
        EXPECT_EQ(sent.back().body.at("provider_request_id"), "req-1") << row.why;
        EXPECT_EQ(sent.back().body.at("target"), FakeHost::target("b", "c")) << row.why;
    }
}

TEST_F(GrantsTest, PagesMergeUnderTheFirstPagesIdOkAndLevel) {
    host_.on("grant.list", FakeHost::paged({
                               {0, page({1, 2}, 5, 2)},
                               {5, page({}, 9, 7)},
                               {9, page({3}, 0, 9)},
                           }));
    auto merged = list(false, "req-1");
    auto sent = host_.requestsOf("grant.list");
    ASSERT_EQ(sent.size(), 3u);
    auto body = boost::json::parse(textOf(merged)).as_object();
    EXPECT_EQ(keysOf(body), (std::set<std::string>{"id", "ok", "default_level", "grants"}));
    EXPECT_EQ(body.at("id"), boost::json::value(sent[0].id));
    EXPECT_EQ(body.at("ok"), true);
    EXPECT_EQ(body.at("default_level"), 2);
    EXPECT_EQ(body.at("grants"), grantsOf({1, 2, 3}));
    EXPECT_EQ(textOf(merged).substr(0, 6), R"({"id":)");

    EXPECT_EQ(keysOf(sent[0].body),
              (std::set<std::string>{"op", "id", "target", "provider_request_id"}));
    for (std::size_t i = 1; i < sent.size(); ++i) {
        EXPECT_EQ(keysOf(sent[i].body), (std::set<std::string>{"op", "id", "target", "after"}));
        EXPECT_EQ(sent[i].body.at("target"), FakeHost::target("b", "c"));
        EXPECT_NE(sent[i].id, sent[i - 1].id);
    }
    EXPECT_EQ(sent[1].body.at("after"), 5);
    EXPECT_EQ(sent[2].body.at("after"), 9);
}

TEST_F(GrantsTest, ACursorThatDoesNotAdvanceIsAWrongResponse) {
    struct Row {
        const char* why;
        std::map<std::uint64_t, boost::json::object> pages;
        std::size_t requests;
    } rows[] = {
        {"a first cursor of 0",
         {{0, {{"grants", grantsOf({1})}, {"default_level", 1}, {"next_after", 0}}}},
         1},
        {"5 then 5", {{0, page({1}, 5)}, {5, page({2}, 5)}}, 2},
        {"5 then 4", {{0, page({1}, 5)}, {5, page({2}, 4)}}, 2},
    };
    for (const auto& row : rows) {
        const auto before = host_.requestCount("grant.list");
        host_.on("grant.list", FakeHost::paged(row.pages));
        EXPECT_EQ(listFailure(), "wrongResponse") << row.why;
        EXPECT_EQ(host_.requestCount("grant.list") - before, row.requests) << row.why;
    }
}

TEST_F(GrantsTest, APageThatIsNotAGrantListFailsTheListing) {
    struct Row {
        const char* why;
        boost::json::object first;
        boost::json::object second;
    } rows[] = {
        {"a later page without a default level", page({1}, 5), {{"grants", grantsOf({2})}}},
        {"a later page whose level is past 255", page({1}, 5), page({2}, 0, 256)},
        {"a later page without grants", page({1}, 5), {{"default_level", 1}}},
        {"a first page without a default level",
         {{"grants", grantsOf({1})}, {"next_after", 5}},
         page({2})},
    };
    for (const auto& row : rows) {
        host_.on("grant.list", FakeHost::paged({{0, row.first}, {5, row.second}}));
        EXPECT_EQ(listFailure(), "pelko.json") << row.why;
    }
}

TEST_F(GrantsTest, AConnectionLostBetweenPagesEndsTheListing) {
    auto pages = FakeHost::paged({{0, page({1}, 5)}, {5, page({2})}});
    host_.on("grant.list", [pages](const FakeHost::Request& r) {
        FakeHost::Action action = pages(r);
        if (!r.body.contains("after"))
            action.close = FakeHost::Action::Close::after;
        return action;
    });
    EXPECT_NE(listFailure(), "ok");
    // No later page goes out over the connection that replaced the first.
    for (const auto& r : host_.requestsOf("grant.list"))
        EXPECT_TRUE(r.connection == 1 || !r.body.contains("after"));

    // A fresh listing starts over on the new connection.
    host_.on("grant.list", pages);
    EXPECT_EQ(GrantList::decode(list()).grants.size(), 2u);
}

TEST_F(GrantsTest, TheCommandsCarryExactlyTheirKeys) {
    for (const char* op : {"grant.create", "grant.revoke"})
        host_.on(op, [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    const Uuid create = Uuid::random();
    auto created = run([&] {
        return local_client::grants::createGrant(*client_, target(), "allow: read", create);
    });
    EXPECT_EQ(created.id, create);
    EXPECT_EQ(created.lifecycle.state, CoreCommand::State::dispatched);
    const Uuid revoke = Uuid::random();
    auto revoked =
        run([&] { return local_client::grants::revokeGrant(*client_, target(), "web", revoke); });
    EXPECT_EQ(revoked.id, revoke);

    auto createBody = host_.last("grant.create").body;
    EXPECT_EQ(keysOf(createBody),
              (std::set<std::string>{"op", "id", "command_id", "target", "data"}));
    EXPECT_EQ(createBody.at("id"), boost::json::value(create.string()));
    EXPECT_EQ(createBody.at("data"), "allow: read");
    auto revokeBody = host_.last("grant.revoke").body;
    EXPECT_EQ(keysOf(revokeBody),
              (std::set<std::string>{"op", "id", "command_id", "target", "name"}));
    EXPECT_EQ(revokeBody.at("name"), "web");
    EXPECT_EQ(revokeBody.at("target"), FakeHost::target("b", "c"));
}

} // namespace
} // namespace pelko
