#pragma once

// The key rotations of one state folder, in "trust-generations.json" (0600): the host's current
// generation, the grant inventory last reviewed with its revision, and every operation by its id
// with the status readout it reached and, once claimed, its candidate generation. The stopped-host
// subcommands change it; a running server only reads it, to answer requests that select a
// published candidate.

#include "core/base/bytes.h"

#include <boost/json/object.hpp>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pelko::standin {

inline constexpr const char* kTrustGenerationFile = "trust-generations.json";

struct TrustFile {
    std::filesystem::path path;
    boost::json::object content;

    boost::json::object& operations() { return content["operations"].as_object(); }
};

// The stored rotations, or an empty table when there is none yet; "UnsafeStateFile" (a
// SubcommandRefusal) for a file that is not ours.
TrustFile loadTrust(const std::filesystem::path& directory);
void saveTrust(const TrustFile& file);

// One operation's candidate generation, as a server reports it.
struct TrustCandidate {
    std::string operation;
    boost::json::object status; // the operation's status readout
    std::string id;             // 32 lower-case hexadecimal digits
    std::uint32_t serial = 0;
    Bytes publicKey;
    std::uint64_t grantRevision = 0;
    // The candidate's private key while the operation keeps it (until retirement makes it the
    // host's own key).
    std::optional<Bytes> privateKey;

    std::optional<std::string> recovery() const;
};

// The operation whose candidate generation is `id` (lower-case hexadecimal) and `serial`, if any.
std::optional<TrustCandidate> findCandidate(TrustFile& file, const std::string& id,
                                            std::uint32_t serial);

} // namespace pelko::standin
