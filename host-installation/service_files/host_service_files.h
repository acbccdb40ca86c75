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

#include <filesystem>
#include <string_view>

namespace pelko {

struct HostServiceFiles {
    static constexpr std::size_t kSizeLimit = 67'108'864;
    static constexpr std::string_view kTemporaryPrefix = ".pelko-";

    // A control character is a scalar below 0x20 or 0x7F; 0x80 to 0x9F are not counted.
    static bool containsControlCharacter(std::string_view text);

    // The standardized absolute path ("." and ".." folded, no trailing "/"), or `invalid`.
    static std::filesystem::path path(const std::filesystem::path& path);
};

} // namespace pelko
