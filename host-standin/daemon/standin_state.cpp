/*
 * Converts the state to JSON and back and keeps it on disk. Writing goes from toJSON through
 * encode, which holds it to the size limit, to replace, which swaps the file in and then drops the
 * journal. Reading goes from the checked bytes through the journal's replay, which works on the
 * parsed JSON, to fromJSON. The digest of the file's bytes ties a journal to the file it extends,
 * so the file has to be read before its journal can be applied.
 */
#include "host-standin/daemon/standin_state.h"

#include "core/bytes/byte_helpers.h"
#include "core/channel/noise_key_pair.h"
#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/json/json_writer.h"
#include "host-standin/daemon/standin_state_journal.h"

#include <algorithm>
#include <cerrno>
#include <stdexcept>
#include <sys/stat.h>

namespace pelko::standin {
namespace {

constexpr std::int64_t kFormat = 1;

// Throws invalidValue with the key's path when the text does not decode or decodes to another
// length; a `length` of 16 asks for 32 digits.
Bytes hexBytes(const json::ObjectReader& r, std::string_view key, std::size_t length) {
    std::optional<Bytes> bytes = coreDataFromHex(r.string(key));
    if (!bytes || bytes->size() != length)
        throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf(key));
    return *bytes;
}

boost::json::object generationJSON(const StandinRelayGeneration& g) {
    boost::json::object o;
    o["route"] = g.route;
    o["ready"] = g.ready;
    json::setIfPresent(o, "failure", g.failure);
    json::setIfPresent(o, "command", g.command);
    return o;
}

std::optional<StandinRelayGeneration> generationFrom(const json::ObjectReader& r,
                                                     std::string_view key) {
    std::optional<json::ObjectReader> g = r.optionalObject(key);
    if (!g)
        return std::nullopt;
    return StandinRelayGeneration{g->string("route"), g->boolean("ready"),
                                  g->optionalString("failure"), g->optionalString("command")};
}

boost::json::array devicesJSON(const std::vector<CoreDeviceWire>& devices) {
    return json::arrayOf(devices, [](const CoreDeviceWire& d) { return d.toJSON(); });
}

// Takes the reader as a parameter because the same key is read in two places: at the root and
// inside "candidate_grants". invitationsFrom does the same.
std::vector<CoreDeviceWire> devicesFrom(const json::ObjectReader& r) {
    return r.list("devices", [](const boost::json::value& v, const std::string& path) {
        return CoreDeviceWire::fromJSON(v, path);
    });
}

boost::json::array invitationsJSON(const std::vector<StandinInvitation>& invitations) {
    return json::arrayOf(invitations, &StandinState::invitationJSON);
}

std::vector<StandinInvitation> invitationsFrom(const json::ObjectReader& r) {
    return r.list("invitations", [](const boost::json::value& v, const std::string& path) {
        json::ObjectReader e(v, path);
        StandinInvitation i;
        i.id = e.string("id");
        i.permission = readDevicePermission(e.value("permission"), e.pathOf("permission"));
        i.expiresAt = e.integer<std::int64_t>("expires_at");
        i.psk = hexBytes(e, "psk", 32);
        i.name = e.optionalString("name");
        i.relayVersion = e.optionalInteger<std::uint32_t>("relay_version");
        i.consumed = e.boolean("consumed");
        i.revoked = e.boolean("revoked");
        return i;
    });
}

} // namespace

StandinState StandinState::fresh() {
    StandinState state;
    const Bytes host = coreRandomBytes(16);
    std::copy(host.begin(), host.end(), state.host.begin());
    // Default construction makes a new key pair, whereas fromJSON passes in the stored private key
    // to get the same public key back.
    NoiseKeyPair pair;
    state.privateKey = pair.privateKey;
    state.publicKey = pair.publicKey;
    return state;
}

// Has to write the keys that invitationsFrom reads. The name and the relay version are left out
// when unset; both flags are written even when false, because reading asks for them.
boost::json::value StandinState::invitationJSON(const StandinInvitation& i) {
    boost::json::object e;
    e["id"] = i.id;
    e["permission"] = rawValue(i.permission);
    e["expires_at"] = i.expiresAt;
    e["psk"] = coreHexString(i.psk);
    json::setIfPresent(e, "name", i.name);
    json::setIfPresent(e, "relay_version", i.relayVersion);
    e["consumed"] = i.consumed;
    e["revoked"] = i.revoked;
    return e;
}

boost::json::object StandinState::toJSON() const {
    boost::json::object o = smallMembersJSON();
    o["devices"] = devicesJSON(devices);
    o["invitations"] = invitationsJSON(invitations);
    boost::json::object receiptTable;
    for (const auto& [id, fields] : receipts)
        receiptTable[id] = fields;
    o["receipts"] = std::move(receiptTable);
    return o;
}

// A member added to the state needs a line here and its counterpart in fromJSON, or it is lost at
// the next load. Optional members are left out when unset rather than written as null. The
// candidate's devices and invitations are part of this object in full, unlike the host's own
// lists, which toJSON adds.
boost::json::object StandinState::smallMembersJSON() const {
    boost::json::object o;
    o["format"] = kFormat;
    o["host"] = coreHexString(ByteView(host.data(), host.size()));
    o["private_key"] = coreHexString(privateKey);
    o["host_name"] = hostName;
    if (legacyRelay)
        o["legacy_relay"] = generationJSON(*legacyRelay);
    if (upgradedRelay)
        o["upgraded_relay"] = generationJSON(*upgradedRelay);
    json::setIfPresent(o, "retirement_command", retirementCommand);
    o["accounts"] = accounts.toJSON();
    boost::json::object statuses;
    for (const auto& [id, status] : accountStatuses) {
        boost::json::object e{{"authentication", status.authentication}};
        json::setIfPresent(e, "failure", status.failure);
        json::setIfPresent(e, "failed_operation", status.failedOperation);
        statuses[id] = std::move(e);
    }
    o["account_statuses"] = std::move(statuses);
    if (ownerAppKey)
        o["owner_app_key"] = coreHexString(*ownerAppKey);
    if (candidate)
        o["candidate_grants"] = {{"generation", candidate->generation},
                                 {"serial", candidate->serial},
                                 {"devices", devicesJSON(candidate->devices)},
                                 {"invitations", invitationsJSON(candidate->invitations)}};
    if (login) {
        boost::json::object saved{{"account", login->account},
                                  {"attempt", login->attempt},
                                  {"expires_at", login->expiresAt}};
        if (login->command)
            saved["command"] = *login->command;
        if (login->answeredAt)
            saved["answered_at"] = *login->answeredAt;
        o["login"] = std::move(saved);
    }
    return o;
}

StandinState StandinState::fromJSON(const boost::json::value& value) {
    json::ObjectReader r(value);
    // Checked first, so a file of another format is refused for its number and not for whichever
    // member happens not to fit.
    if (r.integer<std::int64_t>("format") != kFormat)
        throw json::JsonError(json::JsonErrorCase::invalidValue, r.pathOf("format"));
    StandinState state;
    const Bytes host = hexBytes(r, "host", 16);
    std::copy(host.begin(), host.end(), state.host.begin());
    // The file holds only the private key. The public key is computed from it again, so the two
    // cannot disagree.
    NoiseKeyPair pair(ByteView(hexBytes(r, "private_key", 32)));
    state.privateKey = pair.privateKey;
    state.publicKey = pair.publicKey;
    state.hostName = r.string("host_name");
    state.devices = devicesFrom(r);
    state.invitations = invitationsFrom(r);
    for (const auto& [id, fields] : r.object("receipts").raw())
        state.receipts[std::string(id)] = json::asObject(fields, r.pathOf("receipts"));
    state.legacyRelay = generationFrom(r, "legacy_relay");
    state.upgradedRelay = generationFrom(r, "upgraded_relay");
    state.retirementCommand = r.optionalString("retirement_command");
    state.accounts =
        CoreProviderAccountConfiguration::fromJSON(r.value("accounts"), r.pathOf("accounts"));
    for (const auto& [id, value] : r.object("account_statuses").raw()) {
        json::ObjectReader e(value, r.pathOf("account_statuses"));
        state.accountStatuses[std::string(id)] = {e.string("authentication"),
                                                  e.optionalString("failure"),
                                                  e.optionalString("failed_operation")};
    }
    // Asked for twice: here to learn whether there is a key, then by hexBytes, which holds it to
    // 32 bytes.
    if (r.optionalString("owner_app_key"))
        state.ownerAppKey = hexBytes(r, "owner_app_key", 32);
    if (auto login = r.optionalObject("login"))
        state.login = StandinLogin{login->string("account"), login->string("attempt"),
                                   login->integer<std::int64_t>("expires_at"),
                                   login->optionalString("command"),
                                   login->optionalInteger<std::int64_t>("answered_at")};
    // Decoding the generation and encoding it again makes sure it is 16 bytes and brings it to the
    // one spelling that coreHexString writes.
    if (auto grants = r.optionalObject("candidate_grants"))
        state.candidate = StandinCandidateGrants{coreHexString(hexBytes(*grants, "generation", 16)),
                                                 grants->integer<std::uint32_t>("serial"),
                                                 devicesFrom(*grants), invitationsFrom(*grants)};
    return state;
}

StandinStateFile::Loaded StandinStateFile::load() const {
    files::ReadCheck check;
    check.limit = kLongestFile;
    // Only what another user could change is refused (the default check): a file the owner
    // alone may read or write is ours, whatever else its mode says, and is written 0600 again.
    const Bytes bytes = files::readChecked(path_, check);
    boost::json::value root = json::parse(ByteView(bytes));
    Loaded loaded;
    loaded.fileBytes = bytes.size();
    // Taken over the bytes as they were read, before the replay alters `root`, because a journal
    // names the digest of the file alone.
    loaded.digest = CoreDigest::sha256(bytes);
    // The replay edits the JSON tree in place, so fromJSON below checks the file and the journal's
    // changes as one. A root that is no object has nothing to replay onto and goes to fromJSON as
    // it is.
    if (root.is_object())
        loaded.journalBytes = replayStateJournal(journalPath(), loaded.digest, root.as_object());
    loaded.state = StandinState::fromJSON(root);
    return loaded;
}

StandinState StandinStateFile::loadOrCreate() const {
    try {
        return load().state;
    } catch (const files::FileError& e) {
        // Only a missing state file leads on to a fresh state: an io error with ENOENT for this
        // very path. Anything else, including ENOENT for another path such as the journal's, is
        // rethrown, because going on would replace an identity that may still be there.
        if (e.errorCase() != files::FileErrorCase::io || e.errnoValue() != ENOENT ||
            e.path() != path_)
            throw;
    }
    // Has to come before save, which removes the journal: without this check a folder that lost
    // its state file would lose the journal as well and start as a new host.
    requireNoOrphanJournal();
    StandinState state = StandinState::fresh();
    save(state);
    return state;
}

Bytes StandinStateFile::encode(const StandinState& state) const {
    Bytes bytes = json::writeBytes(state.toJSON(), json::WriteOptions::prettySorted());
    // Checked before anything is written, so an oversized state leaves the old file in place.
    // Exactly 16777216 bytes still pass.
    if (bytes.size() > kLongestFile)
        throw files::FileError(files::FileErrorCase::tooLarge, path_);
    return bytes;
}

void StandinStateFile::requireNoOrphanJournal() const {
    struct stat info {};
    // Only ENOENT lets a fresh state be made. An lstat that succeeds, even on a dangling link, or
    // that fails in another way, such as for lack of permission, counts as a journal that may be
    // there. errno is read only after a failure, when it has a meaning.
    if (::lstat(journalPath().c_str(), &info) == 0 || errno != ENOENT)
        throw std::runtime_error("the state file " + path_.string() +
                                 " is missing while its journal is there: the host's identity "
                                 "and devices are in the state file, so none is made anew; put "
                                 "it back, or move " +
                                 journalPath().string() + " away to start as a new host");
}

void StandinStateFile::replace(ByteView bytes) const {
    // The file goes first. Were the journal removed before it, a failed write would leave the old
    // file without the changes that only the journal held.
    files::writeAtomically(path_, bytes, kStateFileMode);
    std::error_code ignored;
    std::filesystem::remove(journalPath(), ignored);
}

void StandinStateFile::save(const StandinState& state) const {
    replace(encode(state));
}

} // namespace pelko::standin
