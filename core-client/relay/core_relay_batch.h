#pragma once

// One batch of a relay hub in flight: its tickets in order, the task that sends the batch body
// and the task that waits for it and completes the batch's senders (which never fails).

#include "core/async/task.h"
#include "core/relay/core_relay_egress.h"

#include <vector>

namespace pelko {

struct CoreRelayBatch {
    std::vector<CoreRelayEgress::Ticket> tickets;
    async::TaskHandle<void> operation;
    async::TaskHandle<void> completion;
};

} // namespace pelko
