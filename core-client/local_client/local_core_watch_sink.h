#pragma once

// Where a session event watch delivers, whichever shape of stream its consumer asked for.

#include "core-client/local_client/local_core_client.h"

#include <exception>
#include <functional>
#include <optional>

namespace pelko {

struct LocalCoreClient::WatchSink {
    std::function<void(SessionEvents, std::optional<CoreUpdateObservation>)> yield;
    // Without an error the stream ends normally.
    std::function<void(std::exception_ptr)> finish;
};

} // namespace pelko
