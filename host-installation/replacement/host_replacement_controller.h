#pragma once

// What the dashboard's replacement view shows and does: the saved replacements as the service
// lists them (newest first, in pages of eight), the one awaiting the owner's confirmation, a busy
// flag, the last failure in people's words with its full description for copying, and the id of
// the replacement whose confirmation failed last. Every action goes through the service and reads
// the whole list again afterwards, so the view shows what the journal holds. One action runs at
// a time; one that arrives meanwhile is dropped, not queued.
//
//   HostReplacementController replacements(service);   // service: a HostReplacementServing
//   auto seen = replacements.observe([&](const auto&) { render(replacements.state()); });
//   co_spawn(main, replacements.refresh(), detached);
//   replacements.review(replacements.visibleRecords().front());
//   co_spawn(main, replacements.confirm(), detached);   // proceeds from the saved phase
//
// Confined to the main executor (async/main_executor.h): call and spawn everything there.
// Observers are called only when the state changed.

#include "host-installation/replacement/host_replacement_serving.h"
#include "host-installation/review_pages/host_review_list.h"

#include <cstddef>
#include <exception>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct HostReplacementControllerState {
    std::vector<HostReplacementRecord> records; // newest first, as the service lists them
    std::optional<HostReplacementRecord> confirmation;
    bool busy = false;
    std::optional<std::string> error;
    // The failure's own sentence, as the service or the check gave it ("Stop the original host
    // and resolve its update before replacement."): why, where `error` says what did not happen.
    std::optional<std::string> errorReason;
    std::optional<std::string> errorDetails; // replaced, never cleared
    std::optional<Uuid> failed;
    std::size_t page = 0; // 0: the newest

    friend bool operator==(const HostReplacementControllerState&,
                           const HostReplacementControllerState&) = default;
};

class HostReplacementController
    : public HostReviewList<HostReplacementControllerState, HostReplacementRecord,
                            &HostReplacementControllerState::records> {
  public:
    using State = HostReplacementControllerState;

    explicit HostReplacementController(std::shared_ptr<HostReplacementServing> service)
        : service_(std::move(service)) {}

    // The actions: each does nothing while another runs. One for a record does nothing for a
    // record that is not listed as it is.
    async::Awaitable<void> refresh();
    async::Awaitable<void> prepare();
    // Carries the replacement on display on from its saved phase.
    async::Awaitable<void> confirm();
    // Only a reviewed replacement can be dismissed.
    async::Awaitable<void> dismiss(HostReplacementRecord record);
    async::Awaitable<void> check(HostReplacementRecord record);

    // Puts a listed replacement that is not closed up for confirmation; ignored while busy.
    void review(const HostReplacementRecord& record);
    void cancel();

    std::vector<HostReplacementRecord> visibleRecords() const { return visibleEntries(); }

    // A failure's complete text: its message, and for a service error its case as a stable code
    // ("… (host-service/invalid)").
    static std::string fullDescription(const std::exception_ptr& failure);

    // A seam for tests: replaces the state as it is, without notifying.
    void setStateForTesting(State state) { state_ = std::move(state); }

  private:
    async::Awaitable<void> load();
    // The shape of every service action: busy, the error and the confirmation cleared, the
    // call, its failure worded by `words`, the list read again, idle.
    async::Awaitable<void> act(std::function<async::Awaitable<void>()> call,
                               std::function<std::string(const std::exception_ptr&)> words,
                               std::optional<Uuid> failing = std::nullopt);

    std::shared_ptr<HostReplacementServing> service_;
};

} // namespace pelko
