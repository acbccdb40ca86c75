#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/sessions/core_request_trace.h"
#include "core/platform/logger.h"

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;
using namespace std::chrono_literals;

using ExchangeTest = ClientFixture;

LocalCoreRequest read(const std::string& op) {
    return LocalCoreRequest(op, Uuid::random());
}

TEST_F(ExchangeTest, RepliesThatAnswerAnotherRequestDropTheConnection) {
    struct Row {
        const char* why;
        FakeHost::Action (*make)(const FakeHost::Request&);
    } rows[] = {
        {"another correlation",
         [](const FakeHost::Request& r) {
             auto action = FakeHost::ok(r);
             action.reply->correlation[0] ^= 0xff;
             return action;
         }},
        {"lower-case id",
         [](const FakeHost::Request& r) {
             FakeHost::Request lower = r;
             std::transform(lower.id.begin(), lower.id.end(), lower.id.begin(),
                            [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
             return FakeHost::ok(lower);
         }},
        {"kind 3 with the right correlation",
         [](const FakeHost::Request& r) {
             auto action = FakeHost::ok(r);
             action.reply->kind = 3;
             return action;
         }},
        {"kind 1",
         [](const FakeHost::Request& r) {
             auto action = FakeHost::ok(r);
             action.reply->kind = 1;
             return action;
         }},
    };
    std::size_t connections = 0;
    for (const auto& row : rows) {
        host_.on("session.list", row.make);
        EXPECT_EQ(failureOf([&] {
                      auto request = read("session.list");
                      run([&] { return client_->sendRequest(request); });
                  }),
                  "wrongResponse")
            << row.why;
        EXPECT_FALSE(state().connected) << row.why;
        EXPECT_EQ(host_.connectionCount(), ++connections) << row.why;
    }
    // The next request connects again, under the same generation.
    const Uuid generation = state().generation;
    host_.on("session.list", [](const FakeHost::Request& r) { return FakeHost::ok(r); });
    auto request = read("session.list");
    auto reply = run([&] { return client_->sendRequest(request); });
    EXPECT_TRUE(reply.response.succeeded);
    EXPECT_EQ(host_.connectionCount(), connections + 1);
    EXPECT_EQ(state().generation, generation);
}

// Each request frame is written in the buffer of the one before: a short request after a long
// one carries only its own bytes, and every reply answers its own request.
TEST_F(ExchangeTest, RequestsOfEverySizeInTurnCarryExactlyTheirOwnData) {
    host_.on("session.input", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"text", r.body.at("data")}});
    });
    const std::string sizes[] = {std::string(1'500'000, 'l'), "s", "", std::string(300, 'm'),
                                 std::string(2'000'000, 'x')};
    std::size_t kept = 0;
    for (bool keep : {true, false}) {
        host_.keepRequests(keep);
        for (const auto& data : sizes) {
            auto request = read("session.input");
            request.data = data;
            auto reply = run([&] { return client_->sendRequest(request); });
            EXPECT_EQ(reply.response.text, data);
            EXPECT_EQ(*reply.response.id, request.id);
            if (keep) {
                EXPECT_EQ(host_.last("session.input").body.at("data"), data.c_str());
            }
        }
        if (keep)
            kept = host_.requestCount("session.input");
    }
    // Unkept requests were answered but left no record.
    EXPECT_EQ(kept, std::size(sizes));
    EXPECT_EQ(host_.requestCount("session.input"), std::size(sizes));

    // A host that does not parse bodies still reads each request's op and id.
    host_.keepRequests(true);
    host_.parseBodies(false);
    host_.on("session.input", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"text", r.body.empty() ? "unparsed" : "parsed"}});
    });
    auto request = read("session.input");
    request.data = sizes[0];
    EXPECT_EQ(run([&] { return client_->sendRequest(request); }).response.text, "unparsed");
    EXPECT_EQ(host_.last("session.input").id, request.id);
    EXPECT_EQ(host_.connectionCount(), 1u);
}

// A prepared answer is written from its shared parts: the client reads the same body as from
// the verbatim text, whole or written in two steps.
TEST_F(ExchangeTest, PreparedAnswersReadAsTheirVerbatimText) {
    const std::string texts[] = {
        R"({"id":"$ID","ok":true})",
        R"({"ok":true,"id":"$ID"})",
        R"({"text":")" + std::string(300'000, 'r') + R"(","id":"$ID","ok":true,"error":"x"})",
        R"({"id":"$ID","text":")" + std::string(200'000, 's') + R"(","ok":true})",
    };
    for (const auto& text : texts) {
        for (bool split : {false, true}) {
            SCOPED_TRACE(text.substr(0, 40) + (split ? " split" : ""));
            auto steps = [split](FakeHost::Action action) {
                action.splitAroundDelay = split;
                action.delay = std::chrono::milliseconds(split ? 2 : 0);
                return action;
            };
            host_.on("verbatim", [&](const FakeHost::Request& r) {
                return steps(FakeHost::verbatim(r, text));
            });
            host_.on("prepared", [&, prepared = FakeHost::prepared(text)](
                                     const FakeHost::Request& r) { return steps(prepared(r)); });
            const auto verbatim = read("verbatim");
            const auto prepared = read("prepared");
            auto expected = run([&] { return client_->sendRequest(verbatim); });
            auto reply = run([&] { return client_->sendRequest(prepared); });
            const auto named = [](const std::string& body, const std::string& id) {
                std::string out = body;
                if (auto at = out.find(id); at != std::string::npos)
                    out.replace(at, id.size(), "$ID");
                return out;
            };
            EXPECT_EQ(named(toString(*reply.body), prepared.id),
                      named(toString(*expected.body), verbatim.id));
            EXPECT_EQ(reply.response.text, expected.response.text);
        }
    }
    EXPECT_EQ(host_.connectionCount(), 1u);
}

TEST_F(ExchangeTest, NothingIsSentOnAnOldGenerationOrWhenConnectingIsForbidden) {
    auto idle = read("session.list");
    EXPECT_EQ(
        failureOf([&] { run([&] { return client_->sendRequest(idle, std::nullopt, true); }); }),
        "disconnected");
    EXPECT_EQ(host_.connectionCount(), 0u);
    EXPECT_FALSE(state().connecting);

    run([&] { return client_->connect(); });
    const Uuid old = state().generation;
    run([&] { return client_->disconnect(); });
    run([&] { return client_->connect(); });
    const std::size_t before = host_.requests().size();
    auto stale = read("session.list");
    EXPECT_EQ(failureOf([&] { run([&] { return client_->sendRequest(stale, old); }); }),
              "disconnected");
    EXPECT_EQ(host_.requests().size(), before);
    EXPECT_TRUE(state().connected);
}

TEST_F(ExchangeTest, RefusalsKeepTheConnectionOtherFailuresDropIt) {
    struct Row {
        const char* why;
        FakeHost::Action (*make)(const FakeHost::Request&);
        const char* expected;
        bool keeps;
    } rows[] = {
        {"refused by the host",
         [](const FakeHost::Request& r) { return FakeHost::refuse(r, "HostCapacity"); },
         "host:HostCapacity", true},
        {"a success with an error text",
         [](const FakeHost::Request& r) {
             return FakeHost::ok(r, {{"error", "ignored"}});
         },
         "ok", true},
        {"dropped mid-frame",
         [](const FakeHost::Request& r) {
             auto action = FakeHost::ok(r, {{"pad", std::string(100, 'x')}});
             action.close = FakeHost::Action::Close::midFrame;
             return action;
         },
         "disconnected", false},
        {"past the deadline",
         [](const FakeHost::Request& r) { return delayed(FakeHost::ok(r), 500ms); }, "timedOut",
         false},
        {"not a reply body",
         [](const FakeHost::Request& r) {
             auto action = FakeHost::ok(r);
             action.reply->body = toBytes("[1]");
             return action;
         },
         "pelko.json", false},
    };
    LocalCoreSocketOptions options;
    options.exchangeTimeout = 200ms;
    for (const auto& row : rows) {
        auto client = makeClient(options);
        run([&] { return client->connect(); });
        const std::size_t connections = host_.connectionCount();
        host_.on("session.list", row.make);
        auto request = read("session.list");
        EXPECT_EQ(failureOf([&] { run([&] { return client->sendRequest(request); }); }),
                  row.expected)
            << row.why;
        EXPECT_EQ(run([&] { return client->state(); }).connected, row.keeps) << row.why;
        EXPECT_EQ(host_.connectionCount(), connections) << row.why;
        run([&] { return client->disconnect(); });
    }
}

TEST_F(ExchangeTest, TraceKeepsARefusalsDetailWithoutItsSecrets) {
    auto& trace = CoreRequestTrace::shared();
    trace.clear();
    trace.enable();
    const std::string token =
        "Bearer eyJhbGciOiJIUzI1NiJ9.eyJzdWIiOiIxMjM0NTY3ODkwIn0.c2lnbmF0dXJl";
    host_.on("session.list", [token](const FakeHost::Request& r) {
        return FakeHost::refuse(
            r, "Busy", {{"detail", boost::json::object{{"message", "upstream said " + token}}}});
    });
    auto request = read("session.list");
    EXPECT_EQ(failureOf([&] { run([&] { return client_->sendRequest(request); }); }), "host:Busy");
    auto entries = trace.entries();
    ASSERT_FALSE(entries.empty());
    const auto& last = entries.back();
    EXPECT_EQ(last.operation, "session.list");
    EXPECT_EQ(last.correlation, CoreRequestTrace::correlationText(*Uuid::parse(request.id)));
    EXPECT_EQ(last.error, "Busy");
    ASSERT_TRUE(last.detail);
    EXPECT_EQ(last.detail->find("eyJhbGciOiJIUzI1NiJ9"), std::string::npos) << *last.detail;
    EXPECT_NE(last.detail->find("upstream said"), std::string::npos);

    // Mutations: a command id outside "command.receipt". Each request under a command id that is
    // a UUID leaves a debug line pairing the two.
    trace.clear();
    auto log = std::make_shared<platform::MemoryLogSink>();
    platform::ScopedLogSink capturing(log);
    std::vector<std::string> expectedLines;
    for (std::string op : {"session.input", "command.receipt"}) {
        host_.on(op, [](const FakeHost::Request& r) { return FakeHost::ok(r); });
        auto command = read(op);
        command.commandID = Uuid::random().string();
        expectedLines.push_back("RPC correlation=" + command.id + " command=" + *command.commandID);
        run([&] { return client_->sendRequest(command); });
    }
    // A command id that is no UUID names no command.
    auto unnamed = read("session.input");
    unnamed.commandID = "not-a-uuid";
    run([&] { return client_->sendRequest(unnamed); });
    entries = trace.entries();
    ASSERT_EQ(entries.size(), 3u);
    EXPECT_TRUE(entries[0].mutation);
    EXPECT_FALSE(entries[1].mutation);
    EXPECT_FALSE(entries[2].mutation);
    std::vector<std::string> lines;
    for (const auto& record : log->records()) {
        if (record.format.rfind("RPC correlation=", 0) == 0) {
            EXPECT_EQ(record.category, "host");
            EXPECT_EQ(record.level, platform::LogLevel::debug);
            lines.push_back(record.message);
        }
    }
    EXPECT_EQ(lines, expectedLines);
}

TEST(CoreRequestTraceTest, KeepsTheLatestSixteenAndCountsTheDropped) {
    CoreRequestTrace trace;
    trace.record("off", Uuid::random(), false);
    EXPECT_TRUE(trace.entries().empty());
    trace.enable();
    for (int i = 0; i < 20; ++i)
        trace.record("op" + std::to_string(i), Uuid::random(), false);
    auto entries = trace.entries();
    ASSERT_EQ(entries.size(), CoreRequestTrace::kCapacity);
    EXPECT_EQ(entries.front().operation, "op4");
    EXPECT_EQ(trace.dropped(), 4);
}

} // namespace
} // namespace pelko
