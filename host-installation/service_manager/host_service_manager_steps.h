#pragma once

// Small helpers the manager's install, update and maintenance steps all lean on.

#include "core/bytes/byte_helpers.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"

#include <filesystem>
#include <string>
#include <system_error>

namespace pelko::host_service_steps {

// Records keep digests as lowercase hex, so comparisons are between strings.
inline std::string hexDigest(ByteView bytes) {
    return coreHexString(CoreDigest::sha256(bytes));
}

using host_service::refuse;

// A dangling link still occupies the name, so it counts as present.
inline bool present(const std::filesystem::path& path) {
    std::error_code error;
    return std::filesystem::exists(std::filesystem::symlink_status(path, error));
}

} // namespace pelko::host_service_steps
