/*
 * Loads, saves and searches the table of key rotations kept in one state folder. loadTrust gives
 * an in-memory table that callers change in place and must pass to saveTrust, or the change is
 * lost. findCandidate searches such a table for a generation by id and serial and checks the keys
 * it finds against each other. Content of the wrong shape is reported as the same refusal in both
 * loading and searching.
 */
#include "host-standin/daemon/standin_trust_file.h"

#include "core/bytes/byte_helpers.h"
#include "core/channel/noise_key_pair.h"
#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-standin/daemon/standin_subcommand_support.h"

#include <exception>
#include <pelko/trust_context.h>

namespace pelko::standin {
namespace {

constexpr std::int64_t kFormat = 1;
constexpr std::size_t kLongestFile = 4u * 1024u * 1024u;

} // namespace

TrustFile loadTrust(const std::filesystem::path& directory) {
    TrustFile file{directory / kTrustGenerationFile, {}};
    // The empty table is not written here; the file first appears when a caller saves.
    if (!present(file.path)) {
        file.content = {
            {"format", kFormat},
            {"current",
             {{"kind", PELKO_KEY_GENERATION_LEGACY}, {"id", std::string(32, '0')}, {"serial", 0}}},
            {"grant_revision", 0},
            {"inventory_digest", ""},
            {"operations", boost::json::object{}}};
        return file;
    }
    try {
        files::ReadCheck check;
        check.limit = kLongestFile;
        // The mode must be exactly the one saveTrust writes with, so a file with stricter or
        // looser permissions is refused too.
        check.exactMode = 0600;
        file.content = json::parse(ByteView(files::readChecked(file.path, check))).as_object();
        // The format and the operations object are checked here so that operations() can rely on
        // them later.
        if (file.content.at("format").as_int64() != kFormat)
            throw SubcommandRefusal{"UnsafeStateFile"};
        (void)file.content.at("operations").as_object();
    } catch (const std::exception&) {
        throw SubcommandRefusal{"UnsafeStateFile"};
    }
    return file;
}

void saveTrust(const TrustFile& file) {
    files::writeAtomically(file.path, json::writeBytes(file.content, json::WriteOptions::sorted()),
                           0600);
}

std::optional<std::string> TrustCandidate::recovery() const {
    // Absent once an operation is abandoned, and then there is no value to report.
    if (const auto* found = status.if_contains("recovery"); found && found->is_string())
        return std::string(found->as_string());
    return std::nullopt;
}

std::optional<TrustCandidate> findCandidate(TrustFile& file, const std::string& id,
                                            std::uint32_t serial) {
    try {
        for (const auto& [operation, value] : file.operations()) {
            const boost::json::object& entry = value.as_object();
            // An operation still waiting for its key has no candidate id and is passed over. Id
            // and serial must both match.
            const auto* candidateID = entry.if_contains("candidate_id");
            if (!candidateID || candidateID->as_string() != id ||
                entry.at("candidate_serial").to_number<std::uint32_t>() != serial)
                continue;
            TrustCandidate found{std::string(operation),
                                 entry.at("status").as_object(),
                                 id,
                                 serial,
                                 {},
                                 file.content.at("grant_revision").to_number<std::uint64_t>(),
                                 std::nullopt};
            // Retirement erases the secret, so a retired operation is still found, but with its
            // stored public key and no private key.
            if (const auto* secret = entry.if_contains("candidate_private_key")) {
                const NoiseKeyPair pair(
                    ByteView(coreDataFromHex(secret->as_string()).value_or(Bytes{})));
                found.privateKey = pair.privateKey;
                found.publicKey = pair.publicKey;
            }
            if (const auto* key = entry.if_contains("candidate_public_key")) {
                const Bytes stored = coreDataFromHex(key->as_string()).value_or(Bytes{});
                // A stored public key that is not the stored secret's is not our file.
                if (found.privateKey && stored != found.publicKey)
                    throw SubcommandRefusal{"UnsafeStateFile"};
                found.publicKey = stored;
            }
            // Catches an entry with neither key as well as one whose stored text does not decode
            // to 32 bytes.
            if (found.publicKey.size() != 32)
                throw SubcommandRefusal{"UnsafeStateFile"};
            return found;
        }
    } catch (const SubcommandRefusal&) {
        // Passed on unchanged; the handler below is for entries with missing or mistyped fields.
        throw;
    } catch (const std::exception&) {
        throw SubcommandRefusal{"UnsafeStateFile"};
    }
    return std::nullopt;
}

} // namespace pelko::standin
