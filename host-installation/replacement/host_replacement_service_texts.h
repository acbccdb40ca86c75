#pragma once

// The sentences the host replacement service refuses with, shared with its tests and the
// controller's.

#include "core/platform/strings_table.h"

namespace pelko::host_replacement_service_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kStopFirst{
    "g.f4e43ea47bb42f8d2ac0", "Stop the original host and resolve its update before replacement.",
    "HostReplacementService.stopped: the original runs or an update is pending."};
inline constexpr LocalizedText kRecoverFirst{
    "g.48b37ae517c6cc3e4a82", "Recover the original host's shutdown before replacement.",
    "HostReplacementService.originalIdentity: the original is not clean and not proven erased."};
inline constexpr LocalizedText kOriginalChanged{
    "g.163d8cd90b8ab4037e15", "The original host changed. Keep this review and inspect it again.",
    "HostReplacementService.originalUnchanged: the original differs from the review."};
inline constexpr LocalizedText kReviewChanged{
    "g.7491c0b8409b53129a9b", "The saved replacement review changed.",
    "HostReplacementService.exact: the caller's record is not the saved one, or another "
    "service's."};
inline constexpr LocalizedText kPathsChanged{
    "g.2722da8550613a623930", "The replacement paths changed.",
    "HostReplacementService.exact: a name or path derived again differs from the record."};
inline constexpr LocalizedText kInstallationChanged{
    "g.ae0692dcf283633a4ebd", "The original installation changed. Replacement remains saved.",
    "HostReplacementService.creation: the original's install record differs from the record."};
inline constexpr LocalizedText kUnconfirmed{
    "g.b1f43a320bc272a3cff7",
    "Fresh-host preparation is unconfirmed. Check this original operation.",
    "HostReplacementService.creation: the daemon failed or answered too much."};
inline constexpr LocalizedText kStarted{
    "g.097aaf3270ae4ced6b3f", "Started replacements retain their original recovery operation.",
    "HostReplacementService.dismiss: only a reviewed replacement can be dismissed."};
inline constexpr LocalizedText kDismissed{"g.3df69945b722fa0aec2c", "This review was dismissed.",
                                          "HostReplacementService.proceed: the review is "
                                          "dismissed."};
inline constexpr LocalizedText kNotReady{
    "g.21c0ef196598ee079750", "Fresh host is not ready.",
    "HostReplacementService.proceed: the daemon is still creating the fresh host."};
inline constexpr LocalizedText kIdentityMissing{
    "g.635cee2e9b5c4f2be038", "Fresh identity is missing.",
    "HostReplacementService.verify: the record holds no complete fresh identity."};

} // namespace pelko::host_replacement_service_texts
