/*
 * Turns a computer name or a single detail value into a finished sentence or line about replacing
 * an old host with a new one. Each constant holds a lookup key, the English text and a note on
 * what the placeholder receives, and each method pairs one constant with its one argument.
 * platform::localizedFormat takes the installed table's text for the key, or else the English, and
 * then fills %@. The code keeps no state, so the methods can be called in any order.
 */
#include "core/platform/pelko_copy.h"

#include <string>

// The host replacement sentences of the copy module.

namespace pelko {
namespace {

using platform::LocalizedText;

// With the computer name "studio" this reads "The old host on studio stays stopped." and then the
// second sentence unchanged.
constexpr LocalizedText kOldHostStays{
    "g.60e2bd56d1f5bdefe485",
    "The old host on %@ stays stopped. Its identity and data are kept as they are.",
    "PelkoCopy: theOldHostOnCanT: the computer's name. What happens to the old host."};
constexpr LocalizedText kOldHistoryStays{
    "g.6561f2c734d855b60704",
    "The old host’s history and pairings stay with it on %@; the new host starts empty.",
    "PelkoCopy: theOldHostSHistoryAnd: the computer's name. What stays with the old host."};
// The text says "this computer", so the installed device word, which replaces only "Mac" after
// certain words, leaves it alone.
constexpr LocalizedText kEachDevicePairs{
    "g.7f87193ab15fd9b49b15",
    "Each device pairs with the new host on %@ before it can reach this computer again.",
    "PelkoCopy: eachDevicePairsWithTheNew: the computer's name. What each device must do."};
// From here on the texts are label lines: only the label is translated, and the value appears
// exactly as the caller passes it.
constexpr LocalizedText kOperation{"g.f0f973cb58630cdc21db", "Operation: %@",
                                   "PelkoCopy: operation: a replacement's id (details line)."};
constexpr LocalizedText kPhase{"g.b329dc0f6eeae86caba7", "Phase: %@",
                               "PelkoCopy: phase: a replacement's saved phase (details line)."};
constexpr LocalizedText kOldHost{"g.18740f6130fb2a44ccb4", "Old host: %@",
                                 "PelkoCopy: oldHost: the old host's id (details line)."};
constexpr LocalizedText kOldKey{"g.4ea9b6b939afa74e7044", "Old key: %@",
                                "PelkoCopy: oldKey: the old host's public key (details line)."};
// A folder path may hold a percent sign: only the format is scanned for placeholders, so "/a%d"
// comes out as it went in.
constexpr LocalizedText kOldState{
    "g.9a385753276481bf61c5", "Old state: %@",
    "PelkoCopy: oldState: the old host's state folder (details line)."};
// The value is text here, so the caller turns its flag into "true" or "false" first.
constexpr LocalizedText kOldDataErased{"g.61ecf9ae2aac0a5b539c", "Old data erased: %@",
                                       "PelkoCopy: oldDataErased: true or false (details line)."};
constexpr LocalizedText kNewService{
    "g.81b8bcb1e353f7801dc6", "New service: %@",
    "PelkoCopy: newService: the new host's service name (details line)."};
constexpr LocalizedText kNewState{
    "g.f91621e1134b507088e4", "New state: %@",
    "PelkoCopy: newState: the new host's state folder (details line)."};
constexpr LocalizedText kNewHost{"g.72d129a527fbef782d1b", "New host: %@",
                                 "PelkoCopy: newHost: the new host's id (details line)."};

} // namespace

// The view has to stay valid only for the call, because the returned string owns its text.
std::string PelkoCopy::theOldHostOnCanT_530ac0(std::string_view computer) {
    return platform::localizedFormat(kOldHostStays, {computer});
}

std::string PelkoCopy::theOldHostSHistoryAnd_f9b9bc(std::string_view computer) {
    return platform::localizedFormat(kOldHistoryStays, {computer});
}

std::string PelkoCopy::eachDevicePairsWithTheNew_de00c5(std::string_view computer) {
    return platform::localizedFormat(kEachDevicePairs, {computer});
}

std::string PelkoCopy::operation_b66016(std::string_view value) {
    return platform::localizedFormat(kOperation, {value});
}

std::string PelkoCopy::phase_b83ce8(std::string_view value) {
    return platform::localizedFormat(kPhase, {value});
}

std::string PelkoCopy::oldHost_e00036(std::string_view value) {
    return platform::localizedFormat(kOldHost, {value});
}

std::string PelkoCopy::oldKey_df4b75(std::string_view value) {
    return platform::localizedFormat(kOldKey, {value});
}

std::string PelkoCopy::oldState_456b71(std::string_view value) {
    return platform::localizedFormat(kOldState, {value});
}

std::string PelkoCopy::oldDataErased_46aaba(std::string_view value) {
    return platform::localizedFormat(kOldDataErased, {value});
}

std::string PelkoCopy::newService_7ad28e(std::string_view value) {
    return platform::localizedFormat(kNewService, {value});
}

std::string PelkoCopy::newState_e72bb1(std::string_view value) {
    return platform::localizedFormat(kNewState, {value});
}

std::string PelkoCopy::newHost_4e52d0(std::string_view value) {
    return platform::localizedFormat(kNewHost, {value});
}

} // namespace pelko
