/*
 * Builds the user's sentences that have values set into them, while localizedText gives back the
 * default text of a fixed sentence.
 */
#include "core-client/protocol/protocol_text.h"

namespace pelko {

std::string localizedText(LocalizedSentence sentence) {
    // The application's strings table carries only the English texts so far; the default text
    // is the answer for every locale.
    return std::string(sentence.text);
}

std::string PelkoCopy::confirmToRunItNothingWas_c0bf8e(std::string_view reason,
                                                       std::string_view action) {
    std::string out(reason);
    // Closes the reason as a sentence of its own. "Deletes files" with the action "rm" gives
    // "Deletes files. Confirm to run it (rm). Nothing was sent."; a reason that already ends in a
    // full stop gets no second one, and an empty reason leaves out both the stop and the space.
    if (!out.empty() && out.back() != '.')
        out += '.';
    if (!out.empty())
        out += ' ';
    out += "Confirm to run it (";
    out += action;
    out += "). Nothing was sent.";
    return out;
}

std::string PelkoCopy::thisRepositoryRequiresAGitFilter_456363(std::string_view filterKey) {
    std::string out = "This repository requires a Git filter (";
    out += filterKey;
    out += ") that this computer doesn’t allow. Nothing was changed.";
    return out;
}

std::string PelkoCopy::notAvailable_4f9f34(std::string_view feature, std::string_view reason) {
    std::string out(feature);
    out += " is not available: ";
    // No full stop is added after the reason, so the sentence ends as the caller's text does.
    out += reason;
    return out;
}

std::string PelkoCopy::theComputerReportedArgCheckThe_3a251d(std::string_view code) {
    std::string out = "The computer reported ";
    out += code;
    out += ". Check the computer, then try again.";
    return out;
}

std::string PelkoCopy::updatePelkoHostOnTo_f9908f(std::string_view where,
                                                  std::string_view version) {
    std::string out = "Update Pelko Host on ";
    out += where;
    out += " to ";
    out += version;
    out += '.';
    return out;
}

} // namespace pelko
