#pragma once

// The engine's executors: one io_context for I/O and actors, and a thread pool for blocking work
// (SQLite, fsync, file walks, child processes).
//
//   pelko::async::Engine engine;                       // starts its threads
//   pelko::async::Strand actorStrand = engine.makeStrand();          // an actor on the io_context
//   pelko::async::Strand dbStrand = engine.makeBlockingStrand();     // a database actor
//   ...
//   engine.stop();                                     // or let the destructor do it
//
// Tests that want determinism skip Engine and make strands on an io_context they run themselves:
// `pelko::async::makeStrand(io.get_executor())`.

#include <boost/asio/any_io_executor.hpp>
#include <boost/asio/executor_work_guard.hpp>
#include <boost/asio/io_context.hpp>
#include <boost/asio/strand.hpp>
#include <boost/asio/thread_pool.hpp>
#include <cstddef>
#include <optional>
#include <thread>
#include <vector>

namespace pelko::async {

namespace asio = boost::asio;

using Strand = asio::strand<asio::any_io_executor>;

inline Strand makeStrand(const asio::any_io_executor& executor) {
    return asio::make_strand(executor);
}

struct EngineOptions {
    std::size_t ioThreads = 1;
    std::size_t blockingThreads = 4;
};

class Engine {
  public:
    explicit Engine(EngineOptions options = {});
    ~Engine();
    Engine(const Engine&) = delete;
    Engine& operator=(const Engine&) = delete;

    asio::io_context& io() { return io_; }
    asio::any_io_executor executor() { return io_.get_executor(); }
    asio::any_io_executor blockingExecutor() { return blocking_.get_executor(); }

    Strand makeStrand() { return async::makeStrand(executor()); }
    Strand makeBlockingStrand() { return async::makeStrand(blockingExecutor()); }

    // Stops both pools, joins their threads and destroys every pending handler; idempotent.
    void stop();

  private:
    // Execution contexts whose pending handlers can be destroyed without destroying the context.
    // A pending handler of one context may hold a strand or I/O object of the other, so both are
    // shut down before either is destroyed.
    class IoContext : public asio::io_context {
      public:
        using asio::io_context::io_context;
        void shutdownHandlers() { shutdown(); }
    };
    class ThreadPool : public asio::thread_pool {
      public:
        using asio::thread_pool::thread_pool;
        void shutdownHandlers() { shutdown(); }
    };

    IoContext io_;
    std::optional<asio::executor_work_guard<asio::io_context::executor_type>> work_;
    ThreadPool blocking_;
    std::vector<std::thread> ioThreads_;
    bool stopped_ = false;
};

} // namespace pelko::async
