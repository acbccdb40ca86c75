#pragma once

// Reading and writing the small private files of product analytics.

#include "core/base/bytes.h"

#include <cstddef>
#include <filesystem>
#include <optional>

namespace pelko::analytics_files {

// The file's bytes when it is a regular file of this user with permissions exactly 0600 and
// exactly `size` bytes long; nothing otherwise (missing, another kind, other size, unreadable).
std::optional<Bytes> readPrivateExact(const std::filesystem::path& path, std::size_t size);

// Creates the missing folders of `folder` with 0700; throws files::FileError when it cannot.
void createPrivateFolders(const std::filesystem::path& folder);

// Replaces `path` atomically with `bytes` (mode 0600), the file and its folder synced so that a
// power loss leaves the old or the new contents, never a short file. Throws files::FileError.
void writePrivate(const std::filesystem::path& path, ByteView bytes);

} // namespace pelko::analytics_files
