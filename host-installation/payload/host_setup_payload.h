#pragma once

// The host daemon the application carries in its `HostPayload` folder, described by the manifest
// `payload.json`: the public release defaults (relay and push addresses), the daemon's version,
// build and protocol version, and the SHA-256 of the exact daemon file. No account credentials.
//
//   auto loaded = HostSetupPayload::load(resources / "HostPayload");
//   loaded.payload.relay;   // the install default
//   loaded.daemon;          // <folder>/pelko-host, byte for byte what the manifest names

#include "core/base/bytes.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

namespace pelko {

struct HostSetupPayload {
    static constexpr std::size_t kManifestLimit = 8'192;

    std::int64_t schemaVersion = 1;
    std::string version;
    std::int64_t build = 0;
    std::int64_t protocolVersion = 1;
    std::string relay;
    std::optional<std::string> pushURL;
    std::string binarySHA256;

    struct Loaded;

    // Reads and checks the folder: the manifest (a regular file of at most 8,192 bytes), the
    // release it describes, the daemon file (regular, executable, with the manifest's digest) and
    // both addresses. Throws HostServiceError `invalid`, or JsonError for a malformed manifest.
    static Loaded load(const std::filesystem::path& folder);

    // `load` in two parts, for a caller that checks the daemon's digest (a large file) later:
    // `read` takes the manifest and its release, `check` the daemon file and both addresses.
    // Each throws what `load` throws at that point; `load` is `read` then `check`.
    static Loaded read(const std::filesystem::path& folder);
    static void check(const Loaded& loaded);

    // The manifest's bytes as a record: the size limit, then strict JSON decoding, keys read in
    // the order version, build, relay, schema_version, protocol_version, push_url,
    // binary_sha256 so that the first of several faults is the one reported.
    static HostSetupPayload decode(ByteView manifest);

    // Schema and protocol version 1, build at least 1, a version of three dotted numbers.
    bool describesKnownRelease() const;

    // Three groups of ASCII digits separated by single dots, nothing before or after.
    static bool isReleaseVersion(std::string_view version);

    friend bool operator==(const HostSetupPayload&, const HostSetupPayload&) = default;
};

struct HostSetupPayload::Loaded {
    HostSetupPayload payload;
    std::filesystem::path daemon;
};

} // namespace pelko
