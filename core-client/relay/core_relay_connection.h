#pragma once

// The waiting objects of one relay connection and the order in which its close reaches them:
// the deadline first, then the operations are cancelled, the inbox fails, the read gate and the
// write gate close, and the one closing task starts.

#include "core-client/relay/core_relay_closing.h"
#include "core-client/relay/core_relay_gate.h"
#include "core-client/relay/core_relay_inbox.h"
#include "core-client/relay/core_relay_operations.h"

#include <cstdint>
#include <memory>

namespace pelko {

class CoreRelayConnection {
  public:
    // The grace a closing connection gives its farewell.
    static constexpr std::uint64_t kCloseGrace = 1'000;

    CoreRelayConnection(const async::asio::any_io_executor& executor,
                        std::shared_ptr<CoreRelayInbox> inbox,
                        CoreRelayCloseClock clock = CoreRelayCloseClock::uptime());

    const std::shared_ptr<CoreRelayInbox>& inbox() const { return inbox_; }
    const std::shared_ptr<CoreRelayGate>& reads() const { return reads_; }
    const std::shared_ptr<CoreRelayGate>& writes() const { return writes_; }
    const std::shared_ptr<CoreRelayOperations>& operations() const { return operations_; }
    CoreRelayClosing& closing() { return *closing_; }

    // Any number of times, from anywhere; `finish` runs once, in the closing task, with the
    // deadline. Returns that task.
    async::TaskHandle<void> close(CoreRelayClosing::Body finish);

  private:
    async::asio::any_io_executor executor_;
    std::shared_ptr<CoreRelayInbox> inbox_;
    std::shared_ptr<CoreRelayGate> reads_ = CoreRelayGate::make();
    std::shared_ptr<CoreRelayGate> writes_ = CoreRelayGate::make();
    std::shared_ptr<CoreRelayOperations> operations_ = CoreRelayOperations::make();
    std::unique_ptr<CoreRelayClosing> closing_;
};

} // namespace pelko
