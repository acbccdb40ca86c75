#include "core-client/session_controller/core_draft_writer.h"

#include "core-client/host_facade/core_error_words.h"
#include "core-storage/database/core_conversation_database.h"
#include "core-storage/drafts/draft_operations.h"
#include "core/async/uncancelled.h"

#include <exception>
#include <utility>

namespace pelko {

using async::Awaitable;

std::shared_ptr<CoreDraftWriter> CoreDraftWriter::make(async::MainExecutor main) {
    return std::shared_ptr<CoreDraftWriter>(new CoreDraftWriter(std::move(main)));
}

std::optional<CoreDraftWriter::Snapshot> CoreDraftWriter::latest() const {
    if (!latest_)
        return std::nullopt;
    return latest_->snapshot;
}

std::optional<CoreDraftWriter::Snapshot> CoreDraftWriter::failedSnapshot() const {
    if (!failed_)
        return std::nullopt;
    return failed_->snapshot;
}

void CoreDraftWriter::save(Snapshot snapshot, CoreSessionTarget target,
                           std::shared_ptr<Database> database) {
    if (retired_)
        return;
    latest_ = Save{std::move(snapshot), target, std::move(database)};
    start(*latest_);
}

void CoreDraftWriter::start(const Save& save) {
    auto predecessor = tail_;
    const std::uint64_t generation = ++generation_;
    // The task holds the writer: a save handed over is written even when its controller is gone.
    // It ignores cancellation, so a retire waits for a save that really ended.
    auto body = [self = shared_from_this(), predecessor, save, generation]() {
        return async::uncancelled([self, predecessor, save, generation]() -> Awaitable<void> {
            co_await self->perform(predecessor, save, generation);
        });
    };
    tail_ = async::spawnTask(main_, async::emptyContext(), std::move(body));
}

Awaitable<void> CoreDraftWriter::perform(std::optional<async::TaskHandle<void>> predecessor,
                                         Save save, std::uint64_t generation) {
    if (predecessor) {
        // Whatever became of the save before, this one is written after it.
        co_await predecessor->ended();
    }
    std::optional<Snapshot> unsaved;
    if (failed_ && failed_->target == save.target)
        unsaved = failed_->snapshot;

    std::exception_ptr failure;
    bool became = false;
    try {
        became = co_await save.database->run([&save, &unsaved](Database& database) {
            return storage::drafts::saveDraft(database, save.snapshot, save.target, unsaved);
        });
    } catch (...) {
        failure = std::current_exception();
    }

    if (!failure) {
        failed_.reset();
        if (generation == generation_) {
            latest_.reset();
            setState({became ? std::nullopt
                             : std::optional<std::string>(
                                   platform::localized(draft_writer_texts::kConflict)),
                      !became});
        }
        co_return;
    }
    failed_ = Failed{save.target, save.snapshot.rebased(unsaved)};
    if (generation == generation_)
        setState({CoreErrorWords::words(failure), state_.conflicted});
    std::rethrow_exception(failure);
}

Awaitable<void> CoreDraftWriter::flush() {
    // Waits for the tail; true when it succeeded, false when it failed, and throws the flush's
    // own cancellation (save tasks are never cancelled, so that one is always the caller's).
    auto waitFor = [](async::TaskHandle<void> task,
                      std::exception_ptr& failure) -> Awaitable<bool> {
        try {
            co_await task.result();
            co_return true;
        } catch (...) {
            failure = std::current_exception();
        }
        if (async::isCancellation(failure) && !task.isDone())
            std::rethrow_exception(failure);
        co_return false;
    };
    while (tail_) {
        std::uint64_t generation = generation_;
        std::exception_ptr failure;
        bool succeeded = co_await waitFor(*tail_, failure);
        if (!succeeded && generation == generation_) {
            // The newest save failed and nothing newer came: try it once more, and let its
            // failure end the flush.
            if (!latest_)
                std::rethrow_exception(failure);
            start(*latest_);
            generation = generation_;
            succeeded = co_await waitFor(*tail_, failure);
            if (!succeeded)
                std::rethrow_exception(failure);
        }
        if (succeeded && generation == generation_)
            co_return;
        // Something newer was handed over meanwhile: wait for that instead.
    }
}

Awaitable<void> CoreDraftWriter::retire() {
    retired_ = true;
    ++generation_;
    auto taken = std::exchange(tail_, std::nullopt);
    latest_.reset();
    if (taken) {
        taken->cancel();
        // The save ignores the cancel and is waited for even when this caller is cancelled: a
        // retire returns only once the last save reached the database or failed.
        // Named: g++ 12 destroys a temporary of a co_await expression twice, and this one owns
        // the task's handle.
        const auto last = *taken;
        auto lastEnded = [last]() { return last.ended(); };
        co_await async::uncancelled(lastEnded);
    }
    setState({std::nullopt, state_.conflicted});
}

void CoreDraftWriter::setState(State state) {
    if (state_ == state)
        return;
    state_ = std::move(state);
    observers_.notify(state_);
}

} // namespace pelko
