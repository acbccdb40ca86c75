/*
 * Checks the reads of a session's status, state log and activity, and the status read made before
 * a dispatch, against a scripted host. The tests fix three things: the exact keys of each request,
 * the rule that a reply must name the session that was asked about, and what happens when the
 * connection is lost or replaced. A plain read tied to a generation ends when that generation is
 * gone, while the dispatch read connects by itself and recovers from one lost connection. Results
 * are compared as text, with "ok" for success.
 */
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core/json/json_error.h"

#include <atomic>
#include <set>

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;

// Holds the target that the reads ask about and a status handler whose extra fields a test can
// choose.
class SessionStatusTest : public ClientFixture {
  protected:
    // Host and session are fixed and the incarnation can vary, so two targets made here can differ
    // in that part alone.
    static CoreSessionTarget target(char incarnation = 'c') {
        return CoreSessionTarget{CoreIdentity::fromHex(FakeHost::hostIdentity()),
                                 CoreIdentity::fromHex(std::string(32, 'b')),
                                 CoreIdentity::fromHex(std::string(32, incarnation))};
    }
    // Gives the full set of body keys. Comparing it for equality also catches a key that should
    // not be there, which single lookups would miss.
    static std::set<std::string> keysOf(const FakeHost::Request& r) {
        std::set<std::string> keys;
        for (const auto& member : r.body)
            keys.insert(std::string(member.key()));
        return keys;
    }
    // The handler holds its own copy of the extra fields, because the host calls it after this
    // method has returned.
    void serveStatus(boost::json::object more = {}) {
        host_.on("session.status",
                 [more](const FakeHost::Request& r) { return FakeHost::status(r, more); });
    }
};

TEST_F(SessionStatusTest, RequestsCarryExactlyTheirKeys) {
    // The plain status read and the state log read share this operation, so one handler serves
    // both. The plain read has to accept a reply with the extra list.
    serveStatus({{"state_log", boost::json::array{}}});
    host_.on("session.activity", [](const FakeHost::Request& r) {
        // The target is echoed from the request, since an activity reply for another target is
        // refused.
        return FakeHost::ok(
            r, {{"target", FakeHost::targetOf(r)}, {"activity", boost::json::array{}}});
    });
    const CoreSessionTarget at = target();
    LocalCoreStatus status =
        run([&] { return local_client::sessions::sessionStatus(*client_, at); });
    EXPECT_EQ(status.target, at);
    EXPECT_EQ(status.provider, "codex");

    auto read = host_.last("session.status");
    EXPECT_EQ(keysOf(read), (std::set<std::string>{"op", "id", "target"}));
    EXPECT_TRUE(Uuid::parse(read.id).has_value());
    EXPECT_EQ(read.body.at("target"), boost::json::value(FakeHost::target("b", "c")));

    // The state log has no operation of its own: it is a status request with the extra key
    // state_log set to true.
    run([&] { return local_client::sessions::sessionStateLog(*client_, at); });
    auto log = host_.last("session.status");
    EXPECT_EQ(keysOf(log), (std::set<std::string>{"op", "id", "target", "state_log"}));
    EXPECT_EQ(log.body.at("state_log"), boost::json::value(true));

    run([&] { return local_client::sessions::timedSessionStatus(*client_, at); });
    run([&] { return local_client::sessions::sessionActivity(*client_, at); });
    EXPECT_EQ(keysOf(host_.last("session.activity")),
              (std::set<std::string>{"op", "id", "target"}));
}

TEST_F(SessionStatusTest, StateLogAndActivityReplies) {
    const CoreSessionTarget at = target();
    // An object, a string, a number and a null, to show that records may be of mixed kinds and
    // keep their order. Parsing turns 3.50 into a double, which drops the trailing zero, so the
    // comparison below holds by value and not by spelling.
    serveStatus({{"state_log", boost::json::parse(R"([{"a":1},"two",3.50,null])").as_array()}});
    auto records = run([&] { return local_client::sessions::sessionStateLog(*client_, at); });
    ASSERT_EQ(records.size(), 4u);
    EXPECT_EQ(records[0], json::ExactValue::decode(R"({"a":1})"));
    EXPECT_EQ(records[1], json::ExactValue::string("two"));
    EXPECT_EQ(records[2], json::ExactValue::decode("3.50"));
    EXPECT_TRUE(records[3].isNull());

    // One reply is given to both reads, and each has its own expected result.
    struct Row {
        const char* why;
        // Laid over a reply that echoes the asked target. A null target is a marker that removes
        // the key altogether.
        boost::json::object reply;
        // A missing list fails differently in the two reads: the state log gives "pelko.json" and
        // the activity gives "wrongResponse". A wrong or missing target gives "wrongResponse" in
        // both.
        const char* stateLog;
        const char* activity;
    } rows[] = {
        {"empty lists",
         {{"state_log", boost::json::array{}}, {"activity", boost::json::array{}}},
         "ok",
         "ok"},
        {"no lists", {}, "pelko.json", "wrongResponse"},
        {"another incarnation",
         {{"target", FakeHost::target("b", "d")},
          {"state_log", boost::json::array{}},
          {"activity", boost::json::array{}}},
         "wrongResponse",
         "wrongResponse"},
        {"no target",
         {{"target", nullptr},
          {"state_log", boost::json::array{}},
          {"activity", boost::json::array{}}},
         "wrongResponse",
         "wrongResponse"},
    };
    for (const auto& row : rows) {
        auto reply = row.reply;
        auto script = [reply](const FakeHost::Request& r) {
            // Starts with the right target and lets the row override it. In "another incarnation"
            // the echoed c becomes d; in "no target" it becomes null and is then erased. No other
            // status fields are set, so the state log read must manage without them.
            boost::json::object fields{{"target", FakeHost::targetOf(r)}};
            for (const auto& [key, value] : reply)
                fields[key] = value;
            if (fields.at("target").is_null())
                fields.erase("target");
            return FakeHost::ok(r, fields);
        };
        host_.on("session.status", script);
        host_.on("session.activity", script);
        EXPECT_EQ(failureOf([&] {
                      run([&] { return local_client::sessions::sessionStateLog(*client_, at); });
                  }),
                  row.stateLog)
            << row.why;
        EXPECT_EQ(failureOf([&] {
                      run([&] { return local_client::sessions::sessionActivity(*client_, at); });
                  }),
                  row.activity)
            << row.why;
    }
}

TEST_F(SessionStatusTest, OwnerProofWithoutAPromptIsRefused) {
    host_.on("session.status",
             [](const FakeHost::Request& r) { return FakeHost::refusal(r, "OwnerProofRequired"); });
    run([&] { return client_->connect(); });
    // Read after connecting, because the read below must run in the generation of the live
    // connection to reach the host and be refused by it.
    const Uuid generation = state().generation;
    EXPECT_EQ(failureOf([&] {
                  run([&] {
                      return local_client::sessions::sessionStatusInGeneration(*client_, target(),
                                                                               generation);
                  });
              }),
              "refused:OwnerProofRequired");
    // The dispatch read retries after a lost connection, but a refusal is an answer and is passed
    // on as it came.
    EXPECT_EQ(failureOf([&] {
                  run([&] {
                      return local_client::sessions::sessionStatusForDispatch(*client_, target());
                  });
              }),
              "refused:OwnerProofRequired");
}

TEST_F(SessionStatusTest, AnOldGenerationSendsNothing) {
    serveStatus();
    // Taken before connecting. The connect and disconnect that follow leave this value behind, and
    // the read made with it must end without a request.
    const Uuid old = state().generation;
    run([&] { return client_->connect(); });
    run([&] { return client_->disconnect(); });
    EXPECT_EQ(failureOf([&] {
                  run([&] {
                      return local_client::sessions::sessionStatusInGeneration(*client_, target(),
                                                                               old);
                  });
              }),
              "disconnected");
    EXPECT_EQ(host_.requestCount("session.status"), 0u);
}

TEST_F(SessionStatusTest, TheDispatchReadRecoversOnceWithOrWithoutAConnectionAtTheStart) {
    // Every read drops the connection, or answers from the `good`-th read on.
    auto serve = [this](int good, std::string secondCode = {}) {
        // Shared, so that the count lives on with the handler after serve has returned.
        auto reads = std::make_shared<std::atomic<int>>(0);
        host_.on("session.status", [reads, good, secondCode](const FakeHost::Request& r) {
            const int n = ++*reads;
            // The second read is checked first, so a code wins over `good`. With good 2 and no
            // code, read 1 is dropped and read 2 answered; with good 0 and a code, read 1 is
            // dropped and read 2 refused.
            if (n == 2 && !secondCode.empty())
                return FakeHost::refusal(r, secondCode);
            return good != 0 && n >= good ? FakeHost::status(r) : FakeHost::drop();
        });
    };
    struct Row {
        const char* why;
        bool connectFirst;
        // The first read that gets an answer; 0 means that none does.
        int good;
        std::string secondCode;
        const char* expected;
        // Two in each row: the read and a single repeat. The first row drops both and must then
        // give up instead of trying a third time.
        std::size_t reads;
    } rows[] = {
        {"no connection at the start: the read after connecting is sent once more", false, 0, "",
         "disconnected", 2},
        {"no connection at the start: the second read after connecting answers", false, 2, "", "ok",
         2},
        {"a lost connection is read again after reconnecting", true, 2, "", "ok", 2},
        {"the second read's error is returned", true, 0, "SessionNotFound",
         "refused:SessionNotFound", 2},
    };
    for (const auto& row : rows) {
        // A fresh client for each row, so no connection or generation carries over. The host stays
        // the same, which is why its reads are counted from `before`.
        client_ = makeClient();
        host_.on("session.status", {});
        const std::size_t before = host_.requestCount("session.status");
        if (row.connectFirst)
            run([&] { return client_->connect(); });
        // Installed after the optional connect, with a read counter that starts at zero for this
        // row.
        serve(row.good, row.secondCode);
        EXPECT_EQ(failureOf([&] {
                      auto read = run([&] {
                          return local_client::sessions::sessionStatusForDispatch(*client_,
                                                                                  target());
                      });
                      // Reached only when the read succeeds; failing rows leave the lambda before
                      // these checks.
                      EXPECT_EQ(read.status.target, target());
                      // After a recovery the preparation must carry the generation of the new
                      // connection, not that of the lost one.
                      EXPECT_EQ(read.preparation.generation, state().generation);
                  }),
                  row.expected)
            << row.why;
        EXPECT_EQ(host_.requestCount("session.status") - before, row.reads) << row.why;
        run([&] { return client_->disconnect(); });
    }
}

TEST_F(SessionStatusTest, ADisconnectDuringTheDispatchReadIsDisconnected) {
    host_.on("session.status", [](const FakeHost::Request& r) {
        // The delay holds the reply back, so the disconnect arrives while the read is still
        // waiting.
        return delayed(FakeHost::status(r), std::chrono::milliseconds(300));
    });
    run([&] { return client_->connect(); });
    // Started without waiting for its end, because the test has to act while it is under way.
    auto outcome =
        start([&] { return local_client::sessions::sessionStatusForDispatch(*client_, target()); });
    // Disconnecting before the host has seen the request would test a read that was never sent.
    runUntil([&] { return host_.requestCount("session.status") == 1; });
    auto stop = start([&] { return client_->disconnect(); });
    runUntil([&] { return outcome->done() && stop->done(); });
    EXPECT_EQ(outcome->value, "disconnected");
    // One request on one connection: a disconnect the caller asked for is not recovered from,
    // unlike a connection the host drops.
    EXPECT_EQ(host_.requestCount("session.status"), 1u);
    EXPECT_EQ(host_.connectionCount(), 1u);
}

TEST_F(SessionStatusTest, NewTargetsShareOnlyTheHost) {
    // No connect comes first, so this call has to open the connection that supplies the host
    // identity. The second call uses the same one, as the count at the end shows.
    auto first = run([&] { return local_client::sessions::newSessionTarget(*client_); });
    auto second = run([&] { return local_client::sessions::newSessionTarget(*client_); });
    EXPECT_EQ(first.host, CoreIdentity::fromHex(FakeHost::hostIdentity()));
    EXPECT_EQ(first.host, second.host);
    EXPECT_NE(first.session, second.session);
    EXPECT_NE(first.incarnation, second.incarnation);
    EXPECT_NE(first.session, first.incarnation);
    EXPECT_EQ(host_.connectionCount(), 1u);
}

} // namespace
} // namespace pelko
