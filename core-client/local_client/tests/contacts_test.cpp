/*
 * Checks contact changes, which go out as commands under an id chosen by the caller, and contact
 * reads, which return the host's reply byte for byte. A change becomes an op with its own keys,
 * and its id is recorded, so using it a second time fails before anything is sent. A read picks
 * its own id and keeps it if the connection drops and the request has to be repeated. The tests
 * script the fake host for an op, make the call, and compare the requests the host received with
 * the expected keys.
 */
#include "core-client/local_client/local_core_contacts.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using Change = CoreContactChange;

class ContactsTest : public ReservedCommandFixture {
  protected:
    // The body the host received, without the keys every request carries.
    static boost::json::object ownKeys(FakeHost::Request r) {
        // The request came in by value, so erasing from it leaves the caller's copy whole for its
        // other checks. Erasing a key that is absent does nothing.
        for (auto key : {"op", "id", "command_id"})
            r.body.erase(key);
        return r.body;
    }
};

TEST_F(ContactsTest, EachChangeSendsItsOwnKeys) {
    const CoreSessionTarget agent = target();
    // The text form in which the agent from target() is expected under "session".
    const std::string session(32, 'b');
    // The keys are compared as a whole, so an extra key fails a row as surely as a missing one.
    // Values that look like defaults must still be sent: level 0, an empty text and an expiry of
    // -5 all appear. Approving an exchange and approving a message share one op, with the
    // message's id under "exchange".
    struct Row {
        const char* why;
        Change change;
        std::optional<std::string> name;
        std::string op;
        boost::json::object keys;
    } rows[] = {
        {"invite without a name", {Change::Invite{}}, std::nullopt, "contact.invite", {}},
        {"invite with a name", {Change::Invite{}}, "Ana", "contact.invite", {{"name", "Ana"}}},
        {"accept",
         {Change::Accept{"pelko://x"}},
         std::nullopt,
         "contact.accept",
         {{"link", "pelko://x"}}},
        {"approve",
         {Change::Approve{"ex", "c1"}},
         std::nullopt,
         "contact.approve",
         {{"exchange", "ex"}, {"confirm", "c1"}}},
        {"reject", {Change::Reject{"ex"}}, std::nullopt, "contact.reject", {{"exchange", "ex"}}},
        {"revoke", {Change::Revoke{"ana"}}, std::nullopt, "contact.revoke", {{"contact", "ana"}}},
        {"a message without an agent",
         {Change::ApproveMessage{"m1", "c2", std::nullopt}},
         std::nullopt,
         "contact.approve",
         {{"exchange", "m1"}, {"confirm", "c2"}}},
        {"a message with an agent",
         {Change::ApproveMessage{"m1", "c2", agent}},
         std::nullopt,
         "contact.approve",
         {{"exchange", "m1"}, {"confirm", "c2"}, {"session", session}}},
        {"trust at level 0",
         {Change::Trust{"ana", 0, std::nullopt, std::nullopt, std::nullopt}},
         std::nullopt,
         "contact.trust",
         {{"contact", "ana"}, {"trust_level", 0}}},
        {"trust with everything",
         {Change::Trust{"ana", 3, agent, 20, -5}},
         "Ana",
         "contact.trust",
         {{"contact", "ana"},
          {"trust_level", 3},
          {"session", session},
          {"limit", 20},
          {"expires_at", -5},
          {"name", "Ana"}}},
        {"ask with an empty text",
         {Change::Ask{"agent@far", "", agent}},
         std::nullopt,
         "contact.ask",
         {{"a2a_target", "agent@far"}, {"data", ""}, {"session", session}}},
    };
    for (const auto& row : rows) {
        // Several rows use the same op, so its handler is set again for each row and the latest
        // request is taken from the back of the list.
        host_.on(row.op, [](const FakeHost::Request& r) {
            return receipt(r, "dispatched", 0, {{"contact", "ana"}});
        });
        const Uuid id = Uuid::random();
        auto sent = run([&] {
            return local_client::contacts::changeContact(*client_, row.change, id, row.name);
        });
        EXPECT_EQ(sent.command.id, id) << row.why;
        EXPECT_EQ(sent.command.operation, row.op) << row.why;
        // Empty even for rows that name an agent: the agent travels in the body as "session" and
        // does not become the command's target.
        EXPECT_FALSE(sent.command.target) << row.why;
        EXPECT_EQ(sent.command.lifecycle.state, CoreCommand::State::dispatched) << row.why;
        // The caller gets the reply's body along with the command, so a field the host added to
        // its receipt can be read from it.
        EXPECT_EQ(boost::json::parse(std::string(sent.body.begin(), sent.body.end()))
                      .as_object()
                      .at("contact"),
                  "ana")
            << row.why;
        auto request = host_.requestsOf(row.op).back();
        // The caller's id serves twice, as the id of the request and as the command id inside the
        // body.
        EXPECT_EQ(request.id, id.string()) << row.why;
        EXPECT_EQ(request.body.at("command_id"), boost::json::value(id.string())) << row.why;
        EXPECT_EQ(ownKeys(request), row.keys) << row.why;
    }
}

TEST_F(ContactsTest, ACommandIdIsUsedOnceEvenAfterARefusal) {
    host_.on("contact.revoke",
             [](const FakeHost::Request& r) { return refusal(r, "ContactProfileMissing"); });
    const Uuid id = Uuid::random();
    // Uses the same id on both calls; the second differs from the first only in what the store
    // already holds.
    auto change = [&] {
        return failureOf([&] {
            run([&] {
                return local_client::contacts::changeContact(*client_, {Change::Revoke{"ana"}}, id);
            });
        });
    };
    EXPECT_EQ(change(), "refused:ContactProfileMissing");
    // The refused command stays in the store as failed, and that entry is what blocks the id
    // below.
    EXPECT_EQ(stored(id)->lifecycle.state, CoreCommand::State::failed);
    EXPECT_EQ(change(), "alreadyReserved");
    // Still one request, so the second call was turned down before it reached the host.
    EXPECT_EQ(host_.requestCount("contact.revoke"), 1u);
}

TEST_F(ContactsTest, ReadsReturnTheBodyAsTheHostSentIt) {
    // The space after the comma is deliberate: parsing the reply and writing it out again would
    // lose it, and the comparison would fail.
    const std::string body = R"({"id":"$ID","ok":true, "contacts":[{"name":"a/b"}]})";
    auto verbatim = [&](const FakeHost::Request& r) { return FakeHost::verbatim(r, body); };
    for (auto op : {"contact.list", "contact.show", "home.show"})
        host_.on(op, verbatim);
    auto textOf = [](const Bytes& b) { return std::string(b.begin(), b.end()); };
    auto expected = [&](const std::string& op) {
        // Works on a copy, since the handler and later calls still need the placeholder. It is
        // replaced by the id of the latest request for that op.
        std::string text = body;
        return text.replace(text.find("$ID"), 3, host_.requestsOf(op).back().id);
    };

    // The reply is read first: the expected text needs the id the request went out with.
    auto got = textOf(run([&] { return local_client::contacts::contacts(*client_); }));
    EXPECT_EQ(got, expected("contact.list"));
    // An empty name still counts as a name: it asks for contact.show with "contact" set to "",
    // while leaving the argument out asks for contact.list.
    got = textOf(run([&] { return local_client::contacts::contacts(*client_, ""); }));
    EXPECT_EQ(got, expected("contact.show"));
    got = textOf(run([&] { return local_client::contacts::contacts(*client_, "ana"); }));
    EXPECT_EQ(got, expected("contact.show"));
    // Given with capital letters, while the request must carry the same digits in lower case.
    auto session = CoreIdentity::fromHex("00112233445566778899AABBCCDDEEFF");
    got = textOf(run([&] { return local_client::contacts::showHome(*client_, session); }));
    EXPECT_EQ(got, expected("home.show"));

    auto list = host_.requestsOf("contact.list");
    ASSERT_EQ(list.size(), 1u);
    EXPECT_EQ(ownKeys(list[0]), boost::json::object{});
    auto shows = host_.requestsOf("contact.show");
    ASSERT_EQ(shows.size(), 2u);
    EXPECT_EQ(ownKeys(shows[0]), (boost::json::object{{"contact", ""}}));
    EXPECT_EQ(ownKeys(shows[1]), (boost::json::object{{"contact", "ana"}}));
    // Two separate reads get separate ids, unlike one read that is repeated after a lost
    // connection.
    EXPECT_NE(shows[0].id, shows[1].id);
    EXPECT_EQ(ownKeys(host_.requestsOf("home.show")[0]),
              (boost::json::object{{"session", "00112233445566778899aabbccddeeff"}}));
}

TEST_F(ContactsTest, AReadLostWithItsConnectionIsAskedAgainUnderTheSameId) {
    int sends = 0;
    host_.on("contact.list", [&](const FakeHost::Request& r) {
        // The counter is raised before the comparison, so the first request loses its connection
        // and the second is answered.
        return ++sends == 1 ? FakeHost::drop() : FakeHost::ok(r);
    });
    // The result is not looked at; the call just has to return without an error although its first
    // request was lost.
    run([&] { return local_client::contacts::contacts(*client_); });
    auto sent = host_.requestsOf("contact.list");
    ASSERT_EQ(sent.size(), 2u);
    // The repeat is the same request to the host, not a new one.
    EXPECT_EQ(sent[0].id, sent[1].id);
}

} // namespace
} // namespace pelko
