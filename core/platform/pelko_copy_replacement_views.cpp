/*
 * Fills computer names, dates, service names and progress words into the texts for starting or
 * continuing a host replacement. The methods hold no state and hand their arguments to
 * platform::localizedFormat in placeholder order; dates and progress words arrive as finished
 * text, already formatted for the reader.
 */
#include "core/platform/pelko_copy.h"

#include <string>

// The sentences of the host replacement box and its review sheet.

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr LocalizedText kCreateTitle{
    "g.175ba2c3e0a94d1f6b27", "Create a replacement host on %@?",
    "PelkoCopy: createAReplacementHostOn: the computer's name. Review sheet title."};
constexpr LocalizedText kContinueTitle{
    "g.d309f8a41b7c52e96d03", "Continue the replacement on %@?",
    "PelkoCopy: continueTheReplacementOn: the computer's name. Review sheet title."};
// The row title further down also begins with "Prepared" but has its own key, since it has a
// second placeholder; one translation could not serve both.
constexpr LocalizedText kPreparedAt{
    "g.6c4aaf0e8d13b5729a41", "Prepared %@",
    "PelkoCopy: prepared: the review's date and time. Review sheet details."};
constexpr LocalizedText kNewHostOnConfirm{
    "g.7b322f95c1e04a8d6b1f", "New host %@, which starts when you confirm.",
    "PelkoCopy: newHostWhichStartsWhenYou: the new host's service name. Review sheet details."};
constexpr LocalizedText kExplanation{
    "g.5f86da3b02e7c914d8a6",
    "If the host on %@ can’t be used any more, create a fresh host beside it. The old host stays "
    "stopped and keeps its data.",
    "PelkoCopy: ifTheHostOnCanT: the computer's name. Replacement box explanation."};
// Passing "Monday" and "Waiting" gives "Prepared Monday · Waiting".
constexpr LocalizedText kRowTitle{
    "g.7c38326d9fa1e0b45c73", "Prepared %@ · %@",
    "PelkoCopy: prepared: the replacement's date, then where it stands. Replacement row title."};

} // namespace

std::string PelkoCopy::createAReplacementHostOn_175ba2(std::string_view computer) {
    return platform::localizedFormat(kCreateTitle, {computer});
}

std::string PelkoCopy::continueTheReplacementOn_d309f8(std::string_view computer) {
    return platform::localizedFormat(kContinueTitle, {computer});
}

std::string PelkoCopy::prepared_6c4aaf(std::string_view when) {
    return platform::localizedFormat(kPreparedAt, {when});
}

std::string PelkoCopy::newHostWhichStartsWhenYou_7b322f(std::string_view service) {
    return platform::localizedFormat(kNewHostOnConfirm, {service});
}

std::string PelkoCopy::ifTheHostOnCanT_5f86da(std::string_view computer) {
    return platform::localizedFormat(kExplanation, {computer});
}

// date has to come before phase, as the first %@ takes the first argument; the other prepared
// method takes a single value.
std::string PelkoCopy::prepared_7c3832(std::string_view date, std::string_view phase) {
    return platform::localizedFormat(kRowTitle, {date, phase});
}

} // namespace pelko
