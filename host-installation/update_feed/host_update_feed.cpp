/*
 * Turns the bytes of an update feed into a verified release, and a release into an offer for one
 * target. verify() unpacks an envelope, checks the signature over its payload, and only then
 * parses the payload and checks product, team and downloads. offer() does no checking of its own,
 * so it should be given a release that came from verify(). Rejections are thrown as
 * HostUpdateFeedError, whose description() groups the cases into a few localized sentences.
 */
#include "host-installation/update_feed/host_update_feed.h"

#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"

#include <boost/url/parse.hpp>
#include <sodium.h>
#include <sys/utsname.h>

namespace pelko {
namespace {

constexpr platform::LocalizedText kNotSigned{"g.5a1f0c7e93b24d68e011",
                                             "The update feed is not signed by Pelko.",
                                             "HostUpdateFeedError: unsigned or badSignature."};
constexpr platform::LocalizedText kUnsupported{
    "g.5a1f0c7e93b24d68e012", "This update needs a newer version of Pelko to read it.",
    "HostUpdateFeedError: unsupported or invalidArtifact."};
constexpr platform::LocalizedText kOtherApp{"g.5a1f0c7e93b24d68e013",
                                            "The update feed describes another app.",
                                            "HostUpdateFeedError: wrongProduct or wrongTeam."};
constexpr platform::LocalizedText kInsecure{"g.5a1f0c7e93b24d68e014",
                                            "The update is not offered over a secure connection.",
                                            "HostUpdateFeedError: insecureDownload."};

[[noreturn]] void fail(HostUpdateFeedErrorCase c) {
    throw HostUpdateFeedError(c);
}

bool isHexDigit(char c) {
    return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
}

char lowered(char c) {
    return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}

// Throws on the first problem found, looking at the address before size and digest.
void checkArtifact(const HostUpdateRelease::Artifact& artifact, bool admitPlainHTTP) {
    auto parsed = boost::urls::parse_uri_reference(artifact.url);
    // A relative reference such as "/pelko.dmg" parses without error, so the scheme has to be
    // required separately.
    if (!parsed || !parsed->has_scheme())
        fail(HostUpdateFeedErrorCase::insecureDownload);
    std::string scheme;
    for (char c : parsed->scheme())
        scheme.push_back(lowered(c));
    // Schemes are case-insensitive, so "HTTPS" is lowered and accepted; plain http passes only
    // when the caller admits it.
    if (scheme != "https" && !(admitPlainHTTP && scheme == "http"))
        fail(HostUpdateFeedErrorCase::insecureDownload);
    // A SHA-256 digest is 32 bytes, hence 64 hex digits; either letter case passes.
    bool digest = artifact.sha256.size() == 64;
    for (char c : artifact.sha256)
        digest = digest && isHexDigit(c);
    if (artifact.size < 1 || !digest)
        fail(HostUpdateFeedErrorCase::invalidArtifact);
}

// One bad artifact rejects the whole release, even if it belongs to a target this machine would
// not use.
void checkArtifacts(const HostUpdateRelease& release, bool admitPlainHTTP) {
    for (const auto& [key, entry] : release.targets) {
        // Pointers avoid copying the optionals; an absent artifact is skipped.
        for (const auto* artifact : {&entry.dmg, &entry.tarball, &entry.archPackage}) {
            if (*artifact)
                checkArtifact(**artifact, admitPlainHTTP);
        }
    }
    if (release.bundleTargets) {
        for (const auto& [key, artifact] : *release.bundleTargets)
            checkArtifact(artifact, admitPlainHTTP);
    }
}

} // namespace

std::string HostUpdateFeedError::description() const {
    switch (errorCase()) {
    case Case::notSigned:
    case Case::badSignature:
        return platform::localized(kNotSigned);
    case Case::unsupported:
    case Case::invalidArtifact:
        return platform::localized(kUnsupported);
    case Case::wrongProduct:
    case Case::wrongTeam:
        return platform::localized(kOtherApp);
    case Case::insecureDownload:
        return platform::localized(kInsecure);
    }
    // Reached if the value matches no case above, as an enum can hold one without a name.
    return platform::localized(kUnsupported);
}

std::string HostUpdateFeed::expectedTeamID() {
    return PELKO_UPDATE_TEAM_ID;
}

std::string HostUpdateFeed::currentTarget() {
#if defined(__APPLE__)
    // One name serves all Macs, while Linux names carry the machine type, as in "linux-x86_64".
    return std::string(kMacOSTarget);
#else
    struct utsname name {};
    if (uname(&name) != 0)
        return "linux-unknown";
    return std::string("linux-") + name.machine;
#endif
}

HostUpdateRelease HostUpdateFeed::verify(ByteView feed, ByteView publicKey, std::string_view teamID,
                                         bool admitPlainHTTP) {
    // The signature covers these exact bytes, which is why the payload travels as a string and is
    // not rebuilt from parsed JSON.
    std::string payload;
    std::string signatureText;
    try {
        const boost::json::value document = json::parse(feed);
        json::ObjectReader envelope(document);
        payload = envelope.string("payload");
        signatureText = envelope.string("signature");
    } catch (const json::JsonError&) {
        fail(HostUpdateFeedErrorCase::notSigned);
    }
    auto signature = json::base64Decode(signatureText);
    if (!signature)
        fail(HostUpdateFeedErrorCase::notSigned);

    // The order matters: crypto_sign_verify_detached reads a fixed 64 bytes of signature and 32 of
    // key, so both sizes are checked first. sodium_init returns 1 when already initialized, so
    // only a negative result is a failure.
    if (sodium_init() < 0 || signature->size() != crypto_sign_BYTES ||
        publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        crypto_sign_verify_detached(signature->data(),
                                    reinterpret_cast<const unsigned char*>(payload.data()),
                                    payload.size(), publicKey.data()) != 0) {
        fail(HostUpdateFeedErrorCase::badSignature);
    }

    HostUpdateRelease release;
    try {
        // From here on the content is known to be signed, so a parse error means a format this
        // version cannot read, not a missing signature.
        release = HostUpdateRelease::fromJSON(json::parse(std::string_view(payload)));
    } catch (const json::JsonError&) {
        fail(HostUpdateFeedErrorCase::unsupported);
    }
    if (release.schema != 1 || release.build < 1 || release.protocolVersion < 1)
        fail(HostUpdateFeedErrorCase::unsupported);
    if (release.product != kExpectedProduct)
        fail(HostUpdateFeedErrorCase::wrongProduct);
    if (release.teamID != teamID)
        fail(HostUpdateFeedErrorCase::wrongTeam);
    checkArtifacts(release, admitPlainHTTP);
    return release;
}

std::optional<HostUpdateOffer> HostUpdateFeed::offer(const HostUpdateRelease& release,
                                                     std::int64_t carriedBuild,
                                                     std::string_view target) {
    // Equal builds give no offer: carrying 42 against release 42 yields nothing, carrying 41
    // yields an offer.
    if (carriedBuild >= release.build)
        return std::nullopt;
    std::optional<HostUpdateRelease::Artifact> artifact;
    if (auto entry = release.targets.find(std::string(target)); entry != release.targets.end())
        artifact = entry->second.preferredArtifact();
    // The bundle list is a fallback, used when the target has no entry or its entry gives no
    // artifact.
    if (!artifact && release.bundleTargets) {
        if (auto bundle = release.bundleTargets->find(std::string(target));
            bundle != release.bundleTargets->end()) {
            artifact = bundle->second;
        }
    }
    if (!artifact)
        return std::nullopt;
    return HostUpdateOffer(release.version, release.build, release.notes, std::string(target),
                           *artifact);
}

std::string HostUpdateFeed::installHint(std::string_view target, bool packageManager) {
    // The package manager flag counts for Linux targets alone; others get the download hint even
    // when it is true.
    if (packageManager && target.starts_with("linux-"))
        return PELKO_INSTALL_HINT_PACKAGE;
    return PELKO_INSTALL_HINT_DOWNLOAD;
}

} // namespace pelko
