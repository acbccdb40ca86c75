/*
 * Works out the administration state in one pass: it looks up each intent's saved command,
 * searches every named host for unresolved receipts, then reads one page for the given host. The
 * blocked flag starts from authorised intents without a saved command, and later steps can only
 * turn it on. Queries run in callbacks handed to the database, with cancellation checks between
 * them. The public entry point wraps the whole pass so that its exceptions leave through one
 * normalising call.
 */
#include "host-installation/setup/host_setup_receipts.h"

#include "core-storage/commands/command_operations.h"
#include "core-storage/commands/receipt_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/async/cancellation.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"

#include <algorithm>
#include <utility>

namespace pelko {

namespace {

using storage::CoreConversationDatabase;
using storage::CoreReceiptQuery;

constexpr platform::LocalizedText kIdentityChanged{
    "g.a04a9851b3c34ead3b7e", "The saved administration identity changed.",
    "HostSetupReceipts: administration. Display paging never decides whether an older "
    "administration outcome remains unresolved."};

// Lookups per turn of the database: long enough to keep hops cheap, short enough that a
// cancellation is noticed soon and other work of the actor gets its turn.
constexpr std::size_t kLookupsPerTurn = 256;

std::optional<HostAdministrationIntent>
firstRelayUpgrade(const std::vector<HostAdministrationIntent>& intents) {
    auto found = std::find_if(intents.begin(), intents.end(), [](const auto& intent) {
        return intent.kind == HostAdministrationIntent::Kind::enableRelayV2;
    });
    if (found == intents.end())
        return std::nullopt;
    return *found;
}

// The mark is on disk before a command is sent, so a marked intent may have reached the host,
// while an unmarked one has not been sent. An empty list gives false.
bool anyAuthorized(const std::vector<HostAdministrationIntent>& intents) {
    return std::any_of(intents.begin(), intents.end(),
                       [](const auto& intent) { return intent.dispatchAuthorized; });
}

// An empty states list is what the page read passes; the blocking check passes unresolvedStates.
CoreReceiptQuery administrationQuery(const CoreIdentity& host,
                                     std::vector<CoreCommand::State> states) {
    CoreReceiptQuery query;
    query.scope = CoreReceiptQuery::Scope::host(host);
    query.states = std::move(states);
    query.operations = HostSetupReceipts::administrationOperations();
    return query;
}

// The intents, in order, that have no saved command; a saved command of another operation than
// its intent's refuses the whole reconciliation.
boost::asio::awaitable<std::vector<HostAdministrationIntent>>
missingIntents(CoreConversationDatabase& database,
               const std::vector<HostAdministrationIntent>& intents) {
    std::vector<HostAdministrationIntent> missing;
    for (std::size_t start = 0; start < intents.size(); start += kLookupsPerTurn) {
        co_await async::throwIfCancelled();
        // Caps the last batch: 600 intents are looked up as 0 to 255, 256 to 511 and 512 to 599.
        std::size_t end = std::min(intents.size(), start + kLookupsPerTurn);
        // The callback borrows start, end and missing from this coroutine's frame, so the run has
        // to be awaited here before the loop moves on.
        co_await database.run([&](CoreConversationDatabase& d) {
            for (std::size_t i = start; i < end; ++i) {
                const auto& intent = intents[i];
                auto saved = storage::commands::clientCommand(d, intent.id, intent.host);
                if (!saved)
                    missing.push_back(intent);
                else if (saved->operation != intent.wireOperation())
                    throw HostServiceError::invalid(platform::localized(kIdentityChanged));
            }
        });
    }
    co_return missing;
}

} // namespace

// Must cover every name wireOperation can return: receipts of an operation left out here would
// neither block a new change nor be asked for in the page.
const std::vector<std::string>& HostSetupReceipts::administrationOperations() {
    static const std::vector<std::string> operations{
        "device.invite", "device.approve",  "device.revoke",       "device.invite.revoke",
        "device.enroll", "relay.enable_v2", "relay.retire_legacy",
    };
    return operations;
}

// A state left out here would let a new change be reviewed while a command in that state is still
// open.
const std::vector<CoreCommand::State>& HostSetupReceipts::unresolvedStates() {
    static const std::vector<CoreCommand::State> states{
        CoreCommand::State::pending, CoreCommand::State::uncertain, CoreCommand::State::partial};
    return states;
}

namespace {

boost::asio::awaitable<HostSetupAdministration>
reconcile(std::shared_ptr<CoreConversationDatabase> database, std::optional<CoreIdentity> host,
          std::vector<HostAdministrationIntent> intents, std::optional<std::uint64_t> olderThan,
          std::optional<std::uint64_t> newerThan) {
    HostSetupAdministration result;
    result.relayUpgrade = firstRelayUpgrade(intents);
    if (!database) {
        // Nothing can show what came of an authorised intent's command.
        result.blocked = anyAuthorized(intents);
        // Moved last, because the upgrade lookup and the authorised check above still read the
        // list.
        result.missingIntents = std::move(intents);
        co_return result;
    }

    result.missingIntents = co_await missingIntents(*database, intents);
    // Only authorised intents count here. One that was prepared but never marked is listed as
    // missing without blocking.
    result.blocked = anyAuthorized(result.missingIntents);

    // Every host the journal or the caller names, each examined even once blocked is known, so
    // that each one's index is brought up to date.
    std::vector<CoreIdentity> hosts;
    // Keeps each host once, in first-seen order, so 300 intents for one host cost a single index
    // preparation and query.
    auto addHost = [&hosts](const CoreIdentity& h) {
        if (std::find(hosts.begin(), hosts.end(), h) == hosts.end())
            hosts.push_back(h);
    };
    for (const auto& intent : intents)
        addHost(intent.host);
    // The caller's host may have receipts but no journal intent, so it is added separately.
    if (host)
        addHost(*host);
    for (const auto& examined : hosts) {
        // Must come before the query below, which would otherwise search an index that may lag
        // behind the saved receipts.
        co_await storage::receipts::prepareReceiptIndex(*database, examined);
        co_await async::throwIfCancelled();
        auto unresolved = administrationQuery(examined, HostSetupReceipts::unresolvedStates());
        bool open = co_await database->run([&](CoreConversationDatabase& d) {
            return storage::receipts::containsReceipt(d, unresolved);
        });
        // Accumulates, so a later host with nothing open cannot clear a block found earlier.
        result.blocked = result.blocked || open;
    }

    // Without a host the page and the shown intents stay empty, but blocked and missingIntents are
    // already filled in.
    if (!host)
        co_return result;

    auto query = administrationQuery(*host, {});
    storage::CoreReceiptCursor cursor{olderThan, newerThan};
    auto page = co_await database->run([&](CoreConversationDatabase& d) {
        return storage::receipts::receiptPage(d, query, cursor);
    });
    // Keeps the journal's order, not the page's. An intent whose command is saved but lies on
    // another page ends up in neither intents nor missingIntents.
    for (const auto& intent : intents) {
        bool shown = std::any_of(page.entries.begin(), page.entries.end(),
                                 [&](const auto& entry) { return entry.command.id == intent.id; });
        if (shown)
            result.intents.push_back(intent);
    }
    // Moved only after the loop above has finished reading the entries.
    result.page = std::move(page);
    co_return result;
}

} // namespace

boost::asio::awaitable<HostSetupAdministration> HostSetupReceipts::administration(
    std::shared_ptr<CoreConversationDatabase> database, std::optional<CoreIdentity> host,
    std::vector<HostAdministrationIntent> intents, std::optional<std::uint64_t> olderThan,
    std::optional<std::uint64_t> newerThan) {
    // A cancellation may surface as Asio's aborted operation at any await; callers get one type.
    try {
        // Awaited inside the try because the coroutine's exceptions surface at this await.
        co_return co_await reconcile(std::move(database), host, std::move(intents), olderThan,
                                     newerThan);
    } catch (...) {
        async::rethrowNormalized(std::current_exception());
    }
}

} // namespace pelko
