#pragma once

// The signed update feed: an envelope holding a release description as a string and an Ed25519
// signature over exactly that string. Pure functions, callable from any thread:
//
//   HostUpdateRelease release = HostUpdateFeed::verify(bytes, publicKey, teamID, false);
//   std::optional<HostUpdateOffer> offer = HostUpdateFeed::offer(release, 41, "macos-arm64");
//
// Nothing here touches the network or the disk; the update controller fetches the bytes.

#include "core/base/bytes.h"
#include "core/base/error.h"
#include "host-installation/update_feed/host_update_release.h"

#include <optional>
#include <string>
#include <string_view>

namespace pelko {

enum class HostUpdateFeedErrorCase {
    notSigned, // ("unsigned", a C++ keyword) not an envelope, or the signature is not strict base64
    badSignature,     // the signature does not verify
    unsupported,      // not a readable release, schema other than 1, build or protocol below 1
    wrongProduct,     // another product
    wrongTeam,        // another maker
    insecureDownload, // an artifact without a scheme, or with one other than https
    invalidArtifact,  // an artifact's size below 1 or a digest that is not 64 hex digits
};

class HostUpdateFeedError final : public CaseError<HostUpdateFeedErrorCase> {
  public:
    using Case = HostUpdateFeedErrorCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "HostUpdateFeedError"; }
};

struct HostUpdateOffer {
    std::string version;
    std::int64_t build = 0;
    std::string notes;
    std::string target;
    HostUpdateRelease::Artifact download;

    HostUpdateOffer() = default;
    HostUpdateOffer(std::string version, std::int64_t build, std::string notes, std::string target,
                    HostUpdateRelease::Artifact download)
        : version(std::move(version)), build(build), notes(std::move(notes)),
          target(std::move(target)), download(std::move(download)) {}
    friend bool operator==(const HostUpdateOffer&, const HostUpdateOffer&) = default;
};

struct HostUpdateFeed {
    static constexpr std::string_view kExpectedProduct = "pelko-host";
    static constexpr std::string_view kMacOSTarget = "macos-arm64";
    static constexpr std::size_t kPublicKeyBytes = 32;

    // The maker's team identifier, a value of the build.
    static std::string expectedTeamID();

    // The target key of the running machine: "macos-arm64" on macOS, "linux-" followed by the
    // machine's architecture (as `uname -m` gives it) on Linux.
    static std::string currentTarget();

    // Checks the envelope, the signature over the payload's exact text, the release and every
    // artifact in it. Throws HostUpdateFeedError and nothing else.
    static HostUpdateRelease verify(ByteView feed, ByteView publicKey, std::string_view teamID,
                                    bool admitPlainHTTP);

    // The offer for `target` when the release's build is strictly newer than `carriedBuild` and
    // it holds an artifact for that target (its entry's preferred one, else its bundle one).
    static std::optional<HostUpdateOffer> offer(const HostUpdateRelease& release,
                                                std::int64_t carriedBuild, std::string_view target);

    // One line telling a person how to install the host on `target`: the package-manager hint
    // for a "linux-" key when `packageManager` is set, the download hint otherwise.
    static std::string installHint(std::string_view target, bool packageManager);
};

} // namespace pelko
