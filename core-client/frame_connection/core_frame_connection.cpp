#include "core-client/frame_connection/core_frame_connection.h"

#include "core/diagnostics/core_timing_collector.h"
#include "core/diagnostics/core_timing_span.h"

namespace pelko {

Bytes encodeCountedFrame(const async::TaskContext& context, const LocalCoreFrame& frame) {
    Bytes encoded = CoreTimingSpan::measure(context, runtime_timing::Stage::frameEncode,
                                            [&] { return frame.encoded(); });
    CoreTimingCollector::countBytes(context, CoreTimingTrace::Layer::envelope,
                                    CoreTimingTrace::Direction::sent, encoded.size());
    return encoded;
}

async::Awaitable<async::TaskContextPtr> requestContext(const Uuid& id) {
    const async::TaskContextPtr caller = co_await async::currentContext();
    co_return caller->with([&](async::TaskContext& c) { c.correlation = id; });
}

} // namespace pelko
