#pragma once

// Test hooks, present only when $PELKO_STANDIN_CONTROL names a control folder. Before each
// request the host reads the folder's hook files; one-shot hooks are removed once used.
//
//   enroll.json    {"invitation": hex?, "device": hex?, "name": text, "ceiling": "view"|"control"}
//                  a device answers an open invitation (none given: the newest open one) with
//                  its key (none given: a new one): pending, the invitation consumed
//   relay.json     {"generation": "legacy"|"upgraded", "ready": bool, "failure": text?}
//   sessions.json  {"running": N}                        N running sessions
//   login.json     {"account": id, "succeeded": bool}    the account's sign-in finishes
//   confirmations.json {"hold": bool}   new owner confirmations wait for the owner
//   confirm.json   {}                                    the owner confirms every waiting one
//   refuse.json    {"method": op, "code": text}          one refusal of that method
//   delay.json     {"method": op, "milliseconds": N}     every reply to it waits N ms
//   silent.json    {"method": op}                        that method is never answered
//   drop.json      {"method": op}                        one request of it drops the connection
//   crash.json     {"method": op}                        one request of it ends the process
//   record.json    {}                                    each request's method is appended to
//                  requests.log (standin_request_log.h)
//   limits.json    {"frame_deadline_ms": N?, "peers": N?}  read once at start: the time a frame
//                  (or a device's record) has to arrive whole or a reply to be written, and the
//                  most peers served at once, on each listener
//
// A hook file that does not read, or a state hook the host refuses, is reported in "hooks.log"
// beside it and changes nothing.

#include "host-standin/daemon/standin_request.h"

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <optional>

namespace pelko::standin {

class StandinHost;

// What the program does with a request instead of, or before, answering it.
struct HookAction {
    enum class Kind { answer, silent, drop, crash };
    Kind kind = Kind::answer;
    std::chrono::milliseconds delay{0};
};

class StandinHooks {
  public:
    static constexpr const char* kVariable = "PELKO_STANDIN_CONTROL";

    // Nothing unless the variable names a folder.
    static std::optional<StandinHooks> fromEnvironment();
    explicit StandinHooks(std::filesystem::path folder) : folder_(std::move(folder)) {}

    const std::filesystem::path& folder() const { return folder_; }

    // The server's limits limits.json sets; none set is the program's own.
    struct ServerLimits {
        std::optional<std::chrono::milliseconds> frameDeadline;
        std::optional<std::uint32_t> peers;
    };
    ServerLimits serverLimits() const;

    // Applies the state hooks to `host`, then answers what happens to `request`; a refusal hook
    // throws its Refusal.
    HookAction before(StandinHost& host, const StandinRequest& request) const;

  private:
    std::filesystem::path folder_;
};

} // namespace pelko::standin
