#pragma once

// What the erasure controller asks of the erasure service: the saved operations, the stopped
// host's inspection, a new review, an operation's status read again, the confirmed deletion (or
// its explicit resumption) and the recovery of an unclean shutdown. Tests script it.
//
//   auto intent = co_await service->review(Uuid::random());
//   co_await service->confirm(intent.id, *intent.record, /*resume=*/false);

#include "core/async/task_context.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"

#include <vector>

namespace pelko {

class HostDataErasureServing {
  public:
    virtual ~HostDataErasureServing() = default;

    virtual async::Awaitable<std::vector<HostDataErasureIntent>> intents() = 0;
    virtual async::Awaitable<HostDataInspection> inspect() = 0;
    virtual async::Awaitable<HostDataErasureIntent> review(Uuid id) = 0;
    virtual async::Awaitable<HostDataErasureIntent> status(Uuid id) = 0;
    virtual async::Awaitable<HostDataErasureIntent> confirm(Uuid id, HostDataErasureRecord record,
                                                            bool resume) = 0;
    virtual async::Awaitable<void> recover(HostDataInspection inspection) = 0;
};

} // namespace pelko
