#pragma once

// What the trust controller asks of the trust service: the saved reviews, a new review, a
// review's status or retirement review read from the daemon, one of the four key actions, and
// the dismissal of a review never acted on. Tests script it.
//
//   HostTrustIntent review = co_await service->prepare(HostTrustReason::proactive);
//   review = co_await service->perform(review, HostTrustAction::prepare);

#include "core/async/task_context.h"
#include "host-installation/key_trust_records/host_trust_records.h"

#include <vector>

namespace pelko {

class HostTrustServing {
  public:
    virtual ~HostTrustServing() = default;

    virtual async::Awaitable<std::vector<HostTrustIntent>> records() = 0;
    virtual async::Awaitable<HostTrustIntent> prepare(HostTrustReason reason) = 0;
    virtual async::Awaitable<HostTrustIntent> status(HostTrustIntent review) = 0;
    virtual async::Awaitable<HostTrustIntent> retirementReview(HostTrustIntent review) = 0;
    virtual async::Awaitable<HostTrustIntent> perform(HostTrustIntent review,
                                                      HostTrustAction action) = 0;
    virtual async::Awaitable<void> dismiss(HostTrustIntent review) = 0;
};

} // namespace pelko
