/*
 * Calls CoreSession methods against a scripted fake host and checks the JSON that reaches it, the
 * events recorded and the rows left in the local store. SetUp gives the command ops a handler that
 * answers with a receipt, so a test runs a call through `run` and then reads the request back from
 * `host_`. The session under test is "b" in incarnation 'c'; 'd' stands for a resumed incarnation
 * and 'e' for a foreign one. Requests and stored commands build up within a test, so checks look
 * at the latest request of an op or compare counts taken before and after.
 */
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/session_actor/core_session.h"
#include "core-storage/drafts/draft_operations.h"

#include <algorithm>
#include <functional>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using Send = std::function<async::Awaitable<CorePendingCommand>(CoreSession&, Uuid)>;
namespace analytics = analytics_contract;

// Receipts for every command a session sends, and a hello offering `capabilities`.
class CoreSessionTest : public ReservedCommandFixture {
  protected:
    // The base SetUp comes first, because the session is built on `client_` and the handlers are
    // put on `host_`. Tests that use "contact.list", "session.status" or "command.receipt" script
    // those themselves, as the list of ops below does not hold them.
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        session_ = std::make_shared<CoreSession>(target(), client_);
        // A fixed identity makes the incarnation a resume asks for predictable. It has to differ
        // from the session's own 'c': a resume that draws 'c' again fails, as a later test checks.
        session_->useRandomIdentity([] { return identity('d'); });
        for (const char* op :
             {"session.message", "session.unqueue", "session.input", "session.answer",
              "session.approve", "session.deny", "session.resize", "session.interrupt",
              "session.stop", "session.kill", "home.set", "contact.revoke", "session.resume"})
            host_.on(op, [](const FakeHost::Request& r) {
                // Input counts its bytes; every other command is sent with a total of 0.
                const auto* data = r.body.if_contains("data");
                // The receipt's total has to agree with the bytes the client sent.
                // "session.message" also carries `data`, yet its total is 0, so the op is tested
                // and not just the presence of the key.
                const bool counted = r.op == "session.input" && data && data->is_string();
                // The receipt of a command the client does not know names the session it
                // acted on.
                boost::json::object more;
                if (r.op == "home.set")
                    more["target"] = wireTarget();
                return receipt(r, "dispatched", counted ? data->as_string().size() : 0, more);
            });
        // The default host offers no capability; a test that needs one calls `offer` again, which
        // puts a new hello handler in place.
        offer({});
    }
    // Letting go of the session makes its client disconnect, so this happens while the base
    // fixture's parts still stand.
    void TearDown() override {
        session_.reset();
        ReservedCommandFixture::TearDown();
    }
    // Sets what the host answers to the next hello. A client that is already connected keeps the
    // capabilities it was greeted with, so changing them midway through a test also takes a
    // disconnect. The list is captured by value because the handler outlives this call.
    void offer(std::vector<std::string> capabilities) {
        host_.on("hello", [capabilities](const FakeHost::Request& r) {
            return FakeHost::hello(r, capabilities);
        });
    }
    // The session's target as JSON. The session part stays "b"; `incarnation` is a single letter,
    // 'c' for the session under test and 'd' for the one a resume moves to.
    static boost::json::object wireTarget(char incarnation = 'c') {
        return FakeHost::target("b", std::string(1, incarnation));
    }
    // The body of a command under `id`: its own keys, then `more`.
    static boost::json::object command(const std::string& op, const Uuid& id,
                                       boost::json::object more, bool targeted = true) {
        // The command id travels twice, as the request's `id` and as `command_id`. Requests that
        // reserve nothing, such as "contact.list", carry no `command_id`.
        boost::json::object body{{"id", id.string()}, {"op", op}, {"command_id", id.string()}};
        // `targeted` is false for "home.set" and "contact.revoke", which send no target, and for
        // "session.resume", whose target names the new incarnation and arrives through `more`.
        if (targeted)
            body["target"] = wireTarget();
        for (auto& [key, value] : more)
            body[key] = value;
        return body;
    }
    std::size_t requests() { return host_.requests().size(); }
    // Counts the events that match in kind, outcome, value and connection together, so an event
    // with one wrong field shows up as a missing count. Denials are counted under the same kind as
    // approvals.
    std::size_t approvals() {
        auto all = events();
        return static_cast<std::size_t>(std::count_if(all.begin(), all.end(), [](const auto& e) {
            return e.kind == analytics::Event::approvalUsed &&
                   e.outcome == analytics::Outcome::started && e.value == 1 &&
                   e.connection == analytics::Connection::local;
        }));
    }

    std::shared_ptr<CoreSession> session_;
};

// Each row makes one call and compares the whole body, so a surplus key fails the row just as a
// missing one does. That is how rows prove that an option left unset is not sent.
TEST_F(CoreSessionTest, EachOperationSendsExactlyItsRequest) {
    const Uuid queued = *Uuid::parse("0F1E2D3C-4B5A-4968-8776-655443322110");
    // `payload` is the byte total expected in the pending command's lifecycle. It stands last with
    // a default of 0, so that rows which do not send input can leave it out.
    struct Row {
        const char* why;
        std::vector<std::string> capabilities;
        Send send;
        std::function<boost::json::object(const Uuid&)> expected;
        std::uint64_t payload = 0;
    };
    // A resume addresses the incarnation to be created, 'd' from the fixed identity, and names the
    // one it continues from, 'c', in `resume_from`.
    const boost::json::object resumed{{"target", wireTarget('d')}, {"resume_from", wireTarget()}};
    // Builds on `command` with `targeted` false, since `resumed` already brings the target. The
    // rows capture this lambda by value.
    auto resume = [resumed](const Uuid& id, boost::json::object more) {
        boost::json::object body = command("session.resume", id, resumed, false);
        for (auto& [key, value] : more)
            body[key] = value;
        return body;
    };
    const std::vector<Row> rows = {
        {"queue after the turn",
         {},
         [](CoreSession& s, Uuid id) { return s.queueMessage("next", id); },
         [](const Uuid& id) {
             return command("session.message", id, {{"data", "next"}, {"deliver", "after_turn"}});
         }},
        {"steer",
         {},
         [](CoreSession& s, Uuid id) { return s.steerMessage("now", id); },
         [](const Uuid& id) {
             return command("session.message", id, {{"data", "now"}, {"deliver", "steer"}});
         }},
        {"unqueue",
         {},
         [queued](CoreSession& s, Uuid id) { return s.unqueue(queued, id); },
         [queued](const Uuid& id) {
             return command("session.unqueue", id, {{"queued", queued.string()}});
         }},
        {"input counts its UTF-8 bytes",
         {},
         [](CoreSession& s, Uuid id) { return s.input("h\xC3\xA9llo", std::nullopt, id); },
         [](const Uuid& id) {
             // The total is in bytes, not characters: 1 for "h", 2 for the accented letter and 3
             // for "llo" give 6, although the text has 5 characters.
             return command("session.input", id, {{"data", "h\xC3\xA9llo"}});
         },
         6},
        {"input with a confirmation",
         {},
         [](CoreSession& s, Uuid id) { return s.input("rm", std::string("yes"), id); },
         [](const Uuid& id) {
             // The confirmation is left out of the total: "rm" alone makes the 2 bytes, and "yes"
             // adds nothing.
             return command("session.input", id, {{"data", "rm"}, {"confirm", "yes"}});
         },
         2},
        {"answer",
         {},
         [](CoreSession& s, Uuid id) {
             LocalCoreAnswer a{"q1", "Yes", std::vector<std::string>{"a", "b"}};
             return s.answer({a}, "req-1", id);
         },
         [](const Uuid& id) {
             // `{"a", "b"}` becomes a JSON array here. Boost.JSON reads a braced list as an object
             // only when each element is itself a pair that starts with a string.
             return command(
                 "session.answer", id,
                 {{"provider_request_id", "req-1"},
                  {"answers",
                   boost::json::array{boost::json::object{
                       {"question", "q1"}, {"text", "Yes"}, {"selections", {"a", "b"}}}}}});
         }},
        {"approve without the session flag sends no for_session",
         {},
         [](CoreSession& s, Uuid id) { return s.approve("req-2", id); },
         [](const Uuid& id) {
             return command("session.approve", id, {{"provider_request_id", "req-2"}});
         }},
        {"approve for the session with a confirmation",
         {},
         [](CoreSession& s, Uuid id) { return s.approve("req-2", id, std::string("ok"), true); },
         [](const Uuid& id) {
             return command(
                 "session.approve", id,
                 {{"provider_request_id", "req-2"}, {"confirm", "ok"}, {"for_session", true}});
         }},
        {"deny with a reason",
         {},
         [](CoreSession& s, Uuid id) { return s.deny("req-3", id, std::string("no")); },
         [](const Uuid& id) {
             // The reason for a denial travels under `data`, the key that messages and input use
             // for their text, but it does not count towards the total, which stays 0.
             return command("session.deny", id, {{"provider_request_id", "req-3"}, {"data", "no"}});
         }},
        {"interrupt",
         {},
         [](CoreSession& s, Uuid id) { return s.control(CoreSession::Control::interrupt, id); },
         [](const Uuid& id) { return command("session.interrupt", id, {}); }},
        {"a resize by control is 80 by 24",
         {},
         [](CoreSession& s, Uuid id) { return s.control(CoreSession::Control::resize, id); },
         [](const Uuid& id) {
             // `control` has no parameter for a size, so a resize sent through it falls back to 80
             // columns by 24 rows; `resize` is the call that takes real dimensions.
             return command("session.resize", id, {{"columns", 80}, {"rows", 24}});
         }},
        {"resize",
         {},
         [](CoreSession& s, Uuid id) { return s.resize(132, 40, id); },
         [](const Uuid& id) {
             return command("session.resize", id, {{"columns", 132}, {"rows", 40}});
         }},
        // One edit per "home.set": only its own case's keys travel.
        {"home set of a role without a description",
         {},
         [](CoreSession& s, Uuid id) { return s.homeSet(CoreHomeEdit::role("reviewer"), id); },
         [](const Uuid& id) {
             // The session is named by its bare 32-character identity under `session`. No
             // incarnation travels, which is why the body is built untargeted.
             return command("home.set", id,
                            {{"session", std::string(32, 'b')}, {"role_name", "reviewer"}}, false);
         }},
        {"home set of a role with its description",
         {},
         [](CoreSession& s, Uuid id) {
             return s.homeSet(CoreHomeEdit::role("reviewer", "reads diffs"), id);
         },
         [](const Uuid& id) {
             return command("home.set", id,
                            {{"session", std::string(32, 'b')},
                             {"role_name", "reviewer"},
                             {"description", "reads diffs"}},
                            false);
         }},
        {"home set of the instructions",
         {},
         [](CoreSession& s, Uuid id) {
             return s.homeSet(CoreHomeEdit::instructions("be brief"), id);
         },
         [](const Uuid& id) {
             return command("home.set", id,
                            {{"session", std::string(32, 'b')}, {"instructions", "be brief"}},
                            false);
         }},
        {"home set of the memory",
         {},
         [](CoreSession& s, Uuid id) { return s.homeSet(CoreHomeEdit::memory(""), id); },
         [](const Uuid& id) {
             // An empty memory is still an edit and travels as "". Leaving the key out would send
             // a "home.set" that changes nothing, unlike a role's description, which is dropped
             // when it is not given.
             return command("home.set", id, {{"session", std::string(32, 'b')}, {"memory", ""}},
                            false);
         }},
        {"home set appending to the memory",
         {},
         [](CoreSession& s, Uuid id) {
             return s.homeSet(CoreHomeEdit::appendMemory("uses tabs"), id);
         },
         [](const Uuid& id) {
             return command("home.set", id,
                            {{"session", std::string(32, 'b')}, {"append_memory", "uses tabs"}},
                            false);
         }},
        {"contact change carries no name",
         {},
         [](CoreSession& s, Uuid id) {
             return s.changeContact(CoreContactChange{CoreContactChange::Revoke{"ana"}}, id);
         },
         [](const Uuid& id) {
             // Neither a target nor a `session` key is sent, so the body holds nothing about the
             // session the change was made from.
             return command("contact.revoke", id, {{"contact", "ana"}}, false);
         }},
        {"plain resume on a host without account failover",
         {},
         [](CoreSession& s, Uuid id) { return s.resume(id); },
         [resume](const Uuid& id) { return resume(id, {}); }},
        {"resume with a challenge, an executable, a provider and approval",
         {},
         [](CoreSession& s, Uuid id) {
             CoreSessionResume r;
             r.challenge = CoreSessionResume::Challenge{"ch-1", "resume it"};
             r.executable = "/usr/bin/codex";
             r.provider = "codex";
             r.approved = true;
             return s.resume(id, r);
         },
         [resume](const Uuid& id) {
             // Several options change their name on the wire: the challenge's answer becomes
             // `confirm`, the provider `resume_provider` and the approval `resume_approved`.
             // `carry_context` is missing because this row's host does not offer
             // "account_failover_v1".
             return resume(id, {{"challenge", "ch-1"},
                                {"confirm", "resume it"},
                                {"executable", "/usr/bin/codex"},
                                {"resume_provider", "codex"},
                                {"resume_approved", true}});
         }},
        {"resume in a fresh context",
         {"account_failover_v1"},
         [](CoreSession& s, Uuid id) {
             CoreSessionResume r;
             r.carryContext = false;
             return s.resume(id, r);
         },
         [resume](const Uuid& id) {
             // With "account_failover_v1" offered, the choice about the context is sent; the plain
             // resume above, without the capability, sends no `carry_context`.
             return resume(id, {{"carry_context", false}});
         }},
        {"resume on another account",
         {"account_failover_v1"},
         [](CoreSession& s, Uuid id) {
             CoreSessionResume r;
             r.attentionID = 42;
             return s.resume(id, r);
         },
         [resume](const Uuid& id) {
             // Setting `attentionID` is what selects the account action; there is no separate
             // option for it. `carry_context` is true because the row leaves `carryContext` at its
             // default.
             return resume(id, {{"account_action", "continue_on_another_account"},
                                {"attention_id", 42},
                                {"carry_context", true}});
         }},
    };
    for (const auto& row : rows) {
        offer(row.capabilities);
        run([&] { return client_->disconnect(); }); // the next greeting reads the new hello
        SCOPED_TRACE(row.why);
        const Uuid id = Uuid::random();
        CorePendingCommand sent;
        // `failureOf` yields "ok" when nothing is thrown, and the result leaves the lambda through
        // `sent`. A failure here ends the whole table, since the checks below would read an empty
        // command.
        ASSERT_EQ(failureOf([&] { sent = run([&] { return row.send(*session_, id); }); }), "ok");
        EXPECT_EQ(sent.id, id) << row.why;
        EXPECT_EQ(sent.lifecycle.total, row.payload) << row.why;
        const boost::json::object expected = row.expected(id);
        // Several rows share an op, and earlier requests stay recorded, so the last request of the
        // op is the one this row sent. Looking it up by op also skips the hello that follows each
        // disconnect.
        auto all = host_.requestsOf(std::string(expected.at("op").as_string()));
        ASSERT_FALSE(all.empty()) << row.why;
        EXPECT_EQ(all.back().body, expected) << row.why << "\n"
                                             << boost::json::serialize(all.back().body);
    }
}

// Both resumes fail before anything leaves the client. The first asks for another account from a
// host that offers no capability, and the count of 0 stored commands shows that the refusal comes
// before a reservation.
TEST_F(CoreSessionTest, AResumeTheHostCannotMoveSendsNothing) {
    CoreSessionResume r;
    r.attentionID = 7;
    EXPECT_EQ(failureOf([&] { run([&] { return session_->resume(Uuid::random(), r); }); }),
              "refused:AccountFailoverUnavailable");
    EXPECT_EQ(host_.requestCount("session.resume"), 0u);
    EXPECT_EQ(storedCount(), 0u);

    // A fresh incarnation that is the current one is no resume at all.
    session_->useRandomIdentity([] { return identity('c'); });
    EXPECT_EQ(failureOf([&] { run([&] { return session_->resume(Uuid::random()); }); }),
              "wrongResponse");
    EXPECT_EQ(host_.requestCount("session.resume"), 0u);
}

// A denial raises the same count as an approval, from 1 to 2. The message sent last is the control
// case: it must leave the count at 2.
TEST_F(CoreSessionTest, ApprovalsAndDenialsAreCountedOnceEach) {
    run([&] { return session_->approve("req-1", Uuid::random()); });
    EXPECT_EQ(approvals(), 1u);
    run([&] { return session_->deny("req-1", Uuid::random()); });
    EXPECT_EQ(approvals(), 2u);
    run([&] { return session_->queueMessage("x", Uuid::random()); });
    EXPECT_EQ(approvals(), 2u);
}

// Both ways of looking up a receipt compare its target with the session's own before asking the
// host, and fail with `wrongReceipt` when they differ.
TEST_F(CoreSessionTest, ReceiptsOfAnotherIncarnationAreRefusedBeforeAnythingIsSent) {
    host_.on("command.receipt", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"state", "not_found"}});
    });
    CorePendingCommand mine = run([&] { return session_->queueMessage("x", Uuid::random()); });
    // The foreign receipts are copies of a real one with just the target altered: one of
    // incarnation 'e', one without a target. The id is still known, so the refusal can come from
    // nothing but the target.
    CorePendingCommand earlier = mine;
    earlier.target = target('e');
    CorePendingCommand untargeted = mine;
    untargeted.target.reset();
    // Taken after the message was queued, so that its hello and its send are already counted and
    // any further request would show.
    const std::size_t before = requests();
    for (const auto& foreign : {earlier, untargeted}) {
        for (int check = 0; check < 2; ++check) {
            try {
                if (check == 0)
                    run([&] { return session_->requireReceipt(foreign); });
                else
                    run([&] { return session_->checkReceipt(foreign); });
                ADD_FAILURE() << "a foreign receipt was looked up";
            } catch (const CoreSessionError& e) {
                EXPECT_EQ(e.errorCase(), CoreSessionError::Case::wrongReceipt);
                EXPECT_EQ(e.description(), "This receipt belongs to another session.");
            }
        }
    }
    EXPECT_EQ(requests(), before);
    // The session's own receipt does reach the host. The count of exactly 1 below also shows that
    // the four refused lookups sent none; `found` is false because the handler answers
    // "not_found".
    auto check = run([&] { return session_->checkReceipt(mine); });
    EXPECT_FALSE(check.found);
    EXPECT_EQ(host_.requestCount("command.receipt"), 1u);
}

// Listing contacts is a plain read: it carries no `command_id` and leaves no stored command, so
// two calls are two unrelated requests with ids of their own.
TEST_F(CoreSessionTest, ContactsUseAFreshIdAndReserveNothing) {
    host_.on("contact.list", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"contacts", boost::json::array{}}});
    });
    run([&] { return session_->contacts(); });
    run([&] { return session_->contacts(); });
    auto sent = host_.requestsOf("contact.list");
    ASSERT_EQ(sent.size(), 2u);
    EXPECT_NE(sent[0].id, sent[1].id);
    for (const auto& r : sent) {
        EXPECT_FALSE(r.body.contains("command_id"));
        EXPECT_FALSE(r.body.contains("contact"));
    }
    EXPECT_EQ(storedCount(), 0u);
}

// Both sessions share one client and one store, so the command of incarnation 'e' is stored beside
// this one. The list has to leave it out by incarnation, as the session part of the target is
// meant to be the same.
TEST_F(CoreSessionTest, PendingCommandsAreThisIncarnationsOnly) {
    CorePendingCommand mine = run([&] { return session_->queueMessage("x", Uuid::random()); });
    auto other = std::make_shared<CoreSession>(target('e'), client_);
    run([&] { return other->queueMessage("y", Uuid::random()); });
    auto listed = run([&] { return session_->pendingCommands(); });
    ASSERT_EQ(listed.size(), 1u);
    EXPECT_EQ(listed[0].id, mine.id);
}

TEST_F(CoreSessionTest, ADraftIsClaimedAfterItsReservationAndBeforeItsFirstByte) {
    host_.on("session.status", [](const FakeHost::Request& r) { return FakeHost::status(r); });
    auto draft = storage::CoreDraftSnapshot::fresh("ship it");
    EXPECT_TRUE(run([&] { return session_->saveDraft(draft); }));
    EXPECT_EQ(run([&] { return session_->draft(); }), draft);

    const Uuid id = Uuid::random();
    CorePendingCommand sent = run([&] { return session_->sendDraft(draft, {}, id); });
    EXPECT_EQ(sent.lifecycle.state, CoreCommand::State::dispatched);
    // Reads the store directly: the draft is recorded under the id of the command that sent it,
    // which ties the claimed revision to that command.
    auto claimed = turn([&](storage::CoreConversationDatabase& d) {
        return storage::drafts::submittedDraft(d, id, target());
    });
    ASSERT_TRUE(claimed);
    EXPECT_EQ(*claimed, draft);
    EXPECT_EQ(host_.requestsOf("session.message").back().body.at("data"), "ship it");

    // The same revision cannot be claimed again: nothing of the second send reaches the host.
    const std::size_t messages = host_.requestCount("session.message");
    const Uuid again = Uuid::random();
    EXPECT_NE(failureOf([&] { run([&] { return session_->sendDraft(draft, {}, again); }); }), "ok");
    EXPECT_EQ(host_.requestCount("session.message"), messages);
    // The refused send still leaves a command behind. It is stored, so the reservation came before
    // the claim; it failed with 0 bytes written, so the claim came before the first byte. Together
    // these prove the order in the test's name.
    auto failed = stored(again);
    ASSERT_TRUE(failed);
    EXPECT_EQ(failed->lifecycle.state, CoreCommand::State::failed);
    EXPECT_EQ(failed->lifecycle.written, 0u);
}

// `own` and the fixture keep the client alive, so the disconnect must come from the end of the
// session and not from the client's own destruction.
TEST_F(CoreSessionTest, ADestroyedSessionDisconnectsItsClient) {
    auto own = client_;
    run([&] { return own->connect(); });
    EXPECT_TRUE(state().connected);
    session_.reset();
    // The disconnect need not be finished when `reset` returns, so the state is awaited rather
    // than read at once.
    runUntil([&] { return !state().connected; });
    EXPECT_FALSE(state().connected);
}

TEST_F(CoreSessionTest, TheSessionsErrorsHaveTheirTexts) {
    using Case = CoreSessionError::Case;
    const std::vector<std::pair<Case, std::string>> rows = {
        {Case::terminalAttachments,
         "This terminal does not accept attachments. Choose a supported agent."},
        {Case::wrongReceipt, "This receipt belongs to another session."},
        {Case::wrongTarget, "This conversation belongs to another session."},
        {Case::unavailable,
         "The session is no longer listed on this host. Saved history is still available."},
    };
    for (const auto& [errorCase, text] : rows)
        EXPECT_EQ(CoreSessionError(errorCase).description(), text);
    EXPECT_EQ(CoreSessionError::text(Case::wrongTarget).key, "g.d3f0a9008a5d598284a2");
}

} // namespace
} // namespace pelko
