#pragma once

// What a privacy gate's folder holds, and the limits of what it may hold: the one place the gate,
// its leases and erasure take these names and bounds from.

#include <cstddef>
#include <filesystem>
#include <string>
#include <string_view>

namespace pelko::storage::privacy_layout {

// The gate folder of a store is the store file's name with this appended, beside it.
inline constexpr std::string_view kFolderSuffix = ".privacy";

// The gate's state: version, generation, a pending deletion and its scope.
inline constexpr std::string_view kStateFile = "state.json";
// The path of the gate this one defers to, when it has one.
inline constexpr std::string_view kAuthorityFile = "authority";
// Lock files: owners hold "owners" shared, an erasure holds "eraser" and "owners" exclusively.
inline constexpr std::string_view kOwnersLock = "owners";
inline constexpr std::string_view kEraserLock = "eraser";
inline constexpr std::string_view kAssetCacheLock = "asset-cache";
// Temporaries of an atomic write are this followed by an upper-case UUID.
inline constexpr std::string_view kTemporaryPrefix = ".state-";

inline constexpr std::size_t kMaxStateBytes = 1024;
inline constexpr std::size_t kMaxAuthorityBytes = 4096;
// The longest erasure scope, in bytes, that an erasure accepts and the state file may hold.
inline constexpr std::size_t kMaxScopeBytes = 256;

// The form two gate folders are compared and ordered in: lexically normal, without a trailing
// slash.
inline std::string standardized(const std::filesystem::path& directory) {
    std::string text = directory.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

} // namespace pelko::storage::privacy_layout
