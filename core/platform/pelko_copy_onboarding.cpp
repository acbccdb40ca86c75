/*
 * Puts a device's name into the sentences for approving or denying it while pairing. Each method
 * fills the single %@ of its constant through platform::localizedFormat, and picking the one for
 * the current step is up to the caller.
 */
#include "core/platform/pelko_copy.h"

#include <string>

// The sentences of the onboarding's pairing steps.

namespace pelko {
namespace {

using platform::LocalizedText;

// The name opens the sentence and keeps the caller's spelling: "tablet" gives "tablet is in".
constexpr LocalizedText kOnboarding0{
    "g.912f3fef6c67bec99b82", "%@ is in",
    "PelkoCopy: isIn: the onboarding's last step: the approved device's name."};
constexpr LocalizedText kOnboarding1{
    "g.f6c426a021c0691ff278", "Approve %@?",
    "PelkoCopy: approve: the onboarding's approval title: the device's name."};
constexpr LocalizedText kOnboarding2{
    "g.9d85f63f47f0e64efc72", "Check that these words match the ones on %@.",
    "PelkoCopy: matchesTheWordsOn: under the pairing words: the device's name."};
// An empty name would leave a gap after "If the words on", so the caller needs a name to pass.
constexpr LocalizedText kOnboarding3{
    "g.baf9c373f59b7a8fe8f1", "If the words on %@ don’t match these, deny it.",
    "PelkoCopy: ifTheWordsOnDonT: the deny confirmation's message: the device's name."};
constexpr LocalizedText kOnboarding4{
    "g.ad9abe5addc1953d8310", "Deny %@",
    "PelkoCopy: deny: the deny confirmation's button: the device's name."};

} // namespace

std::string PelkoCopy::isIn_da3561(std::string_view device) {
    return platform::localizedFormat(kOnboarding0, {device});
}

std::string PelkoCopy::approve_32de04(std::string_view device) {
    return platform::localizedFormat(kOnboarding1, {device});
}

std::string PelkoCopy::matchesTheWordsOn_c7c635(std::string_view device) {
    return platform::localizedFormat(kOnboarding2, {device});
}

std::string PelkoCopy::ifTheWordsOnDonT_42b5bc(std::string_view device) {
    return platform::localizedFormat(kOnboarding3, {device});
}

// Only the text is built here; denying the device is left to the caller.
std::string PelkoCopy::deny_3b46b7(std::string_view device) {
    return platform::localizedFormat(kOnboarding4, {device});
}

} // namespace pelko
