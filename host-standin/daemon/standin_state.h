#pragma once

// Everything the stand-in keeps between runs, in one JSON file of its state folder: its identity
// (a 16-byte host id and an X25519 key pair), devices, invitations, the receipt of every command
// id it applied, its relay generations and its provider accounts.

#include "core-client/devices/device_wire.h"
#include "core/base/bytes.h"
#include "core/provider_accounts/provider_account_configuration.h"

#include <array>
#include <boost/json/object.hpp>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace pelko::standin {

struct StandinInvitation {
    std::string id; // 32 lower-case hexadecimal digits
    CoreDevicePermission permission = CoreDevicePermission::view;
    std::int64_t expiresAt = 0; // seconds since 1970
    Bytes psk;                  // 32 bytes
    std::optional<std::string> name;
    std::optional<std::uint32_t> relayVersion;
    bool consumed = false;
    bool revoked = false;
};

// The epoch of the host's self-certifying relay routes; such a route is bound to the host's key.
inline constexpr std::uint32_t kRelayEpoch = 1;

// One relay generation the host is registered with.
struct StandinRelayGeneration {
    std::string route; // 32 lower-case hexadecimal digits
    // The stand-in never connects to a relay, so a generation is not ready until a hook says so.
    bool ready = false;
    std::optional<std::string> failure;
    std::optional<std::string> command; // the command id that created it
};

// What the host observed of one configured account.
struct StandinAccountStatus {
    std::string authentication = "disconnected";
    // The failure code of the last operation that failed, with its operation.
    std::optional<std::string> failure;
    std::optional<std::string> failedOperation;
};

// A sign-in in progress.
struct StandinLogin {
    std::string account;
    std::string attempt;
    std::int64_t expiresAt = 0;
    // The "host.accounts.login" command whose receipt stays pending while this sign-in runs;
    // empty in a state saved before it was kept.
    std::string command = {};
};

// The devices and invitations of a published candidate key. Grants are never copied between keys,
// so the candidate's start empty and are kept apart from the current key's until the previous key
// retires; then they become the host's own.
struct StandinCandidateGrants {
    std::string generation; // the candidate generation's id, 32 lower-case hexadecimal digits
    std::uint32_t serial = 0;
    std::vector<CoreDeviceWire> devices;
    std::vector<StandinInvitation> invitations;
};

struct StandinState {
    std::array<std::uint8_t, 16> host{};
    Bytes privateKey; // 32 bytes
    Bytes publicKey;  // 32 bytes
    std::string hostName = "Pelko stand-in";
    std::vector<CoreDeviceWire> devices;
    std::vector<StandinInvitation> invitations;
    // The reply fields of every command applied, by command id.
    std::map<std::string, boost::json::object> receipts;
    std::optional<StandinRelayGeneration> legacyRelay;
    std::optional<StandinRelayGeneration> upgradedRelay;
    std::optional<std::string> retirementCommand;
    CoreProviderAccountConfiguration accounts;
    std::map<std::string, StandinAccountStatus> accountStatuses;
    std::optional<StandinLogin> login;
    // The owner application's public key, once one proved itself.
    std::optional<Bytes> ownerAppKey;
    std::optional<StandinCandidateGrants> candidate;

    // A new identity from the secure generator and nothing else.
    static StandinState fresh();

    boost::json::object toJSON() const;
    // Throws JsonError (or NoiseError for a key that is not 32 bytes) for a file that is not one
    // this program wrote.
    static StandinState fromJSON(const boost::json::value& value);
};

// The state file inside a state folder: "state.json", 0600, replaced atomically.
class StandinStateFile {
  public:
    // The most a state file may hold; a larger one is never read, and so never written.
    static constexpr std::size_t kLongestFile = 16u * 1024u * 1024u;

    explicit StandinStateFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    // The stored state, or a fresh one written at once when there is none yet. A file that is
    // not ours (foreign owner, open to others, unreadable) throws and is never replaced.
    StandinState loadOrCreate() const;
    // Throws FileError tooLarge, and leaves the file as it was, for a state above the limit.
    void save(const StandinState& state) const;

  private:
    std::filesystem::path path_;
};

} // namespace pelko::standin
