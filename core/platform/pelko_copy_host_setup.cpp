/*
 * Builds the sentences shown around updating, uninstalling and recovering the host, and those for
 * actions whose outcome is unknown. The caller picks the wording: the update texts have separate
 * methods for no session, one session and several, and for an installed version that is known,
 * equal to the new one or unknown. The methods do not check that choice against the numbers
 * passed. Arguments go to platform::localizedFormat in the order in which the placeholders stand
 * in the text, and session counts first pass through count(), since the formatter takes only text.
 */
#include "core/platform/pelko_copy.h"

#include <string>

// The host setup sentences of the copy module.

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr LocalizedText kUpdateHostTo{
    "g.169760b7952f7af0158f", "Update Pelko Host to %@?",
    "PelkoCopy: updatePelkoHostTo: the version the application carries."};
// %lld is filled with ready text, just as %@ is: 3 gives "Ends 3 running sessions". The wording is
// plural only, so it needs a count of two or more.
constexpr LocalizedText kEndsSessions{
    "g.ec6fb4f6c8d9956d0adb", "Ends %lld running sessions",
    "PelkoCopy: endsRunningSessions: how many running sessions end, two or more."};
// The number comes as text from the caller, so "4" gives "and 4 more".
constexpr LocalizedText kAndMore{
    "g.70fc4358bd03b886e34e", "and %@ more",
    "PelkoCopy: andMore: how many more sessions end than are listed, as a number."};
// Without a table entry, "this Mac" in this text is replaced by the installed device word: with
// "computer" it reads "can’t reach this computer until it starts again". The fill happens after
// that, so the count is never searched for "Mac".
constexpr LocalizedText kStopsAndEnds{
    "g.a2f9af4a9dc06f23436e",
    "Pelko Host stops and ends the %lld sessions running now. They won’t restart on their own. "
    "Your devices can’t reach this Mac until it starts again. Identity, history and unconfirmed "
    "receipts stay saved.",
    "PelkoCopy: pelkoHostStopsAndEndsThe: how many running sessions end, two or more."};
constexpr LocalizedText kUninstallEnds{
    "g.1f95526339f9b17f0c81",
    "Uninstalling removes the login service and ends the %lld sessions running now. They won’t "
    "restart on their own. Saved state stays in its folder. Identity, history and unconfirmed "
    "receipts stay saved.",
    "PelkoCopy: uninstallingRemovesTheLoginServiceAnd: how many running sessions end, two or "
    "more."};
constexpr LocalizedText kRecoverEnds{
    "g.6b7938635c9f60cf3789",
    "Recovering puts back the Pelko Host that ran before the update and ends the %lld sessions "
    "running now. They won’t restart on their own. Identity, history and unconfirmed receipts stay "
    "saved.",
    "PelkoCopy: recoveringPutsBackThePelkoHost: how many running sessions end, two or more."};
// The three reinstall texts are for an installed version equal to the carried one. Both %@ show
// it: with "1.4" passed twice this reads "already runs Pelko Host 1.4. Updating reinstalls 1.4 and
// restarts it."
constexpr LocalizedText kReinstallNone{
    "g.e2024e0b7c9937d773db",
    "This Mac already runs Pelko Host %@. Updating reinstalls %@ and restarts it. Nothing is "
    "running now. Identity, history and unconfirmed receipts stay saved.",
    "PelkoCopy: thisMacAlreadyRunsUpdatingReinstalls: the installed version, then the same version "
    "reinstalled; nothing runs."};
// One session is written out as "the session", so there is no number to fill and the method takes
// no count.
constexpr LocalizedText kReinstallOne{
    "g.76e5f6e389792f416926",
    "This Mac already runs Pelko Host %@. Updating reinstalls %@, restarts it and ends the session "
    "running now. It won’t restart on its own. Identity, history and unconfirmed receipts stay "
    "saved.",
    "PelkoCopy: thisMacAlreadyRunsUpdatingReinstalls: the installed version, then the same version "
    "reinstalled; one session runs."};
// The count belongs to the third placeholder. A translation has to keep this order, because
// arguments are used up from left to right whatever kind of placeholder they meet.
constexpr LocalizedText kReinstallMany{
    "g.3229504bb800348c2604",
    "This Mac already runs Pelko Host %@. Updating reinstalls %@, restarts it and ends the %lld "
    "sessions running now. They won’t restart on their own. Identity, history and unconfirmed "
    "receipts stay saved.",
    "PelkoCopy: thisMacAlreadyRunsUpdatingReinstalls: the installed version, the same version "
    "reinstalled, then how many sessions end."};
// Three placeholders need three arguments, as a value is not reused: "1.3", "1.4", "1.4" gives
// "From 1.3 to 1.4: Pelko Host restarts with 1.4." Passing the carried version only once would
// leave the last place empty.
constexpr LocalizedText kFromToNone{
    "g.b1102911a255761693d1",
    "From %@ to %@: Pelko Host restarts with %@. No session is running now. Identity, history and "
    "unconfirmed receipts stay saved.",
    "PelkoCopy: fromToPelkoHostRestartsWith: the installed version, the carried version twice; "
    "nothing runs."};
constexpr LocalizedText kFromToOne{
    "g.08f4bc14ae5a51d184c8",
    "From %@ to %@: Pelko Host restarts with %@ and ends the session running now. It won’t restart "
    "on its own. Identity, history and unconfirmed receipts stay saved.",
    "PelkoCopy: fromToPelkoHostRestartsWith: the installed version, the carried version twice; one "
    "session runs."};
// The count is the fourth argument here, after the three versions: "1.3", "1.4", "1.4" and 2 give
// "restarts with 1.4 and ends the 2 sessions running now".
constexpr LocalizedText kFromToMany{
    "g.3a5ffb7510dc7286e3bb",
    "From %@ to %@: Pelko Host restarts with %@ and ends the %lld sessions running now. They won’t "
    "restart on their own. Identity, history and unconfirmed receipts stay saved.",
    "PelkoCopy: fromToPelkoHostRestartsWith: the installed version, the carried version twice, "
    "then how many sessions end."};
// With no known installed version there is no "From" part to fill, so this text and the two after
// it name only the carried version.
constexpr LocalizedText kRestartsNone{
    "g.1a471dd9ea656cf2111d",
    "Pelko Host restarts with %@. No session is running now. Identity, history and unconfirmed "
    "receipts stay saved.",
    "PelkoCopy: pelkoHostRestartsWithNothingIs: the carried version; the installed version is "
    "unknown and nothing runs."};
constexpr LocalizedText kRestartsOne{
    "g.4e973ad631c68fa2fdf7",
    "Pelko Host restarts with %@ and ends the session running now. It won’t restart on its own. "
    "Identity, history and unconfirmed receipts stay saved.",
    "PelkoCopy: pelkoHostRestartsWithAndEnds: the carried version; the installed version is "
    "unknown and one session runs."};
constexpr LocalizedText kRestartsMany{
    "g.134d0acce94b17389d4d",
    "Pelko Host restarts with %@ and ends the %lld sessions running now. They won’t restart on "
    "their own. Identity, history and unconfirmed receipts stay saved.",
    "PelkoCopy: pelkoHostRestartsWithAndEnds: the carried version, then how many sessions end; the "
    "installed version is unknown."};
// This is for a stopped host, hence "starts" where the other update texts say "restarts"; with no
// host running there are no sessions to count, and so no variants for one or several.
constexpr LocalizedText kInstallsAndStarts{
    "g.8d3f6a0c2e71b94d5a26",
    "Updating installs Pelko Host %@ and starts it. Nothing is running now. Identity, history and "
    "unconfirmed receipts stay saved.",
    "PelkoCopy: updatingInstallsPelkoHostAndStarts: the carried version; the host is stopped."};
constexpr LocalizedText kUpdatingTo{"g.7a53f223a5fb3d23e305", "Updating Pelko Host to %@…",
                                    "PelkoCopy: updatingPelkoHostTo: the version being installed."};
// The reason follows as a sentence of its own, so the caller passes it complete with capital
// letter and full stop. An empty reason leaves the first sentence ending in a space. The five
// texts after this one work alike.
constexpr LocalizedText kUnconfirmedInvite{
    "g.d7a686145d05943851f5", "Pelko couldn’t confirm creating a code. %@",
    "PelkoCopy: pelkoCouldnTConfirmCreatingA: why the outcome is unknown."};
constexpr LocalizedText kUnconfirmedApprove{
    "g.56c81b0c019ecd002f44", "Pelko couldn’t confirm approving the device. %@",
    "PelkoCopy: pelkoCouldnTConfirmApprovingThe: why the outcome is unknown."};
constexpr LocalizedText kUnconfirmedRevoke{
    "g.4f577914fad156131777", "Pelko couldn’t confirm removing the device. %@",
    "PelkoCopy: pelkoCouldnTConfirmRemovingThe: why the outcome is unknown."};
constexpr LocalizedText kUnconfirmedRevokeInvitation{
    "g.8b137b8ba2f657148f86", "Pelko couldn’t confirm revoking the code. %@",
    "PelkoCopy: pelkoCouldnTConfirmRevokingThe: why the outcome is unknown."};
constexpr LocalizedText kUnconfirmedRelayUpgrade{
    "g.0a9318c91a96bf473613", "Pelko couldn’t confirm upgrading the Relay connection. %@",
    "PelkoCopy: pelkoCouldnTConfirmUpgradingThe: why the outcome is unknown."};
constexpr LocalizedText kUnconfirmedRelayRetirement{
    "g.ca341f442827f3b9b3ad", "Pelko couldn’t confirm retiring the old Relay route. %@",
    "PelkoCopy: pelkoCouldnTConfirmRetiringThe: why the outcome is unknown."};

// Writes the number in plain decimal without grouping: 12000 becomes "12000", and a negative value
// keeps its sign. The result is a temporary that the calls below pass on as a string_view; it
// lives until the end of the full return expression, so the view is valid while localizedFormat
// runs. Keeping such a view in a variable for later would leave it dangling.
std::string count(std::int64_t value) {
    return std::to_string(value);
}

} // namespace

std::string PelkoCopy::updatePelkoHostTo_c4aaed(std::string_view bundled) {
    return platform::localizedFormat(kUpdateHostTo, {bundled});
}

std::string PelkoCopy::updatingInstallsPelkoHostAndStarts(std::string_view bundled) {
    return platform::localizedFormat(kInstallsAndStarts, {bundled});
}

std::string PelkoCopy::endsRunningSessions_42ddca(std::int64_t running) {
    return platform::localizedFormat(kEndsSessions, {count(running)});
}

std::string PelkoCopy::andMore_ff95fc(std::string_view more) {
    return platform::localizedFormat(kAndMore, {more});
}

std::string PelkoCopy::pelkoHostStopsAndEndsThe_b557fe(std::int64_t running) {
    return platform::localizedFormat(kStopsAndEnds, {count(running)});
}

std::string PelkoCopy::uninstallingRemovesTheLoginServiceAnd_be9416(std::int64_t running) {
    return platform::localizedFormat(kUninstallEnds, {count(running)});
}

std::string PelkoCopy::recoveringPutsBackThePelkoHost_739d49(std::int64_t running) {
    return platform::localizedFormat(kRecoverEnds, {count(running)});
}

std::string PelkoCopy::thisMacAlreadyRunsUpdatingReinstalls_e808dd(std::string_view installed,
                                                                   std::string_view bundled) {
    return platform::localizedFormat(kReinstallNone, {installed, bundled});
}

std::string PelkoCopy::thisMacAlreadyRunsUpdatingReinstalls_43116b(std::string_view installed,
                                                                   std::string_view bundled) {
    return platform::localizedFormat(kReinstallOne, {installed, bundled});
}

std::string PelkoCopy::thisMacAlreadyRunsUpdatingReinstalls_50987c(std::string_view installed,
                                                                   std::string_view bundled,
                                                                   std::int64_t running) {
    return platform::localizedFormat(kReinstallMany, {installed, bundled, count(running)});
}

// restartsWith is the same carried version as bundled, passed again for the third placeholder;
// nothing here compares the two.
std::string PelkoCopy::fromToPelkoHostRestartsWith_345d63(std::string_view installed,
                                                          std::string_view bundled,
                                                          std::string_view restartsWith) {
    return platform::localizedFormat(kFromToNone, {installed, bundled, restartsWith});
}

std::string PelkoCopy::fromToPelkoHostRestartsWith_80fe88(std::string_view installed,
                                                          std::string_view bundled,
                                                          std::string_view restartsWith) {
    return platform::localizedFormat(kFromToOne, {installed, bundled, restartsWith});
}

std::string PelkoCopy::fromToPelkoHostRestartsWith_e3b1d6(std::string_view installed,
                                                          std::string_view bundled,
                                                          std::string_view restartsWith,
                                                          std::int64_t running) {
    return platform::localizedFormat(kFromToMany,
                                     {installed, bundled, restartsWith, count(running)});
}

std::string PelkoCopy::pelkoHostRestartsWithNothingIs_e22bd4(std::string_view bundled) {
    return platform::localizedFormat(kRestartsNone, {bundled});
}

std::string PelkoCopy::pelkoHostRestartsWithAndEnds_5ab953(std::string_view bundled) {
    return platform::localizedFormat(kRestartsOne, {bundled});
}

// bundled goes first because the text names the version before the number of sessions; swapped,
// the sentence would show each in the other's place without any error.
std::string PelkoCopy::pelkoHostRestartsWithAndEnds_547b8e(std::string_view bundled,
                                                           std::int64_t running) {
    return platform::localizedFormat(kRestartsMany, {bundled, count(running)});
}

std::string PelkoCopy::updatingPelkoHostTo_e0ba1f(std::string_view bundled) {
    return platform::localizedFormat(kUpdatingTo, {bundled});
}

// reason is put in after the translation lookup, so it has to arrive already in the reader's
// language.
std::string PelkoCopy::pelkoCouldnTConfirmCreatingA_a3170b(std::string_view reason) {
    return platform::localizedFormat(kUnconfirmedInvite, {reason});
}

std::string PelkoCopy::pelkoCouldnTConfirmApprovingThe_c95dcd(std::string_view reason) {
    return platform::localizedFormat(kUnconfirmedApprove, {reason});
}

std::string PelkoCopy::pelkoCouldnTConfirmRemovingThe_7e73ee(std::string_view reason) {
    return platform::localizedFormat(kUnconfirmedRevoke, {reason});
}

std::string PelkoCopy::pelkoCouldnTConfirmRevokingThe_3667a9(std::string_view reason) {
    return platform::localizedFormat(kUnconfirmedRevokeInvitation, {reason});
}

std::string PelkoCopy::pelkoCouldnTConfirmUpgradingThe_fa33d7(std::string_view reason) {
    return platform::localizedFormat(kUnconfirmedRelayUpgrade, {reason});
}

std::string PelkoCopy::pelkoCouldnTConfirmRetiringThe_12b52d(std::string_view reason) {
    return platform::localizedFormat(kUnconfirmedRelayRetirement, {reason});
}

} // namespace pelko
