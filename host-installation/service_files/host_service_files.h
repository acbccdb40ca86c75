#pragma once

// The file rules every change to a host installation applies: absolute clean paths, private
// directories owned by this user with no parent another user may write, no symbolic links,
// regular files of at most 64 MiB read through one descriptor, and atomic replacement through a
// ".pelko-" sibling. Every refusal is a HostServiceError with the rule's sentence.
//
//   auto dir = HostServiceFiles::path(installDirectory);    // standardized, or `invalid`
//   HostServiceFiles::directory(dir, /*ownerOnly=*/true);    // created 0700 when missing
//   HostServiceFiles::write(bytes, dir / "service.json", 0600);
//   Bytes back = HostServiceFiles::regular(dir / "service.json", false, std::nullopt);

#include "core/base/bytes.h"
#include "core/files/atomic_file.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_texts.h"

#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>

namespace pelko {

struct HostServiceFiles {
    static constexpr std::size_t kSizeLimit = 67'108'864;
    static constexpr std::string_view kTemporaryPrefix = ".pelko-";

    // A control character is a scalar below 0x20 or 0x7F; 0x80 to 0x9F are not counted.
    static bool containsControlCharacter(std::string_view text);

    // The standardized absolute path ("." and ".." folded, no trailing "/"), or `invalid`.
    static std::filesystem::path path(const std::filesystem::path& path);

    // Creates the directory (and missing parents) 0700 when missing, then requires it owned by
    // this user and closed to group and others (`ownerOnly`) or at least not writable by them,
    // and every parent safe (`parents`).
    static void directory(const std::filesystem::path& directory, bool ownerOnly);

    // Every ancestor, both as written and with links resolved, up to "/": owned by root or this
    // user, and not writable by group or others unless sticky.
    static void parents(const std::filesystem::path& path);

    // A missing path passes; a symbolic link is refused.
    static void rejectLink(const std::filesystem::path& path);

    // A missing path passes, and so does a folder (`folder`) or a regular file (otherwise);
    // anything else is refused with words that name what was found.
    static void rejectOtherKind(const std::filesystem::path& path, bool folder);

    // The bytes of a regular file of at most 64 MiB, executable when asked. The file is opened
    // once without following links and checked and read through that descriptor. A missing file
    // is `unavailable` with `missingMessage` when one is given.
    static Bytes regular(const std::filesystem::path& path, bool executable,
                         const std::optional<std::string>& missingMessage);

    // The bytes of a file the application carries and installs (its daemon, the payload's
    // manifest), read once like `regular`: the file and its folder must be owned by this user or
    // root and not writable by group or others, and every folder above it safe (`parents`).
    // `unsafeWords` name the file when it or its folder is open to others.
    static Bytes
    carried(const std::filesystem::path& path, bool executable,
            const platform::LocalizedText& unsafeWords = host_service_texts::kCarriedUnsafe);

    // Replaces `target` atomically with `contents`, exactly `mode` whatever the umask. With
    // `readBack` the file is read again with those checks and compared (files::AtomicWrite); the
    // read-back's own FileError passes through unchanged for the caller to word.
    static void write(ByteView contents, const std::filesystem::path& target, mode_t mode,
                      std::optional<files::ReadCheck> readBack = std::nullopt);

    // ".pelko-" and a fresh UUID in upper-case text.
    static std::string temporaryName();
    // Whether `name` is one `temporaryName` gives.
    static bool isTemporaryName(std::string_view name);
    // Removes what interrupted `write`s left in `folder` (names `temporaryName` gives, see
    // files::removeTemporaries); `minimumAge` spares a younger one that a writer holding another
    // installation's lock may still be writing.
    static void removeTemporaries(const std::filesystem::path& folder,
                                  std::chrono::seconds minimumAge = std::chrono::seconds(0));

    // Seams for tests: the temporary name `write` uses, and a hook `regular` runs once the file
    // is open, before anything is checked or read. Empty functions restore the defaults.
    static void setTemporaryNameForTesting(std::function<std::string()> name);
    static void setAfterOpenForTesting(std::function<void()> hook);
};

} // namespace pelko
