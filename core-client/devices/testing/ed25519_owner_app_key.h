#pragma once

// For tests: an owner application's Ed25519 signing key made afresh in memory, as an embedding
// application would install one. The test target links libsodium.
//
//   CoreOwnerAppProof::install(std::make_shared<test_support::Ed25519OwnerAppKey>());

#include "core-client/devices/owner_app_key.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <sodium.h>

namespace pelko::test_support {

class Ed25519OwnerAppKey final : public CoreOwnerAppKey {
  public:
    Ed25519OwnerAppKey() {
        if (sodium_init() < 0)
            std::abort();
        crypto_sign_keypair(public_.data(), secret_.data());
    }
    Bytes publicKey() const override { return Bytes(public_.begin(), public_.end()); }
    Bytes sign(ByteView message) const override {
        Bytes signature(crypto_sign_BYTES);
        crypto_sign_detached(signature.data(), nullptr, message.data(), message.size(),
                             secret_.data());
        return signature;
    }

  private:
    std::array<std::uint8_t, crypto_sign_PUBLICKEYBYTES> public_{};
    std::array<std::uint8_t, crypto_sign_SECRETKEYBYTES> secret_{};
};

} // namespace pelko::test_support
