/*
 * Runs a session's preview calls against a fake host, with its commands journaled in a database. A
 * grant goes through a saved review, a create whose hook records the digest, a read and a
 * revocation, and is then read back through a second database opened on the same file. The host's
 * replies and the reviews passed in agree because both are built on reviewed(), the same relay and
 * the same host key. The other tests cover a review of another session, refused before any
 * request, and a separate client, which shares the database but not the connection.
 */
#include "core-client/addressing/testing/addressing_fixtures.h"
#include "core-client/local_client/local_core_preview.h"
#include "core-client/local_client/testing/preview_grant_reply.h"
#include "core-client/local_client/testing/reserved_command_fixture.h"
#include "core-client/session_actor/core_session.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/journals/preview_journal.h"
#include "core-storage/journals/preview_operations.h"
#include "core/json/json_writer.h"
#include "core/preview/testing/preview_fixtures.h"

#include <functional>

namespace pelko {
namespace {

using test_support::FakeHost;
using test_support::ReservedCommandFixture;

class SessionPreviewTest : public ReservedCommandFixture {
  protected:
    void SetUp() override {
        ReservedCommandFixture::SetUp();
        session_ = std::make_shared<CoreSession>(target(), client_);
        // The greeting announces kScopedPreview, the one capability this host offers.
        host_.on("hello", [](const FakeHost::Request& r) {
            return FakeHost::hello(r, {std::string(local_client::preview::kScopedPreview)});
        });
        host_.on("session.status", [](const FakeHost::Request& r) { return FakeHost::status(r); });
        host_.on("relay.status", [](const FakeHost::Request& r) {
            // The endpoint is the same legacyRelay() that reviewed() writes into its browser part,
            // with a ready state and no failure added to it.
            auto legacy =
                CoreRelayEndpointWire::of(test_support::legacyRelay()).toJSON().as_object();
            legacy["ready"] = true;
            legacy["failure"] = "none";
            // The key is 64 hex digits of 6, which is 32 bytes of 0x66, the hostPublicKey that
            // reviewed() holds. Change one and the other must follow.
            return FakeHost::ok(r, {{"host", FakeHost::hostIdentity()},
                                    {"host_public_key", std::string(64, '6')},
                                    {"relay_status", {{"configured", true}, {"legacy", legacy}}}});
        });
        for (const char* op : {"preview.create", "preview.revoke"})
            host_.on(op, [](const FakeHost::Request& r) { return receipt(r, "dispatched", 0); });
        // Unlike the replies to create and revoke, a looked-up receipt here also names its target,
        // the same "b" and "c" the project tests expect for target().
        host_.on("command.receipt", [](const FakeHost::Request& r) {
            return receipt(r, "dispatched", 0, {{"target", FakeHost::target("b", "c")}});
        });
        // The grant in the reply is built from reviewed(), so a test has to read with that same
        // review.
        host_.on("preview.read", [](const FakeHost::Request& r) {
            return FakeHost::ok(r, test_support::previewGrantReply(reviewed(), 5000, std::nullopt));
        });
    }
    void TearDown() override {
        session_.reset();
        ReservedCommandFixture::TearDown();
    }

    // A review of the fixture's session over the fake host's legacy relay.
    static CorePreviewReview reviewed() {
        CorePreviewReview r = test_support::previewReview();
        r.scope.target = target();
        r.browser.hostPublicKey = Bytes(32, 0x66);
        r.browser.relay = json::writeBytes(test_support::legacyRelay().toJSON());
        return r;
    }
    // Seals the reserved command in the journal before its first byte goes out.
    LocalCoreClient::ReservedHook sealing(const CorePreviewReview& review) {
        // The hook runs after sealing has returned, so it owns its copies of the database pointer
        // and the review. The inner lambda may use references, because co_await keeps this frame
        // waiting until the database has run it. Only then does the hook finish and let the
        // command go on.
        return
            [database = database_, review](const CorePendingCommand& c) -> async::Awaitable<void> {
                co_await database->run([&](storage::CoreConversationDatabase& d) {
                    storage::previews::recordPreviewDigest(d, review, c);
                });
            };
    }
    // Runs body on the fixture's database, waits for it and hands back its result.
    template <class Body> auto journal(Body body) {
        return run([&] { return database_->run(body); });
    }
    // A context has no empty value to start from.
    CorePreviewContext contextOf(const std::shared_ptr<CoreSession>& session) {
        // The optional gives run a result type that can start empty. It is filled by the
        // co_return, so it can be dereferenced once run is back.
        auto wrapped = [&]() -> async::Awaitable<std::optional<CorePreviewContext>> {
            co_return co_await session->previewContext();
        };
        return *run(wrapped);
    }

    std::shared_ptr<CoreSession> session_;
};

TEST_F(SessionPreviewTest, AReviewOfAnotherSessionIsRefusedAndSendsNothing) {
    auto other = reviewed();
    // Only the target differs from a review this session would take.
    other.scope.target = target('d');
    const std::vector<std::pair<const char*, std::function<void()>>> operations = {
        {"create", [&] { run([&] { return session_->createPreview(other); }); }},
        {"revoke", [&] { run([&] { return session_->revokePreview(other, Uuid::random()); }); }},
        {"read", [&] { run([&] { return session_->readPreview(other); }); }},
    };
    for (const auto& [name, operation] : operations) {
        try {
            operation();
            // Reached only when the operation did not throw.
            ADD_FAILURE() << name;
        } catch (const CoreSessionError& e) {
            EXPECT_EQ(e.errorCase(), CoreSessionError::Case::wrongTarget) << name;
        }
    }
    // Not even a greeting went out, so the target is checked before the client connects.
    EXPECT_TRUE(host_.requests().empty());
    // No command was reserved either, so a refusal leaves nothing to recover later.
    EXPECT_EQ(storedCount(), 0u);
}

TEST_F(SessionPreviewTest, ASeparateClientHasAConnectionOfItsOwn) {
    // Asking this session first makes its connection number 1 and the separate client's number 2,
    // which the close checks at the end depend on.
    const auto context = contextOf(session_);
    EXPECT_EQ(context.relay, test_support::legacyRelay());
    const auto separate = run([&] { return session_->withSeparateClient(); });
    EXPECT_EQ(separate->target(), session_->target());
    // A different client over the same database: commands of both end up in one store.
    EXPECT_NE(separate->client(), session_->client());
    EXPECT_EQ(separate->database(), session_->database());
    EXPECT_EQ(contextOf(separate), context);
    EXPECT_EQ(host_.connectionCount(), 2u);
    // Disconnecting the separate session closes connection 2 and must leave connection 1 open.
    run([&] { return separate->previewDisconnect(); });
    EXPECT_TRUE(host_.waitForClose(2));
    EXPECT_TRUE(host_.isOpen(1));
}

TEST_F(SessionPreviewTest, AGrantIsJournaledSentReadAndRevokedAndRecoveredAfterARestart) {
    const auto review = reviewed();
    // The review is saved first, so the journal has a record to which the hook can add the digest.
    journal([&](storage::CoreConversationDatabase& d) {
        storage::previews::savePreviewReview(d, review);
    });
    const auto created = run([&] { return session_->createPreview(review, sealing(review)); });
    // The create command takes the review's id as its own, while the revocation below has an id of
    // its own.
    EXPECT_EQ(created.id, review.id);
    EXPECT_EQ(created.lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(run([&] { return session_->previewReceipt(created); }).id, review.id);

    const auto status = run([&] { return session_->readPreview(review); });
    EXPECT_FALSE(status.active);
    EXPECT_FALSE(status.mailboxToken);
    // The grant's two times are checked by their distance, which must be the lifetime the review
    // asked for.
    EXPECT_EQ(status.access.expiresAt - status.access.issuedAt, review.scope.lifetime);

    const Uuid revocation = Uuid::random();
    // The journal learns of the revocation and its id before the command is sent, so that a
    // restart in between would still find it.
    journal([&](storage::CoreConversationDatabase& d) {
        storage::previews::revokePreviewReview(d, review, revocation);
    });
    const auto revoked =
        run([&] { return session_->revokePreview(review, revocation, sealing(review)); });
    EXPECT_EQ(revoked.id, revocation);

    // Another database over the same file, as after a restart.
    auto reopened = run([&] {
        return storage::CoreConversationDatabase::open(pool_.get_executor(),
                                                       folder_.path() / "client.sqlite");
    });
    const auto page = run([&] {
        return reopened->run([&](storage::CoreConversationDatabase& d) {
            return storage::previews::savedPreviews(d, review.scope.target);
        });
    });
    ASSERT_EQ(page.records.size(), 1u);
    const CorePreviewSaved& saved = page.records[0];
    // The review is equal as a whole after its way through the file.
    EXPECT_EQ(saved.review, review);
    // The record now follows the revocation, no longer the create command, whose id was review.id.
    EXPECT_EQ(saved.mutationID, revocation);
    EXPECT_TRUE(saved.revoking && saved.attempted && !saved.cancelled);
    ASSERT_TRUE(saved.creation && saved.receipt);
    // The creation is kept beside the revocation: its digest and state are still those of the
    // create command, while receipt belongs to preview.revoke.
    EXPECT_EQ(saved.creation->digest, created.digest);
    EXPECT_EQ(saved.creation->lifecycle.state, CoreCommand::State::dispatched);
    EXPECT_EQ(saved.receipt->operation, "preview.revoke");
    EXPECT_EQ(saved.receipt->lifecycle.state, CoreCommand::State::dispatched);
    // The one record is all there is, so no further page is offered.
    EXPECT_FALSE(page.older);
}

} // namespace
} // namespace pelko
