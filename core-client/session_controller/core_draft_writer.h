#pragma once

// Keeps the composer draft of one open session safe on disk while the user types. Every change
// hands the writer a snapshot; the writer saves them one after another through the client
// database, never two at a time and always in the order they came, and shows only the outcome
// of the newest one. A failed save is kept so that a flush can retry it once, and so that the
// next save of the same session can tell the database which unsaved text it continues. Confined
// to the main executor; only the database call runs on the database actor.
//
//   auto writer = CoreDraftWriter::make(main);
//   auto seen = writer->observe([](const CoreDraftWriter::State& s) { show(s.error); });
//   writer->save(draft.successor("Fix the build"), target, database);
//   co_await writer->flush();            // before a send: the newest text is on disk
//   co_await writer->retire();           // for good; later saves do nothing

#include "core-storage/drafts/draft_storage.h"
#include "core/async/main_executor.h"
#include "core/async/observable.h"
#include "core/async/task.h"
#include "core/identity/core_identity.h"
#include "core/platform/strings_table.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

namespace pelko::storage {
class CoreConversationDatabase;
} // namespace pelko::storage

namespace pelko {

namespace draft_writer_texts {
inline constexpr platform::LocalizedText kConflict{
    "g.d92e2e2bf1d0ed3f966c", "Another edit is current. Your text is saved in Draft History.",
    "CoreDraftWriter: save."};
} // namespace draft_writer_texts

class CoreDraftWriter : public std::enable_shared_from_this<CoreDraftWriter> {
  public:
    using Database = storage::CoreConversationDatabase;
    using Snapshot = storage::CoreDraftSnapshot;

    // What the views read: the sentence for the newest save (none after a clean one) and whether
    // it found another edit current.
    struct State {
        std::optional<std::string> error;
        bool conflicted = false;
        friend bool operator==(const State&, const State&) = default;
    };

    static std::shared_ptr<CoreDraftWriter> make(async::MainExecutor main);

    CoreDraftWriter(const CoreDraftWriter&) = delete;
    CoreDraftWriter& operator=(const CoreDraftWriter&) = delete;

    const State& state() const { return state_; }
    const std::optional<std::string>& error() const { return state_.error; }
    bool conflicted() const { return state_.conflicted; }
    [[nodiscard]] async::Subscription observe(std::function<void(const State&)> callback) {
        return observers_.add(std::move(callback));
    }

    // The newest snapshot handed over and not yet known saved: what a closing controller still
    // holds unsaved.
    std::optional<Snapshot> latest() const;
    // The snapshot of the last save that failed, merged with the unsaved text it continued.
    std::optional<Snapshot> failedSnapshot() const;
    bool isRetired() const { return retired_; }
    // Whether a save task still runs.
    bool isSaving() const { return tail_ && !tail_->isDone(); }

    // Starts a save after every save before it; nothing once retired.
    void save(Snapshot snapshot, CoreSessionTarget target, std::shared_ptr<Database> database);
    // Returns once no save is in flight and the newest one is written. When the newest save
    // failed it is retried once, and the retry's failure is thrown.
    async::Awaitable<void> flush();
    // Stops the writer for good and waits for the save in flight to end. Never throws.
    async::Awaitable<void> retire();

  private:
    struct Save {
        Snapshot snapshot;
        CoreSessionTarget target;
        std::shared_ptr<Database> database;
    };
    struct Failed {
        CoreSessionTarget target;
        Snapshot snapshot;
    };

    explicit CoreDraftWriter(async::MainExecutor main) : main_(std::move(main)) {}

    // Starts the save task of `save` behind the current tail, under a new generation.
    void start(const Save& save);
    async::Awaitable<void> perform(std::optional<async::TaskHandle<void>> predecessor, Save save,
                                   std::uint64_t generation);
    // Stores the state, telling the observers only when it changed.
    void setState(State state);

    async::MainExecutor main_;
    State state_;
    std::optional<async::TaskHandle<void>> tail_;
    // Counts every save and retry started and every retire; a save task carries its own value,
    // and only the task of the current one may change what the views read.
    std::uint64_t generation_ = 0;
    bool retired_ = false;
    std::optional<Save> latest_;
    std::optional<Failed> failed_;
    async::ObserverList<State> observers_;
};

} // namespace pelko
