/*
 * Maps native status codes to error cases, and error cases to their names, display texts and
 * string keys. A status passes through caseFor into a thrown error, whose case later selects an
 * entry of one constant table. Both description methods read that table through textOf, so a text
 * and its key cannot come from different entries. The table follows the declaration order of the
 * enum, so a case inserted or moved there needs the same change here.
 */
#include "core/attachments/asset_error.h"

#include "core/platform/strings_table.h"

#include <array>

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr std::string_view kComment = "CoreAssetTypes: errorDescription.";

// Indexed by raw value; changedAsset and integrity share a text and its key.
constexpr std::array<LocalizedText, 13> kTexts{{
    {"g.fa473d995fc9551c141f", "This attachment has invalid file information.", kComment},
    {"g.fc10e08920d3a7f93510",
     "Choose a nonempty file smaller than 64 MiB, with at most ten attachments per message.",
     kComment},
    {"g.ac3565dbbaaa150dca20",
     "The attachment's contents could not be verified. Nothing was attached.", kComment},
    {"g.ac3565dbbaaa150dca20",
     "The attachment's contents could not be verified. Nothing was attached.", kComment},
    {"g.6c67082fbda6b044d910", "The attachment's saved progress did not match the host.", kComment},
    {"g.552fbd3bff179f867eb7",
     "This attachment changed in another operation. Reload its saved progress.", kComment},
    {"g.c0bbf22c9c44c7c0ec15",
     "The discard outcome is still unknown. Check its saved receipt; the file remains here.",
     kComment},
    {"g.758052759e459190a9f4",
     "The upload stopped with a saved receipt. Choose Resume to check its progress.", kComment},
    {"g.c1c9670a6b6606336e14", "This attachment is not available in saved storage.", kComment},
    {"g.7da5f5c861eea69369fb", "The host could not prepare this attachment.", kComment},
    {"g.d245d79cd71d0763dff1", "This attachment belongs to another session.", kComment},
    {"g.bc953129c0569bcc1b86", "This attachment needs a newer Pelko version.", kComment},
    {"g.08109dc3135142bc2d7f",
     "The attachment was not discarded. Its saved file remains available.", kComment},
}};

// The raw value is the index: limit is 1 and picks the second entry. Anything outside the table,
// such as 13, gets the invalidDescriptor text instead of reading past the end; a negative value
// becomes a huge number in the unsigned cast and takes the same path.
const LocalizedText& textOf(CoreAssetErrorCase c) {
    const auto raw = static_cast<std::size_t>(c);
    return raw < kTexts.size() ? kTexts[raw] : kTexts[0];
}

} // namespace

// Statuses without a label of their own become invalidDescriptor. That would include PELKO_OK,
// which is why check tests for success before it calls this.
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

// There is no default label, so a compiler that warns about unhandled enumerators can point out a
// case added without a name.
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
    case Case::discardRefused:
        return "discardRefused";
    }
    // Reached only when an integer that matches no enumerator was cast to the type.
    return "unknown";
}

std::string CoreAssetError::description() const {
    return platform::localized(textOf(errorCase()));
}

// changedAsset and integrity give the same key, so code that must tell them apart has to use the
// case or its name.
std::string_view CoreAssetError::descriptionKey() const {
    return textOf(errorCase()).key;
}

} // namespace pelko
