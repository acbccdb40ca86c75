/*
 * Checks sizes and hands fixed-size keys, identifiers and prefixes to the C core, which receives
 * them as bare pointers without a length. Verification answers false for bad input, while the
 * length, advertisement and pairing calls throw NoiseError. The functions keep no state and do not
 * depend on one another.
 */
#include "core/channel/core_direct_wire.h"

#include "core/errors/noise_error.h"

#include <pelko/direct_wire.h>
#include <pelko/pairing.h>

namespace pelko {

std::uint32_t CoreDirectWire::recordLength(ByteView prefix) {
    if (prefix.size() != 4)
        throw NoiseError(NoiseError::Case::malformed);
    std::uint32_t length = 0;
    NoiseError::check(pelko_direct_record_length(prefix.data(), &length));
    return length;
}

bool CoreDirectWire::verifyAdvertisement(ByteView txt, ByteView hostIdentifier, ByteView hostKey) {
    // The identifier is checked too: the core reads exactly 16 bytes of it.
    if (hostKey.size() != 32 || hostIdentifier.size() != 16 || txt.empty() || txt.size() > 255) {
        return false;
    }
    // Starts at 0; both an OK status and a flag of exactly 1 are needed for true.
    std::uint8_t verified = 0;
    if (pelko_discovery_txt_verify(txt.data(), static_cast<ptrdiff_t>(txt.size()),
                                   hostIdentifier.data(), hostKey.data(), &verified) != PELKO_OK) {
        return false;
    }
    return verified == 1;
}

CoreDirectWire::Advertisement CoreDirectWire::makeAdvertisement(ByteView hostIdentifier,
                                                                ByteView hostKey, ByteView nonce) {
    if (hostIdentifier.size() != 16 || hostKey.size() != 32 || nonce.size() != 8) {
        throw NoiseError(NoiseError::Case::malformed);
    }
    Advertisement ad;
    ad.txtRecord.resize(PELKO_DISCOVERY_TXT_LENGTH);
    std::uint8_t name[PELKO_DISCOVERY_NAME_LENGTH];
    NoiseError::check(pelko_discovery_txt_write(hostIdentifier.data(), hostKey.data(), nonce.data(),
                                                ad.txtRecord.data(), name));
    // The length is given explicitly because the name is taken as the whole array, not up to a
    // terminator.
    ad.instanceName.assign(reinterpret_cast<const char*>(name), sizeof name);
    return ad;
}

std::array<std::string, 4> CorePairingWords::words(ByteView hostPublicKey,
                                                   ByteView devicePublicKey) {
    if (hostPublicKey.size() != 32 || devicePublicKey.size() != 32) {
        throw NoiseError(NoiseError::Case::malformed);
    }
    std::uint8_t text[PELKO_PAIRING_WORDS_MAX];
    ptrdiff_t length = 0;
    NoiseError::check(
        pelko_pairing_words(hostPublicKey.data(), devicePublicKey.data(), text, &length));
    std::array<std::string, 4> out;
    // Index of the word being filled; each space moves it on, so "a b c d" ends at 3.
    std::size_t word = 0;
    for (ptrdiff_t i = 0; i < length; ++i) {
        if (text[i] == ' ') {
            ++word;
            continue;
        }
        // A letter after a fourth space would land outside the array.
        if (word >= out.size())
            throw NoiseError(NoiseError::Case::malformed);
        out[word].push_back(static_cast<char>(text[i]));
    }
    // Exactly three spaces must have been seen: empty text stops at 0 and a trailing space gives
    // 4.
    if (word != 3)
        throw NoiseError(NoiseError::Case::malformed);
    return out;
}

} // namespace pelko
