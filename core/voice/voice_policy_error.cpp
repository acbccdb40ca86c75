/*
 * Turns a native voice status into one of nine error cases, and a case into a fixed name and a
 * localized sentence. The header's check calls caseFor and throws the result; name and description
 * later look that case up in one constant table. The lookup uses the case's number as the row, so
 * the table and the enumeration must keep the same order.
 */
#include "core/voice/voice_policy_error.h"

#include "core/platform/strings_table.h"

#include <array>

namespace pelko {
namespace {

using platform::LocalizedText;

struct CaseText {
    std::string_view name;
    LocalizedText text;
};

constexpr std::string_view kComment = "CoreVoiceTypes: errorDescription.";

// In case order.
constexpr std::array<CaseText, 9> kCases{{
    {"invalid",
     {"g.6759f9592a821a564c9e", "This voice request is invalid. Nothing was sent.", kComment}},
    {"unavailable",
     {"g.58d4626d6490e7679c1a", "The voice request is no longer available.", kComment}},
    {"clarify", {"g.2a47a261632554fe4419", "Say which agent you mean.", kComment}},
    {"ambiguous",
     {"g.c8a65f6d0e41eb7b2dc6", "More than one agent matches. Choose the agent and try again.",
      kComment}},
    {"expired",
     {"g.4107ae5271b4750fbc0b", "This review expired. Prepare a new request.", kComment}},
    {"changedContext",
     {"g.2bcf78f395fcf1343a04",
      "The agent's question or approval changed. Review the current request.", kComment}},
    {"permission",
     {"g.0b1ae50f1da1c1d67c83", "This action requires confirmation on this device.", kComment}},
    {"stale",
     {"g.2c032cd407892c6dce67",
      "This review was replaced or already handled. Check its saved receipt.", kComment}},
    {"limit",
     {"g.401b0d77788c04b150d7", "This voice request exceeds the session's limit.", kComment}},
}};

// Runs at compile time over every row, so a malformed string key stops the build instead of
// surfacing when an error is described.
static_assert([] {
    for (const auto& c : kCases) {
        if (!platform::isStringKey(c.text.key))
            return false;
    }
    return true;
}());

} // namespace

// PELKO_OK is not singled out: it would reach the default and come back as invalid, which is why
// check tests for it before calling.
CoreVoicePolicyErrorCase CoreVoicePolicyError::caseFor(pelko_status status) {
    switch (status) {
    case PELKO_CLARIFY:
        return Case::clarify;
    case PELKO_AMBIGUOUS:
        return Case::ambiguous;
    case PELKO_EXPIRED:
        return Case::expired;
    case PELKO_CHANGED:
        return Case::changedContext;
    case PELKO_UNAVAILABLE:
        return Case::permission;
    case PELKO_STALE:
        return Case::stale;
    case PELKO_OUTPUT_TOO_SMALL:
    case PELKO_OVER_LIMIT:
        return Case::limit;
    case PELKO_WRONG_TARGET:
        return Case::unavailable;
    default:
        return Case::invalid;
    }
}

// The case is the index: expired has the value 4 and so reads the fifth row. There is no range
// check, so the argument must be a declared case.
std::string_view CoreVoicePolicyError::name(Case c) {
    return kCases[static_cast<std::size_t>(c)].name;
}

std::string CoreVoicePolicyError::description() const {
    return platform::localized(kCases[static_cast<std::size_t>(errorCase())].text);
}

} // namespace pelko
