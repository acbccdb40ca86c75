#pragma once

// The stand-in daemon's command line, read in the order the service definition writes it:
//
//   pelko-host --state-dir D
//              (--owner-proof P --session-confinement C --store-key K
//               --relay-mailbox-access M --relay-registration R | --store-key K)
//              [--relay URL] [--push-url URL] [--direct-port PORT]
//
// `--direct-port` opens the direct listener for devices on 127.0.0.1 (0: a free port, which the
// program writes to the state folder's "direct-port").
//
// A first argument that is no flag names a subcommand (standin_subcommands.h):
//
//   pelko-host <subcommand> [<verb>] --state-dir D [--flag value ...]
//
// with exactly the flags that verb takes, each once, in any order.

#include <cstdint>
#include <map>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

namespace pelko::standin {

// A command line the daemon refuses; the program exits with kStatus after printing it.
class UsageError final : public std::runtime_error {
  public:
    static constexpr int kStatus = 2;
    using std::runtime_error::runtime_error;
};

struct DaemonOptions {
    // The five security choices, their flag values unchanged; absent with `--store-key` alone.
    struct Policy {
        std::string ownerProof;
        std::string sessionConfinement;
        std::string relayMailboxAccess;
        std::string relayRegistration;

        friend bool operator==(const Policy&, const Policy&) = default;
    };

    std::optional<std::string> subcommand;
    std::string verb;                                   // empty for a subcommand without verbs
    std::map<std::string, std::string> subcommandFlags; // flag -> value
    std::string stateDirectory;
    std::optional<Policy> policy;
    std::string storeKey;
    std::optional<std::string> relay;
    std::optional<std::string> pushURL;
    std::optional<std::uint16_t> directPort;

    // Arguments without the program name. Throws UsageError naming what is wrong.
    static DaemonOptions parse(const std::vector<std::string>& arguments);

    friend bool operator==(const DaemonOptions&, const DaemonOptions&) = default;
};

} // namespace pelko::standin
