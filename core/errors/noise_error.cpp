/*
 * Translates native statuses into Noise error cases and turns cases into text for description().
 */
#include "core/errors/noise_error.h"

namespace pelko {

NoiseErrorCase NoiseError::caseFor(pelko_status status) {
    switch (status) {
    case PELKO_REFUSED_STATE:
        return Case::outOfOrder;
    case PELKO_AUTHENTICATION_FAILED:
        return Case::decryptionFailed;
    case PELKO_REPLAY:
        return Case::replay;
    case PELKO_ENTROPY_FAILURE:
        return Case::entropyFailed;
    // Takes every status without a label above, 0 included, so check() has to filter out success
    // before it asks.
    default:
        return Case::malformed;
    }
}

std::string_view NoiseError::name(Case c) {
    switch (c) {
    case Case::malformed:
        return "malformed";
    case Case::decryptionFailed:
        return "decryptionFailed";
    case Case::outOfOrder:
        return "outOfOrder";
    case Case::incomplete:
        return "incomplete";
    case Case::replay:
        return "replay";
    case Case::entropyFailed:
        return "entropyFailed";
    }
    // Reached only by a number outside the enumerators, such as one made by a cast.
    return "unknown";
}

std::string NoiseError::description() const {
    return "NoiseError." + std::string(name(errorCase()));
}

} // namespace pelko
