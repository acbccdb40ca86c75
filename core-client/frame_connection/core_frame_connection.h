#pragma once

// A framed connection to a host: the local socket, and the direct and relay channels, carry the
// same frames behind this interface.

#include "core-client/protocol/local_core_frame.h"
#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"

#include <cstdint>
#include <memory>
#include <optional>

namespace pelko {

struct LocalCoreRequest;

// A frame's bytes, with their encoding timed and their size counted as sent under `context`: the
// step the direct and relay channels take before they write a frame.
Bytes encodeCountedFrame(const async::TaskContext& context, const LocalCoreFrame& frame);
// The caller's task context with `id` as its correlation, so everything a request does is timed
// under the request's own id.
async::Awaitable<async::TaskContextPtr> requestContext(const Uuid& id);

// The host process a local socket reached: its pid and a value that tells a reused pid apart.
struct CoreReachedProcess {
    std::uint32_t pid = 0;
    std::uint32_t version = 0;
    friend bool operator==(const CoreReachedProcess&, const CoreReachedProcess&) = default;
};

class CoreFrameConnection {
  public:
    virtual ~CoreFrameConnection() = default;

    // Sends `request` as a frame of kind 1 correlated by `id` and returns the next frame read,
    // unexamined: whether it is the reply is the caller's decision.
    virtual async::Awaitable<LocalCoreFrame> request(const LocalCoreRequest& request,
                                                     const Uuid& id) = 0;
    virtual async::Awaitable<void> send(LocalCoreFrame frame) = 0;
    // The next frame, however long it takes, or `disconnected` once shut down.
    virtual async::Awaitable<LocalCoreFrame> receive() = 0;
    // Ends all blocked and future input and output; any thread, any number of times.
    virtual void shutdown() noexcept = 0;
    // Shuts down and waits until input and output have drained.
    virtual async::Awaitable<void> close() = 0;
    virtual std::optional<CoreReachedProcess> reached() const { return std::nullopt; }
};

// A connection that knows the public key its peer authenticated with.
class CoreAuthenticatedFrameConnection : public CoreFrameConnection {
  public:
    virtual Bytes peerPublicKey() const = 0;
};

} // namespace pelko
