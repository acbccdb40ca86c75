/*
 * Checks how the client reads pages of sessions and attention items, how it fits a page to a
 * stored scan, how it reads one session's status, and how it learns whether a handled mark was
 * dispatched. A test scripts the fake host's answer, runs one client call and compares the outcome
 * text, where "ok" stands for a call that threw nothing. Session pages and statuses also write to
 * the client database, so those tests count the saved records to show what a refusal leaves
 * behind. The admission test needs no host: it works on a page filled in by hand.
 */
#include "core-client/local_client/local_core_attention.h"
#include "core-client/local_client/local_core_overview_pages.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-storage/commands/command_operations.h"

#include <cstdio>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using Admission = CoreOverviewPageAdmission;

// Pads n with zeros to the 32 hexadecimal digits of an identity, so 128 ends in "80". The buffer
// is 33 bytes because snprintf also writes the closing zero byte.
std::string digits(std::size_t n) {
    char text[33];
    std::snprintf(text, sizeof(text), "%032zx", n);
    return text;
}

// Sessions 1 to `count` of one incarnation, which tells the pages of a table apart.
boost::json::array sessions(std::size_t count, const std::string& host = FakeHost::hostIdentity(),
                            std::size_t incarnation = 0) {
    // A count of 0 gives an empty array, which is a present but empty list. The tests use null for
    // a missing one.
    boost::json::array list;
    for (std::size_t i = 1; i <= count; ++i) {
        auto entry = FakeHost::sessionEntry(digits(i), digits(incarnation));
        // The host is overwritten in the target alone, which lets a row offer a session that
        // belongs to another host than the page does.
        entry["target"].as_object()["host"] = host;
        list.push_back(entry);
    }
    return list;
}

// Holds the scripting and the outcome helpers shared by these tests. The results of the last
// successful calls stay in page_ and handled_.
class OverviewPagesTest : public ReservedCommandFixture {
  protected:
    // Answers a page request with `fields` over a well-formed page of `list` under `key`.
    void answerPages(const std::string& op, const char* key, boost::json::value list,
                     boost::json::object fields) {
        // Copies the list and the fields into the handler, so it can outlive the row it was built
        // from. The key is copied as a pointer only, so it must be a string literal or something
        // else that outlives the handler.
        host_.on(op, [=](const FakeHost::Request& r) {
            return FakeHost::overviewPage(r, key, list, fields);
        });
    }
    // Returns "ok" or the name of the failure. The page is assigned only when the call succeeds,
    // so after a refusal page_ still holds the page of an earlier call.
    std::string sessionPageOutcome(std::uint64_t after, std::uint64_t revision) {
        return failureOf([&] {
            page_ = run([&] {
                return local_client::overview_pages::sessionOverviewPage(*client_, after, revision);
            });
        });
    }
    std::string attentionPageOutcome(std::uint64_t after, std::uint64_t revision) {
        return failureOf([&] {
            run([&] {
                return local_client::overview_pages::attentionOverviewPage(*client_, after,
                                                                           revision);
            });
        });
    }
    // Counts the sessions in the client's own database, read in a database turn. Tests compare
    // counts taken before and after a call, so earlier records do not disturb them.
    std::size_t savedCount() {
        return turn([](storage::CoreConversationDatabase& d) {
                   return storage::commands::savedSessions(d);
               })
            .size();
    }

    // Written by sessionPageOutcome and by the dispatched lambda below. Neither member is cleared
    // by a failing call.
    CoreOverviewPage<LocalCoreSession> page_;
    bool handled_ = false;
};

// Each row is one request, one scripted answer and the expected outcome. The rows fix the limits:
// 128 sessions pass and 129 do not, and with after 4 a next cursor of 5 passes while 4 is refused
// because it would not move the listing forward. A revision of 0 in the request accepts whatever
// revision the host has, but a revision of 0 in the answer is refused.
TEST_F(OverviewPagesTest, SessionPagesThatAreAcceptedOrRefused) {
    auto twice = sessions(1);
    twice.push_back(twice[0]);
    struct Row {
        const char* why;
        std::uint64_t after, revision;
        boost::json::value list;
        boost::json::object fields;
        std::string outcome;
    } rows[] = {
        {"any revision for 0", 0, 0, sessions(2), {{"overview_revision", 8}}, "ok"},
        {"the asked revision", 0, 7, sessions(2), {{"overview_revision", 7}}, "ok"},
        {"another revision than asked",
         0,
         7,
         sessions(2),
         {{"overview_revision", 8}},
         "wrongResponse"},
        {"revision 0", 0, 0, sessions(2), {{"overview_revision", 0}}, "wrongResponse"},
        {"no revision", 0, 0, sessions(2), {{"overview_revision", nullptr}}, "wrongResponse"},
        {"another host", 0, 0, sessions(2), {{"host", std::string(32, 'd')}}, "wrongResponse"},
        {"no host", 0, 0, sessions(2), {{"host", nullptr}}, "wrongResponse"},
        {"another after", 0, 0, sessions(2), {{"after", 4}}, "wrongResponse"},
        {"no list", 0, 0, nullptr, {}, "wrongResponse"},
        {"128 sessions", 0, 0, sessions(128), {}, "ok"},
        {"129 sessions", 0, 0, sessions(129), {}, "wrongResponse"},
        {"a session twice", 0, 0, twice, {}, "wrongResponse"},
        {"a session of another host", 0, 0, sessions(1, std::string(32, 'd')), {}, "wrongResponse"},
        {"a next cursor beyond after", 4, 0, sessions(2), {{"next_after", 5}}, "ok"},
        {"a next cursor at after", 4, 0, sessions(2), {{"next_after", 4}}, "wrongResponse"},
        {"an empty page with a next cursor",
         0,
         0,
         sessions(0),
         {{"next_after", 5}},
         "wrongResponse"},
        {"an empty last page", 0, 0, sessions(0), {}, "ok"},
        {"a host name that is no text", 0, 0, sessions(2), {{"host_name", 3}}, "pelko.json"},
    };
    // Counts up once for each row that has a list. Without a new incarnation the sessions of a
    // later row would be ones already saved, and the count of saved sessions could not show that
    // the row saved anything.
    std::size_t incarnation = 0;
    for (const auto& row : rows) {
        // Each row's sessions are new to the client database.
        boost::json::value list = row.list;
        // The row without a list carries null, and as_array would throw on it.
        if (list.is_array()) {
            ++incarnation;
            for (auto& entry : list.as_array())
                entry.as_object()["target"].as_object()["incarnation"] = digits(incarnation);
        }
        // Has to be read before the request, since the check below is on the difference.
        const auto before = savedCount();
        answerPages("session.list", "sessions", list, row.fields);
        EXPECT_EQ(sessionPageOutcome(row.after, row.revision), row.outcome) << row.why;
        // Checks the request as well as the answer: the cursor and the revision must reach the
        // host unchanged, even for a row whose answer is refused.
        auto sent = host_.requestsOf("session.list").back().body;
        EXPECT_EQ(sent.at("after"), row.after) << row.why;
        EXPECT_EQ(sent.at("overview_revision"), row.revision) << row.why;
        // A refused page saves nothing; a page with a bad name was checked and saved.
        const bool saved = row.outcome != "wrongResponse";
        // The list is read as an array only for a saved row, so the null list is never touched.
        // The row with the bad host name fails with "pelko.json" and still adds its 2 sessions,
        // which shows that the page is stored before that name is decoded.
        EXPECT_EQ(savedCount() - before, saved ? list.as_array().size() : 0u) << row.why;
    }
}

// Every value here differs from the others, so a field filled from the wrong place would show:
// after is 10, the next cursor is 12 and the revision is 9.
TEST_F(OverviewPagesTest, AnAcceptedSessionPage) {
    answerPages("session.list", "sessions", sessions(3),
                {{"overview_revision", 9}, {"next_after", 12}, {"host_name", "studio"}});
    EXPECT_EQ(sessionPageOutcome(10, 9), "ok");
    EXPECT_EQ(page_.host, CoreIdentity::fromHex(FakeHost::hostIdentity()));
    EXPECT_EQ(page_.revision, 9u);
    EXPECT_EQ(page_.after, 10u);
    EXPECT_EQ(page_.nextAfter, 12u);
    EXPECT_EQ(page_.hostName, "studio");
    ASSERT_EQ(page_.items.size(), 3u);
    // Sessions are numbered from 1, so the item at index 2 is the one that digits(3) names, and
    // the order of the answer is kept.
    EXPECT_EQ(page_.items[2].target.session, CoreIdentity::fromHex(std::string(31, '0') + "3"));
}

// Attention items carry ids that must rise strictly and lie beyond the cursor. So 5, 5 is refused,
// and 5, 6 after cursor 5 is refused for its first id. The next cursor may equal the last id, as
// with 5, 6 and 6, but may not fall below it, as with 5.
TEST_F(OverviewPagesTest, AttentionPagesThatAreAcceptedOrRefused) {
    auto items = [](std::initializer_list<std::uint64_t> ids) {
        return boost::json::value(FakeHost::attentionItems(ids));
    };
    // An item with an acceptable id whose target names another host than the page, so only the
    // host can be the reason for the refusal.
    boost::json::array foreign{FakeHost::attentionItem(3, std::string(32, 'd'))};
    struct Row {
        const char* why;
        std::uint64_t after;
        boost::json::value list;
        boost::json::object fields;
        std::string outcome;
    } rows[] = {
        {"5, 5", 0, items({5, 5}), {}, "wrongResponse"},
        {"5, 6 with next 6", 0, items({5, 6}), {{"next_after", 6}}, "ok"},
        {"5, 6 with next 5", 0, items({5, 6}), {{"next_after", 5}}, "wrongResponse"},
        {"an empty page with a next cursor", 0, items({}), {{"next_after", 5}}, "wrongResponse"},
        {"an id at the cursor", 5, items({5, 6}), {}, "wrongResponse"},
        {"an item of another host", 0, foreign, {}, "wrongResponse"},
        {"another revision than asked", 0, items({1}), {{"overview_revision", 3}}, "wrongResponse"},
        {"no list", 0, nullptr, {}, "wrongResponse"},
    };
    for (const auto& row : rows) {
        answerPages("attention.list", "attention", row.list, row.fields);
        // Asks for revision 7, which is what the fake page carries unless a row overrides it. The
        // row that answers 3 is refused for that difference.
        EXPECT_EQ(attentionPageOutcome(row.after, 7), row.outcome) << row.why;
    }
    answerPages("attention.list", "attention", items({5, 6}), {{"next_after", 6}});
    // Asks for revision 0 this time, so the page has to report the revision the host answered
    // with, 7. The cursor 4 lies just below the first id, 5.
    auto page =
        run([&] { return local_client::overview_pages::attentionOverviewPage(*client_, 4, 0); });
    EXPECT_EQ(page.revision, 7u);
    EXPECT_EQ(page.nextAfter, 6u);
    ASSERT_EQ(page.items.size(), 2u);
    EXPECT_EQ(page.items[1].id, 6u);
}

// The verdict depends on the revision and the next cursor of the stored scan and on the page's own
// three values. With revision 3 and cursor 10 stored, a page of revision 3 after 10 is appended,
// and a first page of revision 4 begins a new scan. A first page of revision 3 only revalidates
// while it ends inside what is stored: ending at 8 does, ending at 12 or having no end cursor does
// not.
TEST_F(OverviewPagesTest, AdmissionOfAPageAgainstTheStoredScan) {
    // As the stored revision it means that there is no scan. As the stored cursor beside a
    // revision it means that the scan is complete, and in that state a first page without a next
    // cursor revalidates.
    constexpr auto none = std::nullopt;
    struct Row {
        const char* why;
        std::optional<std::uint64_t> storedRevision, storedNext;
        std::uint64_t revision, after;
        std::optional<std::uint64_t> next;
        Admission verdict;
    } rows[] = {
        {"no scan: a first page", none, none, 3, 0, none, Admission::begin},
        {"no scan: a continuation", none, none, 3, 10, none, Admission::reject},
        {"the next page", 3, 10, 3, 10, none, Admission::append},
        {"a page after another cursor", 3, 10, 3, 9, none, Admission::reject},
        {"a first page of a newer revision", 3, 10, 4, 0, none, Admission::begin},
        {"a first page ending before the stored cursor", 3, 10, 3, 0, 8, Admission::revalidate},
        {"a first page ending beyond it", 3, 10, 3, 0, 12, Admission::reject},
        {"a whole first page", 3, 10, 3, 0, none, Admission::reject},
        {"an older revision", 3, 10, 2, 0, none, Admission::reject},
        {"a complete scan: its first page", 3, none, 3, 0, none, Admission::revalidate},
    };
    for (const auto& row : rows) {
        // Only the three fields that the verdict is checked against are set. The page has no
        // items, so the verdict cannot come from its content.
        CoreOverviewPage<LocalCoreAttention> page;
        page.revision = row.revision;
        page.after = row.after;
        page.nextAfter = row.next;
        EXPECT_EQ(page.admission(row.storedRevision, row.storedNext), row.verdict) << row.why;
    }
}

// A status answer is turned into a session and also stored, and the stored record must equal what
// the returned session gives as its own.
TEST_F(OverviewPagesTest, ASessionsStatusRefreshesItsSavedRecord) {
    host_.on("session.status", [](const FakeHost::Request& r) {
        return FakeHost::status(r, {{"cursor", 41},
                                    {"label", "fix the build"},
                                    {"practice", true},
                                    {"program_status", boost::json::array{}}});
    });
    auto session =
        run([&] { return local_client::overview_pages::sessionStatusSummary(*client_, target()); });
    EXPECT_EQ(session.target, target());
    // The provider is not among the scripted fields, so it comes from the fake host's standard
    // status answer.
    EXPECT_EQ(session.provider, "codex");
    EXPECT_EQ(session.cursor, 41u);
    EXPECT_EQ(session.label, "fix the build");
    EXPECT_TRUE(session.practice);
    EXPECT_FALSE(session.blocked);
    // The answer names none of these three, and they must stay empty instead of taking a default.
    EXPECT_FALSE(session.order || session.createdAt || session.run);
    auto saved = turn(
        [](storage::CoreConversationDatabase& d) { return storage::commands::savedSessions(d); });
    ASSERT_EQ(saved.size(), 1u);
    EXPECT_EQ(saved[0], session.savedRecord());
}

// The rows fail at different depths, yet none may leave a record. This differs from a session page
// with a bad host name, which is saved before it fails: here the part that does not decode stops
// the save too.
TEST_F(OverviewPagesTest, AStatusThatIsNotThisSessionsSavesNothing) {
    struct Row {
        const char* why;
        boost::json::object fields;
        std::string outcome;
    } rows[] = {
        {"another incarnation", {{"target", FakeHost::target("b", "e")}}, "wrongResponse"},
        {"no target", {{"target", nullptr}}, "wrongResponse"},
        {"no cursor", {}, "wrongResponse"},
        {"no provider", {{"cursor", 1}, {"provider", nullptr}}, "wrongResponse"},
        {"an account part that does not decode",
         {{"cursor", 1}, {"program_status", 3}},
         "pelko.json"},
    };
    for (const auto& row : rows) {
        // The handler borrows the row, so the request has to end within this turn of the loop,
        // which run sees to.
        host_.on("session.status",
                 [&](const FakeHost::Request& r) { return FakeHost::status(r, row.fields); });
        EXPECT_EQ(failureOf([&] {
                      run([&] {
                          return local_client::overview_pages::sessionStatusSummary(*client_,
                                                                                    target());
                      });
                  }),
                  row.outcome)
            << row.why;
        EXPECT_EQ(savedCount(), 0u) << row.why;
    }
}

// Covers two ways to the answer: a command this client reserved itself, and an id it has never
// seen. In both, the target given by the caller has to match the command's, and only the state
// "dispatched" counts as having reached the host.
TEST_F(OverviewPagesTest, WhetherAHandledMarkReachedTheHost) {
    auto dispatched = [&](const Uuid& id, const CoreSessionTarget& at = target()) {
        return failureOf([&] {
            handled_ = run([&] {
                return local_client::attention::attentionHandledDispatched(*client_, id, at);
            });
        });
    };
    // A command this client reserved is settled by its receipt.
    host_.on("attention.handled",
             [](const FakeHost::Request& r) { return receipt(r, "pending", 0); });
    host_.on("command.receipt", [](const FakeHost::Request& r) {
        return receipt(r, "dispatched", 0, {{"target", FakeHost::target("b", "c")}});
    });
    // Goes through the normal marking call, which is what makes the id known to this client. Its
    // first receipt says "pending", so the "dispatched" found afterwards comes from asking for the
    // receipt.
    LocalCoreAttention item;
    item.id = 3;
    item.sequence = 3;
    item.target = target();
    const Uuid mine = Uuid::random();
    run([&] { return local_client::attention::markAttentionHandled(*client_, item, mine); });
    EXPECT_EQ(dispatched(mine), "ok");
    EXPECT_TRUE(handled_);
    // Knowing the id is not enough: the same command asked about under another target is refused,
    // although the host's receipt for it has not changed.
    auto other = target('e');
    EXPECT_EQ(dispatched(mine, other), "wrongResponse");
    auto elsewhere = target();
    // Changes the host alone, so the rest of the target matches and the host by itself must cause
    // the refusal.
    elsewhere.host = identity('d');
    EXPECT_EQ(dispatched(mine, elsewhere), "wrongResponse");

    // One this client does not know is asked for by its id.
    const Uuid unknown = Uuid::random();
    const auto at = FakeHost::target("b", "c");
    // An answer of "not_found" needs neither a command id nor a target, while a "dispatched" one
    // must carry both and both must match. An answer without a state is accepted and counts as not
    // handled.
    struct Row {
        const char* why;
        boost::json::object reply;
        std::string outcome;
        bool handled;
    } rows[] = {
        {"not found", {{"state", "not_found"}}, "ok", false},
        {"dispatched",
         {{"state", "dispatched"}, {"command_id", unknown.string()}, {"target", at}},
         "ok",
         true},
        {"pending",
         {{"state", "pending"}, {"command_id", unknown.string()}, {"target", at}},
         "ok",
         false},
        {"no state", {{"command_id", unknown.string()}, {"target", at}}, "ok", false},
        {"another command",
         {{"state", "dispatched"}, {"command_id", Uuid::random().string()}, {"target", at}},
         "wrongResponse",
         false},
        {"another target",
         {{"state", "dispatched"},
          {"command_id", unknown.string()},
          {"target", FakeHost::target("b", "e")}},
         "wrongResponse",
         false},
        {"no target",
         {{"state", "dispatched"}, {"command_id", unknown.string()}},
         "wrongResponse",
         false},
    };
    for (const auto& row : rows) {
        // The known command above left this true, and a refused call does not write it. Without
        // the reset the rows that expect false after "wrongResponse" would fail.
        handled_ = false;
        host_.on("command.receipt",
                 [&](const FakeHost::Request& r) { return FakeHost::ok(r, row.reply); });
        EXPECT_EQ(dispatched(unknown), row.outcome) << row.why;
        EXPECT_EQ(handled_, row.handled) << row.why;
        // The scripted reply ignores what was asked, so the id in the request is checked by
        // itself.
        EXPECT_EQ(host_.requestsOf("command.receipt").back().body.at("command_id"),
                  boost::json::value(unknown.string()))
            << row.why;
    }
}

} // namespace
} // namespace pelko
