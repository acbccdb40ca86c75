/*
 * Words the host-key panel's lines about a key operation, its confirmation and the device grants
 * under the previous and the new key. Most methods place their arguments in one fixed sentence
 * through platform::localizedFormat. The two device counts first choose between a singular and a
 * plural sentence by looking at the digits. Everything arrives as text and nothing is stored
 * between calls.
 */
#include "core/platform/pelko_copy.h"

#include <string>

// The sentences of the host-key panel.

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr LocalizedText kKeyTrustText0{"g.d37e67b5d52cb6aa7666", "Operation %@",
                                       "PelkoCopy: trustOperation: the saved key operation's id."};
constexpr LocalizedText kKeyTrustText1{"g.0927e38323b0ac328382", "Host %@",
                                       "PelkoCopy: trustHost: a key operation's host id."};
constexpr LocalizedText kKeyTrustText2{
    "g.fdcfee6c2fa6dfeec342", "Previous key %@",
    "PelkoCopy: previousKey: a key operation's previous public key."};
constexpr LocalizedText kKeyTrustText3{"g.5c9072eb0150af9f34c1", "New key %@",
                                       "PelkoCopy: newKey: the reviewed new public key."};
// The English matches kKeyTrustText1, but the key is separate, so the confirmation can be
// translated apart from the saved operation's line.
constexpr LocalizedText kKeyTrustText4{
    "g.c27c1e04a2be7eb4fe8a", "Host %@",
    "PelkoCopy: confirmHost: the confirmed key action's host id."};
// Shown for every count except "1", including "0"; its singular partner is kKeyTrustText5One.
constexpr LocalizedText kKeyTrustText5{
    "g.4e75ee3782325b8219b1", "%@ devices hold access through the previous key",
    "PelkoCopy: previousGrants: a retirement review: devices of the previous key."};
constexpr LocalizedText kKeyTrustText6{
    "g.9219fb49afe70f87603a", "%@ devices are approved for the new key",
    "PelkoCopy: approvedForNewKey: a retirement review: devices approved for the new key."};
// The singular is a whole sentence of its own because the verb changes with the noun: "1 device
// holds" against "3 devices hold". Swapping the noun alone would leave the verb wrong.
constexpr LocalizedText kKeyTrustText5One{
    "g.7d3a90c1e5b24f8a6c01", "%@ device holds access through the previous key",
    "PelkoCopy: previousGrants: a retirement review: the one device of the previous key."};
constexpr LocalizedText kKeyTrustText6One{
    "g.b1e6f4d2083a95c7e4d2", "%@ device is approved for the new key",
    "PelkoCopy: approvedForNewKey: a retirement review: the one device approved for the new key."};
// The device's name comes first and the key it belongs to second, so two grants of one device
// under different keys can be told apart.
constexpr LocalizedText kKeyTrustText7{
    "g.42d18d3c7ca9a3e91135", "%@ · new key",
    "PelkoCopy: newKeyGrant: a grant of the new key: the device's name."};
constexpr LocalizedText kKeyTrustText8{
    "g.5b49c8409dde36bf8488", "%@ · previous key",
    "PelkoCopy: previousKeyGrant: a grant of the previous key: the device's name."};
// "up to" is part of the sentence, so the ceiling is passed as the bare permission wording.
constexpr LocalizedText kKeyTrustText9{
    "g.13c577b008d0dadbf436", "%@ · %@ · up to %@",
    "PelkoCopy: grantLimit: a grant: its state, permission and ceiling."};
constexpr LocalizedText kKeyTrustText10{
    "g.03146c597482daec7176", "Enrollment %@",
    "PelkoCopy: grantEnrollment: a grant: its enrollment command id."};

} // namespace

std::string PelkoCopy::trustOperation_028aec(std::string_view operation) {
    return platform::localizedFormat(kKeyTrustText0, {operation});
}
std::string PelkoCopy::trustHost_5e69f3(std::string_view host) {
    return platform::localizedFormat(kKeyTrustText1, {host});
}
std::string PelkoCopy::previousKey_0a38a6(std::string_view publicKey) {
    return platform::localizedFormat(kKeyTrustText2, {publicKey});
}
std::string PelkoCopy::newKey_ae0e7d(std::string_view publicKey) {
    return platform::localizedFormat(kKeyTrustText3, {publicKey});
}
std::string PelkoCopy::confirmHost_90e437(std::string_view host) {
    return platform::localizedFormat(kKeyTrustText4, {host});
}
// One device reads in the singular.
std::string PelkoCopy::previousGrants_df1141(std::string_view devices) {
    // The test is an exact text match with "1", so the count must come as plain digits; "01" or "1
    // " would take the plural. The same digits are then inserted into the chosen sentence.
    return platform::localizedFormat(devices == "1" ? kKeyTrustText5One : kKeyTrustText5,
                                     {devices});
}
std::string PelkoCopy::approvedForNewKey_fbc2a7(std::string_view devices) {
    // Follows the same rule as previousGrants with its own pair of sentences: "1" gives "1 device
    // is approved for the new key" and "2" gives "2 devices are approved for the new key".
    return platform::localizedFormat(devices == "1" ? kKeyTrustText6One : kKeyTrustText6,
                                     {devices});
}
std::string PelkoCopy::newKeyGrant_6827a0(std::string_view name) {
    return platform::localizedFormat(kKeyTrustText7, {name});
}
std::string PelkoCopy::previousKeyGrant_c44a16(std::string_view name) {
    return platform::localizedFormat(kKeyTrustText8, {name});
}
std::string PelkoCopy::grantLimit_15b903(std::string_view state, std::string_view permission,
                                         std::string_view ceiling) {
    // State, permission and ceiling fill the placeholders from left to right; permission and
    // ceiling are easily exchanged, which would misstate what the grant allows.
    return platform::localizedFormat(kKeyTrustText9, {state, permission, ceiling});
}
std::string PelkoCopy::grantEnrollment_587b85(std::string_view command) {
    return platform::localizedFormat(kKeyTrustText10, {command});
}

} // namespace pelko
