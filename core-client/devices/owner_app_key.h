#pragma once

// The owner application's signing key, which an embedding application installs so that every
// new local connection proves to the host that it acts for the computer's owner. The engine
// only carries the bytes; the key type and the signature algorithm are the key's and the
// host's business. Nothing is installed unless the application does so.
//
//   CoreOwnerAppProof::install(std::make_shared<MyKey>());
//   CoreOwnerAppProof::setHandler([](const CoreOwnerAppProofEvent& e) { show(e); });

#include "core/base/bytes.h"

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

class CoreOwnerAppKey {
  public:
    virtual ~CoreOwnerAppKey() = default;
    virtual Bytes publicKey() const = 0;
    // May throw.
    virtual Bytes sign(ByteView message) const = 0;
};

struct CoreOwnerAppProofEvent {
    enum class Case { proved, requiresApproval, refused };
    Case kind = Case::proved;
    std::string host;
    // For `requiresApproval`: the installed key's fingerprint, if any.
    std::optional<std::string> fingerprint;
    // For `refused`: the host's code.
    std::string code;
    friend bool operator==(const CoreOwnerAppProofEvent&, const CoreOwnerAppProofEvent&) = default;
};

struct CoreOwnerAppProof {
    static constexpr std::string_view kLabel = "pelko.owner-app-proof.v2";

    static void install(std::shared_ptr<const CoreOwnerAppKey> key);
    static void setHandler(std::function<void(const CoreOwnerAppProofEvent&)> handler);
    static std::shared_ptr<const CoreOwnerAppKey> installedKey();
    static std::function<void(const CoreOwnerAppProofEvent&)> handler();
    // The installed key's fingerprint, or none without a key or when hashing fails.
    static std::optional<std::string> fingerprint();
    // SHA-256 of the key, its first 16 bytes as 8 groups of 4 lower-case hexadecimal digits.
    static std::string fingerprint(ByteView publicKey);
    // The label, the host text as received, the 32 challenge bytes, then the peer's process id
    // and process version, each big-endian.
    static Bytes message(std::string_view host, ByteView challenge, std::uint32_t pid,
                         std::uint32_t version);
};

} // namespace pelko
