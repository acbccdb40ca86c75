/*
 * Keeps the sentences shown for refusals, failures and service states as compile-time constants,
 * so a check elsewhere picks an entry instead of spelling out words. Each entry joins an
 * identifier, the English sentence and a note on where it applies. The registration parsers
 * localize an entry and throw it as an unavailable error, whereas the update steps hand the entry
 * itself to refuse. Several sentences also tell the reader which action comes next, so a change of
 * wording has to stay true to what the steps accept at that point.
 */
#pragma once

// The sentences of the command runner and the service manager, shared with their tests.

#include "core/platform/strings_table.h"

namespace pelko::host_service_manager_texts {

using platform::LocalizedText;

inline constexpr LocalizedText kMissingManager{"g.3a61c0e4f0d2b7a95e18", "Missing service manager.",
                                               "NativeHostServiceRunner: empty command line."};
inline constexpr LocalizedText kCapture{"g.9d4e27b1c8a0f3e65b72",
                                        "Cannot capture service-manager status.",
                                        "NativeHostServiceRunner: output file."};
// Once the deadline has passed, the command may or may not have taken effect, so the sentence asks
// for a status check instead of a repeat.
inline constexpr LocalizedText kOutcomeUnknown{
    "g.c15f8a3e90b7d2461e0a",
    "Service-manager outcome is unknown. Check status before another action.",
    "NativeHostServiceRunner: deadline passed."};
inline constexpr LocalizedText kOutputLimit{"g.5b08e6d2a4f17c93b3e1",
                                            "Service-manager status exceeded its output limit.",
                                            "NativeHostServiceRunner: output limit."};
inline constexpr LocalizedText kActionFailed{
    "g.e2a9471c6b3d05f8a4c7", "Service-manager action failed. Read status before another action.",
    "HostServiceManager.command: non-zero status."};
// Thrown by launchdRegistration for a non-zero status whose output matches none of the accepted
// "not there" answers.
inline constexpr LocalizedText kLaunchdInspect{
    "g.7f3c0b9d1e5a26e84f90", "Cannot inspect the current user's launchd service.",
    "HostServiceManager.registration: launchctl print failed."};
// Here launchctl did answer with status 0, but its output gave no definition path, so ownership of
// the service cannot be judged.
inline constexpr LocalizedText kLaunchdPath{"g.41d6e8a2c7f90b35d1a8",
                                            "Cannot establish the loaded launchd definition path.",
                                            "HostServiceManager.registration: no path line."};
// One sentence covers three cases in systemdRegistration: a non-zero status, no FragmentPath, or
// an empty one. LoadState=not-found is sorted out before them.
inline constexpr LocalizedText kSystemdRequired{
    "g.b8e05c3f2a914d76c2e9", "A working systemd user service manager is required.",
    "HostServiceManager.registration: systemctl show unusable."};
inline constexpr LocalizedText kUnrelatedRegistered{
    "g.0c7a5e91d3b2f468a7d3", "Refusing to control an unrelated service registered with this name.",
    "HostServiceManager.registeredOwner: foreign registration."};
inline constexpr LocalizedText kNotInstalled{"g.6e2d9f4a0b7c1358e6f4", "Not installed",
                                             "HostServiceManager.owned: record missing."};
inline constexpr LocalizedText kIntegrity{
    "g.d94b16e07a3c5f82b9a5",
    "Installer ownership or file integrity does not match. Preserve and review the installation.",
    "HostServiceManager.owned: mismatch."};
// The two commands named are the ways out of a written update.json: completion drops the kept
// files, recovery puts them back.
inline constexpr LocalizedText kReconcile{
    "g.2f8c7d05e1a94b63f0b6",
    "An update needs reconciliation. Check health, then complete-update or recover-update.",
    "HostServiceManager.noPendingUpdate."};
inline constexpr LocalizedText kNameInUse{"g.a5307e9c4d1b82f6c1c8",
                                          "An unrelated service already uses this name.",
                                          "HostServiceManager.install: registered name."};
inline constexpr LocalizedText kDiffers{
    "g.187e4b3d9c0a5f26d2d9",
    "An existing installation differs. Use update; its identity and state stay in place.",
    "HostServiceManager.install: existing installation differs."};
// stageUpdateStep refuses with this when the record's ownership is smAppService, before it writes
// any staging file.
inline constexpr LocalizedText kManagedElsewhere{
    "g.f6a1d8207c5e3b94e3ea",
    "This host is managed by Pelko. Manage it in Pelko Settings > This Mac.",
    "HostServiceManager: installation owned by another application."};
inline constexpr LocalizedText kExistingService{
    "g.3d9e52a8b0f1c746f4fb", "An existing service uses this name. Preserve and review it.",
    "HostServiceManager.inspect: registered, nothing installed."};
// Raised by readUpdate when a record in update.json belongs to another service, or when the two
// records disagree on state directory, relay or push URL.
inline constexpr LocalizedText kUpdateOwnership{"g.8b4f0e6c2d7a1953a50c",
                                                "Invalid update ownership.",
                                                "HostServiceManager.readUpdate: mismatch."};
// Completion expects the replacement in force, or the previous record once recovery has begun; a
// different record ends here.
inline constexpr LocalizedText kNotSelected{
    "g.c0e73a1f5b9d2846b61d", "The selected executable is not installed.",
    "HostServiceManager.completeUpdate: unexpected record."};
// The update steps also use this identifier unqualified for the name of a kept file, so they reach
// the sentence through its namespace. Dropping the qualifier there would pick the file name.
inline constexpr LocalizedText kPreviousExecutable{
    "g.5a2e8d4b7f0c13e9c72e", "The previous executable failed integrity validation.",
    "HostServiceManager.recoverUpdate: previous-pelko-host."};
// Shares its identifier with a kept file's name as well. It is raised when the kept definition's
// digest differs from the previous record's unitSHA256.
inline constexpr LocalizedText kPreviousDefinition{
    "g.e91c6b30a4d7f852d83f", "The previous service definition failed integrity validation.",
    "HostServiceManager.recoverUpdate: previous-unit."};
// Raised when the record, executable or definition in place matches neither side of the update,
// since restoring would then overwrite somebody else's change.
inline constexpr LocalizedText kUnrelatedChanges{
    "g.4b7d2f9e1c0a3658e940", "Update recovery found unrelated installation changes.",
    "HostServiceManager.validateInterruptedFiles."};
// Raised before the stop command is issued, but after update.json has been marked as recovering,
// so a later attempt resumes as a recovery.
inline constexpr LocalizedText kOccupied{
    "g.97f3a0c5e2b8d146f051", "An unrelated service occupies this name; recovery cannot stop it.",
    "HostServiceManager.recoverUpdate: foreign registration."};
inline constexpr LocalizedText kChangeInterrupted{
    "g.b15dbbd40d8c0c4244d6",
    "An install or uninstall was interrupted. Recover it before another action.",
    "HostServiceManager: interrupted install or uninstall."};
// readStaging raises this too: for a staging file without staging.json beside it, and for one
// whose digest is missing from that record or differs. The files stay where they are.
inline constexpr LocalizedText kChangeUnrelated{
    "g.0401f8836f56753e4b40",
    "Recovery found installation files this installer did not write. Preserve and review them.",
    "HostServiceManager.readChange: unrelated files."};
inline constexpr LocalizedText kNoChange{"g.7c1be5d8eb2e44f118d4",
                                         "No interrupted install or uninstall is left to recover.",
                                         "HostServiceManager.recoverChange: nothing to recover."};
inline constexpr LocalizedText kPayloadChanged{
    "g.8d738bfd95020e51ddcf",
    "The executable to install is not the one that was checked. Download a complete release.",
    "HostServiceManager.install: digest mismatch."};
// The template decoded puts this in place of a JsonError; other exceptions pass through it
// unchanged.
inline constexpr LocalizedText kRecordUnreadable{
    "g.cb25f274c4f6f0a047af", "An installation record is not readable. Preserve and review it.",
    "HostServiceManager: record not JSON."};

// A record naming a file that is not there: the file is named, not the reading rule it fails.
inline constexpr LocalizedText kExecutableMissing{
    "g.ab540e3d3233d2c21d25",
    "The installed executable is missing. Preserve and review the installation.",
    "HostServiceManager.owned: pelko-host missing beside its record."};
inline constexpr LocalizedText kDefinitionMissing{
    "g.0a89a0aa51cb5d103c5a",
    "The installed service definition is missing. Preserve and review the installation.",
    "HostServiceManager.owned: service definition missing beside its record."};
inline constexpr LocalizedText kStagingLeftovers{
    "g.0d0ad1c29e48c30fa377",
    "An interrupted update left its staging files. Recover to remove them.",
    "HostServiceManager.inspect: staging files without a pending update."};

} // namespace pelko::host_service_manager_texts
