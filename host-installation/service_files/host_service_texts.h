#pragma once

// The sentences of the installation file rules and the lock, shared by the rules and their tests.

#include "core/platform/strings_table.h"

namespace pelko::host_service_texts {

using platform::LocalizedText;

// The same sentence the host protocol uses for a refused path, under the same key.
inline constexpr LocalizedText kPath{"g.74f80024da059d240c42",
                                     "Use an absolute file path without control characters.",
                                     "HostServiceFiles: path."};
inline constexpr LocalizedText kInspect{"g.82653f5074baf3a4ba71",
                                        "Cannot inspect the installation path.",
                                        "HostServiceFiles: inspect."};
inline constexpr LocalizedText kSymlink{"g.771e183b4bcc88f31160",
                                        "Refusing a symlink in the installation.",
                                        "HostServiceFiles: symlink."};
inline constexpr LocalizedText kDirectory{
    "g.85e7522d7ddc01fe7073",
    "Installation directories must be owned by you and not writable by others.",
    "HostServiceFiles: directory."};
inline constexpr LocalizedText kParents{
    "g.fb6b5e1dd50a9bc3e171", "An installation path has a parent writable by another user.",
    "HostServiceFiles: parents."};
inline constexpr LocalizedText kRegular{
    "g.7aaec9eb7e22652d40d2",
    "Choose a regular executable or installation file smaller than 64 MiB.",
    "HostServiceFiles: regular."};
inline constexpr LocalizedText kPrepare{
    "g.7c725cc72b84a51203df", "Cannot prepare installation file.", "HostServiceFiles: write."};
inline constexpr LocalizedText kWrite{"g.c32ea0ada415fd60f7b8", "Cannot write installation file.",
                                      "HostServiceFiles: write."};
inline constexpr LocalizedText kCommit{"g.c4757221a7a3b01d15fa", "Cannot commit installation file.",
                                       "HostServiceFiles: write."};
inline constexpr LocalizedText kSynchronize{"g.eecf656f84a1c04b0ebb",
                                            "Cannot synchronize installation directory.",
                                            "HostServiceFiles: write."};
inline constexpr LocalizedText kLockOpen{"g.5dfa1901e52a88edec52",
                                         "Cannot lock the host installation.",
                                         "HostServiceFiles: unavailable."};
inline constexpr LocalizedText kLockHeld{"g.ab144d51458ee6340d70",
                                         "Another service operation owns this installation.",
                                         "HostServiceFiles: unavailable."};

} // namespace pelko::host_service_texts
