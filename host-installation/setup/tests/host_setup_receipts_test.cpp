#include "core-storage/database/storage_keys.h"
#include "core-storage/database/testing/database_fixture.h"
#include "core-storage/sqlite/core_database_error.h"
#include "core/base/error.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/setup/host_setup_receipts.h"
#include "host-installation/setup/tests/administration_fixtures.h"

#include <boost/asio/bind_cancellation_slot.hpp>
#include <boost/asio/cancellation_signal.hpp>
#include <boost/asio/co_spawn.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/use_future.hpp>
#include <functional>
#include <gtest/gtest.h>

namespace pelko {
namespace {

using namespace setup_test;
using State = CoreCommand::State;
using storage::CoreConversationDatabase;

std::vector<Uuid> idsOf(const std::vector<HostAdministrationIntent>& intents) {
    std::vector<Uuid> ids;
    for (const auto& intent : intents)
        ids.push_back(intent.id);
    return ids;
}

// A command of `operation` for `host` in `state`, not tied to any intent.
CorePendingCommand looseCommand(const CoreIdentity& host, std::string operation, State state) {
    HostAdministrationIntent carrier(Uuid::random(), host, Kind::approve, {});
    auto command = commandFor(carrier, state);
    command.operation = std::move(operation);
    return command;
}

class HostSetupReceiptsTest : public storage::testing::DatabaseTest {
  protected:
    CoreIdentity hostA = hostOf(0x11);
    CoreIdentity hostB = hostOf(0x22);

    // Stores the command with the state its receipt reached, as a row the client left; the
    // receipt index catches up with it on the next reconciliation.
    void save(const CorePendingCommand& command) {
        exec("INSERT INTO client_commands(id,host,record) VALUES(?,?,?)",
             {storage::rows::blob(storage::keys::command(command.id)),
              storage::rows::blob(command.host.data()),
              storage::rows::blob(storage::keys::encode(command))});
    }

    HostSetupAdministration reconcile(bool withDatabase, std::optional<CoreIdentity> host,
                                      std::vector<HostAdministrationIntent> intents,
                                      std::optional<std::uint64_t> olderThan = std::nullopt) {
        return await(HostSetupReceipts::administration(
            withDatabase ? db_ : nullptr, host, std::move(intents), olderThan, std::nullopt));
    }
};

TEST_F(HostSetupReceiptsTest, ReconcilesTheJournalWithTheSavedReceipts) {
    auto authorized = [](HostAdministrationIntent intent) {
        intent.dispatchAuthorized = true;
        return intent;
    };
    auto approve = intentOf(Kind::approve, 500);
    auto revoke = intentOf(Kind::revoke, 400);
    auto upgrade = intentOf(Kind::enableRelayV2, 300);
    auto invite = intentOf(Kind::invite, 200);
    auto otherHostIntent = intentOf(Kind::revoke, 100, hostOf(0x22));

    struct Expected {
        Expected(std::vector<Uuid> intents = {}, std::vector<Uuid> missing = {},
                 std::optional<std::size_t> pageSize = {}, bool blocked = false,
                 std::optional<Uuid> relayUpgrade = {})
            : intents(std::move(intents)), missing(std::move(missing)), pageSize(pageSize),
              blocked(blocked), relayUpgrade(relayUpgrade) {}
        std::vector<Uuid> intents;
        std::vector<Uuid> missing;
        std::optional<std::size_t> pageSize; // absent: no page
        bool blocked;
        std::optional<Uuid> relayUpgrade;
    };
    struct Case {
        const char* name;
        bool database;
        std::optional<CoreIdentity> host;
        std::vector<HostAdministrationIntent> intents;
        std::vector<CorePendingCommand> saved;
        Expected expected;
    };
    const Case cases[] = {
        {"no database, empty journal", false, hostA, {}, {}, {}},
        {"no database, one authorised intent",
         false,
         hostA,
         {authorized(approve)},
         {},
         {{}, {approve.id}, std::nullopt, true}},
        {"no database, the relay upgrade not yet sent",
         false,
         hostA,
         {approve, upgrade},
         {},
         {{}, {approve.id, upgrade.id}, std::nullopt, false, upgrade.id}},
        {"never reserved and not authorised: missing but not blocking",
         true,
         hostA,
         {approve},
         {},
         {{}, {approve.id}, 0, false}},
        {"authorised, but its command was lost",
         true,
         hostA,
         {authorized(approve), revoke},
         {commandFor(revoke, State::dispatched)},
         {{revoke.id}, {approve.id}, 1, true}},
        {"settled commands: the page's intents in journal order",
         true,
         hostA,
         {authorized(approve), authorized(revoke), authorized(upgrade), invite},
         {commandFor(upgrade, State::dispatched), commandFor(approve, State::failed),
          commandFor(revoke, State::dispatched)},
         {{approve.id, revoke.id, upgrade.id}, {invite.id}, 3, false, upgrade.id}},
        {"an unresolved enrolment that no intent describes",
         true,
         hostA,
         {},
         {looseCommand(hostA, "device.enroll", State::uncertain)},
         {{}, {}, 1, true}},
        {"a pending approval",
         true,
         hostA,
         {authorized(approve)},
         {commandFor(approve, State::pending)},
         {{approve.id}, {}, 1, true}},
        {"a partial relay upgrade",
         true,
         hostA,
         {authorized(upgrade)},
         {commandFor(upgrade, State::partial)},
         {{upgrade.id}, {}, 1, true, upgrade.id}},
        {"a host named only by an intent is examined too",
         true,
         hostA,
         {authorized(otherHostIntent)},
         {commandFor(otherHostIntent, State::uncertain)},
         {{}, {}, 0, true}},
        {"only session commands: an empty page",
         true,
         hostA,
         {},
         {looseCommand(hostA, "session.message", State::uncertain),
          looseCommand(hostA, "session.input", State::pending)},
         {{}, {}, 0, false}},
        {"unresolved receipts of another host that nothing names",
         true,
         hostA,
         {},
         {looseCommand(hostB, "device.approve", State::uncertain)},
         {{}, {}, 0, false}},
        {"no host given: no page",
         true,
         std::nullopt,
         {authorized(approve), revoke},
         {commandFor(approve, State::uncertain)},
         {{}, {revoke.id}, std::nullopt, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        db_.reset();
        std::filesystem::remove(file());
        db_ = open();
        for (const auto& command : c.saved)
            save(command);
        auto result = reconcile(c.database, c.host, c.intents);
        EXPECT_EQ(idsOf(result.intents), c.expected.intents);
        EXPECT_EQ(idsOf(result.missingIntents), c.expected.missing);
        ASSERT_EQ(result.page.has_value(), c.expected.pageSize.has_value());
        if (result.page) {
            EXPECT_EQ(result.page->entries.size(), *c.expected.pageSize);
        }
        EXPECT_EQ(result.receipts().size(), c.expected.pageSize.value_or(0));
        EXPECT_EQ(result.blocked, c.expected.blocked);
        EXPECT_EQ(result.relayUpgrade ? std::optional(result.relayUpgrade->id) : std::nullopt,
                  c.expected.relayUpgrade);
    }
}

TEST_F(HostSetupReceiptsTest, ASavedCommandThatIsNotItsIntentsFailsTheWholeCall) {
    auto approve = intentOf(Kind::approve);
    auto revokeUnderApproveID = commandFor(approve);
    revokeUnderApproveID.operation = "device.revoke";
    save(revokeUnderApproveID);
    try {
        reconcile(true, hostA, {approve});
        ADD_FAILURE() << "reconciled";
    } catch (const HostServiceError& error) {
        EXPECT_EQ(error, HostServiceError::invalid("The saved administration identity changed."));
    }

    auto elsewhere = intentOf(Kind::revoke);
    auto command = commandFor(elsewhere);
    command.host = hostB;
    save(command);
    try {
        reconcile(true, hostA, {elsewhere});
        ADD_FAILURE() << "reconciled";
    } catch (const storage::CoreDatabaseError& error) {
        EXPECT_EQ(error.errorCase(), storage::CoreDatabaseErrorCase::identityMismatch);
    }
}

TEST_F(HostSetupReceiptsTest, AnUnresolvedOutcomeOnAnOlderPageStillBlocks) {
    auto stuck = intentOf(Kind::approve, 1);
    stuck.dispatchAuthorized = true;
    save(commandFor(stuck, State::uncertain));
    std::vector<HostAdministrationIntent> intents;
    for (int i = 0; i < 130; ++i) {
        intents.push_back(intentOf(Kind::revoke, 1000.0 - i));
        intents.back().dispatchAuthorized = true;
        save(commandFor(intents.back(), State::dispatched));
    }
    intents.push_back(stuck);

    auto newest = reconcile(true, hostA, intents);
    ASSERT_TRUE(newest.page);
    EXPECT_TRUE(newest.page->hasOlder);
    auto shown = idsOf(newest.intents);
    EXPECT_EQ(shown.size(), 128u);
    EXPECT_EQ(std::count(shown.begin(), shown.end(), stuck.id), 0);
    EXPECT_TRUE(newest.blocked) << "the page shown never decides";

    auto older = reconcile(true, hostA, intents, newest.page->entries.back().order);
    ASSERT_TRUE(older.page);
    EXPECT_EQ(older.page->entries.back().command.id, stuck.id);
    EXPECT_EQ(idsOf(older.intents).back(), stuck.id);
    EXPECT_TRUE(older.blocked);
}

TEST_F(HostSetupReceiptsTest, ACancelledCallEndsWithTheCancellationAndNoResult) {
    std::vector<HostAdministrationIntent> intents;
    for (int i = 0; i < 300; ++i)
        intents.push_back(intentOf(Kind::revoke, i));
    boost::asio::io_context io;
    boost::asio::cancellation_signal signal;
    auto future = boost::asio::co_spawn(
        io, HostSetupReceipts::administration(db_, hostA, intents, std::nullopt, std::nullopt),
        boost::asio::bind_cancellation_slot(signal.slot(), boost::asio::use_future));
    // Requested before the call's first step runs.
    signal.emit(boost::asio::cancellation_type::terminal);
    io.run();
    EXPECT_THROW(future.get(), Cancelled);
}

} // namespace
} // namespace pelko
