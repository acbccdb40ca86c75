/*
 * Carries a host from one key to the next in steps that are saved one by one. runTrustGeneration
 * checks and locks the folder, then calls the function for the verb: prepare creates the operation
 * and its candidate key, publish makes the candidate available, reviewRetirement fixes the list of
 * grants, and retire swaps the key in the host's state. Progress is kept in the "recovery" field
 * of the operation's status, which decides what the next verb may do. Functions change the loaded
 * table in place and save it before answering, and a repeated verb either answers again or
 * finishes the cut-short step.
 */
#include "host-standin/daemon/standin_trust_generation.h"

#include "core-client/devices/device_permission.h"
#include "core-client/devices/device_status.h"
#include "core/bytes/byte_helpers.h"
#include "core/channel/noise_key_pair.h"
#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/relay/core_relay_egress.h"
#include "host-standin/daemon/standin_subcommand_support.h"
#include "host-standin/daemon/standin_subcommands.h"
#include "host-standin/daemon/standin_trust_file.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <charconv>
#include <csignal>
#include <cstring>
#include <pelko/trust_context.h>
#include <unistd.h>

namespace pelko::standin {
namespace {

constexpr std::uint64_t kMostOperations = 64; // ordinals run from 1 to 64
constexpr std::uint32_t kLegacy = PELKO_KEY_GENERATION_LEGACY;
constexpr std::uint32_t kNumbered = PELKO_KEY_GENERATION_NUMBERED;

// The generation the host's key belongs to now; a host that never rotated has the legacy one.
struct Generation {
    std::uint32_t kind = kLegacy;
    Bytes id = Bytes(16, 0);
    std::uint32_t serial = 0;
};

Generation currentGeneration(const TrustFile& file) {
    const json::ObjectReader r(file.content.at("current"));
    // The id must be 16 bytes because reviewRecord copies it into a slot of that size without
    // checking.
    std::optional<Bytes> id = coreDataFromHex(r.string("id"));
    if (!id || id->size() != 16)
        throw SubcommandRefusal{"UnsafeStateFile"};
    return {r.integer<std::uint32_t>("kind"), *id, r.integer<std::uint32_t>("serial")};
}

std::string text(const boost::json::object& o, const char* key) {
    // Throws when the key is missing or holds something other than a string, which ends the
    // subcommand with a refusal.
    return std::string(o.at(key).as_string());
}

Bytes hexBytes(const std::string& value) {
    // Text that does not decode gives empty bytes instead of an error.
    return coreDataFromHex(value).value_or(Bytes{});
}

void put32(std::uint8_t* at, std::uint32_t value) {
    // Most significant byte first, with shifts of 24, 16, 8 and 0: the value 258 is stored as 0,
    // 0, 1, 2.
    for (int i = 0; i < 4; ++i)
        at[i] = static_cast<std::uint8_t>(value >> (24 - 8 * i));
}

// The 160-byte review record of one rotation, accepted by the native reader, which also gives
// its digest.
std::pair<Bytes, std::string> reviewRecord(ByteView host, ByteView operation,
                                           const Generation& previous, ByteView previousKey,
                                           const Generation& candidate, ByteView candidateKey,
                                           std::uint8_t reason) {
    // The copies below do not check lengths, so host, operation and ids must be 16 bytes and the
    // keys 32, or a field would run into the next. The slots follow each other without gaps: 20,
    // 36, 52, 68, 84 and 116, ending at 148. The remaining 12 bytes stay zero.
    Bytes r(PELKO_TRUST_RECORD_LENGTH, 0);
    std::memcpy(r.data(), "PLKTRUST", 8);
    r[8] = 1;
    r[9] = reason;
    r[10] = static_cast<std::uint8_t>(previous.kind);
    r[11] = static_cast<std::uint8_t>(candidate.kind);
    put32(r.data() + 12, previous.serial);
    put32(r.data() + 16, candidate.serial);
    std::copy(host.begin(), host.end(), r.begin() + 20);
    std::copy(operation.begin(), operation.end(), r.begin() + 36);
    std::copy(previous.id.begin(), previous.id.end(), r.begin() + 52);
    std::copy(candidate.id.begin(), candidate.id.end(), r.begin() + 68);
    std::copy(previousKey.begin(), previousKey.end(), r.begin() + 84);
    std::copy(candidateKey.begin(), candidateKey.end(), r.begin() + 116);
    // Parsing the finished record checks the layout above against the library's own, so a record
    // it does not accept is never stored.
    pelko_trust_context parsed{};
    if (pelko_trust_context_parse(r.data(), static_cast<std::ptrdiff_t>(r.size()), &parsed) !=
        PELKO_OK)
        throw SubcommandRefusal{"UnrecognizedHostState"};
    return {r, coreHexString(parsed.digest, sizeof parsed.digest)};
}

std::uint64_t unsignedArgument(const std::string& flag, const std::string& value) {
    std::uint64_t number = 0;
    // from_chars accepts no plus sign or leading space and reports a value beyond 64 bits. The end
    // check refuses trailing text, and the last condition leaves one spelling for each number: "0"
    // and "7" pass, "07" and "7 " do not.
    const auto [end, error] = std::from_chars(value.data(), value.data() + value.size(), number);
    if (error != std::errc() || end != value.data() + value.size() || value.empty() ||
        (value.size() > 1 && value.front() == '0'))
        throw UsageError(flag + " needs a decimal number");
    return number;
}

struct Operation {
    TrustFile file;
    // Changes made through this pointer are saved by saving file. A copy of the struct would still
    // point into the table it was copied from, and adding an operation to the table may move the
    // entry away.
    boost::json::object* entry = nullptr; // inside file.content

    boost::json::object& status() { return entry->at("status").as_object(); }
    boost::json::object& record() { return status().at("record").as_object(); }
    std::string recovery() {
        // Empty text stands for a missing field, as after abandon, and matches none of the steps
        // that publish and retire accept.
        const auto* found = status().if_contains("recovery");
        return found ? std::string(found->as_string()) : std::string();
    }
    std::string phase() { return text(record(), "phase"); }
};

Operation findOperation(const std::filesystem::path& directory, const std::string& operation) {
    // The table is loaded anew, so the caller sees what the last subcommand saved, and must save
    // its own changes.
    Operation found{loadTrust(directory), nullptr};
    auto it = found.file.operations().find(operation);
    if (it == found.file.operations().end())
        throw SubcommandRefusal{"TrustOperationMissing"};
    found.entry = &it->value().as_object();
    return found;
}

// Makes the candidate key of a "key_pending" operation: the operation becomes "claimed" with its
// review record as the context.
void claim(boost::json::object& entry, const StandinState& state, const std::string& operation) {
    // Works in place on the caller's entry and saves nothing, so the stored operation stays as it
    // was until the caller writes the table.
    boost::json::object& status = entry.at("status").as_object();
    boost::json::object& record = status.at("record").as_object();
    const boost::json::object& was = record.at("previous").as_object();
    // The record spells the kind as a word for readers, while the review record needs the number.
    const Generation previous{text(was, "kind") == "legacy" ? kLegacy : kNumbered,
                              hexBytes(text(was, "id")),
                              was.at("serial").to_number<std::uint32_t>()};
    NoiseKeyPair candidateKey;
    // The first rotation away from serial 0 gets serial 1. The sum cannot wrap, because prepare
    // refuses to create an operation whose previous serial is the largest 32-bit value.
    const Generation candidate{kNumbered, coreRandomBytes(16), previous.serial + 1};
    // Built before any field is changed, so a refusal here leaves the entry still "key_pending".
    const auto [canonical, digest] =
        reviewRecord(ByteView(state.host.data(), state.host.size()), hexBytes(operation), previous,
                     state.publicKey, candidate, candidateKey.publicKey,
                     text(record, "reason") == "proactive" ? 0 : 1);
    // The phase stays "claimed" through publication and retirement; from here on "recovery" tells
    // how far the operation has come.
    record["phase"] = "claimed";
    record["fence"] = coreHexString(coreRandomBytes(16));
    status["recovery"] = "prepared";
    status["context"] = coreBase64URLEncode(canonical);
    status["context_digest"] = digest;
    // The secret is put beside the status, not inside it, because the status is what gets printed
    // as the answer.
    entry["candidate_private_key"] = coreHexString(candidateKey.privateKey);
    entry["candidate_public_key"] = coreHexString(candidateKey.publicKey);
    entry["candidate_id"] = coreHexString(candidate.id);
    entry["candidate_serial"] = candidate.serial;
}

// A new operation starts "key_pending" and is claimed at once, unless the test hook holds it
// there; a later prepare of the same operation claims it then.
std::string prepare(const std::filesystem::path& directory, const std::string& operation,
                    const DaemonOptions& options, bool hold) {
    const auto& flags = options.subcommandFlags;
    const std::string reason = flags.at("--reason");
    if (reason != "proactive" && reason != "suspected_compromise")
        throw UsageError("--reason must be proactive or suspected_compromise");
    const StandinState state = readState(directory);
    TrustFile file = loadTrust(directory);
    // A known operation is handled before the checks for new ones, so repeating a prepare whose
    // answer was lost returns the stored status and makes no second key.
    if (auto* known = file.operations().if_contains(operation)) {
        boost::json::object& entry = known->as_object();
        const auto& status = entry.at("status").as_object();
        // Only an active operation still waiting for its key goes on to be claimed; one that is
        // claimed, retired or abandoned just reports its status.
        if (hold || text(status.at("record").as_object(), "phase") != "key_pending" ||
            !status.at("active").as_bool())
            return answer(status);
        // The host's key may have changed since the operation was recorded, and the candidate must
        // replace the key named in the record.
        if (text(status.at("record").as_object().at("previous").as_object(), "public_key") !=
            publicKeyText(state))
            throw SubcommandRefusal{"StateIdentityChanged"};
        claim(entry, state, operation);
        saveTrust(file);
        return answer(entry.at("status"));
    }
    // The folder's lock is held here, so no server is running; a marker that is still there means
    // the last one did not end cleanly, and recover has to come first.
    if (present(directory / kRunningMarker))
        throw SubcommandRefusal{"HostRecoveryRequired"};
    if (flags.at("--host") != hostText(state) || flags.at("--public-key") != publicKeyText(state))
        throw SubcommandRefusal{"StateIdentityChanged"};
    // One operation at a time: two active ones would both name the same key as the one to replace.
    // Retired and abandoned operations are inactive and do not block.
    for (const auto& [id, other] : file.operations())
        if (other.as_object().at("status").as_object().at("active").as_bool())
            throw SubcommandRefusal{"TrustOperationBusy"};
    const Generation previous = currentGeneration(file);
    // Finished operations stay in the table and count towards the limit. That also keeps ordinals
    // unique: with two stored, the next is 3, and with 64 stored a new one is refused.
    if (file.operations().size() >= kMostOperations || previous.serial == UINT32_MAX)
        throw SubcommandRefusal{"TrustOperationLimit"};
    // Set by the first rotation and kept by later ones, so after several rotations it still holds
    // the key the host had before the first.
    if (!file.content.contains("anchor_public_key"))
        file.content["anchor_public_key"] = publicKeyText(state);

    // The path alone does not identify a folder: one moved within its file system keeps device and
    // inode but changes its path, while a replacement at the same path has another inode.
    const FolderIdentity folder = folderIdentity(directory);
    boost::json::object record{{"version", 1},
                               {"operation_id", operation},
                               {"state_directory", canonicalText(directory)},
                               {"directory_device", folder.device},
                               {"directory_inode", folder.inode},
                               {"anchor_host", hostText(state)},
                               {"anchor_public_key", file.content.at("anchor_public_key")},
                               {"previous",
                                {{"kind", previous.kind == kLegacy ? "legacy" : "generation"},
                                 {"id", coreHexString(previous.id)},
                                 {"serial", previous.serial},
                                 {"public_key", publicKeyText(state)}}},
                               {"reason", reason},
                               {"ordinal", file.operations().size() + 1},
                               {"phase", "key_pending"}};
    boost::json::object entry{
        {"status",
         {{"record", std::move(record)}, {"active", true}, {"recovery", "candidate_missing"}}}};
    // Claiming before the first save means that, without the hold, the key and the operation reach
    // the disk in one write.
    if (!hold)
        claim(entry, state, operation);
    // Saved before the answer is given, so the caller never learns of a candidate key that was not
    // stored.
    file.operations()[operation] = entry;
    saveTrust(file);
    return answer(entry.at("status"));
}

// The host still speaks with the key the operation replaces.
void checkPreviousKey(Operation& found, const StandinState& state) {
    // Compares with the values recorded by prepare. Anything that gave the host another key or
    // identity since then ends the operation's progress here.
    if (text(found.record().at("previous").as_object(), "public_key") != publicKeyText(state) ||
        text(found.record(), "anchor_host") != hostText(state))
        throw SubcommandRefusal{"StateIdentityChanged"};
}

// The killed process a stop hook asks for once `step` steps of a verb are saved: what it leaves
// is what a crash at that point leaves.
void stopPoint(std::optional<std::size_t> stopAfter, std::size_t step) {
    // SIGKILL cannot be handled, so no destructor or later save runs. A stop after 1 ends the
    // process right after the first saved step; a number the verb does not reach has no effect.
    if (stopAfter && *stopAfter == step)
        ::kill(::getpid(), SIGKILL);
}

// Recorded "publication_unconfirmed" first, so a publication cut short is seen and completed by
// the same step.
std::string publish(const std::filesystem::path& directory, const std::string& operation,
                    const DaemonOptions& options, std::optional<std::size_t> stopAfter) {
    const StandinState state = readState(directory);
    Operation found = findOperation(directory, operation);
    const std::string& digest = options.subcommandFlags.at("--review-digest");
    const auto* known = found.status().if_contains("context_digest");
    const std::string recovery = found.recovery();
    // Repeating a finished publication with the same digest succeeds without writing. With another
    // digest it falls through to the refusal below.
    if (recovery == "available" && known && known->as_string() == digest)
        return answer(found.status());
    // A retired or abandoned operation fails this test, as does one whose key has not been made
    // yet.
    if ((recovery != "prepared" && recovery != "publication_unconfirmed") ||
        !found.status().at("active").as_bool())
        throw SubcommandRefusal{"TrustOperationNotPermitted"};
    if (present(directory / kRunningMarker))
        throw SubcommandRefusal{"HostRecoveryRequired"};
    // The caller has to name the digest of the context it reviewed, so a publication cannot go
    // through for a different candidate key.
    if (!known || known->as_string() != digest)
        throw SubcommandRefusal{"TrustContextChanged"};
    checkPreviousKey(found, state);
    // After a cut-short run the status already says "publication_unconfirmed", so this block is
    // skipped and only the final step is repeated.
    if (recovery == "prepared") {
        found.status()["recovery"] = "publication_unconfirmed";
        saveTrust(found.file);
        stopPoint(stopAfter, 1);
    }
    found.status()["recovery"] = "available";
    saveTrust(found.file);
    return answer(found.status());
}

boost::json::object grantOf(const CoreDeviceWire& d, const char* role,
                            const boost::json::object& generation) {
    // Fields a device lacks get a fixed substitute so that its grant has the same shape as others.
    // Without permission and ceiling both become view; without an enrollment command the device's
    // own id is used.
    const CoreDevicePermission permission = d.permission.value_or(CoreDevicePermission::view);
    return {{"role", role},
            {"generation", generation},
            {"device", d.device},
            {"name", d.name.value_or("Device")},
            {"state", rawValue(d.state)},
            {"permission", rawValue(permission)},
            {"ceiling", rawValue(d.ceiling.value_or(permission))},
            {"enrollment_command_id", d.enrollmentCommandID.value_or(d.device)}};
}

// The candidate grants of the operation's own candidate generation, if a server enrolled any.
const StandinCandidateGrants* candidateGrants(const StandinState& state, Operation& found) {
    // The state holds grants for a single candidate, which may belong to another operation, so id
    // and serial must both match this one. The pointer leads into state and ends when the
    // candidate there is reset.
    const auto* id = found.entry->if_contains("candidate_id");
    if (!state.candidate || !id || state.candidate->generation != id->as_string() ||
        state.candidate->serial != found.entry->at("candidate_serial").to_number<std::uint32_t>())
        return nullptr;
    return &*state.candidate;
}

// One predecessor grant per device the host admitted under the generation being replaced, then
// one candidate grant per device enrolled separately for the candidate key.
boost::json::array grantsOf(const StandinState& state, Operation& found) {
    const auto& previous = found.record().at("previous").as_object();
    // The kind is given as a number here, though the operation's record has it as a word.
    const boost::json::object predecessor{
        {"kind", text(previous, "kind") == "legacy" ? kLegacy : kNumbered},
        {"id", previous.at("id")},
        {"serial", previous.at("serial")}};
    boost::json::array grants;
    // The order of the state's lists is kept, and the digest depends on it: the same devices in
    // another order count as a changed inventory.
    for (const CoreDeviceWire& d : state.devices)
        if (d.state != CoreDeviceStatus::State::notFound)
            grants.push_back(grantOf(d, "predecessor", predecessor));
    if (const StandinCandidateGrants* candidate = candidateGrants(state, found)) {
        const boost::json::object generation{
            {"kind", kNumbered}, {"id", candidate->generation}, {"serial", candidate->serial}};
        for (const CoreDeviceWire& d : candidate->devices)
            if (d.state != CoreDeviceStatus::State::notFound)
                grants.push_back(grantOf(d, "candidate", generation));
    }
    return grants;
}

// The grant inventory now, with the revision it has: the stored one while the inventory is
// the one last reviewed, one more otherwise.
struct Inventory {
    boost::json::array grants;
    std::string digest;
    std::uint64_t revision = 0;
    bool changed = false;
};

Inventory inventoryOf(const StandinState& state, Operation& found) {
    Inventory inventory{grantsOf(state, found), {}, 0, false};
    // Sorted keys make the digest depend on the contents and not on the order in which fields were
    // added.
    inventory.digest = coreHexString(
        CoreDigest::sha256(asBytes(json::write(inventory.grants, json::WriteOptions::sorted()))));
    const boost::json::object& content = found.file.content;
    inventory.changed = text(content, "inventory_digest") != inventory.digest;
    // With revision 3 stored, an unchanged inventory gives 3 and a changed one 4. Nothing is saved
    // here, so asking again before a review is saved gives 4 again.
    inventory.revision =
        content.at("grant_revision").to_number<std::uint64_t>() + (inventory.changed ? 1 : 0);
    return inventory;
}

std::string reviewRetirement(const std::filesystem::path& directory, const std::string& operation) {
    const StandinState state = readState(directory);
    Operation found = findOperation(directory, operation);
    // Retirement can be reviewed only after publication and before the fence; once the fence is
    // recorded the inventory must not be replaced.
    if (found.recovery() != "available")
        throw SubcommandRefusal{"TrustOperationNotPermitted"};
    checkPreviousKey(found, state);
    Inventory inventory = inventoryOf(state, found);
    // Saving only on a change keeps the revision steady, so reviewing twice gives the same digest
    // and revision, which retire then expects as its arguments.
    if (inventory.changed) {
        found.file.content["inventory_digest"] = inventory.digest;
        found.file.content["grant_revision"] = inventory.revision;
        saveTrust(found.file);
    }
    std::size_t devices = 0, candidateApproved = 0;
    for (const auto& grant : inventory.grants) {
        const auto& g = grant.as_object();
        // Predecessor devices count in whatever state they are, candidates only when approved. Two
        // predecessors, one of them revoked, with one approved and one unapproved candidate, give
        // 2 and 1.
        if (g.at("role").as_string() == "predecessor")
            ++devices;
        else if (g.at("state").as_string() == "approved")
            ++candidateApproved;
    }
    return answer(boost::json::object{{"operation_id", operation},
                                      {"host", hostText(state)},
                                      {"context_digest", found.status().at("context_digest")},
                                      {"grant_revision", inventory.revision},
                                      {"inventory_digest", inventory.digest},
                                      {"devices", devices},
                                      {"candidate_approved_devices", candidateApproved},
                                      {"grants", std::move(inventory.grants)}});
}

// Three saved steps, so a retirement cut short is seen and completed by the same step: the fence
// is recorded ("retirement_fence_unconfirmed"), the previous key's devices lose access
// ("retirement_unconfirmed"), then the candidate becomes the host's key with its own grants
// ("retired").
std::string retire(const std::filesystem::path& directory, const std::string& operation,
                   const DaemonOptions& options, std::optional<std::size_t> stopAfter) {
    const auto& flags = options.subcommandFlags;
    // Both arguments are checked before the state is read, so a malformed one changes nothing.
    const std::string retirement = hexArgument(flags, "--retirement-id", 16);
    const std::uint64_t revision =
        unsignedArgument("--grant-revision", flags.at("--grant-revision"));
    StandinState state = readState(directory);
    Operation found = findOperation(directory, operation);
    std::string recovery = found.recovery();
    // A repeat with the same retirement id gets the final status again. This comes before the
    // marker check and the key comparison, since the host now has the new key and may have run
    // with it.
    if (recovery == "retired") {
        if (text(*found.entry, "retirement_id") != retirement)
            throw SubcommandRefusal{"TrustOperationNotPermitted"};
        return answer(found.status());
    }
    if (present(directory / kRunningMarker))
        throw SubcommandRefusal{"HostRecoveryRequired"};
    if (recovery == "available") {
        // Compared only at the start. A resumed retirement may find the candidate key already in
        // the state, and the comparison would then keep it from finishing.
        checkPreviousKey(found, state);
        const Inventory inventory = inventoryOf(state, found);
        // The inventory must be exactly the one reviewed: a device that was added or changed its
        // state since then alters the digest and calls for a new review.
        if (inventory.changed || inventory.digest != flags.at("--review-digest") ||
            inventory.revision != revision)
            throw SubcommandRefusal{"TrustInventoryChanged"};
        // The local copy is updated too, so the same call goes straight on to the next step. The
        // retirement id is saved together with the fence and ties later attempts to this one.
        recovery = "retirement_fence_unconfirmed";
        found.status()["recovery"] = recovery;
        (*found.entry)["retirement_id"] = retirement;
        saveTrust(found.file);
        stopPoint(stopAfter, 1);
    } else if ((recovery != "retirement_fence_unconfirmed" &&
                recovery != "retirement_unconfirmed") ||
               text(*found.entry, "retirement_id") != retirement) {
        // Resuming needs the retirement id saved with the fence. Digest and revision are not
        // compared again, because revoking devices changes the inventory by itself.
        throw SubcommandRefusal{"TrustOperationNotPermitted"};
    }

    const StandinStateFile stateFile(directory / "state.json");
    if (recovery == "retirement_fence_unconfirmed") {
        // Revoking twice has the same result as once, so this step can be repeated if the process
        // ended between the two saves below.
        for (CoreDeviceWire& d : state.devices)
            if (d.state != CoreDeviceStatus::State::notFound)
                d.state = CoreDeviceStatus::State::revoked;
        // The state goes first: were the progress recorded first and the process then stopped, a
        // resumed run would skip the revocation.
        stateFile.save(state);
        found.status()["recovery"] = "retirement_unconfirmed";
        saveTrust(found.file);
        stopPoint(stopAfter, 2);
    }

    // The pair is rebuilt from the stored secret, so a resumed run installs the same key as the
    // first attempt.
    const NoiseKeyPair candidate(ByteView(hexBytes(text(*found.entry, "candidate_private_key"))));
    state.privateKey = candidate.privateKey;
    state.publicKey = candidate.publicKey;
    // The candidate's devices join the revoked ones in the list. Resetting the candidate in the
    // same saved state keeps a resumed run from adding them a second time. The copies must come
    // before the reset, which ends the grants they are read from.
    if (const StandinCandidateGrants* grants = candidateGrants(state, found)) {
        state.devices.insert(state.devices.end(), grants->devices.begin(), grants->devices.end());
        state.invitations.insert(state.invitations.end(), grants->invitations.begin(),
                                 grants->invitations.end());
        state.candidate.reset();
    }
    // The self-certifying route follows the key it is bound to.
    if (state.upgradedRelay)
        state.upgradedRelay->route =
            coreHexString(CoreRelayEgress::routeV2(state.publicKey, kRelayEpoch));
    // The state with the new key must be saved before the secret is erased from the table below.
    // In the other order, a stop between the two writes would leave the candidate's private key in
    // neither file.
    stateFile.save(state);

    // The next rotation starts from here: once serial 1 is current, prepare names it as the
    // previous generation and the new candidate gets serial 2.
    found.file.content["current"] =
        boost::json::object{{"kind", kNumbered},
                            {"id", found.entry->at("candidate_id")},
                            {"serial", found.entry->at("candidate_serial")}};
    // Only the secret goes. Id, serial and public key stay in the entry, so findCandidate can
    // still report the retired operation.
    found.entry->erase("candidate_private_key");
    found.status()["recovery"] = "retired";
    // Lets prepare accept a new operation.
    found.status()["active"] = false;
    saveTrust(found.file);
    return answer(found.status());
}

// Only while the key is still pending: an abandoned status carries no context, and a review that
// saved the context of a claimed key accepts no later readout without it, so abandoning a claimed
// operation would leave its review unable to record the outcome.
std::string abandon(const std::filesystem::path& directory, const std::string& operation) {
    Operation found = findOperation(directory, operation);
    // Abandoning twice gives the same answer and writes nothing.
    if (found.phase() == "abandoned")
        return answer(found.status());
    if (found.phase() != "key_pending" || !found.status().at("active").as_bool())
        throw SubcommandRefusal{"TrustOperationNotPermitted"};
    // The operation's evidence stays.
    found.record()["phase"] = "abandoned";
    // Without this field publish and retire refuse the operation, and the phase set above keeps a
    // later prepare from claiming it.
    found.status().erase("recovery");
    found.status()["active"] = false;
    saveTrust(found.file);
    return answer(found.status());
}

} // namespace

std::string runTrustGeneration(const DaemonOptions& options, bool hold,
                               std::optional<std::size_t> stopAfter) {
    const std::filesystem::path directory = options.stateDirectory;
    // The id is checked before the folder is touched. reviewRecord later relies on its decoding to
    // exactly 16 bytes.
    const std::string operation = hexArgument(options.subcommandFlags, "--operation-id", 16);
    checkStateDirectory(directory);
    // Held until the function returns, so loading the table, changing it and saving it happen as
    // one step for other subcommands.
    auto held = holdStateDirectory(directory);
    const std::string& verb = options.verb;
    // The state is read only for its refusals: a folder without a usable state gets that code and
    // not an operation's status.
    if (verb == "status") {
        (void)readState(directory);
        return answer(findOperation(directory, operation).status());
    }
    if (verb == "prepare")
        return prepare(directory, operation, options, hold);
    if (verb == "publish")
        return publish(directory, operation, options, stopAfter);
    if (verb == "retirement-review")
        return reviewRetirement(directory, operation);
    if (verb == "retire")
        return retire(directory, operation, options, stopAfter);
    if (verb == "abandon")
        return abandon(directory, operation);
    throw UsageError("unknown verb " + verb);
}

} // namespace pelko::standin
