#pragma once

// One batch of a relay hub in flight: its tickets in order and the task that sends the batch
// body and then completes the batch's senders with its outcome (the task itself never fails).

#include "core/async/task.h"
#include "core/relay/core_relay_egress.h"

#include <vector>

namespace pelko {

struct CoreRelayBatch {
    std::vector<CoreRelayEgress::Ticket> tickets;
    async::TaskHandle<void> operation;
};

} // namespace pelko
