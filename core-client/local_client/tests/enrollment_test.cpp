// Enrolling this device and following its status: the configuration, the auxiliary client's
// life, the request and reply checks, and the status stream.
#include "core-client/addressing/connection_error.h"
#include "core-client/local_client/local_core_enrollment.h"
#include "core-client/local_client/tests/enrollment_fixture.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core/async/one_shot.h"

#include <gtest/gtest.h>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::NoiseTestHost;

// Turns an error into text that a test can compare; a null pointer means success. Connection
// errors carry the number of their case, so connectionCase gives the same text for an expected
// case. Of the database errors only the identity mismatch has a name of its own.
std::string errorName(const std::exception_ptr& error) {
    try {
        if (error)
            std::rethrow_exception(error);
        return "ok";
    } catch (const CoreConnectionError& e) {
        return "connection:" + std::to_string(static_cast<int>(e.errorCase()));
    } catch (const storage::CoreDatabaseError& e) {
        return e.errorCase() == storage::CoreDatabaseErrorCase::identityMismatch
                   ? "identityMismatch"
                   : "database";
    } catch (...) {
        return test_support::outcomeOf(std::current_exception());
    }
}
// Must build its text exactly as errorName does, since the tests compare the two.
std::string connectionCase(CoreConnectionError::Case c) {
    return "connection:" + std::to_string(static_cast<int>(c));
}

class EnrollmentTest : public test_support::EnrollmentFixture {
  protected:
    // Runs the operation and drops its value. A test that needs the value assigns it inside the
    // coroutine it passes in.
    template <class Make> std::string outcome(Make make) {
        try {
            run(make);
        } catch (...) {
            return errorName(std::current_exception());
        }
        return "ok";
    }
    // Ten minutes ahead, so the invitation cannot expire while a test runs.
    CoreEnrollmentInvitation live() const {
        return invitation(std::chrono::system_clock::now() + std::chrono::minutes(10));
    }
    // "device.enroll" answered with its receipt and `device_status`.
    void
    scriptEnroll(std::function<void(boost::json::object&, const FakeHost::Request&)> edit = {}) {
        host_.on("device.enroll", [this, edit](const FakeHost::Request& r) {
            boost::json::object fields{{"state", "dispatched"},
                                       {"command_id", r.id},
                                       {"bytes_written", 0},
                                       {"device_status", statusFields("pending", r.id)}};
            // Runs on the finished reply, so a case can spoil one field and leave the receipt and
            // the rest of the status valid.
            if (edit)
                edit(fields, r);
            return FakeHost::ok(r, fields);
        });
    }
};

// client_ comes from the base fixture and uses a local connector, which has no direct host to
// enroll with. The zero counts at the end show that the refusal comes before any request and
// before the credential store is touched.
TEST_F(EnrollmentTest, ALocalConnectorFailsEveryOperationBeforeAnyKeyIsAsked) {
    const auto invalid = connectionCase(CoreConnectionError::Case::invalidProfile);
    EXPECT_EQ(outcome([&] {
                  return local_client::enrollment::enrollDevice(
                      *client_, live(), "Phone", Uuid::random(), CoreDeviceKind::iphone);
              }),
              invalid);
    EXPECT_EQ(outcome([&] {
                  return local_client::enrollment::enrollmentStatus(*client_, Uuid::random());
              }),
              invalid);
    EXPECT_EQ(outcome([&] { return local_client::enrollment::deviceStatus(*client_); }), invalid);
    // Making the stream does not throw. The error comes out of the first next(), so a caller has
    // to handle it there.
    auto stream = local_client::enrollment::deviceStatusUpdates(*client_);
    EXPECT_EQ(outcome([&] { return stream->next(); }), invalid);
    EXPECT_EQ(host_.requests().size(), 0u);
    EXPECT_EQ(credentials_->credentialRequests(), 0u);
}

// An enrollment connector may only be made for a profile with the same address, key and credential
// as the connector it comes from. The result is a separate connector limited to status, and the
// source stays as it was.
TEST_F(EnrollmentTest, EnrollmentConnectorsAreStatusOnlyCopiesForTheSameHost) {
    // Keeps the host identity and the port, so that address, key and credential are the only
    // things a row can vary.
    const auto other = [&](std::string address, Bytes key, Uuid reference) {
        return CoreHostProfile{Uuid::random(), "Other",
                               CoreConnectionProfile::direct(CoreDirectHost(
                                   CoreNetworkEndpoint(std::move(address), tcp_.port()),
                                   NoiseTestHost::hostID(), std::move(key), reference))};
    };
    struct Case {
        const char* name;
        CoreHostProfile profile;
    } refused[] = {
        {"another address", other("127.0.0.2", NoiseTestHost::publicKey(), reference_)},
        {"another key", other("127.0.0.1", Bytes(32, 0x55), reference_)},
        {"another credential", other("127.0.0.1", NoiseTestHost::publicKey(), Uuid::random())},
        {"a local socket",
         CoreHostProfile{Uuid::random(), "Local", CoreConnectionProfile::localSocket("/tmp/x")}},
    };
    for (const auto& c : refused) {
        SCOPED_TRACE(c.name);
        // enrollmentConnector throws directly and is no coroutine, so the error is caught by hand
        // and passed on as a pointer; a null pointer would read as "ok".
        EXPECT_EQ(errorName([&] {
                      try {
                          connector_->enrollmentConnector(c.profile, std::nullopt);
                      } catch (...) {
                          return std::current_exception();
                      }
                      return std::exception_ptr();
                  }()),
                  connectionCase(CoreConnectionError::Case::invalidProfile));
    }

    // This connector holds an invitation of its own. Asking for a copy without one must give a
    // copy without one, not hand down the held invitation.
    CoreDirectConnector holding(*hostRecord_, credentials_, live());
    auto plain = holding.enrollmentConnector(*profile_, std::nullopt);
    EXPECT_TRUE(plain->statusOnly());
    EXPECT_FALSE(plain->invitation().has_value());
    EXPECT_FALSE(holding.statusOnly());
    auto invited = connector_->enrollmentConnector(*profile_, live());
    EXPECT_TRUE(invited->statusOnly());
    ASSERT_TRUE(invited->invitation().has_value());
    EXPECT_EQ(invited->invitation()->invitationID(), Bytes(16, 0xA1));

    // One second in the past is enough: the expiry is checked when the connector is made, before
    // any connection.
    auto expired = invitation(std::chrono::system_clock::now() - std::chrono::seconds(1));
    EXPECT_EQ(errorName([&] {
                  try {
                      connector_->enrollmentConnector(*profile_, expired);
                  } catch (...) {
                      return std::current_exception();
                  }
                  return std::exception_ptr();
              }()),
              connectionCase(CoreConnectionError::Case::invitationExpired));
}

// Follows one enrollment from end to end: the command is reserved, the request carries the name
// and the invitation's terms, and the reply comes back joined with its receipt.
TEST_F(EnrollmentTest, EnrollingReservesTheCommandAndSendsTheInvitationsTerms) {
    // Has to be set before the client connects, because the secret is presented in the handshake.
    // The bytes equal the secret in the fixture's invitation.
    tcp_.expectInvitation(Bytes(32, 0x81));
    scriptEnroll();
    const Uuid id = Uuid::random();
    // 1.9 s after a whole second: "expires_at" is cut toward zero.
    const auto at = std::chrono::system_clock::time_point(std::chrono::seconds(1'900'000'000)) +
                    std::chrono::milliseconds(1'900);
    std::optional<CorePendingCommand> reserved;
    // The hook is given the reserved command. It keeps a copy, so the test can compare the id
    // after the call has ended.
    LocalCoreClient::ReservedHook hook =
        [&](const CorePendingCommand& c) -> async::Awaitable<void> {
        reserved = c;
        co_return;
    };
    auto result = run([&] {
        return local_client::enrollment::enrollDevice(*direct_, invitation(at), "Kitchen phone", id,
                                                      CoreDeviceKind::iphone, hook);
    });
    EXPECT_EQ(result.device.state, CoreDeviceStatus::State::pending);
    EXPECT_EQ(result.device.enrollmentCommandID, id);
    ASSERT_TRUE(result.receipt.has_value());
    EXPECT_EQ(result.receipt->operation, "device.enroll");
    ASSERT_TRUE(reserved.has_value());
    EXPECT_EQ(reserved->id, id);
    EXPECT_TRUE(storedCommand(id).has_value());
    // The client made for this one operation must be gone by the time the call returns.
    EXPECT_EQ(run([&] { return local_client::enrollment::auxiliaryClientCount(*direct_); }), 0u);

    std::optional<FakeHost::Request> sent;
    for (const auto& r : host_.requests())
        if (r.op == "device.enroll")
            sent = r;
    ASSERT_TRUE(sent.has_value());
    EXPECT_EQ(sent->body.at("name").as_string(), "Kitchen phone");
    EXPECT_EQ(sent->body.at("permission").as_string(), "control");
    // 1'900'000'000 s plus 1.9 s is 1'900'000'001.9 s; rounding would have sent ...002.
    EXPECT_EQ(sent->body.at("expires_at").as_int64(), 1'900'000'001);
    EXPECT_EQ(sent->body.at("device_kind").as_string(), "iphone");
    // The body does not name the invitation; the host learns of it from the handshake alone.
    EXPECT_FALSE(sent->body.contains("invite_id"));
    EXPECT_EQ(tcp_.handshakeCount(), 1u); // the invitation rode in the handshake
}

// A name must have 1 to 64 bytes. The check comes before the reservation and the connection, so a
// refused name leaves no command, no request and no connection behind.
TEST_F(EnrollmentTest, NamesThatAreNoDisplayNamesReserveNothing) {
    scriptEnroll();
    for (std::string name : {std::string(), std::string(65, 'a')}) {
        SCOPED_TRACE(name.size());
        const Uuid id = Uuid::random();
        EXPECT_EQ(outcome([&] {
                      return local_client::enrollment::enrollDevice(*direct_, live(), name, id,
                                                                    CoreDeviceKind::mac);
                  }),
                  connectionCase(CoreConnectionError::Case::invalidProfile));
        EXPECT_FALSE(storedCommand(id).has_value());
    }
    EXPECT_EQ(host_.requests().size(), 0u);
    EXPECT_EQ(tcp_.connectionCount(), 0u);
    // 64 bytes is still a name.
    EXPECT_EQ(outcome([&] {
                  return local_client::enrollment::enrollDevice(
                      *direct_, live(), std::string(64, 'a'), Uuid::random(), CoreDeviceKind::mac);
              }),
              "ok");
}

// Each case breaks one field of "device_status" under a valid receipt. The host has already taken
// the command, so the caller gets an error but the stored command must remain, to be followed
// later by its id.
TEST_F(EnrollmentTest, AnEnrollReplyWithoutItsCommandIdFailsAndTheCommandStaysReserved) {
    struct Case {
        const char* name;
        std::function<void(boost::json::object&, const FakeHost::Request&)> edit;
    } cases[] = {
        {"no enrollment_command_id",
         [](boost::json::object& f, const FakeHost::Request&) {
             f["device_status"].as_object().erase("enrollment_command_id");
         }},
        {"another enrollment_command_id",
         [](boost::json::object& f, const FakeHost::Request&) {
             f["device_status"].as_object()["enrollment_command_id"] = Uuid::random().string();
         }},
        {"another device",
         [](boost::json::object& f, const FakeHost::Request&) {
             f["device_status"].as_object()["device"] = std::string(64, 'b');
         }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        scriptEnroll(c.edit);
        const Uuid id = Uuid::random();
        EXPECT_EQ(outcome([&] {
                      return local_client::enrollment::enrollDevice(*direct_, live(), "Phone", id,
                                                                    CoreDeviceKind::iphone);
                  }),
                  "wrongResponse");
        EXPECT_TRUE(storedCommand(id).has_value());
        // A failed reply must release the auxiliary client just as a good one does.
        EXPECT_EQ(auxiliaries(), 0u);
    }
}

// enrollmentStatus reads the device's status from the host and adds the receipt of the command
// kept under the asked id. The cases vary the asked id, the id in the reply and the kind of
// command kept.
TEST_F(EnrollmentTest, FollowingAnEnrollmentJoinsTheStatusWithTheKeptCommand) {
    scriptEnroll();
    const Uuid enrolled = Uuid::random();
    run([&] {
        return local_client::enrollment::enrollDevice(*direct_, live(), "Phone", enrolled,
                                                      CoreDeviceKind::iphone);
    });
    // Answers a receipt lookup for whatever id is asked, always as dispatched, so the receipt
    // cannot be the reason a case fails.
    host_.on("command.receipt", [](const FakeHost::Request& r) {
        return FakeHost::ok(r, {{"state", "dispatched"},
                                {"command_id", r.body.at("command_id")},
                                {"bytes_written", 0}});
    });

    // A session command kept under an id of its own.
    const Uuid session = Uuid::random();
    // Belongs to the same host as the enrollment, so it can be told apart only by its operation
    // and its session target. Asking for it as an enrollment must fail.
    CorePendingCommand sessionCommand(session, NoiseTestHost::hostID(),
                                      CoreSessionTarget(NoiseTestHost::hostID(),
                                                        CoreIdentity(Bytes(16, 2)),
                                                        CoreIdentity(Bytes(16, 3))),
                                      "session.input", Bytes(32, 1),
                                      CoreCommand(4)
                                          .observe(CoreCommand::Observation::reserve)
                                          .observe(CoreCommand::Observation::restart));
    // Written straight into the database; the host never sees this command.
    turn([&](storage::CoreConversationDatabase& d) {
        return storage::commands::reserveCommand(d, sessionCommand);
    });

    // `asked` is the id the caller follows, `replyCommand` the id the host reports, if any, and
    // `receipt` whether a receipt must come with the status. An id in the reply has to equal the
    // asked one, but a reply without one is accepted. An id unknown to the database still gives
    // the status, only without a receipt.
    struct Case {
        const char* name;
        Uuid asked;
        std::string state;
        std::optional<std::string> replyCommand;
        std::string expected;
        bool receipt;
    } cases[] = {
        {"the enrolled command", enrolled, "approved", enrolled.string(), "ok", true},
        {"a reply without enrollment_command_id", enrolled, "pending", std::nullopt, "ok", true},
        {"an unknown command", Uuid::random(), "pending", std::nullopt, "ok", false},
        {"another command in the reply", enrolled, "pending", Uuid::random().string(),
         "wrongResponse", false},
        {"a session command", session, "pending", std::nullopt, "wrongResponse", false},
        {"revoked", enrolled, "revoked", std::nullopt, "ok", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Scripted anew for each case, since the reply is built from that case's state and command
        // id.
        host_.on("device.status", [&](const FakeHost::Request& r) {
            return FakeHost::ok(r, statusFields(c.state, c.replyCommand));
        });
        std::optional<CoreEnrollmentResult> result;
        std::string got = outcome([&]() -> async::Awaitable<void> {
            // Assigned inside the coroutine, so it stays empty when the call fails; it is read
            // only after "ok".
            result = co_await local_client::enrollment::enrollmentStatus(*direct_, c.asked);
        });
        EXPECT_EQ(got, c.expected);
        if (got == "ok") {
            EXPECT_EQ(rawValue(result->device.state),
                      c.state == "not_found" ? "not_found" : c.state);
            EXPECT_EQ(result->receipt.has_value(), c.receipt);
            // The left side guards the right: where no receipt is expected there is none to read
            // an id from.
            EXPECT_TRUE(!c.receipt || result->receipt->id == c.asked);
        }
        EXPECT_EQ(auxiliaries(), 0u);
    }
}

// The operation is "device.enroll" and there is no session target, so only the host differs from a
// command that could be followed. It is reported as a mismatch and not as an unknown command,
// which would have given a status without a receipt.
TEST_F(EnrollmentTest, ACommandKeptForAnotherHostIsAMismatch) {
    const Uuid id = Uuid::random();
    CorePendingCommand foreign(id, CoreIdentity(Bytes(16, 0x33)), std::nullopt, "device.enroll",
                               Bytes(32, 1),
                               CoreCommand(0)
                                   .observe(CoreCommand::Observation::reserve)
                                   .observe(CoreCommand::Observation::restart));
    turn([&](storage::CoreConversationDatabase& d) {
        return storage::commands::reserveCommand(d, foreign);
    });
    EXPECT_EQ(outcome([&] { return local_client::enrollment::enrollmentStatus(*direct_, id); }),
              "identityMismatch");
    EXPECT_EQ(auxiliaries(), 0u);
}

// deviceStatus is asked about the device and not about a command, so any command id in the reply
// is accepted, unlike in enrollmentStatus. The host and the device are still checked, and
// "revoked" is a status like the others, not an error.
TEST_F(EnrollmentTest, TheStatusQueryPassesRefusalsOnAndDoesNotCheckTheCommandId) {
    struct Case {
        const char* name;
        FakeHost::Script script;
        std::string expected;
    } cases[] = {
        {"another enrollment command",
         [this](const FakeHost::Request& r) {
             return FakeHost::ok(r, statusFields("approved", Uuid::random().string()));
         },
         "ok"},
        {"revoked",
         [this](const FakeHost::Request& r) { return FakeHost::ok(r, statusFields("revoked")); },
         "ok"},
        {"another host (the greeting sees it first)",
         [this](const FakeHost::Request& r) {
             auto fields = statusFields("pending");
             fields["host"] = std::string(32, 'c');
             return FakeHost::ok(r, fields);
         },
         connectionCase(CoreConnectionError::Case::hostIdentityChanged)},
        {"another device",
         [this](const FakeHost::Request& r) {
             auto fields = statusFields("pending");
             fields["device"] = std::string(64, 'b');
             return FakeHost::ok(r, fields);
         },
         "wrongResponse"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.on("device.status", c.script);
        EXPECT_EQ(outcome([&] { return local_client::enrollment::deviceStatus(*direct_); }),
                  c.expected);
    }
    // The greeting and the query both read the status: refuse only the second.
    std::atomic<int> seen{0};
    host_.on("device.status", [this, &seen](const FakeHost::Request& r) {
        // For the single call below, the count is 1 at the greeting, which is odd and answered,
        // and 2 at the query, which is even and refused.
        if (++seen % 2 == 0)
            return FakeHost::refuse(r, "OwnerProofRequired", {{"not_dispatched", true}});
        return FakeHost::ok(r, statusFields("pending"));
    });
    EXPECT_EQ(outcome([&] { return local_client::enrollment::deviceStatus(*direct_); }),
              "refused:OwnerProofRequired");
    EXPECT_EQ(auxiliaries(), 0u);
}

// A store that holds every credential request until released.
class HeldCredentials final : public CoreCredentialStore {
  public:
    explicit HeldCredentials(NoiseKeyPair pair) : pair_(std::move(pair)) {}
    async::Awaitable<CoreDeviceCredential> credential(Uuid) override {
        // Counted before the wait, so a test that sees the count change knows the caller is about
        // to be held here.
        ++asked;
        co_await release.wait();
        co_return CoreDeviceCredential{pair_};
    }
    async::Awaitable<CoreDeviceCredential> makeCredential(Uuid reference) override {
        // Making a credential is held in the same way, so the caller is stopped whichever of the
        // two it uses.
        return credential(reference);
    }
    async::Awaitable<std::optional<Bytes>> mailboxToken(Uuid) override { co_return std::nullopt; }
    async::Awaitable<void> storeMailboxToken(Bytes, Uuid) override { co_return; }
    async::OneShot<bool> release;
    std::atomic<int> asked{0};

  private:
    NoiseKeyPair pair_;
};

// Interrupts a status query in three ways: a disconnect while the key pair is being fetched, a
// disconnect while the auxiliary client is at work, and a cancellation by the caller. Each must
// end the call with its own error and leave no auxiliary client behind.
TEST_F(EnrollmentTest, ADisconnectDuringTheOperationFailsItAndLeavesNoAuxiliaryClient) {
    // While the key pair is fetched: no auxiliary client is ever made.
    auto held = std::make_shared<HeldCredentials>(device_);
    // Needs a client of its own, because direct_ takes its credentials from the in-memory store,
    // which does not wait.
    auto connector = std::make_shared<CoreDirectConnector>(*hostRecord_, held);
    auto client = LocalCoreClient::make(io_.get_executor(), *profile_, database_, connector);
    auto pending = start([&] { return local_client::enrollment::deviceStatus(*client); });
    // The disconnect must not start before the query has asked for its credential, or it would
    // test a client that was idle.
    runUntil([&] { return held->asked.load() == 1; });
    auto disconnecting = start([&] { return client->disconnect(); });
    runUntil([&] { return disconnecting->done(); });
    // Released only after the disconnect has finished. The query then resumes with a valid key
    // pair on a client that is already down, and has to notice this instead of connecting.
    held->release.resume(true);
    runUntil([&] { return pending->done(); });
    EXPECT_EQ(*pending->value, "disconnected");
    EXPECT_EQ(tcp_.connectionCount(), 0u);
    EXPECT_EQ(run([&] { return local_client::enrollment::auxiliaryClientCount(*client); }), 0u);

    // While the body runs: the auxiliary client is taken down with the main one.
    std::atomic<int> seen{0};
    host_.on("device.status", [this, &seen](const FakeHost::Request& r) {
        auto action = FakeHost::ok(r, statusFields("pending"));
        // The first request is the greeting and is answered at once. The second is the query, and
        // its 300 ms delay keeps the auxiliary client alive long enough to be counted and
        // disconnected.
        if (++seen == 2)
            action.delay = std::chrono::milliseconds(300);
        return action;
    });
    auto running = start([&] { return local_client::enrollment::deviceStatus(*direct_); });
    runUntil([&] { return seen.load() == 2; });
    EXPECT_EQ(auxiliaries(), 1u);
    auto down = start([&] { return direct_->disconnect(); });
    // Both have to finish: the query must not be left waiting for a reply, and the disconnect must
    // not hang on the auxiliary client.
    runUntil([&] { return running->done() && down->done(); });
    EXPECT_EQ(*running->value, "disconnected");
    EXPECT_EQ(auxiliaries(), 0u);

    // A caller that gives up while the body runs: the auxiliary client is still taken down and
    // released, not left connected until the main client goes.
    std::atomic<int> slow{0};
    // Built here: the host answers on its own thread, which may still run when the test ends.
    const boost::json::object pendingFields = statusFields("pending");
    host_.on("device.status", [&slow, pendingFields](const FakeHost::Request& r) {
        ++slow;
        // Here every status reply is late, the greeting's included, so the cancellation below
        // arrives while the auxiliary client waits for its first answer.
        return delayed(FakeHost::ok(r, pendingFields), std::chrono::milliseconds(300));
    });
    boost::asio::cancellation_signal cancel;
    auto cancelled =
        start([&] { return local_client::enrollment::deviceStatus(*direct_); }, &cancel);
    runUntil([&] { return slow.load() == 1; });
    EXPECT_EQ(auxiliaries(), 1u);
    cancel.emit(boost::asio::cancellation_type::terminal);
    runUntil([&] { return cancelled->done(); });
    // A different word from the cases above: the caller gave up, while the main client was not
    // disconnected.
    EXPECT_EQ(*cancelled->value, "cancelled");
    EXPECT_EQ(auxiliaries(), 0u);
}

// Works on the stream that deviceStatusUpdates returns. The reply to the subscription is itself
// the first element; later ones are frames that a test pushes under that subscription's
// correlation.
class StatusStreamTest : public EnrollmentTest {
  protected:
    void SetUp() override {
        EnrollmentTest::SetUp();
        // Added to the base scripts: the greeting still reads "device.status", and only then does
        // the client subscribe.
        host_.on("device.status.subscribe", [this](const FakeHost::Request& r) {
            return FakeHost::ok(r, statusFields("pending"));
        });
    }
    // The next element, or the stream's end as "end" / the error's name.
    std::string next(std::optional<CoreDeviceStatus>* out = nullptr) {
        std::optional<CoreDeviceStatus> got;
        std::string name =
            outcome([&]() -> async::Awaitable<void> { got = co_await stream_->next(); });
        if (name != "ok")
            return name;
        // An empty element without an error is the regular end of the stream.
        if (!got)
            return "end";
        if (out)
            *out = got;
        return std::string(rawValue(got->state));
    }
    // Returns the first subscription of the test. A test that subscribes more than once has to
    // look for the latest one itself.
    FakeHost::Request subscription() {
        for (const auto& r : host_.requests())
            if (r.op == "device.status.subscribe")
                return r;
        ADD_FAILURE() << "no subscription";
        // ADD_FAILURE records the failure but does not stop the test, so something still has to be
        // returned.
        return {};
    }
    // A push belongs to a subscription through the correlation of the request's frame and the id
    // in the body. "ok" is always set to true here, so a refused push has to be altered
    // afterwards.
    LocalCoreFrame push(const FakeHost::Request& r, boost::json::object fields,
                        std::uint32_t kind = 8) {
        fields["id"] = r.id;
        fields["ok"] = true;
        return FakeHost::pushed(kind, r.frame.correlation, fields);
    }
    // Must be assigned before next() is called.
    std::shared_ptr<async::AsyncStream<CoreDeviceStatus>> stream_;
};

TEST_F(StatusStreamTest, PushesAreYieldedNewestFirstAndRevokedDoesNotEndTheStream) {
    stream_ = local_client::enrollment::deviceStatusUpdates(*direct_);
    EXPECT_EQ(next(), "pending");
    auto r = subscription();
    host_.push(push(r, statusFields("approved")));
    host_.push(push(r, statusFields("revoked")));
    // Gives both pushes time to arrive while nobody reads. The stream keeps only the newest unread
    // status, so "approved" is replaced by "revoked" and is never seen.
    runFor(std::chrono::milliseconds(200));
    EXPECT_EQ(next(), "revoked"); // only the newer of the two
    host_.push(push(r, statusFields("approved")));
    EXPECT_EQ(next(), "approved"); // still reading after "revoked"
    stream_->cancel();
    // Lets the cancelled stream close its connection before the fixture is torn down.
    runFor(std::chrono::milliseconds(100));
}

TEST_F(StatusStreamTest, TheSubscriptionIsInTheRequestTrace) {
    // Switched on before the stream is made, so that the subscription can be in the trace.
    test_support::traceRequests();
    stream_ = local_client::enrollment::deviceStatusUpdates(*direct_);
    EXPECT_EQ(next(), "pending");
    // untraced returns the requests that are missing from the trace; an empty list means the
    // subscription was recorded.
    EXPECT_EQ(test_support::untraced({subscription()}), std::vector<std::string>{});
    stream_->cancel();
    runUntil([&] { return tcp_.openConnections() == 0; });
    EXPECT_EQ(next(), "end");
}

TEST_F(StatusStreamTest, AConsumerThatStopsClosesTheConnection) {
    stream_ = local_client::enrollment::deviceStatusUpdates(*direct_);
    EXPECT_EQ(next(), "pending");
    // Cancelling the stream is all the consumer does. The connection has to close without a
    // disconnect of the main client.
    stream_->cancel();
    runUntil([&] { return tcp_.openConnections() == 0; });
    EXPECT_EQ(tcp_.openConnections(), 0u);
    EXPECT_EQ(next(), "end");
    // Still one: reading on after the end must not subscribe again.
    EXPECT_EQ(host_.requestCount("device.status.subscribe"), 1u);
}

// Each case makes the pushed frame wrong in a single respect. The stream has to fail on it, not
// skip it and wait for the next one, and has to close its connection.
TEST_F(StatusStreamTest, PushesThatDoNotAnswerTheSubscriptionFailIt) {
    // The defaults of a good push are kind 8, the subscription's own correlation, "ok" true and a
    // known state; a case departs from one of them.
    struct Case {
        const char* name;
        std::uint32_t kind;
        bool otherCorrelation;
        bool refused;
        std::string state;
    } cases[] = {
        {"ok false", 8, false, true, "approved"},
        {"frame kind 2", 2, false, false, "approved"},
        {"another correlation", 8, true, false, "approved"},
        {"an unknown state", 8, false, false, "waiting"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        host_.on("device.status.subscribe", [this](const FakeHost::Request& r) {
            return FakeHost::ok(r, statusFields("pending"));
        });
        stream_ = local_client::enrollment::deviceStatusUpdates(*direct_);
        EXPECT_EQ(next(), "pending");
        // The log still holds the subscriptions of earlier cases, whose streams are closed, so the
        // last match is the one to push to.
        std::optional<FakeHost::Request> latest;
        for (const auto& r : host_.requests())
            if (r.op == "device.status.subscribe")
                latest = r;
        auto fields = statusFields(c.state);
        if (c.refused)
            fields["error"] = "Busy";
        auto frame = push(*latest, fields, c.kind);
        if (c.refused) {
            // push() has already written "ok" as true into the body, so the body is parsed,
            // changed and serialized again.
            auto body = boost::json::parse(std::string(frame.body.begin(), frame.body.end()));
            body.as_object()["ok"] = false;
            std::string text = boost::json::serialize(body);
            frame.body.assign(text.begin(), text.end());
        }
        if (c.otherCorrelation)
            frame.correlation[0] ^= 1;
        host_.push(frame);
        EXPECT_EQ(next(), "wrongResponse");
        // Waits for the failed stream's connection to close, so the next case starts with none
        // open.
        runUntil([&] { return tcp_.openConnections() == 0; });
    }
}

} // namespace
} // namespace pelko
