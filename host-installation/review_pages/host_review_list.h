#pragma once

// What the installation's review controllers share: the state they show, changed only through
// update(), which tells the observers of the one field `state` when it differs (the state changes
// as a whole, so a change is told once however many of its members moved), and the saved entries
// listed in that state (the member `kEntries`, beside a `page`), shown in pages of eight and read
// again after every action with the page kept within the list.
//
//   struct HostSomethingState { std::vector<Entry> records; std::size_t page = 0; ... };
//   class HostSomethingController
//       : public HostReviewList<HostSomethingState, Entry, &HostSomethingState::records> {
//       ...
//       auto rereading = reread([this] { return service_->records(); },
//                               [](State& s, const std::exception_ptr& f) { s.error = ...; });
//       co_await std::move(rereading);
//   };
//
// Confined to the main executor, like the controllers built on it.

#include "core/async/failure_of.h"
#include "core/async/observable.h"
#include "host-installation/review_pages/host_review_pages.h"

#include <algorithm>
#include <cstddef>
#include <exception>
#include <functional>
#include <utility>
#include <vector>

namespace pelko {

template <class State, class Entry, std::vector<Entry> State::*kEntries> class HostReviewList {
  public:
    static constexpr std::size_t kPageSize = 8;

    enum class Field { state };

    const State& state() const { return state_; }
    // Told once per change of the state.
    [[nodiscard]] async::Subscription observe(std::function<void(const Field&)> callback) {
        return observers_.add(std::move(callback));
    }

    void previousPage() {
        if (state_.page >= 1)
            update([](State& s) { --s.page; });
    }
    void nextPage() {
        if (hasNextPage())
            update([](State& s) { ++s.page; });
    }
    bool hasNextPage() const {
        return HostReviewPages::hasNext((state_.*kEntries).size(), state_.page, kPageSize);
    }

  protected:
    HostReviewList() = default;
    ~HostReviewList() = default;

    std::vector<Entry> visibleEntries() const {
        return HostReviewPages::visible(state_.*kEntries, state_.page, kPageSize);
    }

    bool listed(const Entry& entry) const {
        const auto& entries = state_.*kEntries;
        return std::find(entries.begin(), entries.end(), entry) != entries.end();
    }

    // Applies `change` to a copy and notifies when it differs.
    template <class Change> void update(Change&& change) {
        State next = state_;
        change(next);
        if (next == state_)
            return;
        state_ = std::move(next);
        observers_.notify(Field::state);
    }

    // Reads the list again with `read` (an awaitable vector of entries). A list read is shown,
    // the page kept within it; on a failure the list and the page stay as they were and `fail`
    // words the failure into the state.
    template <class Read, class Fail> async::Awaitable<void> reread(Read read, Fail fail) {
        std::vector<Entry> found;
        auto reading = [&]() -> async::Awaitable<void> {
            auto listing = read();
            found = co_await std::move(listing);
        };
        auto failing = async::failureOf(reading);
        if (auto failure = co_await std::move(failing)) {
            update([&](State& s) { fail(s, failure); });
            co_return;
        }
        update([&](State& s) {
            const std::size_t last = HostReviewPages::lastPage(found.size(), kPageSize);
            s.*kEntries = std::move(found);
            s.page = std::min(s.page, last);
        });
    }

    State state_;

  private:
    async::ObserverList<Field> observers_;
};

} // namespace pelko
