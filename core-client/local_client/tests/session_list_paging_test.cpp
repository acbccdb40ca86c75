// Pages of the host's session list, the lookup of one session from a typed id, and the saving of
// listed sessions, against the fake host.

#include "core-client/local_client/local_core_saved_sessions.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-storage/commands/saved_session_operations.h"
#include "core-storage/database/core_conversation_database.h"

#include <cstdio>
#include <functional>
#include <limits>
#include <sqlite3.h>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

// One more than the largest signed 64-bit value. An order is signed, so a next_after from here
// upwards cannot equal one.
constexpr std::uint64_t kTwoTo63 = std::uint64_t{1} << 63;

// Formats n as 32 lower-case hex digits with leading zeros, the length of a full id; the buffer
// has one more place for the terminator. For example, 17 ends in 11.
std::string numbered(std::size_t n) {
    char digits[33];
    std::snprintf(digits, sizeof(digits), "%032zx", n);
    return digits;
}

// `count` sessions numbered from 1; the last one has `lastOrder` when given.
boost::json::array entries(std::size_t count, std::optional<std::int64_t> lastOrder = {}) {
    boost::json::array out;
    for (std::size_t i = 1; i <= count; ++i)
        out.push_back(FakeHost::sessionEntry(numbered(i)));
    // Sets the order on the last entry alone, since that is the one a page's next_after is
    // compared with. An empty list has no last entry and is left as it is.
    if (lastOrder && !out.empty())
        out.back().as_object()["order"] = *lastOrder;
    return out;
}

class SessionListPagingTest : public ReservedCommandFixture {
  protected:
    // The next connection greets with a hello that offers paging or not.
    void greet(bool paging) {
        // The hello has to be in place before the reconnect below, because the capabilities are
        // taken from the greeting of the new connection.
        host_.on("hello", [paging](const FakeHost::Request& r) {
            return FakeHost::hello(r, paging ? std::vector<std::string>{"session_list_seek_v1"}
                                             : std::vector<std::string>{});
        });
        // Disconnecting first makes the connect a real new greeting; otherwise the session would
        // go on with the capabilities it already had.
        run([&] { return client_->disconnect(); });
        run([&] { return client_->connect(); });
    }
    void answer(boost::json::object fields) {
        host_.on("session.list",
                 [fields](const FakeHost::Request& r) { return FakeHost::ok(r, fields); });
    }
    // SQLite's running count of rows inserted, updated or deleted on this connection. An update
    // that stores the same values counts too, so an unchanged number shows that no row was
    // rewritten.
    std::int64_t totalChanges() {
        return run([&] {
            return database_->run([](storage::CoreConversationDatabase& d) {
                return static_cast<std::int64_t>(sqlite3_total_changes64(d.database().handle()));
            });
        });
    }
};

TEST_F(SessionListPagingTest, APageIsAcceptedOnlyWhenItsCursorsHold) {
    struct Row {
        const char* why;
        bool paging;
        std::uint64_t after;
        boost::json::object reply;
        std::string outcome;
        // This and the two fields below are compared just for rows that end in "ok"; a refused
        // page leaves no result to look at.
        std::size_t sessions = 0;
        std::optional<std::uint64_t> nextAfter = std::nullopt;
        // Set when 128 sessions arrive without an echoed after, since such a list may have been
        // cut. With the echo the same 128 are a normal page, and 127 without it are taken as
        // complete.
        bool legacyLimit = false;
    };
    const auto with = [](boost::json::array sessions, boost::json::object more = {}) {
        more["sessions"] = std::move(sessions);
        return more;
    };
    // A next_after must not be 0, must lie below after on a later page, and must equal the last
    // session's order: after 10 with last order 4 accepts 4, while last order 3 does not. From
    // 2^63 up no order can match, so it passes only if the last session has no order or the list
    // is empty. The largest signed value, 2^63 - 1, still has to match.
    const std::vector<Row> rows = {
        {"a first page needs no capability", false, 0, with(entries(3)), "ok", 3},
        {"a later page needs the capability", false, 5, with(entries(1), {{"after", 5}}),
         "refused:SessionPagingUpgradeRequired"},
        {"a later page not echoed", true, 5, with(entries(1)),
         "refused:SessionPagingUpgradeRequired"},
        {"a later page echoed wrong", true, 5, with(entries(1), {{"after", 4}}),
         "refused:SessionPagingUpgradeRequired"},
        {"a first page echoed as another", true, 0, with(entries(1), {{"after", 3}}),
         "refused:SessionPagingUpgradeRequired"},
        {"a first page echoed as 0", true, 0, with(entries(2), {{"after", 0}}), "ok", 2},
        {"128 without an echo may have been cut", false, 0, with(entries(128)), "ok", 128,
         std::nullopt, true},
        {"127 without an echo", false, 0, with(entries(127)), "ok", 127},
        {"128 from a paging host", true, 0, with(entries(128), {{"after", 0}}), "ok", 128},
        {"129 sessions", false, 0, with(entries(129)), "wrongResponse"},
        {"no sessions key", false, 0, {}, "wrongResponse"},
        {"a session of another host", false, 0,
         with(boost::json::array{FakeHost::sessionEntry("1"),
                                 {{"target", FakeHost::target("2", "c", "e")},
                                  {"provider", "codex"},
                                  {"project", "/p"},
                                  {"state", "running"},
                                  {"cursor", 0}}}),
         "wrongResponse"},
        {"next_after equal to after", true, 5,
         with(entries(1, 5), {{"after", 5}, {"next_after", 5}}), "wrongResponse"},
        {"next_after above after", true, 5, with(entries(1, 6), {{"after", 5}, {"next_after", 6}}),
         "wrongResponse"},
        {"next_after 0", true, 0, with(entries(1, 0), {{"after", 0}, {"next_after", 0}}),
         "wrongResponse"},
        {"next_after 1 with the last order 1", false, 0, with(entries(2, 1), {{"next_after", 1}}),
         "ok", 2, 1},
        {"next_after below after at the last order", true, 10,
         with(entries(3, 4), {{"after", 10}, {"next_after", 4}}), "ok", 3, 4},
        {"next_after past the last order", true, 10,
         with(entries(3, 3), {{"after", 10}, {"next_after", 4}}), "wrongResponse"},
        {"next_after and a last session without order", true, 10,
         with(entries(3), {{"after", 10}, {"next_after", 4}}), "wrongResponse"},
        {"next_after and no sessions", true, 10,
         with(entries(0), {{"after", 10}, {"next_after", 4}}), "wrongResponse"},
        {"next_after of 2^63 and a last session without order", false, 0,
         with(entries(2), {{"next_after", kTwoTo63}}), "ok", 2, kTwoTo63},
        {"next_after of 2^63 and no sessions", false, 0,
         with(entries(0), {{"next_after", kTwoTo63}}), "ok", 0, kTwoTo63},
        {"next_after of 2^64 - 1 on a first page", false, 0,
         with(entries(1), {{"next_after", std::numeric_limits<std::uint64_t>::max()}}), "ok", 1,
         std::numeric_limits<std::uint64_t>::max()},
        {"next_after of 2^63 and a last order", false, 0,
         with(entries(2, std::numeric_limits<std::int64_t>::max()), {{"next_after", kTwoTo63}}),
         "wrongResponse"},
        {"next_after of 2^63 - 1 at the last order", false, 0,
         with(entries(2, std::numeric_limits<std::int64_t>::max()), {{"next_after", kTwoTo63 - 1}}),
         "ok", 2, kTwoTo63 - 1},
    };
    // The first greeting binds the host in the database; nothing after it writes.
    greet(false);
    // Taken after the first greeting, so the row that greeting may write is not counted against
    // the pages.
    const std::int64_t changes = totalChanges();
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        greet(row.paging);
        answer(row.reply);
        // The host keeps requests from all rows, so the count before the call is needed to see
        // whether this row sent one.
        const std::size_t sent = host_.requestCount("session.list");
        CoreSessionListPage page;
        EXPECT_EQ(failureOf([&] {
                      page = run([&] {
                          return local_client::saved_sessions::listSessionPage(*client_, row.after);
                      });
                  }),
                  row.outcome);
        const auto requests = host_.requestsOf("session.list");
        // Without the capability a later page is refused by the client itself. The row ends here
        // because the newest request in the list would belong to an earlier row.
        if (!row.paging && row.after != 0) {
            EXPECT_EQ(requests.size(), sent) << "nothing is sent";
            continue;
        }
        ASSERT_EQ(requests.size(), sent + 1);
        const auto* after = requests.back().body.if_contains("after");
        // The key has to be absent, not 0. For a later page a missing key is read as 0, which
        // cannot equal the non-zero after and so fails the check.
        if (row.after == 0)
            EXPECT_EQ(after, nullptr) << "a first page is sent without after";
        else
            EXPECT_EQ(after ? after->to_number<std::uint64_t>() : 0, row.after);
        if (row.outcome != "ok")
            continue;
        EXPECT_EQ(page.sessions.size(), row.sessions);
        EXPECT_EQ(page.nextAfter, row.nextAfter);
        EXPECT_EQ(page.legacyLimit, row.legacyLimit);
    }
    EXPECT_EQ(totalChanges(), changes) << "a page is not saved";
}

TEST_F(SessionListPagingTest, ALookupResolvesOneSessionOfThisHost) {
    // Two letters and thirty digits make a full id of 32, so the same session can be asked for by
    // the prefix "ab" and by its whole id.
    const std::string full = "ab" + std::string(30, '1');
    const auto entry = [](const std::string& session) { return FakeHost::sessionEntry(session); };
    // 127 sessions that no text below begins with, and `more` after them.
    const auto padded = [](std::size_t total, boost::json::array more) {
        boost::json::array out;
        // The loop counts the extra entries as well, so total is the exact length: 128 with one
        // extra makes 127 fillers. Their first digit is replaced by f, and the texts looked up in
        // these lists start with a or e.
        for (std::size_t i = 0; out.size() + more.size() < total; ++i)
            out.push_back(FakeHost::sessionEntry("f" + numbered(i).substr(1)));
        for (auto& e : more)
            out.push_back(e);
        return out;
    };
    struct Row {
        const char* why;
        std::string text;
        std::function<FakeHost::Action(const FakeHost::Request&)> reply;
        std::string outcome;
        std::string session = {};
    };
    // The reply is copied into the returned handler, because the arrays built in the table are
    // gone by the time the host answers.
    const auto listing = [](boost::json::array sessions, boost::json::object more = {}) {
        more["sessions"] = std::move(sessions);
        return [more](const FakeHost::Request& r) { return FakeHost::ok(r, more); };
    };
    // A list of 128 may be cut, so a prefix cannot be trusted to be unique or absent in it and the
    // lookup asks for an upgrade. A full id found there is certain and resolves. With 127 entries
    // the list is complete and a prefix is enough. A target named by the host is used if it
    // belongs to this host and begins with the text; otherwise the list decides, but a target that
    // cannot be parsed is an error.
    const std::vector<Row> rows = {
        {"a lower-case prefix", "ab", listing({entry(full), entry("c")}), "ok", full},
        {"an upper-case prefix matches nothing", "AB", listing({entry(full), entry("c")}),
         "refused:SessionNotFound"},
        {"the empty text and one session", "", listing({entry(full)}), "ok", full},
        {"the empty text and two sessions", "", listing({entry(full), entry("c")}),
         "refused:AmbiguousSession"},
        {"two matches", "c", listing({entry("c"), entry("c" + std::string(31, 'd'))}),
         "refused:AmbiguousSession"},
        {"no match", "e", listing({entry(full), entry("c")}), "refused:SessionNotFound"},
        {"no match in 128", "e", listing(padded(128, {entry(full)})),
         "refused:SessionLookupUpgradeRequired"},
        {"a prefix in 128", "ab", listing(padded(128, {entry(full)})),
         "refused:SessionLookupUpgradeRequired"},
        {"a full id in 128", full, listing(padded(128, {entry(full)})), "ok", full},
        {"a prefix in 127", "ab", listing(padded(127, {entry(full)})), "ok", full},
        {"129 sessions", full, listing(padded(129, {entry(full)})), "wrongResponse"},
        {"a session of another host", "ab",
         listing({entry(full),
                  {{"target", FakeHost::target("c", "c", "e")},
                   {"provider", "codex"},
                   {"project", "/p"},
                   {"state", "running"},
                   {"cursor", 0}}}),
         "wrongResponse"},
        {"no sessions and no target", "ab",
         [](const FakeHost::Request& r) { return FakeHost::ok(r); }, "wrongResponse"},
        {"the host's target", "ab",
         [full](const FakeHost::Request& r) {
             // There is no sessions key in this reply, so the target alone must be enough; the
             // same reply without a target is a wrong response.
             return FakeHost::ok(r, {{"target", FakeHost::target(full, "c")}});
         },
         "ok", full},
        {"the host's target in upper case", "ab",
         [full](const FakeHost::Request& r) {
             // The id comes back in lower case. Upper case is accepted from the host's target,
             // while typed text in upper case, as in the "AB" row, matches nothing.
             return FakeHost::ok(r, {{"target", FakeHost::target("AB" + full.substr(2), "c")}});
         },
         "ok", full},
        {"a target of another host falls back to the list", "ab",
         listing({entry(full)},
                 {{"target", FakeHost::target("ab" + std::string(30, '2'), "c", "e")}}),
         "ok", full},
        {"a target not beginning with the text falls back to the list", "ab",
         listing({entry(full)}, {{"target", FakeHost::target("c", "c")}}), "ok", full},
        {"a malformed target", "ab",
         listing({entry(full)}, {{"target", FakeHost::target("xyz", "c")}}), "CoreSyncError"},
        {"the host finds none", "ab",
         [](const FakeHost::Request& r) { return FakeHost::refuse(r, "SessionNotFound"); },
         "refused:SessionNotFound"},
        {"the host finds several", "ab",
         [](const FakeHost::Request& r) { return FakeHost::refuse(r, "AmbiguousSession"); },
         "refused:AmbiguousSession"},
        {"another host error passes", "ab",
         [](const FakeHost::Request& r) { return FakeHost::refuse(r, "SessionEnded"); },
         "host:SessionEnded"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.why);
        host_.on("session.list", row.reply);
        CoreSessionTarget found;
        // The prefix tells who decided: "refused:" is the client's own outcome, into which the
        // host's SessionNotFound and AmbiguousSession are also turned, and "host:" is a host error
        // passed on as it came.
        EXPECT_EQ(failureOf([&] {
                      found = run([&] {
                          return local_client::saved_sessions::lookupSession(*client_, row.text);
                      });
                  }),
                  row.outcome);
        // The typed text is sent unchanged, even when it is empty or in upper case, so the host
        // can do the lookup itself.
        EXPECT_EQ(host_.requestsOf("session.list").back().body.at("name"),
                  boost::json::value(row.text));
        if (row.outcome == "ok") {
            // The session text is compared with the full id, so a typed prefix has to come back
            // completed, together with the host and incarnation of the match.
            EXPECT_EQ(found.host, identity('a'));
            EXPECT_EQ(found.session.text(), row.session);
            EXPECT_EQ(found.incarnation, identity('c'));
        }
    }
}

TEST_F(SessionListPagingTest, SavingWritesOnlyChangedRecordsAsSortedKeyJSON) {
    // Builds the session through the same JSON parsing as a host's reply. Just the state varies,
    // so two calls with the same state give records that must be equal.
    auto listed = [](const std::string& state) {
        auto value = FakeHost::sessionEntry("b");
        value["state"] = state;
        value["session_state"] = "waiting";
        value["state_seq"] = 4;
        return LocalCoreSession::fromJSON(value, "session");
    };
    auto save = [&](std::vector<LocalCoreSession> sessions) {
        return failureOf([&] {
            run([&] {
                return local_client::saved_sessions::saveListedSessions(*client_, sessions);
            });
        });
    };
    std::int64_t before = totalChanges();
    EXPECT_EQ(save({}), "ok");
    EXPECT_EQ(totalChanges(), before) << "an empty list does nothing";

    EXPECT_EQ(save({listed("running")}), "ok");
    // Exactly one row for one new session, with no extra bookkeeping writes; the later counts
    // depend on that.
    EXPECT_EQ(totalChanges(), before + 1);
    const auto record = run([&] {
        return database_->run([](storage::CoreConversationDatabase& d) {
            return storage::saved_sessions::savedSessionRecord(d, target());
        });
    });
    ASSERT_TRUE(record.has_value());
    // Keys are in alphabetical order at both levels, although state_seq was added last, and
    // slashes are escaped. With a fixed order the same session gives the same text, so a change in
    // order or escaping would make records stored earlier look changed.
    EXPECT_EQ(toString(*record),
              R"({"cursor":0,"project":"\/work\/app","provider":"codex","session_state":"waiting",)"
              R"("state":"running","state_seq":4,"target":{"host":")" +
                  std::string(32, 'a') + R"(","incarnation":")" + std::string(32, 'c') +
                  R"(","session":")" + std::string(32, 'b') + R"("}})");

    // The starting point is moved forward, so the next two saves are measured together: the repeat
    // adds 0 and the changed state adds 1.
    before = totalChanges();
    EXPECT_EQ(save({listed("running")}), "ok");
    EXPECT_EQ(totalChanges(), before) << "an identical record writes nothing";
    EXPECT_EQ(save({listed("idle")}), "ok");
    EXPECT_EQ(totalChanges(), before + 1);

    std::vector<LocalCoreSession> many;
    for (std::size_t i = 1; i <= 129; ++i) {
        // The ids run from 17 to 145, or 11 to 91 in hex. They are all different and none is saved
        // yet, so each of them would be a write if the list were accepted.
        auto value = FakeHost::sessionEntry(numbered(i + 16));
        many.push_back(LocalCoreSession::fromJSON(value, "session"));
    }
    before = totalChanges();
    // One more than the 128 sessions a listed page may hold. The list is refused as a whole and
    // not shortened to the first 128.
    EXPECT_EQ(save(many), "CoreDatabaseError");
    EXPECT_EQ(totalChanges(), before) << "129 sessions write nothing";
}

} // namespace
} // namespace pelko
