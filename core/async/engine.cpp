#include "core/async/engine.h"

#include <algorithm>

namespace pelko::async {

Engine::Engine(EngineOptions options)
    : io_(static_cast<int>(std::max<std::size_t>(options.ioThreads, 1))),
      work_(asio::make_work_guard(io_)),
      blocking_(std::max<std::size_t>(options.blockingThreads, 1)) {
    for (std::size_t i = 0; i < std::max<std::size_t>(options.ioThreads, 1); ++i)
        ioThreads_.emplace_back([this] { io_.run(); });
}

Engine::~Engine() {
    stop();
}

void Engine::stop() {
    if (stopped_)
        return;
    stopped_ = true;
    work_.reset();
    io_.stop();
    blocking_.stop();
    for (auto& thread : ioThreads_)
        thread.join();
    blocking_.join();
    // Destroying a handler may post to the other context (a stream resuming its consumer, say),
    // so each is drained once more after the other.
    for (int round = 0; round < 2; ++round) {
        io_.shutdownHandlers();
        blocking_.shutdownHandlers();
    }
}

} // namespace pelko::async
