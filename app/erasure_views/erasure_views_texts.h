/*
 * Holds the wording of the erasure box as compile-time constants, each made of a key, the English
 * text and a note on where the text is used. The wording follows the order of the work: stop the
 * host, inspect it, prepare a review, confirm, then delete or resume. Shutdown recovery is a side
 * path that leads back to a new review. Being inline constexpr, the constants can be included in
 * many source files and still be one definition each.
 */
#pragma once

// The fixed texts of the host data erasure box, shared with its tests.

#include "core/platform/strings_table.h"

namespace pelko::erasure_views_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kTitle{"g.4020af836dc0cebd80f9", "Permanently delete host data",
                                      "HostDataErasureView: body."};
inline constexpr LocalizedText kOperationTitle{"g.b82e5d0c17f94a3e6c58", "Saved deletion",
                                               "HostDataErasureView: row. A saved deletion."};
// Worded without naming deletion, as the note marks it as shared.
inline constexpr LocalizedText kCopyDetails{
    "g.5a74205bd09d2fdabc76", "Copy details",
    "Shared: copies the ids of what went wrong or what is saved, for asking for help."};
// States the first condition of the flow. The word "above" depends on the stop control being
// placed before this box, so moving either one means changing the sentence.
inline constexpr LocalizedText kStopFirst{
    "g.1099c1ad27c6b3dc4d33",
    "Stop this host above before reviewing deletion. This is separate from uninstalling the "
    "service.",
    "HostDataErasureView: body."};
// Names both what is deleted and what stays, and the user decides by it, so it has to change
// together with what deletion covers. The pieces are joined by the compiler; the space at the end
// of each keeps the words apart.
inline constexpr LocalizedText kScope{
    "g.3c092ee31a761566734c",
    "Deletion removes this host’s identity, paired-device grants, session history, attachments "
    "and command receipts. Other devices can no longer reconnect or resolve uncertain commands. "
    "Project files, provider sign-ins, client records and historical archives remain outside "
    "this deletion.",
    "HostDataErasureView: body."};
inline constexpr LocalizedText kInspect{"g.44a52f101c5d62a3edf5", "Inspect stopped host",
                                        "HostDataErasureView: body."};
// Promises a review only: preparing deletes nothing, as kReady says once the review exists.
inline constexpr LocalizedText kPrepare{"g.9a0d4606a15f514d76ea", "Prepare deletion review",
                                        "HostDataErasureView: body."};
inline constexpr LocalizedText kCheckSaved{"g.002bb9dda97d8d219b1c", "Check saved operations",
                                           "HostDataErasureView: body."};
// An unconfirmed shutdown sends the user to recovery first; kReviewRecovery names that step.
inline constexpr LocalizedText kUnclean{
    "g.ccde48ba9a26b57b64f1",
    "Shutdown was not confirmed. Recover this identity before preparing a new review.",
    "HostDataErasureView: body."};
// The ellipsis marks a step that leads to a further question. kRecover, which has none, is the
// wording for the act itself.
inline constexpr LocalizedText kReviewRecovery{
    "g.ed476f707c7bbd37f951", "Review shutdown recovery…", "HostDataErasureView: body."};
// The binding maps newer to the previous page and older to the next one, so the pages run from
// newest to oldest.
inline constexpr LocalizedText kNewer{"g.c8bf9fce8af05f048462", "Newer operations",
                                      "HostDataErasureView: body."};
inline constexpr LocalizedText kOlder{"g.4a5405c92400743da1dc", "Older operations",
                                      "HostDataErasureView: body."};
inline constexpr LocalizedText kConfirmTitle{"g.8737b8b84670e976ddfd",
                                             "Delete all reviewed host data permanently?",
                                             "HostDataErasureView: body."};
// For a first deletion; kResume is the wording for one that was already begun.
inline constexpr LocalizedText kErase{
    "g.8be9b13120a22cc85498", "Permanently delete this host’s data", "HostDataErasureView: body."};
inline constexpr LocalizedText kResume{"g.47ea263f818926913705", "Resume this permanent deletion",
                                       "HostDataErasureView: body."};
inline constexpr LocalizedText kCancel{"g.a9ccbd87fda3e283a346", "Cancel",
                                       "Shared: the cancel button of a confirmation."};
// The line break separates what recovery does from what it keeps. An earlier review is not carried
// over, hence the request for a new one.
inline constexpr LocalizedText kRecoveryBody{
    "g.ba0249972a82107bc26e",
    "This opens and closes the original host without starting agents or sending saved "
    "commands.\nIt retains history and uncertain receipts. Prepare a new deletion review "
    "afterward.",
    "HostDataErasureView: body."};
inline constexpr LocalizedText kRecover{"g.f24463a771fcfda44eb2", "Recover this host’s shutdown",
                                        "HostDataErasureView: body."};
// Claims neither success nor failure, and points to checking the saved operation rather than
// preparing another.
inline constexpr LocalizedText kOutcomeUnknown{
    "g.1d42d8a952d8f50a3906", "Preparation outcome is unknown. Check this saved operation.",
    "HostDataErasureView: row."};
inline constexpr LocalizedText kKept{"g.278f9e4920a882f10f58", "Kept", "HostDataErasureView: row."};
// Agrees with kScope, which says that project files remain.
inline constexpr LocalizedText kProjects{"g.2828dab1d376ee50811a", "Projects and worktrees",
                                         "HostDataErasureView: row."};
inline constexpr LocalizedText kReviewErasure{
    "g.ad97ed7a0361cd5ecd94", "Review permanent deletion…", "HostDataErasureView: row."};
inline constexpr LocalizedText kReviewResuming{"g.63f8c494c63773ba6393", "Review resuming…",
                                               "HostDataErasureView: row."};
// Speaks of a single operation, where kCheckSaved speaks of all the saved ones.
inline constexpr LocalizedText kCheckOne{"g.09951b290aa9ca8bfcdb", "Check this operation",
                                         "HostDataErasureView: row."};
inline constexpr LocalizedText kComplete{"g.4255f474cccfd2d3e314",
                                         "Deletion complete. The original receipt remains saved.",
                                         "HostDataErasureView: row status."};
inline constexpr LocalizedText kReady{"g.f0435615bb85b725c334",
                                      "Review ready; no host data has been deleted.",
                                      "HostDataErasureView: row status."};
// Stands between kReady, where nothing is deleted, and kComplete: some data may be gone, so it
// promises neither.
inline constexpr LocalizedText kAttempted{
    "g.5497202f7b8ff745aea1", "Deletion was attempted. Check its original status before resuming.",
    "HostDataErasureView: row status."};

} // namespace pelko::erasure_views_texts
