/*
 * Runs a session's agent configuration against a fake host: which status replies are accepted and
 * saved, when a change may be sent, and how a reviewed change is checked, stored and sent. Small
 * builders make snapshots, operations and statuses, and the fixture installs them as the host's
 * answers before the client is driven. Outcomes are compared as strings, "ok" or the name of the
 * error. Request counts and stored rows then show that a refusal sent nothing. Handlers may be
 * replaced within a test, so the answer installed last is the one that counts.
 */
#include "core-client/local_client/local_core_agent_configuration.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/session_actor/core_session.h"

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;
using ACPCase = CoreACPConfigurationError::Case;
using Phase = CoreACPConfigurationOperation::Phase;

// One select option with the choices "fast" and "deep". Varying only `revision` or only `value`
// gives snapshots that differ in a single respect.
CoreACPConfigurationSnapshot snapshot(const std::string& revision, const std::string& value) {
    CoreACPOption option;
    option.id = "model";
    option.name = "Model";
    option.kind = CoreACPOptionKind::select;
    option.value = value;
    option.choices = {{"fast", "Fast", std::nullopt, std::nullopt},
                      {"deep", "Deep", std::nullopt, std::nullopt}};
    return {revision, {option}};
}

// The defaults describe an operation of the fixture's own session, 'b' with incarnation 'c'. Tests
// change one letter to get another session or an earlier incarnation. The reviewed revision is
// "r0", so the operation predates the live "r1".
CoreACPConfigurationOperation operation(const std::string& id, char session = 'b',
                                        char incarnation = 'c', Phase phase = Phase::awaiting,
                                        std::string host = FakeHost::hostIdentity()) {
    CoreACPConfigurationOperation op;
    op.id = id;
    // Each letter is repeated to 32 characters to form an identity. 'e' gives a valid one, while
    // 'x' is no hex digit and makes the target unreadable.
    op.target = {host, std::string(32, session), std::string(32, incarnation)};
    op.reviewed = snapshot("r0", "fast");
    op.change.revision = "r0";
    op.phase = phase;
    return op;
}

// `pending` comes before `done`, so rows that want only a finished operation pass `{}` in between.
CoreACPConfigurationStatus liveStatus(std::optional<CoreACPConfigurationSnapshot> live,
                                      std::optional<CoreACPConfigurationOperation> pending = {},
                                      std::optional<CoreACPConfigurationOperation> done = {}) {
    CoreACPConfigurationStatus status;
    status.state.snapshot = std::move(live);
    status.pending = std::move(pending);
    status.operation = std::move(done);
    return status;
}

// Starts each test with a host that shows "r1" with "fast", offers the configuration capability
// and answers a change with a dispatched receipt. A test then replaces just the part it is about.
class AgentConfigurationTest : public ReservedCommandFixture {
  protected:
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        // The session shares the fixture's client, so the base SetUp has to run first.
        session_ = std::make_unique<CoreSession>(target(), client_);
        answerStatus(liveStatus(snapshot("r1", "fast")));
        offerConfiguration(true);
    }
    void TearDown() override {
        // The session is released before the base fixture takes down what it uses.
        session_.reset();
        ReservedCommandFixture::TearDown();
    }
    void answerStatus(const CoreACPConfigurationStatus& status) {
        // The status is turned into JSON now and captured by value, so the handler does not depend
        // on the caller's object.
        host_.on("session.status",
                 [json = boost::json::value(status.toJSON())](const FakeHost::Request& r) {
                     return FakeHost::acpStatus(r, json);
                 });
    }
    void offerConfiguration(bool offered) {
        host_.on("hello", [offered](const FakeHost::Request& r) {
            return FakeHost::hello(r, offered ? std::vector<std::string>{"acp_configuration_v1"}
                                              : std::vector<std::string>{});
        });
        // The receipt is the same whether or not the capability is offered. A change that is not
        // sent was therefore held back by the client, not turned down by the host.
        host_.on("session.configure",
                 [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
    }
    // Calls the client's function directly, without the session, which keeps the status rules
    // apart from the review rules.
    std::string statusOutcome(std::optional<Uuid> expecting = std::nullopt) {
        return failureOf([&] {
            run([&] {
                return local_client::agent_configuration::acpConfigurationStatus(*client_, target(),
                                                                                 expecting);
            });
        });
    }
    std::optional<CoreACPConfigurationStatus> saved() {
        return run([&] { return session_->savedACPConfiguration(); });
    }
    // Fits the status that SetUp installs: the snapshot is "r1" with "fast" and the change sets
    // its only option to "deep". Every call draws a new id, so two reviews never count as the same
    // one.
    static CoreReviewedACPConfiguration review(std::optional<std::string> acknowledge = {}) {
        CoreReviewedACPConfiguration r;
        r.id = Uuid::random();
        r.target = target();
        r.snapshot = snapshot("r1", "fast");
        r.change = CoreACPConfigurationChange::setting(r.snapshot, r.snapshot.options[0], "deep",
                                                       std::nullopt);
        // Names the pending operation the person has seen; empty means none was acknowledged.
        r.change.acknowledge = std::move(acknowledge);
        return r;
    }
    // Applies without a hook, so it also covers the path where the reservation has no caller's
    // hook to run.
    std::string applyOutcome(const CoreReviewedACPConfiguration& r) {
        return failureOf([&] { run([&] { return session_->applyReviewedConfiguration(r); }); });
    }

    std::unique_ptr<CoreSession> session_;
};

// Each row is one reply, and the rows share one database. The saved status is therefore checked
// across rows and not only after each.
TEST_F(AgentConfigurationTest, StatusRepliesThatAreAcceptedAndSaved) {
    const std::string expected = Uuid::random().string();
    auto plain = liveStatus(snapshot("r1", "fast"));
    struct Row {
        const char* why;
        CoreACPConfigurationStatus status;
        bool expecting;
        std::string outcome;
    } rows[] = {
        {"a plain status", plain, false, "ok"},
        {"no operation while one is expected", plain, true, "ok"},
        {"the expected operation", liveStatus(plain.state.snapshot, {}, operation(expected)), true,
         "ok"},
        {"another operation than the expected one",
         liveStatus(plain.state.snapshot, {}, operation(Uuid::random().string())), true,
         "wrongResponse"},
        {"a pending operation of an earlier incarnation",
         liveStatus(plain.state.snapshot, operation("p", 'b', 'e')), false, "ok"},
        {"a pending operation of another session",
         liveStatus(plain.state.snapshot, operation("p", 'e')), false, "wrongResponse"},
        {"an operation of another host",
         liveStatus(plain.state.snapshot, {},
                    operation("o", 'b', 'c', Phase::applied, std::string(32, 'd'))),
         false, "wrongResponse"},
        {"an incarnation that is no identity",
         liveStatus(plain.state.snapshot, operation("p", 'b', 'x')), false, "CoreSyncError"},
    };
    // Holds the last accepted status. Rows one to three each replace it, row four is refused and
    // leaves row three's, row five replaces it again, and the last three leave row five's in
    // place.
    std::optional<CoreACPConfigurationStatus> lastSaved;
    for (const auto& row : rows) {
        answerStatus(row.status);
        // The same id serves every expecting row, and only the third row's reply carries it.
        auto expecting = row.expecting ? Uuid::parse(expected) : std::nullopt;
        EXPECT_EQ(statusOutcome(expecting), row.outcome) << row.why;
        // A refused status leaves the one saved before.
        if (row.outcome == "ok")
            lastSaved = row.status;
        // Compared after refusals too: a reply must pass all checks before it may replace the
        // saved one.
        EXPECT_EQ(saved(), lastSaved) << row.why;
        auto sent = host_.requestsOf("session.status").back();
        // The request is checked on refused rows as well, since what is asked does not depend on
        // the reply.
        EXPECT_EQ(sent.body.at("target"), FakeHost::target("b", "c")) << row.why;
        if (row.expecting)
            EXPECT_EQ(sent.body.at("configuration_command"), boost::json::value(expected))
                << row.why;
        else
            EXPECT_FALSE(sent.body.contains("configuration_command")) << row.why;
    }
}

// Each row spoils one field of an otherwise good reply. All of them must end in the same
// configuration error, not in `wrongResponse`.
TEST_F(AgentConfigurationTest, AStatusThatIsNotThisSessionsACPConfigurationIsUnavailable) {
    auto configuration = boost::json::value(liveStatus(snapshot("r1", "fast")).toJSON());
    struct Row {
        const char* why;
        boost::json::object fields;
    } rows[] = {
        {"no target", {{"target", nullptr}}},
        {"another incarnation", {{"target", FakeHost::target("b", "e")}}},
        {"another provider", {{"provider", "codex"}}},
        {"no provider", {{"provider", nullptr}}},
        {"no configuration", {{"acp_configuration", nullptr}}},
    };
    for (const auto& row : rows) {
        host_.on("session.status", [&](const FakeHost::Request& r) {
            boost::json::object more{{"provider", "acp"}, {"acp_configuration", configuration}};
            // The row's fields overwrite the good ones, so a reply differs from a valid one only
            // in what the row names.
            for (const auto& [key, value] : row.fields)
                more[key] = value;
            return FakeHost::status(r, more);
        });
        EXPECT_EQ(statusOutcome(), "CoreACPConfigurationError") << row.why;
        // Nothing valid is ever answered in this test, so the database must still be empty after
        // every row.
        EXPECT_FALSE(saved()) << row.why;
    }
}

// Two refusals come first, one for a missing capability and one for a foreign host. The same
// change is then sent properly, which shows that the change itself was not the reason.
TEST_F(AgentConfigurationTest, AChangeGoesOnlyToTheSessionsHostWhenItTakesChanges) {
    CoreACPConfigurationChange change = review().change;
    auto configure = [&](const CoreSessionTarget& at) {
        return failureOf([&] {
            run([&] {
                return local_client::agent_configuration::configureACP(*client_, change, at,
                                                                       Uuid::random());
            });
        });
    };
    offerConfiguration(false);
    EXPECT_EQ(configure(target()), "CoreACPConfigurationError");
    offerConfiguration(true);
    // With the capability offered again, the host is the only thing wrong with this target.
    auto elsewhere = target();
    elsewhere.host = identity('d');
    EXPECT_EQ(configure(elsewhere), "CoreACPConfigurationError");
    // Both refusals come before a command is stored, so there is no failed row left behind either.
    EXPECT_EQ(storedCount(), 0u);
    EXPECT_EQ(host_.requestCount("session.configure"), 0u);

    const Uuid id = Uuid::random();
    auto command = run([&] {
        return local_client::agent_configuration::configureACP(*client_, change, target(), id);
    });
    EXPECT_EQ(command.lifecycle.state, CoreCommand::State::dispatched);
    auto sent = host_.requestsOf("session.configure");
    ASSERT_EQ(sent.size(), 1u);
    // The id given by the caller is also the id of the request, so the command can be matched to
    // what the host received.
    EXPECT_EQ(sent[0].id, id.string());
    EXPECT_EQ(sent[0].body.at("target"), FakeHost::target("b", "c"));
    EXPECT_EQ(sent[0].body.at("configuration"), boost::json::value(change.toJSON()));
    // Besides the greetings, which carry the native compatibility block, the hellos that ask
    // for the capabilities carry nothing but "op" and "id".
    std::size_t asked = 0;
    for (const auto& r : host_.requestsOf("hello")) {
        // Greetings are skipped because their extra block would break the size check below.
        if (r.body.contains("compatibility"))
            continue;
        ++asked;
        EXPECT_EQ(r.body.size(), 2u) << boost::json::serialize(r.body);
    }
    // Three changes were attempted above, two refused and one sent, and the same number of
    // capability questions is expected.
    EXPECT_EQ(asked, 3u);
}

// Covers each way through the check, with the error's case added to the outcome, because `changed`
// and `uncertain` share one class.
TEST_F(AgentConfigurationTest, AReviewIsCheckedAgainstTheLiveStatus) {
    const auto live = snapshot("r1", "fast");
    auto mine = [](const std::string& id, Phase phase = Phase::awaiting) {
        return operation(id, 'b', 'c', phase);
    };
    auto skewed = review();
    // The review's snapshot still equals the live one; only the change says "r2". This reaches the
    // last of the three comparisons, which the other `changed` rows do not.
    skewed.change.revision = "r2";
    struct Row {
        const char* why;
        CoreACPConfigurationStatus status;
        CoreReviewedACPConfiguration review;
        std::string outcome;
    } rows[] = {
        {"an identical live snapshot", liveStatus(live), review(), "ok"},
        {"no live snapshot", liveStatus(std::nullopt), review(),
         "CoreACPConfigurationError:changed"},
        {"a changed value", liveStatus(snapshot("r1", "deep")), review(),
         "CoreACPConfigurationError:changed"},
        {"a newer revision", liveStatus(snapshot("r2", "fast")), review(),
         "CoreACPConfigurationError:changed"},
        {"a change of another revision", liveStatus(live), skewed,
         "CoreACPConfigurationError:changed"},
        {"a pending operation not acknowledged", liveStatus(live, mine("p")), review(),
         "CoreACPConfigurationError:uncertain"},
        {"an acknowledgement without a pending operation", liveStatus(live), review("p"),
         "CoreACPConfigurationError:uncertain"},
        {"an acknowledgement of another operation", liveStatus(live, mine("q")), review("p"),
         "CoreACPConfigurationError:uncertain"},
        {"an acknowledged operation still open here", liveStatus(live, mine("p")), review("p"),
         "CoreACPConfigurationError:uncertain"},
        {"an acknowledged operation found different", liveStatus(live, mine("p", Phase::different)),
         review("p"), "ok"},
        {"an acknowledged operation of an earlier incarnation",
         liveStatus(live, operation("p", 'b', 'e')), review("p"), "ok"},
    };
    for (const auto& row : rows) {
        answerStatus(row.status);
        std::string outcome = "ok";
        try {
            run([&] { return session_->checkReviewedConfiguration(row.review); });
        } catch (const CoreACPConfigurationError& e) {
            // Any case other than `changed` is reported as "uncertain", so a third case would not
            // show up here.
            outcome = std::string("CoreACPConfigurationError:") +
                      (e.errorCase() == ACPCase::changed ? "changed" : "uncertain");
        }
        EXPECT_EQ(outcome, row.outcome) << row.why;
    }
}

// Follows one review from storage to dispatch, then applies it a second time.
TEST_F(AgentConfigurationTest, AReviewedChangeIsKeptCheckedTwiceAndSentOnce) {
    auto r = review();
    int hooked = 0;
    auto hook = [&hooked](const CorePendingCommand&) -> async::Awaitable<void> {
        ++hooked;
        co_return;
    };
    auto command = run([&] { return session_->applyReviewedConfiguration(r, hook); });
    EXPECT_EQ(command.id, r.id);
    EXPECT_EQ(command.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(hooked, 1);
    // One read comes before the reservation and one inside it. A count of one would mean that the
    // second check was lost.
    EXPECT_EQ(host_.requestCount("session.status"), 2u);
    EXPECT_EQ(host_.requestCount("session.configure"), 1u);
    auto history = run([&] { return session_->acpConfigurationReviews(); });
    ASSERT_EQ(history.size(), 1u);
    // The stored review must equal the one passed in as a whole, including its change.
    EXPECT_EQ(history[0].review, r);

    // Kept once: the same review is never sent again.
    EXPECT_EQ(applyOutcome(r), "CoreACPConfigurationError");
    // The count still stands at one from the first apply, so the second attempt reached no send.
    EXPECT_EQ(host_.requestCount("session.configure"), 1u);
}

TEST_F(AgentConfigurationTest, AReviewThatNoLongerFitsInsideTheReservationSendsNothing) {
    // The first status read matches the review; the one inside the reservation does not.
    std::atomic<int> reads{0};
    auto fits = boost::json::value(liveStatus(snapshot("r1", "fast")).toJSON());
    auto moved = boost::json::value(liveStatus(snapshot("r2", "deep")).toJSON());
    host_.on("session.status", [&](const FakeHost::Request& r) {
        // Only the first read gets the fitting status. Every later one gets "r2" with "deep", as
        // if the configuration had moved between the two checks.
        return FakeHost::acpStatus(r, ++reads == 1 ? fits : moved);
    });
    auto r = review();
    EXPECT_EQ(applyOutcome(r), "CoreACPConfigurationError");
    EXPECT_EQ(host_.requestCount("session.configure"), 0u);
    // The command was already reserved when the second check threw, so a row exists under the
    // review's id. It must end as failed and not stay open.
    auto row = stored(r.id);
    ASSERT_TRUE(row);
    EXPECT_EQ(row->lifecycle.state, CoreCommand::State::failed);
}

TEST_F(AgentConfigurationTest, AReviewOfAnotherSessionIsRefusedBeforeAnythingIsKept) {
    auto r = review();
    // Host and session still match and only the incarnation differs, which is enough to make it
    // another target.
    r.target.incarnation = identity('e');
    EXPECT_EQ(applyOutcome(r), "CoreSessionError");
    // The history is empty because the target is compared before the review is stored. The zero
    // count below shows that the host was not asked either.
    EXPECT_TRUE(run([&] { return session_->acpConfigurationReviews(); }).empty());
    EXPECT_EQ(host_.requestCount("session.status"), 0u);
}

} // namespace
} // namespace pelko
