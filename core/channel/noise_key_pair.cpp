/*
 * Builds a key pair from a given 32-byte private key or a fresh random one, and derives the public
 * key from it in both cases.
 */
#include "core/channel/noise_key_pair.h"

#include "core/bytes/byte_helpers.h"
#include "core/errors/noise_error.h"

#include <pelko/noise.h>

namespace pelko {

NoiseKeyPair::NoiseKeyPair(std::optional<ByteView> key) {
    if (key) {
        if (key->size() != 32)
            throw NoiseError(NoiseError::Case::malformed);
        privateKey.assign(key->begin(), key->end());
    } else {
        privateKey = coreRandomBytes(32);
    }
    publicKey.resize(32);
    NoiseError::check(pelko_noise_public_key(privateKey.data(), publicKey.data()));
}

} // namespace pelko
