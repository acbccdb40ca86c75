// What a failure means for the person, read on the client so that the hello and the refusal it
// uses are the ones of that moment.

#include "core-client/host/connection_failure_reading.h"
#include "core-client/local_client/local_core_client.h"

#include <stdexcept>

namespace pelko {
namespace {

CoreConnectionFailure classify(const std::exception_ptr& error, const CoreHostHello* hello,
                               std::optional<std::string> stateDirectory) {
    try {
        if (error)
            std::rethrow_exception(error);
    } catch (const std::exception& e) {
        return coreConnectionFailure(e, hello, std::move(stateDirectory));
    } catch (...) {
        // No error type at all: classified as the one failure below.
    }
    // Something that is no error type at all is still one failure.
    return coreConnectionFailure(std::runtime_error("unknown error"), hello,
                                 std::move(stateDirectory));
}

} // namespace

async::Awaitable<CoreConnectionFailure>
LocalCoreClient::connectionFailure(std::exception_ptr error) {
    auto body = [this, error]() -> async::Awaitable<CoreConnectionFailure> {
        co_return classify(error, hostHello_ ? &*hostHello_ : nullptr,
                           connectRefusal_ ? connectRefusal_->stateDirectory : std::nullopt);
    };
    return hop(body);
}

} // namespace pelko
