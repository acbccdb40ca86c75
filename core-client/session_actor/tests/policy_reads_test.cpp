// A session reads its approval policy and its grants for its own target, as the host wrote them.

#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/session_actor/core_session.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

class SessionPolicyReadsTest : public ReservedCommandFixture {
  protected:
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        // The 'e' given here returns in the expected target("b", "e") below, so a request that
        // named some other session would not match.
        session_ = std::make_shared<CoreSession>(target('e'), client_);
    }
    void TearDown() override {
        session_.reset();
        ReservedCommandFixture::TearDown();
    }
    std::shared_ptr<CoreSession> session_;
};

TEST_F(SessionPolicyReadsTest, EachReadNamesTheSessionsTarget) {
    // One body answers all three reads. It is compared as text, so the key order and the extra x
    // must come through untouched, which parsing and writing it again could lose.
    const std::string body = R"({"id":"$ID","ok":true,"grants":[],"default_level":1,"x":0})";
    struct Row {
        const char* op;
        std::function<async::Awaitable<Bytes>(CoreSession&)> read;
        // Empty means that the request must not have a provider_request_id key at all.
        std::optional<std::string> requestID;
    } rows[] = {
        {"policy.show", [](CoreSession& s) { return s.approvalPolicy(); }, std::nullopt},
        {"grant.list", [](CoreSession& s) { return s.grants(false); }, std::nullopt},
        {"grant.explain", [](CoreSession& s) { return s.grants(true, "req-9"); }, "req-9"},
    };
    for (const auto& row : rows) {
        // The handler refers to body, which outlives the loop and so every read made in it.
        host_.on(row.op, [&](const FakeHost::Request& r) { return FakeHost::verbatim(r, body); });
        auto got = run([&] { return row.read(*session_); });
        auto request = host_.last(row.op);
        std::string expected = body;
        // Puts the request's own id in place of the three characters of $ID, giving the text the
        // host sent.
        expected.replace(expected.find("$ID"), 3, request.id);
        EXPECT_EQ(std::string(got.begin(), got.end()), expected) << row.op;
        EXPECT_EQ(request.body.at("target"), FakeHost::target("b", "e")) << row.op;
        // The session is named through target alone.
        EXPECT_FALSE(request.body.contains("session")) << row.op;
        if (row.requestID)
            EXPECT_EQ(request.body.at("provider_request_id"), boost::json::value(*row.requestID))
                << row.op;
        else
            EXPECT_FALSE(request.body.contains("provider_request_id")) << row.op;
    }
}

} // namespace
} // namespace pelko
