#pragma once

// Everything the stand-in keeps between runs, in one JSON file of its state folder: its identity
// (a 16-byte host id and an X25519 key pair), devices, invitations, the receipt of every command
// id it applied, its relay generations and its provider accounts. A running server adds its
// changes to a journal beside it ("state.journal", standin_state_journal.h), which loading
// replays.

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
#include <sys/types.h>
#include <vector>

namespace pelko::standin {

inline constexpr const char* kStateFileName = "state.json";
inline constexpr const char* kStateJournalName = "state.journal";
// The mode of the state file, its journal and the temporaries they are written through.
inline constexpr mode_t kStateFileMode = 0600;

struct StandinInvitation {
    std::string id; // 32 lower-case hexadecimal digits
    CoreDevicePermission permission = CoreDevicePermission::view;
    std::int64_t expiresAt = 0; // seconds since 1970
    Bytes psk;                  // 32 bytes
    std::optional<std::string> name;
    std::optional<std::uint32_t> relayVersion;
    bool consumed = false;
    bool revoked = false;

    friend bool operator==(const StandinInvitation&, const StandinInvitation&) = default;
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
    // A device code the host answers itself (the development host does, as the provider would
    // once the person typed the code there): from `answeredAt` on the account is signed in, and
    // until the login ends the receipt of the login command `command` stays pending.
    std::optional<std::string> command = std::nullopt;
    std::optional<std::int64_t> answeredAt = std::nullopt;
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
    // The reply fields of every command applied, by command id. A receipt, once stored, never
    // changes: the journal records only receipts added or removed.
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
    // The members of toJSON but "devices", "invitations" and "receipts", which grow with use.
    boost::json::object smallMembersJSON() const;
    static boost::json::value invitationJSON(const StandinInvitation& invitation);
    // Throws JsonError (or NoiseError for a key that is not 32 bytes) for a file that is not one
    // this program wrote.
    static StandinState fromJSON(const boost::json::value& value);
};

// The state file inside a state folder: "state.json", 0600, replaced atomically, with the
// journal of the changes made since it was written beside it.
class StandinStateFile {
  public:
    // The most a state file may hold; a larger one is never read, and so never written. The
    // journal never holds more than the file has left to this.
    static constexpr std::size_t kLongestFile = 16u * 1024u * 1024u;

    explicit StandinStateFile(std::filesystem::path path) : path_(std::move(path)) {}

    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path journalPath() const { return path_.parent_path() / kStateJournalName; }

    // The stored state with its journal's changes, or a fresh one written at once when there is
    // none yet (neither state file nor journal). A file or journal that is not ours (foreign owner,
    // open to others, unreadable, a whole record that does not read) throws and is never replaced.
    StandinState loadOrCreate() const;
    // Before a fresh state is made where none is: a journal without its state file is a
    // damaged folder (the state file went missing), refused with a runtime_error that says so
    // and leaves the journal alone.
    void requireNoOrphanJournal() const;
    // Writes `state` whole and removes the journal, whose changes it holds. Throws FileError
    // tooLarge, and leaves the file as it was, for a state above the limit.
    void save(const StandinState& state) const;

    // What loading found: the state, the file's length and digest, and how much of the journal
    // holds whole records of changes to that file (0: no journal extends it).
    struct Loaded {
        StandinState state;
        std::size_t fileBytes = 0;
        Bytes digest;
        std::size_t journalBytes = 0;
    };
    Loaded load() const;
    // The state file's bytes for `state`; FileError tooLarge above the limit.
    Bytes encode(const StandinState& state) const;
    // Replaces the state file with `bytes` (FileError of the failed step, syncFailed once it is
    // replaced), then removes the journal as best it can: one that is left names the digest of
    // the file it extended, so it is not replayed over another.
    void replace(ByteView bytes) const;

  private:
    std::filesystem::path path_;
};

} // namespace pelko::standin
