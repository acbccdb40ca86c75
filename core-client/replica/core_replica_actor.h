#pragma once

// The conversation replica over a native replica block and a durable storage. A save is a
// two-phase change: the block plans the batches on a copy of its cursors, the storage writes the
// page of new events with its cursor moves in one transaction, and the plan is then committed or
// dropped by what the storage answered. A page whose outcome is not known stays pending until it
// is reconciled, and whenever the two halves may disagree the block is rebuilt from the saved
// cursors.
//
//   auto replica = CoreReplicaActor::make(executor, CoreReplicaStorage::overDatabase(db));
//   co_await replica->track(target);
//   auto after = co_await replica->cursor(target);        // subscribe from here
//   auto group = co_await replica->save(frames, host);    // the events saved, once each
//
// Operations that mutate refuse at once with CoreSyncError busy while another one awaits the
// storage or a page is pending, and with recoveryRequired after a failed rebuild; cursor() and
// requiresRecovery() answer meanwhile. Every native call holds the block's lock for that call
// only. With a timing collector current, the work counters, the decode, prepare and commit
// stages and the persist call are recorded.

#include "core-client/replica/core_conversation_replica.h"
#include "core-client/replica/core_replica_storage.h"
#include "core/async/actor.h"
#include "core/native/core_storage.h"

#include <memory>
#include <optional>
#include <unordered_set>
#include <vector>

namespace pelko {

class CoreReplicaActor final : public CoreConversationReplica,
                               public async::Actor<CoreReplicaActor> {
  public:
    // CoreSyncError when the native block cannot be initialised.
    static std::shared_ptr<CoreReplicaActor> make(const async::asio::any_io_executor& executor,
                                                  std::shared_ptr<CoreReplicaStorage> storage);

    // Tracks `target` from its saved cursor: wrongTarget when its session is tracked already
    // (under any host or incarnation), limit for a 33rd target.
    async::Awaitable<void> track(CoreSessionTarget target) override;
    // wrongTarget when `target` is not tracked.
    async::Awaitable<void> untrack(CoreSessionTarget target) override;
    // True while a page is pending or a rebuild has not completed.
    async::Awaitable<bool> requiresRecovery() override;
    // The committed cursor of a tracked target; wrongTarget otherwise.
    async::Awaitable<std::uint64_t> cursor(CoreSessionTarget target) override;

    // Saves the batches in one page: busy, recoveryRequired, invalidBatch for an empty list; the
    // first batch's refusal is thrown, a later one's ends the group as its rejection.
    async::Awaitable<CoreReplicaGroup> save(std::vector<Bytes> frames, CoreIdentity host) override;
    // The events saved of one batch.
    async::Awaitable<Events> apply(Bytes batch, CoreIdentity host) override;
    // Asks the storage whether the pending page was written and settles it: its events when it
    // was; busy while loading, stalePlan with nothing pending.
    async::Awaitable<Events> reconcilePending() override;
    // Settles a pending page, then rebuilds the block from the saved cursors.
    async::Awaitable<void> recover() override;
    // The same, returning the events of the pending page that turned out saved.
    async::Awaitable<Events> recoverSaved();

  private:
    struct Pending {
        std::shared_ptr<storage::CoreReplicaPage> page;
        pelko_plan_token token{};
    };

    // Marks an operation that awaits the storage, from its making until it goes, however the
    // operation ends.
    class Loading {
      public:
        explicit Loading(CoreReplicaActor& replica) : replica_(replica) {
            replica_.loading_ = true;
        }
        ~Loading() { replica_.loading_ = false; }
        Loading(const Loading&) = delete;
        Loading& operator=(const Loading&) = delete;

      private:
        CoreReplicaActor& replica_;
    };

    CoreReplicaActor(const async::asio::any_io_executor& executor,
                     std::shared_ptr<CoreReplicaStorage> storage);

    void refuseMutation() const;
    Events prepare(ByteView batch, const CoreIdentity& host, bool extending,
                   pelko_plan_token& token, const async::TaskContext& context);
    std::vector<storage::CoreCursorChange> cursorChanges(const Events& events,
                                                         const pelko_plan_token& token);
    async::Awaitable<storage::CoreStorageOutcome> persist(const storage::CoreReplicaPage& page,
                                                          const async::TaskContext& context);
    async::Awaitable<Events> settle(storage::CoreStorageOutcome outcome,
                                    const async::TaskContext& context);
    async::Awaitable<void> rebuild();
    std::uint64_t committedCursor(const CoreSessionTarget& target);

    std::shared_ptr<CoreReplicaStorage> storage_;
    std::unique_ptr<CoreStorage> handle_;
    std::unordered_set<CoreSessionTarget> targets_;
    bool needsRecovery_ = false;
    bool loading_ = false;
    std::optional<Pending> pending_;
};

} // namespace pelko
