#pragma once

// What the dashboard's erasure view shows and does: the saved deletion operations (unfinished
// ones first, then newest first, in pages of eight), the last inspection of the stopped host,
// the deletion or recovery waiting for the owner's confirmation, a busy flag and the words of the
// last failure. One action runs at a time; one that arrives meanwhile is dropped, not queued. No
// new review is prepared while a started deletion is unfinished, and a deletion that was already
// attempted is passed on only as an explicit resume.
//
//   HostDataErasureController erasure(service);     // service: a HostDataErasureServing
//   auto seen = erasure.observe([&](const auto&) { render(erasure.state()); });
//   co_spawn(main, erasure.reload(), detached);
//   erasure.requestConfirmation(erasure.visibleIntents().front());
//   co_spawn(main, erasure.confirm(), detached);
//
// Confined to the main executor (async/main_executor.h): call and spawn everything there.
// Observers are called only when the state changed.

#include "host-installation/erasure/host_data_erasure_serving.h"
#include "host-installation/review_pages/host_review_list.h"

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace pelko {

struct HostDataErasureControllerState {
    std::vector<HostDataErasureIntent> intents;
    std::optional<HostDataInspection> inspection;
    // The deletion (or its resumption) the owner is asked to confirm.
    std::optional<HostDataErasureIntent> confirmation;
    // The unclean inspection whose recovery the owner is asked to confirm.
    std::optional<HostDataInspection> recoveryConfirmation;
    std::size_t page = 0; // 0: the newest
    bool busy = false;
    std::optional<std::string> error;

    friend bool operator==(const HostDataErasureControllerState&,
                           const HostDataErasureControllerState&) = default;
};

class HostDataErasureController
    : public HostReviewList<HostDataErasureControllerState, HostDataErasureIntent,
                            &HostDataErasureControllerState::intents> {
  public:
    using State = HostDataErasureControllerState;

    explicit HostDataErasureController(std::shared_ptr<HostDataErasureServing> service)
        : service_(std::move(service)) {}

    // Attempted, with no record or one that is not complete.
    static bool isUnfinished(const HostDataErasureIntent& intent);
    // Whether `a` is listed before `b`: unfinished first, newer `createdAt` first within each
    // group.
    static bool isOrderedBefore(const HostDataErasureIntent& a, const HostDataErasureIntent& b);
    // In that order.
    static void sort(std::vector<HostDataErasureIntent>& intents);

    // The actions: each does nothing while another runs.
    async::Awaitable<void> reload();
    async::Awaitable<void> inspect();
    async::Awaitable<void> prepareReview();
    async::Awaitable<void> checkStatus(Uuid id);
    async::Awaitable<void> confirm();
    async::Awaitable<void> recover();

    // Puts up a listed intent that has a record not yet complete; an attempted one resumes.
    void requestConfirmation(const HostDataErasureIntent& intent);
    // Puts up the recovery of an unclean inspection.
    void requestRecovery();
    void dismiss();
    // The host on this computer is another one now (the old one's data was deleted, or it was
    // set up again): the inspection, the confirmations and the error belonged to the one before
    // and go. The saved operations stay, as the journal keeps them; reload to read them again.
    void forgetHost();

    std::vector<HostDataErasureIntent> visibleIntents() const { return visibleEntries(); }

  private:
    void fail(const std::exception_ptr& failure);
    async::Awaitable<void> refreshIntents();
    // Runs a service call that may change the saved operations: its failure worded, the list
    // read again even after a failure, then idle.
    template <class Call> async::Awaitable<void> changeThenRefresh(Call call);
    // busy on and the error cleared, for the actions that clear it.
    void begin(bool clearsError);

    std::shared_ptr<HostDataErasureServing> service_;
};

} // namespace pelko
