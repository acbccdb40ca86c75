#pragma once

// What the replacement controller asks of the replacement service: the saved replacements, a new
// review of the stopped original, a reviewed one dismissed, one carried on until its fresh host
// answers, and one checked for how far it got. Each takes the caller's copy of a record, which
// must still be the saved one. Tests script it.
//
//   HostReplacementRecord review = co_await service->prepare();
//   review = co_await service->proceed(review);      // ready, or thrown with the phase saved

#include "core/async/task_context.h"
#include "host-installation/replacement_records/host_replacement_records.h"

#include <vector>

namespace pelko {

class HostReplacementServing {
  public:
    virtual ~HostReplacementServing() = default;

    virtual async::Awaitable<std::vector<HostReplacementRecord>> records() = 0;
    virtual async::Awaitable<HostReplacementRecord> prepare() = 0;
    virtual async::Awaitable<void> dismiss(HostReplacementRecord record) = 0;
    virtual async::Awaitable<HostReplacementRecord> proceed(HostReplacementRecord record) = 0;
    virtual async::Awaitable<HostReplacementRecord> check(HostReplacementRecord record) = 0;
};

} // namespace pelko
