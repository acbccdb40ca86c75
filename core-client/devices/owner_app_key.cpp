/*
 * Holds the one key and event handler installed for the process and builds the fingerprint and the
 * message to sign. Setters and getters share one mutex, and getters return copies, so keys and
 * handlers are used after the lock is released.
 */
#include "core-client/devices/owner_app_key.h"

#include "core/bytes/byte_helpers.h"

#include <mutex>

namespace pelko {

namespace {

struct Installed {
    std::mutex lock;
    std::shared_ptr<const CoreOwnerAppKey> key;
    std::function<void(const CoreOwnerAppProofEvent&)> handler;
};

Installed& installed() {
    // Created on first use, which C++ makes safe when several threads arrive at once.
    static Installed shared;
    return shared;
}

void appendBigEndian(Bytes& out, std::uint32_t value) {
    for (int shift = 24; shift >= 0; shift -= 8)
        out.push_back(static_cast<std::uint8_t>(value >> shift));
}

} // namespace

// A null pointer removes the key, and fingerprint() then gives nothing.
void CoreOwnerAppProof::install(std::shared_ptr<const CoreOwnerAppKey> key) {
    std::lock_guard guard(installed().lock);
    installed().key = std::move(key);
}

void CoreOwnerAppProof::setHandler(std::function<void(const CoreOwnerAppProofEvent&)> handler) {
    std::lock_guard guard(installed().lock);
    installed().handler = std::move(handler);
}

std::shared_ptr<const CoreOwnerAppKey> CoreOwnerAppProof::installedKey() {
    std::lock_guard guard(installed().lock);
    return installed().key;
}

std::function<void(const CoreOwnerAppProofEvent&)> CoreOwnerAppProof::handler() {
    std::lock_guard guard(installed().lock);
    return installed().handler;
}

std::optional<std::string> CoreOwnerAppProof::fingerprint() {
    // This shared pointer keeps the key alive even if another thread installs a new one meanwhile.
    auto key = installedKey();
    if (!key)
        return std::nullopt;
    try {
        return fingerprint(key->publicKey());
    } catch (...) {
        return std::nullopt; // as the header says: none when hashing fails
    }
}

std::string CoreOwnerAppProof::fingerprint(ByteView publicKey) {
    const Bytes digest = CoreDigest::sha256(publicKey);
    const std::string hex = coreHexString(digest.data(), 16);
    std::string out;
    // The 32 digits split at 0, 4, up to 28, with a space before each group but the first: 39
    // characters.
    for (std::size_t i = 0; i < hex.size(); i += 4) {
        if (i)
            out += ' ';
        out += hex.substr(i, 4);
    }
    return out;
}

Bytes CoreOwnerAppProof::message(std::string_view host, ByteView challenge, std::uint32_t pid,
                                 std::uint32_t version) {
    // No lengths or separators are written, and the challenge's size is not checked here, so
    // callers must pass exactly 32 bytes.
    Bytes out(kLabel.begin(), kLabel.end());
    out.insert(out.end(), host.begin(), host.end());
    out.insert(out.end(), challenge.begin(), challenge.end());
    appendBigEndian(out, pid);
    appendBigEndian(out, version);
    return out;
}

} // namespace pelko
