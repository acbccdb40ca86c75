/*
 * Checks the bundled daemon in two stages. `read` takes the manifest through `decode` and tests
 * the release it describes, and `check` then hashes the daemon file and tests the addresses.
 * `load` runs both in that order, so a manifest with the wrong release is refused before a large
 * file is read. Failed tests leave through `refuse`, which throws, so the code after such a call
 * counts on the test having passed.
 */
#include "host-installation/payload/host_setup_payload.h"

#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/platform/strings_table.h"
#include "host-installation/service/validated_relay.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_texts.h"

namespace pelko {
namespace {

constexpr platform::LocalizedText kMetadata{
    "g.20d3579622443d279f51", "Invalid bundled host metadata.",
    "HostSetupPayload: load. Public release defaults plus the exact bundled daemon. No account "
    "credentials are bundled."};
constexpr platform::LocalizedText kIntegrity{
    "g.c8de3e73773d6759cb10",
    "The bundled host failed integrity validation. Download a complete release.",
    "HostSetupPayload: load. Public release defaults plus the exact bundled daemon. No account "
    "credentials are bundled."};

using host_service::refuse;

} // namespace

bool HostSetupPayload::isReleaseVersion(std::string_view version) {
    int groups = 0;
    std::size_t digits = 0;
    for (char c : version) {
        if (c >= '0' && c <= '9') {
            ++digits;
        } else if (c == '.' && digits > 0 && groups < 2) {
            ++groups;
            digits = 0;
        } else {
            return false;
        }
    }
    return groups == 2 && digits > 0;
}

bool HostSetupPayload::describesKnownRelease() const {
    return schemaVersion == 1 && protocolVersion == 1 && build >= 1 && isReleaseVersion(version);
}

HostSetupPayload HostSetupPayload::decode(ByteView manifest) {
    // Tested before parsing, so an oversized manifest does not reach the parser; exactly 8,192
    // bytes still pass.
    if (manifest.size() > kManifestLimit)
        refuse(kMetadata);
    const auto root = json::parse(manifest);
    json::ObjectReader r(root);
    HostSetupPayload payload;
    payload.version = r.string("version");
    payload.build = r.integer<std::int64_t>("build");
    payload.relay = r.string("relay");
    payload.schemaVersion = r.integer<std::int64_t>("schema_version");
    payload.protocolVersion = r.integer<std::int64_t>("protocol_version");
    payload.pushURL = r.optionalString("push_url");
    payload.binarySHA256 = r.string("binary_sha256");
    return payload;
}

HostSetupPayload::Loaded HostSetupPayload::load(const std::filesystem::path& folder) {
    auto loaded = read(folder);
    check(loaded);
    return loaded;
}

HostSetupPayload::Loaded HostSetupPayload::read(const std::filesystem::path& folder) {
    const auto manifest = HostServiceFiles::carried(folder / "payload.json", false,
                                                    host_service_texts::kCarriedManifestUnsafe);
    Loaded loaded{decode(manifest), folder / "pelko-host"};
    if (!loaded.payload.describesKnownRelease())
        refuse(kIntegrity);
    return loaded;
}

void HostSetupPayload::check(const Loaded& loaded) {
    const auto daemon = HostServiceFiles::carried(loaded.daemon, true);
    // Exact text: an upper-case digest in the manifest is refused even when it names this file.
    if (coreHexString(CoreDigest::sha256(daemon)) != loaded.payload.binarySHA256)
        refuse(kIntegrity);
    // Called for its refusal alone: the result is dropped and the payload keeps the address as
    // written.
    validatedRelay(loaded.payload.relay);
    if (loaded.payload.pushURL)
        validatedRelay(*loaded.payload.pushURL);
}

} // namespace pelko
