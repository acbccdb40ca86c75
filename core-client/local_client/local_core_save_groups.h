#pragma once

// The hand-over between the task that reads a session's subscription connection and the task
// that saves what it read: raw event bodies are buffered here, the reader is held back while a
// full group waits, and the saver takes everything at once, optionally waiting a bounded time
// for more so that several frames go into one replica save.
//
//   auto groups = LocalCoreSaveGroups::make(strand);
//   // reader:  while (co_await groups->put(frame.body)) { ... }
//   // saver:   while (auto group = co_await groups->take()) {
//   //              co_await groups->gather(lastSave + showingGather, group->size());
//   //              append(*group, co_await groups->drain());  save(*group); }
//   // owner:   co_await groups->finish(false);
//
// One producer and one consumer; each waiter (saver, reader, gatherer) is resumed exactly once.

#include "core/async/actor.h"
#include "core/async/clock.h"
#include "core/async/one_shot.h"
#include "core/async/task.h"
#include "core/base/bytes.h"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <variant>
#include <vector>

namespace pelko {

class LocalCoreSaveGroups final : public async::Actor<LocalCoreSaveGroups> {
  public:
    using Group = std::vector<Bytes>;

    static constexpr std::size_t groupLimit = 64;
    static constexpr std::size_t largestBody = 16'384;

    // `clock` is the continuous clock the gather deadline is read on; it must outlive the object.
    static std::shared_ptr<LocalCoreSaveGroups>
    make(const async::asio::any_io_executor& executor,
         async::Clock& clock = async::BootClock::shared());

    // True once buffered; false when the groups are finished and the body was dropped.
    // LocalCoreError wrongResponse for a body over `largestBody`, leaving the buffer as it was.
    // Waits while `groupLimit` bodies are buffered; a cancelled wait finishes with discard.
    async::Awaitable<bool> put(Bytes body);
    // Everything buffered, in arrival order (never empty); none once finished and empty.
    // Does not end on cancellation: the next put or finish resumes it.
    async::Awaitable<std::optional<Group>> take();
    // Waits until `deadline`, until `taken` plus the buffered count reaches the group limit,
    // until finish, or until the caller is cancelled. Never fails.
    async::Awaitable<void> gather(async::Clock::TimePoint deadline, std::int64_t taken);

    async::Awaitable<void> finish(bool discard);
    async::Awaitable<void> wakeGatherer();
    async::Awaitable<Group> drain();
    // The count of bodies a waiting gather holds; 0 when none waits.
    async::Awaitable<std::int64_t> holding();

  private:
    using Signal = async::OneShot<std::monostate>;
    using SaverSignal = async::OneShot<std::optional<Group>>;

    LocalCoreSaveGroups(const async::asio::any_io_executor& executor, async::Clock& clock)
        : Actor(executor), clock_(clock) {}

    void finishInTurn(bool discard);
    void wakeGathererInTurn();
    Group drainInTurn();

    async::Clock& clock_;
    Group frames_;
    bool finished_ = false;
    std::shared_ptr<SaverSignal> saver_;
    std::shared_ptr<Signal> reader_;
    std::shared_ptr<Signal> gatherer_;
    std::int64_t holding_ = 0;
};

} // namespace pelko
