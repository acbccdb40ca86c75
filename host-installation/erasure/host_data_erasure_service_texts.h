/*
 * Holds the sentences shown when an erasure step fails. The first group is reached through
 * `HostDataErasureService::message`, which turns a failed command's output into one of them; the
 * second is raised by the service's own checks. Several conditions can share a sentence, so a
 * change of wording has to stay true for all of them.
 */
#pragma once

// The sentences of the erasure service, shared with its tests: the daemon's refusal codes in
// words, then the service's own refusals.

#include "core/platform/strings_table.h"

namespace pelko::host_data_erasure_service_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kLeaseChanged{
    "g.f0a0ba11446cad276d75",
    "Process ownership changed. Preserve the directory and investigate before recovery or "
    "deletion.",
    "HostDataErasureService.message: the daemon answered HostProcessLeaseChanged."};
inline constexpr LocalizedText kRecoveryRequired{
    "g.2f978478e4c1b4df9cf3",
    "The host stopped unexpectedly. Inspect its identity and recover clean shutdown before a new "
    "review.",
    "HostDataErasureService.message: the daemon answered HostRecoveryRequired."};
// Shared by three codes: StateReviewExpired, StateDirectoryChanged and StateIdentityChanged.
inline constexpr LocalizedText kChanged{
    "g.3e149f742369995a8b7a",
    "The reviewed host or its files changed. Nothing further was deleted; check the original "
    "operation.",
    "HostDataErasureService.message: the reviewed directory or identity changed."};
inline constexpr LocalizedText kUnsafe{
    "g.2d6ff8d72013794ebdd4",
    "The host directory contains an unsafe or unrecognized entry. Its contents remain for "
    "inspection.",
    "HostDataErasureService.message: the daemon found an entry it will not touch."};
inline constexpr LocalizedText kReviewMissing{
    "g.b2d57ffab4e99c9a74f4",
    "No authoritative record is available. The original operation remains saved; deletion was "
    "not replayed.",
    "HostDataErasureService.message: the daemon answered StateReviewMissing."};
// Shared by HostAgentsNotDrained, HostAlreadyRunning and StateErasureBusy.
inline constexpr LocalizedText kNotStopped{
    "g.b6447dc3cd4f0ba901c6",
    "The host or its agent processes have not finished stopping. Their data remains saved.",
    "HostDataErasureService.message: the host or its agents still run."};
// The fallback for output that is no known code, including blank output. It makes no claim about
// whether data was deleted, because that is not known at this point.
inline constexpr LocalizedText kUnconfirmed{
    "g.ff59c64e9e9e6dd5eec5",
    "The host-data operation could not be confirmed. Check its original status before any "
    "further action.",
    "HostDataErasureService.message: any other failure of a daemon command."};

// Raised for inspection, review and recovery too, since they pass through the same `stopped`
// check.
inline constexpr LocalizedText kStopFirst{
    "g.0875845826494bf8a954",
    "Stop the reviewed host and finish any update before deleting its data.",
    "HostDataErasureService.stopped: the host runs, an update is pending or the folder moved."};
// Also covers a path without a parent part, such as a bare name.
inline constexpr LocalizedText kParentUnavailable{
    "g.194687e4932a4fa30506", "The host-data parent directory is unavailable.",
    "HostDataErasureService.canonical: the state folder's parent cannot be resolved."};
inline constexpr LocalizedText kIdentityUnverified{
    "g.c7232408394e916a7ccb", "The saved host identity could not be verified.",
    "HostDataErasureService.inspect: the inspection has another version, folder or id form."};
// Comes from the early check in `confirmStep`. If the saved file changes after it, the journal
// refuses with its own `kResume` sentence instead.
inline constexpr LocalizedText kResumeExplicitly{
    "g.c98a7c79cc89d9cbf5e0", "Check the original deletion, then explicitly resume it.",
    "HostDataErasureService.confirm: the saved operation cannot be confirmed as asked."};
// Raised after the recover command itself ended with status 0, so it marks an answer that does not
// fit and not a failed command.
inline constexpr LocalizedText kRecoveryUnconfirmed{
    "g.9f722f743aa142d3ae3d", "Recovery did not confirm the reviewed host.",
    "HostDataErasureService.recover: the answer is not the inspected host recovered."};

} // namespace pelko::host_data_erasure_service_texts
