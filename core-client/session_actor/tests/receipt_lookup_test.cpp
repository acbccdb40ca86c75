/*
 * Looks up stored commands and their receipts, by host and by session, with reserve() putting the
 * commands straight into the database instead of sending them. The first tests check whose
 * commands a lookup may return and how a foreign one is reported. The last two cancel a caller,
 * once while the database is still busy and once when its answer is ready but not yet delivered.
 * In both the caller must be told that it was cancelled.
 */
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/local_client/testing/client_fixture.h"
#include "core-client/session_actor/core_session.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/decisions/decision_operations.h"
#include "core-storage/decisions/testing/decision_samples.h"
#include "core-storage/sqlite/core_database_error.h"

#include <atomic>
#include <functional>
#include <thread>

namespace pelko {
namespace {

using test_support::ClientFixture;
using test_support::FakeHost;

class ReceiptLookupTest : public ClientFixture {
  protected:
    CoreIdentity hostIdentity() { return CoreIdentity::fromHex(FakeHost::hostIdentity()); }
    // An identity of 16 equal bytes, so different fills give different identities.
    CoreIdentity other(std::uint8_t fill) {
        std::array<std::uint8_t, 16> raw{};
        raw.fill(fill);
        return CoreIdentity(raw);
    }
    // A query of the host's receipts with one command of `at` stored, the index caught up once,
    // so the next catch-up only asks whether the index is ready.
    storage::CoreReceiptQuery caughtUpHostQuery(const CoreSessionTarget& at) {
        reserve(hostIdentity(), at, "session.input");
        storage::CoreReceiptQuery query;
        query.scope = storage::CoreReceiptQuery::Scope::host(hostIdentity());
        // This first page is what brings the index up to date. Its single entry is the command
        // reserved above, so the database must hold no other command of this host.
        EXPECT_EQ(run([&] {
                      return local_client::sessions::receiptPage(*client_, query, {});
                  }).entries.size(),
                  1u);
        return query;
    }
    // Stores a command as if it were about to be sent. Without a target it belongs to the host as
    // a whole and not to a session.
    CorePendingCommand reserve(const CoreIdentity& host, std::optional<CoreSessionTarget> at,
                               std::string operation) {
        CorePendingCommand c = storage::testing::command(host, std::move(at), std::move(operation));
        auto write = [&](storage::CoreConversationDatabase& d) {
            return storage::commands::reserveCommand(d, c);
        };
        // The write refers to the local c, which is fine because run waits for it to end.
        EXPECT_TRUE(run([&] { return database_->run(write); }));
        return c;
    }
};

// The same foreign id is looked up three times with three results: found before the greeting, none
// after it, and an error when the caller names the host.
TEST_F(ReceiptLookupTest, StoredCommandsAreCheckedAgainstTheHost) {
    auto mine = reserve(hostIdentity(), std::nullopt, "account.login");
    auto foreign = reserve(other(7), std::nullopt, "account.login");
    // Before the first greeting the host is unknown and nothing is compared.
    EXPECT_TRUE(
        run([&] { return local_client::sessions::accountInputReceipt(*client_, foreign.id); }));
    // The greeting tells the client which host it has, and from here on stored commands are
    // compared with it.
    run([&] { return client_->connect(); });
    EXPECT_EQ(
        run([&] { return local_client::sessions::accountInputReceipt(*client_, mine.id); })->id,
        mine.id);
    EXPECT_FALSE(
        run([&] { return local_client::sessions::accountInputReceipt(*client_, Uuid::random()); }));
    // The account lookup holds only what this host has: another host's command is none.
    EXPECT_FALSE(
        run([&] { return local_client::sessions::accountInputReceipt(*client_, foreign.id); }));
    // A caller naming the host it expects is told of the mismatch.
    try {
        // The only change from the lookup above is the expected host, and it turns an empty answer
        // into identityMismatch.
        run([&] {
            return local_client::sessions::accountInputReceipt(*client_, foreign.id,
                                                               hostIdentity());
        });
        ADD_FAILURE();
    } catch (const storage::CoreDatabaseError& e) {
        EXPECT_EQ(e.errorCase(), storage::CoreDatabaseErrorCase::identityMismatch);
    }
}

TEST_F(ReceiptLookupTest, ASessionReadsOnlyItsOwnReceipts) {
    const CoreSessionTarget here(hostIdentity(), other(1), other(2));
    // Differs from here only in the last identity, so a lookup that compared less than the whole
    // target would let its command through.
    const CoreSessionTarget earlier(hostIdentity(), other(1), other(3));
    auto input = reserve(hostIdentity(), here, "session.input");
    auto control = reserve(hostIdentity(), here, "session.stop");
    auto older = reserve(hostIdentity(), earlier, "session.input");
    auto hostWide = reserve(hostIdentity(), std::nullopt, "host.status");
    CoreSession session(here, client_);

    EXPECT_EQ(run([&] { return session.storedPendingCommand(input.id); })->id, input.id);
    // Both commands exist in the database. Asking for them by id through this session is an error,
    // not an empty answer as in the account lookup.
    for (const Uuid& id : {older.id, hostWide.id}) {
        try {
            run([&] { return session.storedPendingCommand(id); });
            ADD_FAILURE();
        } catch (const CoreSessionError& e) {
            EXPECT_EQ(e.errorCase(), CoreSessionError::Case::wrongReceipt);
        }
    }

    auto page = run([&] { return session.receiptIndexLookup({}); });
    // Four commands are stored for this host, but only the two with this session's target are
    // listed.
    ASSERT_EQ(page.entries.size(), 2u);
    // Newest first.
    EXPECT_EQ(page.entries[0].command.id, control.id);
    EXPECT_EQ(page.entries[1].command.id, input.id);
    // The reserved session.input has had no receipt, so it still counts as unresolved.
    EXPECT_TRUE(run([&] { return session.hasUnresolvedInput(); }));
    // A session without commands of its own has nothing unresolved, although the same host and
    // database hold open input of others.
    CoreSession quiet(CoreSessionTarget(hostIdentity(), other(4), other(5)), client_);
    EXPECT_FALSE(run([&] { return quiet.hasUnresolvedInput(); }));
}

// Holds the database's actor until `release` is set.
async::Awaitable<void> occupy(std::shared_ptr<storage::CoreConversationDatabase> database,
                              std::shared_ptr<std::atomic<bool>> release) {
    // Sleeps on the database's own turn, so nothing else there can run meanwhile. The flag is
    // shared and atomic because the test sets it from outside, and a test that never sets it would
    // wait forever.
    auto hold = [release](storage::CoreConversationDatabase&) {
        while (!*release)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    };
    co_await database->run(hold);
}

// Drops the answer so that both lookups have one type and can share a test. The client and query
// are taken by value and live in the coroutine's frame while it is suspended.
async::Awaitable<void> lookUp(std::shared_ptr<LocalCoreClient> client,
                              storage::CoreReceiptQuery query, bool page) {
    if (page)
        co_await local_client::sessions::receiptPage(*client, std::move(query), {});
    else
        co_await local_client::sessions::hasUnresolvedReceipts(*client, std::move(query));
}

// The session is held by reference, so the caller must keep it until the send has ended.
async::Awaitable<void> send(CoreSession& session, storage::CoreReviewedDecision decision) {
    co_await session.sendDecision(std::move(decision));
}

TEST_F(ReceiptLookupTest, ACallerCancelledWhileTheIndexCatchesUpGetsNoAnswer) {
    const CoreSessionTarget here(hostIdentity(), other(1), other(2));
    // With the index caught up beforehand, the lookup has a single short question for the
    // database, and that is where the cancellation meets it.
    const storage::CoreReceiptQuery query = caughtUpHostQuery(here);

    for (const bool page : {true, false}) {
        SCOPED_TRACE(page ? "receiptPage" : "hasUnresolvedReceipts");
        // The database works on something else while the lookup is cancelled.
        auto release = std::make_shared<std::atomic<bool>>(false);
        // Started before the lookup, so that it has the database first and the lookup has to queue
        // behind it.
        auto blocker = start([&] { return occupy(database_, release); });
        boost::asio::cancellation_signal cancel;
        auto lookup = start([&] { return lookUp(client_, query, page); }, &cancel);
        // Gives the lookup time to reach the database. That it is not done afterwards shows it is
        // waiting there.
        runFor(std::chrono::milliseconds(20));
        EXPECT_FALSE(lookup->done());
        // The cancellation comes before the release. The other way round, the lookup could finish
        // with a real answer first.
        cancel.emit(boost::asio::cancellation_type::terminal);
        *release = true;
        // Waits for the blocker as well, so the next round starts with a free database.
        runUntil([&] { return lookup->done() && blocker->done(); });
        EXPECT_EQ(lookup->value, "cancelled");
    }
}

// The order a loaded machine makes now and then, made every time: the call's turn has already run
// and its answer waits on the caller's loop when the cancellation comes.
TEST_F(ReceiptLookupTest, ACallerCancelledOnceItsTurnHasRunIsToldItWasCancelled) {
    const CoreSessionTarget here(hostIdentity(), other(1), other(2));
    const storage::CoreReceiptQuery query = caughtUpHostQuery(here);
    CoreSession session(here, client_);
    // The decision is for the session's own target, so its cancellation is the only thing meant to
    // stop the send.
    const storage::CoreReviewedDecision decision = storage::testing::sampleApproval(here);

    // The calls hold references to the locals above and are run one after another within this
    // test.
    const std::pair<const char*, std::function<async::Awaitable<void>()>> calls[] = {
        {"receiptPage", [&] { return lookUp(client_, query, true); }},
        {"hasUnresolvedReceipts", [&] { return lookUp(client_, query, false); }},
        {"sendDecision", [&] { return send(session, decision); }},
    };
    for (const auto& [name, call] : calls)
        EXPECT_EQ(cancelledOnceItsTurnHasRun(call), "cancelled") << name;
    // The cancelled send recorded nothing.
    EXPECT_FALSE(run([&] {
        // Asks the database itself for the decision's id, since the cancelled caller got no answer
        // to judge by.
        return database_->run([&](storage::CoreConversationDatabase& d) {
            return storage::decisions::reviewedDecision(d, decision.id);
        });
    }));
}

} // namespace
} // namespace pelko
