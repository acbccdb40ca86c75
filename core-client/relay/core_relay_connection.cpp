#include "core-client/relay/core_relay_connection.h"

#include "core-client/protocol_error/local_core_error.h"

namespace pelko {

CoreRelayConnection::CoreRelayConnection(const async::asio::any_io_executor& executor,
                                         std::shared_ptr<CoreRelayInbox> inbox,
                                         CoreRelayCloseClock clock)
    : executor_(executor), inbox_(std::move(inbox)),
      closing_(std::make_unique<CoreRelayClosing>(std::move(clock))) {}

async::TaskHandle<void> CoreRelayConnection::close(CoreRelayClosing::Body finish) {
    closing_->setDeadlineOnce(kCloseGrace);
    operations_->close();
    inbox_->fail(std::make_exception_ptr(LocalCoreError::disconnected()));
    reads_->close();
    writes_->close();
    return closing_->task(executor_, std::move(finish));
}

} // namespace pelko
