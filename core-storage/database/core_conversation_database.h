#pragma once

// The actor over one client SQLite file.
//
// Every operation runs on the database's own strand of the blocking pool, so two databases never
// serialise against each other and one database never runs two operations at once. The
// asynchronous operations below hop onto that strand themselves; the synchronous ones (metadata,
// receipts, checkpoints, transactions) must run inside one turn of the actor, which `run` gives.
// Each store's operations are free functions over the database in the store's own folder
// (core-storage/drafts/draft_operations.h, core-storage/replica/replica_operations.h, ...), so
// a new store adds a header of its own and never touches the actor:
//
//   auto db = co_await pelko::CoreConversationDatabase::open(pool, "/state/client.sqlite");
//   bool fresh = co_await db->run([&](auto& d) { return commands::reserveCommand(d, command); });
//   auto outcome = co_await replica::persist(*db, page);
//
// Transaction bodies are synchronous and never suspend. The in-turn operations stop the process
// when called outside a turn (async::Actor::assertOnStrand).

#include "core-storage/database/certified_read.h"
#include "core-storage/privacy/core_privacy_gate.h"
#include "core-storage/sqlite/core_sqlite.h"
#include "core/async/actor.h"
#include "core/diagnostics/core_timing_call.h"

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/awaitable.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <type_traits>
#include <typeindex>
#include <typeinfo>
#include <utility>

namespace pelko::storage {

enum class CoreMetadataScope : std::uint8_t { reading, writing };

// The actor's strand of the blocking pool is its serial storage executor.
class CoreConversationDatabase : public async::Actor<CoreConversationDatabase> {
  public:
    // Opens (creating or migrating) the file at `location` on a new strand of `pool`.
    static boost::asio::awaitable<std::shared_ptr<CoreConversationDatabase>>
    open(boost::asio::any_io_executor pool, std::filesystem::path location,
         std::optional<CorePrivacyGate> privacyAuthority = std::nullopt,
         bool leaveOpenAtExit = false);

    ~CoreConversationDatabase();
    CoreConversationDatabase(const CoreConversationDatabase&) = delete;
    CoreConversationDatabase& operator=(const CoreConversationDatabase&) = delete;

    const std::filesystem::path& location() const { return location_; }
    // The blocking pool the actor's strand runs on, for other blocking work of its owners.
    boost::asio::any_io_executor blockingExecutor() const { return strand().get_inner_executor(); }
    std::optional<CoreMetadataScope> metadataScope() const { return metadataScope_; }
    // The connection, for the other stores of the file (drafts, history, decisions) that run
    // inside a turn.
    CoreSQLite& database() {
        assertOnStrand();
        return *database_;
    }

    // Runs a synchronous body inside one turn of the actor and returns its result.
    template <class Body> auto run(Body&& body) { return turn(std::forward<Body>(body)); }

    // Runs a body of this turn as the executor side of the caller's timed call at `boundary`.
    template <class Body>
    auto timedBoundary(runtime_timing::Boundary boundary, Body&& body)
        -> std::invoke_result_t<Body&> {
        assertOnStrand();
        if (!turnContext()) {
            return body();
        }
        return CoreTimingCall::runBoundary(*turnContext(), boundary, this,
                                           std::forward<Body>(body));
    }

    // ---- Privacy admission -------------------------------------------------------------------
    // A new owner lease on the database's privacy gate, under the generation the database was
    // opened with; the caller releases it when its work is done. `closed` once the database's
    // own lease is stale (an erasure began or finished) or the connection was closed; the gate's
    // errors otherwise (`changed`, `busy`, ...).
    boost::asio::awaitable<std::unique_ptr<CorePrivacyLease>> admitPrivacyLease();
    // In-turn form.
    std::unique_ptr<CorePrivacyLease> admitLease();

    // ---- Transactions (in turn) ------------------------------------------------------------
    // BEGIN IMMEDIATE, body, durable commit; ROLLBACK on any failure. Never nests.
    template <class Body> auto writeTransaction(Body&& body) -> std::invoke_result_t<Body&>;
    // The same under NORMAL synchronisation with the relaxed commit.
    template <class Body> auto advisoryWriteTransaction(Body&& body) -> std::invoke_result_t<Body&>;
    // A certified read when no transaction is open; directly inside the open one otherwise.
    template <class Body> auto readInScope(Body&& body) -> std::invoke_result_t<Body&>;

    // ---- State of the stores (in turn) -------------------------------------------------------
    // State a store keeps with the connection (the overview's cached pages, say), made empty on
    // first use and dropped with the database; a new store adds one without touching the actor.
    template <class State> State& storeState() {
        assertOnStrand();
        auto& slot = storeStates_[std::type_index(typeid(State))];
        if (!slot) {
            slot = std::make_shared<State>();
        }
        return *static_cast<State*>(slot.get());
    }

  private:
    friend class async::Actor<CoreConversationDatabase>;
    // Statements prepared in a turn are timed against the context of the turn's operation.
    void turnContextChanged();

    CoreConversationDatabase(const boost::asio::any_io_executor& pool,
                             std::filesystem::path location,
                             std::optional<CorePrivacyGate> privacyAuthority);

    // Steps of the transaction forms that need no template.
    void beginWrite();
    void commitDurable();
    void beginAdvisory();
    void commitRelaxed();
    void restoreFullSynchronous();
    void rollbackAfterFailure(const char* operation);
    void requireNoScope();
    // BEGIN IMMEDIATE, body in the writing scope, then `commit`; ROLLBACK on any failure.
    template <class Body>
    auto runWrite(Body& body, void (CoreConversationDatabase::*commit)())
        -> std::invoke_result_t<Body&>;

    std::unique_ptr<CoreSQLite> database_;
    std::filesystem::path location_;
    std::optional<CorePrivacyGate> privacyAuthority_;
    std::optional<CoreMetadataScope> metadataScope_;
    std::map<std::type_index, std::shared_ptr<void>> storeStates_;
};

// Ends the body's scope when it leaves, however it leaves.
class CoreScopeGuard {
  public:
    explicit CoreScopeGuard(std::optional<CoreMetadataScope>& scope) : scope_(scope) {}
    ~CoreScopeGuard() { scope_.reset(); }
    CoreScopeGuard(const CoreScopeGuard&) = delete;
    CoreScopeGuard& operator=(const CoreScopeGuard&) = delete;

  private:
    std::optional<CoreMetadataScope>& scope_;
};

template <class Body>
auto CoreConversationDatabase::runWrite(Body& body, void (CoreConversationDatabase::*commit)())
    -> std::invoke_result_t<Body&> {
    beginWrite();
    metadataScope_ = CoreMetadataScope::writing;
    CoreScopeGuard guard(metadataScope_);
    try {
        if constexpr (std::is_void_v<std::invoke_result_t<Body&>>) {
            body();
            (this->*commit)();
        } else {
            auto result = body();
            (this->*commit)();
            return result;
        }
    } catch (...) {
        rollbackAfterFailure("Roll back core metadata");
        throw;
    }
}

template <class Body>
auto CoreConversationDatabase::writeTransaction(Body&& body) -> std::invoke_result_t<Body&> {
    assertOnStrand();
    requireNoScope();
    return runWrite(body, &CoreConversationDatabase::commitDurable);
}

template <class Body>
auto CoreConversationDatabase::advisoryWriteTransaction(Body&& body)
    -> std::invoke_result_t<Body&> {
    assertOnStrand();
    requireNoScope();
    beginAdvisory();
    // Full synchronisation comes back whatever happens from here on.
    struct Restore {
        CoreConversationDatabase& owner;
        ~Restore() { owner.restoreFullSynchronous(); }
    } restore{*this};
    return runWrite(body, &CoreConversationDatabase::commitRelaxed);
}

template <class Body>
auto CoreConversationDatabase::readInScope(Body&& body) -> std::invoke_result_t<Body&> {
    assertOnStrand();
    if (metadataScope_) {
        return body();
    }
    metadataScope_ = CoreMetadataScope::reading;
    CoreScopeGuard guard(metadataScope_);
    return certifiedRead(*database_, std::forward<Body>(body));
}

} // namespace pelko::storage
