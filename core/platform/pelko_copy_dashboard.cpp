/*
 * Turns values already worded for people into the dashboard's lines, titles and button labels.
 * Each method picks one constant and passes it with its arguments to platform::localizedFormat,
 * keeping no state between calls. The constants carry the key, the English wording with a %@ for
 * each value, and a note describing the values. Their names are only numbered, so the method that
 * uses a constant is what ties it to a purpose; renumbering one means changing both places.
 */
#include "core/platform/pelko_copy.h"

#include <string>

// The sentences of the dashboard and its administration views.

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr LocalizedText kDashboardText0{
    "g.8bec8d13e2804a9b3e37", "Pelko Host %@ is available.",
    "PelkoCopy: pelkoHostIsAvailable: the dashboard's update offer: the offered version."};
// The value follows a colon and is not checked to be an address, which lets a word such as
// “unconfigured” stand in its place.
constexpr LocalizedText kDashboardText1{
    "g.b2dca41c51419c0e786e", "Relay: %@",
    "PelkoCopy: relay: the installed service's relay address, or “unconfigured”."};
constexpr LocalizedText kDashboardText2{
    "g.5844a3f933836122d67a", "Push service: %@",
    "PelkoCopy: pushService: the installed service's push address, or why there is none."};
constexpr LocalizedText kDashboardText3{
    "g.0e263094e6cb83e7e025", "Saved state: %@",
    "PelkoCopy: savedState: the folder the host keeps its state in."};
constexpr LocalizedText kDashboardText4{
    "g.0d0c41f9a661611ca0b8", "Version %@ (build %@)",
    "PelkoCopy: versionBuild: the carried host's version, then its build number."};
constexpr LocalizedText kDashboardText5{
    "g.5bbad4a499e818199afc", "This app carries Pelko Host %@.",
    "PelkoCopy: thisAppCarriesPelkoHost: the maintenance box: the "
    "version the application carries."};
constexpr LocalizedText kDashboardText6{
    "g.29260705574bdede4153", "This Mac runs Pelko Host %@.",
    "PelkoCopy: thisMacRunsPelkoHost: the maintenance box: the version the running host reports."};
// The expiry has to read on from "expires": "tomorrow" gives "Unused code · expires tomorrow",
// while a value such as "expires tomorrow" would repeat the verb.
constexpr LocalizedText kDashboardText7{
    "g.ff17acabde425a7732ce", "Unused code · expires %@",
    "PelkoCopy: unusedCodeExpires: an open invitation: its expiry worded relative to now."};
// The title and the confirming button differ in English by the question mark alone, but they have
// separate keys so that a translation can word them differently.
constexpr LocalizedText kDashboardText8{
    "g.00889f2e05afc04723d4", "Approve %@?",
    "PelkoCopy: approveTitle: a reviewed approval's title: the device's name."};
// The possessive ending belongs to the sentence, so the device's name is passed without one.
constexpr LocalizedText kDashboardText9{
    "g.0753f104015064cab84b", "Remove %@’s access?",
    "PelkoCopy: removeAccessTitle: a reviewed removal's title: the device's name."};
constexpr LocalizedText kDashboardText10{
    "g.faa63e8b99f981a3767d", "Approve %@",
    "PelkoCopy: approve: a reviewed approval's confirming button: the device's name."};
constexpr LocalizedText kDashboardText11{
    "g.f5f61c6909c6f690640d", "Remove %@",
    "PelkoCopy: remove: a reviewed removal's confirming button: the device's name."};
constexpr LocalizedText kDashboardText12{
    "g.ebb144c3d2cfe7f8ea6a", "Access: %@",
    "PelkoCopy: access: a reviewed command's permission in words."};
// This line and the next constant's form a pair, one for the route that ends and one for the route
// that stays; exchanging them would reverse what the reader is told.
constexpr LocalizedText kDashboardText13{
    "g.2f28dfd590a1ca104a8c", "Retires %@",
    "PelkoCopy: retires: the relay route a reviewed retirement ends."};
constexpr LocalizedText kDashboardText14{
    "g.dff222981bfa86524105", "Keeps %@",
    "PelkoCopy: keeps: the relay route a reviewed retirement keeps."};
constexpr LocalizedText kDashboardText15{"g.3da3b97382ed08a86fe1", "Version %@",
                                         "PelkoCopy: version: an inspected provider's version."};

} // namespace

std::string PelkoCopy::pelkoHostIsAvailable_b6abbb(std::string_view version) {
    return platform::localizedFormat(kDashboardText0, {version});
}
std::string PelkoCopy::relay_ae0d68(std::string_view relay) {
    return platform::localizedFormat(kDashboardText1, {relay});
}
std::string PelkoCopy::pushService_baa3d4(std::string_view push) {
    return platform::localizedFormat(kDashboardText2, {push});
}
std::string PelkoCopy::savedState_26ace8(std::string_view folder) {
    return platform::localizedFormat(kDashboardText3, {folder});
}
// Both parameters have the same type, so the compiler accepts them in either order; swapped, the
// example above would read "Version 52 (build 1.4)".
std::string PelkoCopy::versionBuild_79c0d0(std::string_view version, std::string_view build) {
    return platform::localizedFormat(kDashboardText4, {version, build});
}
std::string PelkoCopy::thisAppCarriesPelkoHost_7dfd04(std::string_view bundled) {
    return platform::localizedFormat(kDashboardText5, {bundled});
}
std::string PelkoCopy::thisMacRunsPelkoHost_3430d3(std::string_view installed) {
    return platform::localizedFormat(kDashboardText6, {installed});
}
std::string PelkoCopy::unusedCodeExpires_b7d524(std::string_view when) {
    return platform::localizedFormat(kDashboardText7, {when});
}
std::string PelkoCopy::approveTitle_2ecb4e(std::string_view device) {
    return platform::localizedFormat(kDashboardText8, {device});
}
std::string PelkoCopy::removeAccessTitle_f632d2(std::string_view device) {
    return platform::localizedFormat(kDashboardText9, {device});
}
std::string PelkoCopy::approve_c21a27(std::string_view device) {
    return platform::localizedFormat(kDashboardText10, {device});
}
std::string PelkoCopy::remove_4f3891(std::string_view device) {
    return platform::localizedFormat(kDashboardText11, {device});
}
std::string PelkoCopy::access_2b3c83(std::string_view permission) {
    return platform::localizedFormat(kDashboardText12, {permission});
}
// The endpoint arrives in its text form and is inserted as it comes, with no parsing here.
std::string PelkoCopy::retires_a8878c(std::string_view endpoint) {
    return platform::localizedFormat(kDashboardText13, {endpoint});
}
std::string PelkoCopy::keeps_1abbc8(std::string_view endpoint) {
    return platform::localizedFormat(kDashboardText14, {endpoint});
}
// Unlike versionBuild, this takes no build number and describes an inspected provider, not the
// carried host.
std::string PelkoCopy::version_e8194e(std::string_view version) {
    return platform::localizedFormat(kDashboardText15, {version});
}

} // namespace pelko
