#include "core/attachments/asset_error.h"

namespace pelko {

CoreAssetErrorCase CoreAssetError::caseFor(pelko_status status) {
    switch (status) {
    case PELKO_REFUSED_STATE:
        return Case::invalidProgress;
    case PELKO_AUTHENTICATION_FAILED:
        return Case::integrity;
    case PELKO_OVER_LIMIT:
        return Case::limit;
    case PELKO_WRONG_TARGET:
        return Case::wrongTarget;
    case PELKO_CHANGED:
        return Case::changedAsset;
    case PELKO_UNSUPPORTED_VERSION:
        return Case::unsupportedVersion;
    default:
        return Case::invalidDescriptor;
    }
}

std::string_view CoreAssetError::name(Case c) {
    switch (c) {
    case Case::invalidDescriptor:
        return "invalidDescriptor";
    case Case::limit:
        return "limit";
    case Case::changedAsset:
        return "changedAsset";
    case Case::integrity:
        return "integrity";
    case Case::invalidProgress:
        return "invalidProgress";
    case Case::storageConflict:
        return "storageConflict";
    case Case::discardPending:
        return "discardPending";
    case Case::resumeRequired:
        return "resumeRequired";
    case Case::notFound:
        return "notFound";
    case Case::unavailable:
        return "unavailable";
    case Case::wrongTarget:
        return "wrongTarget";
    case Case::unsupportedVersion:
        return "unsupportedVersion";
    }
    return "unknown";
}

std::string CoreAssetError::description() const {
    switch (errorCase()) {
    case Case::invalidDescriptor:
        return "This attachment has invalid file information.";
    case Case::limit:
        return "Choose a nonempty file smaller than 64 MiB, with at most ten attachments per "
               "message.";
    case Case::changedAsset:
    case Case::integrity:
        return "The attachment's contents could not be verified. Nothing was attached.";
    case Case::invalidProgress:
        return "The attachment's saved progress did not match the host.";
    case Case::storageConflict:
        return "This attachment changed in another operation. Reload its saved progress.";
    case Case::discardPending:
        return "The discard outcome is still unknown. Check its saved receipt; the file remains "
               "here.";
    default:
        return std::string(domain()) + "." + std::string(name(errorCase()));
    }
}

} // namespace pelko
