#pragma once

// The main thread: the process's first thread, the one its main executor runs on (the
// application's GUI thread; in a test, the test's own thread). What is confined to the main
// executor checks it before it touches anything, and a call from any other thread stops the
// program, naming the function that was called.
//
//   CoreVoiceProposal coreVoiceProposal(const pelko_voice_proposal& record) {
//       platform::requireMainThread();
//       ...
//   }

#include <version>
#if __cpp_lib_source_location
#include <source_location>
#endif

namespace pelko::platform {

// Whether the calling thread is the process's first thread, the one the program started on.
bool onMainThread() noexcept;

// Returns on the main thread; elsewhere writes "<function> ran off the main executor" to the
// standard error, naming the caller, and aborts.
#if __cpp_lib_source_location
void requireMainThread(std::source_location where = std::source_location::current()) noexcept;
#else
// clang before 15 has no source locations with this library; it names the caller by its name.
void requireMainThread(const char* function = __builtin_FUNCTION()) noexcept;
#endif

} // namespace pelko::platform
