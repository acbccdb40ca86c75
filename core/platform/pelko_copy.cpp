#include "core/platform/pelko_copy.h"

namespace pelko {
namespace {

using platform::LocalizedText;

constexpr LocalizedText kConfirmToRun{
    "g.182148aa46805dd8b356", "%@ Confirm to run it (%@). Nothing was sent.",
    "PelkoCopy: confirmToRunItNothingWas: the risk reason, then the action of a command that "
    "needs a named confirmation."};
constexpr LocalizedText kGitFilter{
    "g.b2161a98c17891af3cd8",
    "This repository requires a Git filter (%@) that this computer doesn’t allow. Nothing was "
    "changed.",
    "PelkoCopy: thisRepositoryRequiresAGitFilter: the filter's Git configuration key."};
constexpr LocalizedText kNotAvailable{
    "g.7cd93fd2e78935464688", "%@ is not available: %@",
    "PelkoCopy: notAvailable: a feature, then why it is not available."};
constexpr LocalizedText kUnknownSession{
    "g.67e143c1a0d5e2b4f9a8", "A session on %@",
    "PelkoCopy: unknownSession: the title of an attention notice whose session is not known; "
    "the host's name."};
constexpr LocalizedText kComputerReported{
    "g.c62bffc4ed5fbb950fc5", "The computer reported %@. Check the computer, then try again.",
    "PelkoCopy: theComputerReportedArgCheckThe: a refusal code no sentence exists for."};
constexpr LocalizedText kUpdateHost{
    "g.feb9e35b1da05d023289", "Update Pelko Host on %@ to %@.",
    "PelkoCopy: updatePelkoHostOnTo: where the host runs, then the version to update to."};
constexpr LocalizedText kReportedReset{
    "g.83fef9ee2e45fe1d5860", "Provider reported a reset at %@",
    "PelkoCopy: reportedReset: the reset time the provider reported, formatted with the "
    "abbreviated date and short time of the locale."};
constexpr LocalizedText kScheduledRetry{
    "g.a4271b056258f783d01e", "Provider reported a retry scheduled for %@",
    "PelkoCopy: providerScheduledARetry: the retry time the provider reported, formatted with "
    "the abbreviated date and short time of the locale. Reports the schedule only; it does not "
    "claim that a retry happened."};

constexpr LocalizedText kMoveTitle{"g.3d0a61c52e8f47b90a01", "Move %@ to Applications?",
                                   "PelkoCopy: moveAppToApplicationsTitle: the app's name."};
constexpr LocalizedText kMoveBody{
    "g.3d0a61c52e8f47b90a02",
    "%@ is running from its installer or the Downloads folder. Move it to Applications so that it "
    "keeps working after the installer is ejected.",
    "PelkoCopy: moveAppToApplicationsBody: the app's name."};
constexpr LocalizedText kTrashTitle{"g.3d0a61c52e8f47b90a04",
                                    "Eject the %@ installer and move it to the Trash?",
                                    "PelkoCopy: moveInstallerToTrashTitle: the app's name."};
constexpr LocalizedText kTrashBody{
    "g.3d0a61c52e8f47b90a05",
    "%@ is installed in Applications. Its installer disk image is no longer needed.",
    "PelkoCopy: moveInstallerToTrashBody: the app's name."};

// Provider account quota windows.
constexpr LocalizedText kResets{"g.7f04a7b9b54b37936e98", "Resets %@",
                                "PelkoCopy: resets: when a quota window's capacity comes back, "
                                "formatted for people (a time, a weekday and time, or a date)."};
constexpr LocalizedText kChecked{"g.8c345b7a75cbf8048e2e", "Checked %@",
                                 "PelkoCopy: checked: when a quota window was last checked, as a "
                                 "relative time (“5 minutes ago”)."};
constexpr LocalizedText kNeedsANewCheck{
    "g.2ee26cc6160ee4d2250d", "%@ · needs a new check",
    "PelkoCopy: needsANewCheck: a quota window's checked line whose information is no longer "
    "fresh."};

} // namespace

std::string PelkoCopy::resets_f5bb94(std::string_view time) {
    return platform::localizedFormat(kResets, {time});
}

std::string PelkoCopy::checked_e08176(std::string_view when) {
    return platform::localizedFormat(kChecked, {when});
}

std::string PelkoCopy::needsANewCheck_864f9c(std::string_view checked) {
    return platform::localizedFormat(kNeedsANewCheck, {checked});
}

std::string PelkoCopy::moveAppToApplicationsTitle_000001(std::string_view appName) {
    return platform::localizedFormat(kMoveTitle, {appName});
}

std::string PelkoCopy::moveAppToApplicationsBody_000002(std::string_view appName) {
    return platform::localizedFormat(kMoveBody, {appName});
}

std::string PelkoCopy::moveInstallerToTrashTitle_000004(std::string_view appName) {
    return platform::localizedFormat(kTrashTitle, {appName});
}

std::string PelkoCopy::moveInstallerToTrashBody_000005(std::string_view appName) {
    return platform::localizedFormat(kTrashBody, {appName});
}

std::string PelkoCopy::reportedReset_54f116(std::string_view time) {
    return platform::localizedFormat(kReportedReset, {time});
}

std::string PelkoCopy::providerScheduledARetry_2b8c72(std::string_view time) {
    return platform::localizedFormat(kScheduledRetry, {time});
}

std::string PelkoCopy::confirmToRunItNothingWas_c0bf8e(std::string_view reason,
                                                       std::string_view action) {
    return platform::localizedFormat(kConfirmToRun, {reason, action});
}

std::string PelkoCopy::thisRepositoryRequiresAGitFilter_456363(std::string_view filterKey) {
    return platform::localizedFormat(kGitFilter, {filterKey});
}

std::string PelkoCopy::notAvailable_4f9f34(std::string_view feature, std::string_view reason) {
    return platform::localizedFormat(kNotAvailable, {feature, reason});
}

std::string PelkoCopy::unknownSession_67e143(std::string_view hostLabel) {
    return platform::localizedFormat(kUnknownSession, {hostLabel});
}

std::string PelkoCopy::theComputerReportedArgCheckThe_3a251d(std::string_view code) {
    // What was reported may be a sentence with its own full stop. Where the wrapping sentence
    // puts a full stop right after it, that one stop ends both, so it never reads "attempt..".
    const std::string format = platform::localized(kComputerReported);
    const std::size_t at = format.find("%@");
    if (code.ends_with('.') && at != std::string::npos && format.compare(at + 2, 1, ".") == 0)
        code.remove_suffix(1);
    return platform::fillPlaceholders(format, {code});
}

std::string PelkoCopy::updatePelkoHostOnTo_f9908f(std::string_view where,
                                                  std::string_view version) {
    return platform::localizedFormat(kUpdateHost, {where, version});
}

} // namespace pelko
