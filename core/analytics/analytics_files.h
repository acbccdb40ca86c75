#pragma once

// Reading the small private files of product analytics; they are written with
// files::writeAtomically (mode 0600).

#include "core/base/bytes.h"

#include <cstddef>
#include <filesystem>
#include <optional>

namespace pelko::analytics_files {

// The file's bytes when it is a regular file of this user with permissions exactly 0600 and
// exactly `size` bytes long; nothing otherwise (missing, another kind, other size, unreadable).
std::optional<Bytes> readPrivateExact(const std::filesystem::path& path, std::size_t size);

} // namespace pelko::analytics_files
