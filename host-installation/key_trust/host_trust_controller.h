#pragma once

// What the dashboard's host-key view shows and does: the saved host-key reviews as the trust
// service lists them (newest first, in pages of eight), the key action waiting for the owner's
// confirmation, a busy flag and the words of the last failure. Every action goes through the
// service and reads the whole list again afterwards, so the view shows what the journal holds.
// One action runs at a time; one that arrives meanwhile is dropped, not queued. A confirmation
// is carried out at most once: every action clears it first.
//
//   HostTrustController trust(service);            // service: a HostTrustServing
//   auto seen = trust.observe([&](const auto&) { render(trust.state()); });
//   co_spawn(main, trust.reload(), detached);
//   trust.requestConfirmation(trust.visibleRecords().front(), HostTrustAction::publish);
//   co_spawn(main, trust.confirm(), detached);
//
// Confined to the main executor (async/main_executor.h): call and spawn everything there.
// Observers are called only when the state changed.

#include "host-installation/key_trust/host_trust_serving.h"
#include "host-installation/review_pages/host_review_list.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

// A key action put up for the owner's confirmation.
struct HostTrustConfirmation {
    HostTrustIntent review;
    HostTrustAction action = HostTrustAction::prepare;
    friend bool operator==(const HostTrustConfirmation&, const HostTrustConfirmation&) = default;
};

struct HostTrustControllerState {
    std::vector<HostTrustIntent> records; // newest first, as the service lists them
    std::optional<HostTrustConfirmation> confirmation;
    bool busy = false;
    std::optional<std::string> error;
    std::size_t page = 0; // 0: the newest

    friend bool operator==(const HostTrustControllerState&,
                           const HostTrustControllerState&) = default;
};

class HostTrustController : public HostReviewList<HostTrustControllerState, HostTrustIntent,
                                                  &HostTrustControllerState::records> {
  public:
    using Confirmation = HostTrustConfirmation;
    using State = HostTrustControllerState;

    explicit HostTrustController(std::shared_ptr<HostTrustServing> service)
        : service_(std::move(service)) {}

    // The actions: each does nothing while another runs. A review action does nothing for a
    // review that is not listed as it is.
    async::Awaitable<void> reload();
    async::Awaitable<void> prepareReview(HostTrustReason reason);
    async::Awaitable<void> confirm();
    async::Awaitable<void> checkStatus(HostTrustIntent review);
    async::Awaitable<void> reviewRetirement(HostTrustIntent review);
    async::Awaitable<void> dismissReview(HostTrustIntent review);

    // Puts up `action` on a listed review that is not dismissed; ignored while busy.
    void requestConfirmation(const HostTrustIntent& review, HostTrustAction action);
    void dismissConfirmation();
    // The host on this computer is another one now: the confirmation and the error belonged to
    // the one before and go. The saved reviews stay, as the journal keeps them.
    void forgetHost();

    std::vector<HostTrustIntent> visibleRecords() const { return visibleEntries(); }

    // A seam for tests: replaces the state as it is, without notifying, to reach states that
    // only interleavings of the view's calls produce.
    void setStateForTesting(State state) { state_ = std::move(state); }

  private:
    async::Awaitable<void> refreshRecords();
    // The shape of every service action: busy, the error and the confirmation cleared, the
    // call, its failure worded, the list read again, idle.
    async::Awaitable<void> act(std::function<async::Awaitable<void>()> call);

    std::shared_ptr<HostTrustServing> service_;
};

} // namespace pelko
