/*
 * Supplies four phrases for the accounts views, each built around one name or title. A method
 * hands the caller's text to platform::localizedFormat together with a constant that holds the
 * strings-table key, the English wording and a note on the argument.
 */
#include "core/platform/pelko_copy.h"

namespace pelko {
namespace {

using platform::LocalizedText;

// The quotation marks are part of the sentence, so callers pass the bare name.
constexpr LocalizedText kRemoveNamed{"g.d6bb20eed07cf34605db", "Remove “%@”?",
                                     "PelkoCopy: removeNamed: the name of what is removed."};
constexpr LocalizedText kMoreActionsFor{"g.56b64a968f886dd8e094", "More actions for %@",
                                        "PelkoCopy: moreActionsFor: the name of the item the "
                                        "menu acts on."};
constexpr LocalizedText kSignInToProvider{"g.f16ff113a2c3a3d4d883", "Sign in to %@",
                                          "PelkoCopy: signInToProvider: the provider's title."};
// In English the title lands before "account", so a title already ending in that word would repeat
// it.
constexpr LocalizedText kAddAnotherAccountTo{
    "g.88ddd0cb360b23d298d7", "Add another %@ account",
    "PelkoCopy: addAnotherAccountTo: the provider's title."};

} // namespace

std::string PelkoCopy::removeNamed_d6bb20(std::string_view name) {
    return platform::localizedFormat(kRemoveNamed, {name});
}

std::string PelkoCopy::moreActionsFor_56b64a(std::string_view name) {
    return platform::localizedFormat(kMoreActionsFor, {name});
}

std::string PelkoCopy::signInToProvider_f16ff1(std::string_view provider) {
    return platform::localizedFormat(kSignInToProvider, {provider});
}

std::string PelkoCopy::addAnotherAccountTo_88ddd0(std::string_view provider) {
    return platform::localizedFormat(kAddAnotherAccountTo, {provider});
}

} // namespace pelko
