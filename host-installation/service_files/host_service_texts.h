/*
 * Constants that join a lookup key, an English sentence and a note on its place of use. The file
 * rules and the lock pick one for each failure and localize it when they throw; whether it becomes
 * `invalid` or `unavailable` is decided there, not here. Being inline, each constant is one object
 * across all including files, so a reference to it, such as a default argument, stays valid.
 */
#pragma once

// The sentences of the installation file rules and the lock, shared by the rules and their tests.

#include "core/platform/strings_table.h"

namespace pelko::host_service_texts {

using platform::LocalizedText;

// The same sentence the host protocol uses for a refused path, under the same key.
inline constexpr LocalizedText kPath{"g.74f80024da059d240c42",
                                     "Use an absolute file path without control characters.",
                                     "HostServiceFiles: path."};
// Used when a path cannot be examined, as opposed to breaking a rule: a failed lstat or stat, or a
// failed sweep of temporaries.
inline constexpr LocalizedText kInspect{"g.82653f5074baf3a4ba71",
                                        "Cannot inspect the installation path.",
                                        "HostServiceFiles: inspect."};
inline constexpr LocalizedText kSymlink{"g.771e183b4bcc88f31160",
                                        "Refusing a symlink in the installation.",
                                        "HostServiceFiles: symlink."};
// Also covers a folder that cannot be inspected, or is no longer a folder, right after its
// creation. With `ownerOnly`, mere read access by others is enough to refuse.
inline constexpr LocalizedText kDirectory{
    "g.85e7522d7ddc01fe7073",
    "Installation directories must be owned by you and not writable by others.",
    "HostServiceFiles: directory."};
// Speaks for every failure of the parent check, including those with another cause than a writable
// parent.
inline constexpr LocalizedText kParents{
    "g.fb6b5e1dd50a9bc3e171", "An installation path has a parent writable by another user.",
    "HostServiceFiles: parents."};
// The catch-all of the readers: whatever has no sentence of its own ends here, including an absent
// file for which the caller gave no message.
inline constexpr LocalizedText kRegular{
    "g.7aaec9eb7e22652d40d2",
    "Choose a regular executable or installation file smaller than 64 MiB.",
    "HostServiceFiles: regular."};
// This and the next three follow the stages of an atomic replacement: prepare, write, commit,
// synchronize. They share one note, so the key and sentence tell them apart.
inline constexpr LocalizedText kPrepare{
    "g.7c725cc72b84a51203df", "Cannot prepare installation file.", "HostServiceFiles: write."};
inline constexpr LocalizedText kWrite{"g.c32ea0ada415fd60f7b8", "Cannot write installation file.",
                                      "HostServiceFiles: write."};
inline constexpr LocalizedText kCommit{"g.c4757221a7a3b01d15fa", "Cannot commit installation file.",
                                       "HostServiceFiles: write."};
inline constexpr LocalizedText kSynchronize{"g.eecf656f84a1c04b0ebb",
                                            "Cannot synchronize installation directory.",
                                            "HostServiceFiles: write."};
// The lock file could not be opened, so nothing is known about another holder; kLockHeld is for
// the remaining failures.
inline constexpr LocalizedText kLockOpen{"g.5dfa1901e52a88edec52",
                                         "Cannot lock the host installation.",
                                         "HostServiceFiles: unavailable."};
inline constexpr LocalizedText kLockHeld{"g.ab144d51458ee6340d70",
                                         "Another service operation owns this installation.",
                                         "HostServiceFiles: unavailable."};
// What was found in the place of an installation file or folder.
inline constexpr LocalizedText kFoundRegular{
    "g.5488a5cdb99b52475e54", "Found a file where an installation folder belongs.",
    "HostServiceFiles: a regular file in the place of a folder."};
inline constexpr LocalizedText kFoundFolder{"g.3376e3dc3fa441c841ff",
                                            "Found a folder where an installation file belongs.",
                                            "HostServiceFiles: a folder in the place of a file."};
inline constexpr LocalizedText kFoundFIFO{
    "g.587ea7f57f8a62c10e66", "Found a named pipe where an installation file or folder belongs.",
    "HostServiceFiles: a FIFO in the place of a file or folder."};
inline constexpr LocalizedText kFoundSocket{
    "g.f7b27f937436aec8e4fe", "Found a socket where an installation file or folder belongs.",
    "HostServiceFiles: a socket in the place of a file or folder."};
// Also the fallback for every kind not named above, so block and character devices share it.
inline constexpr LocalizedText kFoundDevice{
    "g.b559c9ec8abfe4e0d3e8", "Found a device where an installation file or folder belongs.",
    "HostServiceFiles: a device in the place of a file or folder."};
// The default of `carried`, used for the file as well as for its folder.
inline constexpr LocalizedText kCarriedUnsafe{
    "g.9c0ee015d6910c833ca7",
    "The executable to install or its folder can be changed by another user.",
    "HostServiceFiles: carried executable writable by others or owned by another user."};

// Fits the `unsafeWords` of `carried` where the file is metadata, since the default sentence
// speaks of an executable.
inline constexpr LocalizedText kCarriedManifestUnsafe{
    "g.40b9e8a134fecffe60e5",
    "The bundled host metadata or its folder can be changed by another user.",
    "HostServiceFiles: carried payload.json writable by others or owned by another user."};

} // namespace pelko::host_service_texts
