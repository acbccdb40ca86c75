// The saved records of a host's listed sessions, the host's session list saved as it is read,
// and the stored commands.

#include "core-client/local_client/local_core_saved_sessions.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core-storage/commands/command_operations.h"
#include "core-storage/commands/saved_session_operations.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/history/overview_storage.h"
#include "core/json/json_reader.h"

#include <algorithm>
#include <span>

namespace pelko::local_client::saved_sessions {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;
namespace overview = storage::overview_storage;

namespace {

// Asks the host for its session list through the client, keeps the full listing as records in the
// client's database, and reads saved records and stored commands back from there. A listing
// becomes pairs of target and record first, and whatever is saved passes through one batch save. A
// single page or a looked-up session is only returned, not saved. Functions that talk to the host
// or read stored rows run their body on the client's strand, while the two that only save go
// straight to the database.
std::vector<overview::SavedSession> savedRecords(std::span<const LocalCoreSession> sessions) {
    std::vector<overview::SavedSession> records;
    records.reserve(sessions.size());
    for (const auto& session : sessions)
        records.push_back({session.target, session.savedRecord()});
    return records;
}

// One batch, through the database's session page save: an unchanged one opens no write
// transaction at all.
void saveBatch(storage::CoreConversationDatabase& d,
               std::span<const overview::SavedSession> batch) {
    std::vector<storage::CoreOverviewEntry> entries;
    entries.reserve(batch.size());
    for (const auto& saved : batch)
        entries.push_back({saved.target.data(), saved.record});
    storage::saved_sessions::saveSessionPage(d, entries);
}

// Runs as one database job that holds `records` by reference, so the caller has to keep them alive
// until this is awaited to its end; both callers hold them as locals.
Awaitable<void> saveRecords(LocalCoreClient& client,
                            const std::vector<overview::SavedSession>& records) {
    auto save = [&records](storage::CoreConversationDatabase& d) {
        constexpr std::size_t most = overview::kMostSessionsPerBatch;
        const std::span<const overview::SavedSession> all(records);
        // `from` must not pass the end, or the subtraction would wrap; both loops test that first.
        // With 300 records and batches of 128, the starts 0, 128 and 256 give 128, 128 and 44
        // records.
        auto batch = [&](std::size_t from) {
            return all.subspan(from, std::min(most, all.size() - from));
        };
        // One read finds the first batch with a change, so an unchanged listing ends after it.
        // From there each batch is compared again and saved as before: a batch written first
        // may change what a later one finds.
        std::size_t from = 0;
        // `from` lives outside the lambda so that the return leaves it on the first changed batch
        // for the loop below. If only record 200 of 300 changed, it stops at 128 and the batches
        // from 128 and 256 are saved. With no change, or no records, it ends at or past the size
        // and nothing is saved.
        d.readInScope([&] {
            for (; from < all.size(); from += most)
                if (!overview::changedSessions(d.database(), batch(from)).empty())
                    return;
        });
        for (; from < all.size(); from += most)
            saveBatch(d, batch(from));
    };
    co_await client.database()->run(save);
}

} // namespace

Awaitable<void> saveListedSessions(LocalCoreClient& client,
                                   std::vector<LocalCoreSession> sessions) {
    // Everything goes into a single batch with no splitting here, so the caller keeps to the batch
    // limit; a longer listing belongs in `saveListing`.
    const std::vector<overview::SavedSession> batch = savedRecords(sessions);
    auto save = [&batch](storage::CoreConversationDatabase& d) { saveBatch(d, batch); };
    co_await client.database()->run(save);
}

Awaitable<void> saveListing(LocalCoreClient& client, std::span<const LocalCoreSession> sessions) {
    // The records are made here, before the first suspension, while `sessions` is the caller's.
    const std::vector<overview::SavedSession> records = savedRecords(sessions);
    co_await saveRecords(client, records);
}

// ---- The session list -----------------------------------------------------------------------

Awaitable<CoreSessionListPage> listSessionPage(LocalCoreClient& client, std::uint64_t after) {
    // A coroutine lambda reads its captures through the closure object, so `body` is a named local
    // that lives until the await below has finished. A temporary closure could be gone at the
    // first resumption.
    auto body = [&client, after]() -> Awaitable<CoreSessionListPage> {
        // Connecting comes first because the hello tested below belongs to a connection.
        co_await client.connectOnStrand();
        LocalCoreRequest request("session.list", Uuid::random());
        if (after != 0) {
            const auto& hello = client.hostHello();
            if (!hello || !hello->offers(kSessionListSeek))
                throw LocalCoreError::refused("SessionPagingUpgradeRequired");
            request.after = after;
        }
        Reply reply = co_await client.sendProvingOwner(std::move(request));
        co_return readSessionListPage(std::move(reply.response), client.connectedHost(), after);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CoreSessionTarget> lookupSession(LocalCoreClient& client, std::string text) {
    auto body = [&client, &text]() -> Awaitable<CoreSessionTarget> {
        const CoreIdentity host = co_await client.connectOnStrand();
        LocalCoreRequest request("session.list", Uuid::random());
        request.name = text;
        // Declared outside the try block because the reply is read after it.
        std::optional<Reply> reply;
        try {
            reply = co_await client.sendProvingOwner(std::move(request));
        } catch (const LocalCoreError& e) {
            // Just these two codes are answers to the lookup itself. Another host refusal, or an
            // error of another case, passes on unchanged with its own details.
            const bool lookupRefusal =
                e.errorCase() == LocalCoreError::Case::host &&
                (e.refusalCode() == "SessionNotFound" || e.refusalCode() == "AmbiguousSession");
            if (!lookupRefusal)
                throw;
            throw LocalCoreError::refused(e.refusalCode());
        }
        co_return lookedUpSession(reply->response, host, text);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<std::vector<LocalCoreSession>> listSessions(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<std::vector<LocalCoreSession>> {
        Reply reply =
            co_await client.sendProvingOwner(LocalCoreRequest("session.list", Uuid::random()));
        // Read after the reply, since this function does not connect by itself beforehand; a host
        // still unknown at this point counts as a wrong response.
        const auto& known = client.connectedHost();
        if (!reply.response.sessions || !known)
            throw LocalCoreError::wrongResponse();
        std::vector<LocalCoreSession> sessions = std::move(*reply.response.sessions);
        const CoreIdentity host = *known;
        // The whole list is checked before the first save, so one foreign session at the end still
        // leaves the database untouched.
        for (const auto& session : sessions)
            if (session.target.host != host)
                throw LocalCoreError::wrongResponse();
        // Made in the client's turn, which keeps the last listing's records.
        const auto records = client.listingRecords(sessions);
        // Awaited before the return, so a failed save fails the call even though the host's list
        // was read.
        co_await saveRecords(client, records);
        co_return sessions;
    };
    co_return co_await client.onStrand(body);
}

Awaitable<std::vector<LocalCoreSession>> sessionRecords(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<std::vector<LocalCoreSession>> {
        std::vector<Bytes> records =
            co_await client.database()->run([](storage::CoreConversationDatabase& database) {
                return storage::commands::savedSessions(database);
            });
        std::vector<LocalCoreSession> sessions;
        sessions.reserve(records.size());
        // Parsing happens after the database job has returned, so a long list does not hold up
        // other database work.
        for (const Bytes& record : records)
            sessions.push_back(LocalCoreSession::fromJSON(json::parse(record), {}));
        co_return sessions;
    };
    co_return co_await client.onStrand(body);
}

Awaitable<std::vector<CorePendingCommand>> allPendingCommands(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<std::vector<CorePendingCommand>> {
        co_return co_await client.database()->run([](storage::CoreConversationDatabase& database) {
            return storage::commands::pendingCommands(database, std::nullopt);
        });
    };
    co_return co_await client.onStrand(body);
}

Awaitable<std::vector<CorePendingCommand>> hostPendingCommands(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<std::vector<CorePendingCommand>> {
        // Does not connect: without a known host the result is an empty list, not an error.
        const auto& known = client.connectedHost();
        if (!known)
            co_return std::vector<CorePendingCommand>{};
        // Copied because `known` refers to the client's own state, which must not be read from the
        // database job.
        const CoreIdentity host = *known;
        co_return co_await client.database()->run(
            [host](storage::CoreConversationDatabase& database) {
                return storage::commands::pendingCommands(database, host);
            });
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::saved_sessions
