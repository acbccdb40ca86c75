#pragma once

// The executor of observable controllers. Controllers keep their state confined to it: in the
// application it posts to the GUI event loop, in tests it is an io_context the test runs
// (io.run_one(), io.poll()), which makes controller tests deterministic.
//
//   class HostSomethingController {
//   public:
//       explicit HostSomethingController(pelko::async::MainExecutor main);
//   };
//   boost::asio::io_context io;                         // in a test
//   HostSomethingController controller(io.get_executor());
//
// Work reaches the main executor with asio::post / co_spawn, never by calling in from another
// thread.

#include <boost/asio/any_io_executor.hpp>

namespace pelko::async {

using MainExecutor = boost::asio::any_io_executor;

} // namespace pelko::async
