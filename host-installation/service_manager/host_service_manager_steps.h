#pragma once

// Small helpers the manager's install, update and maintenance steps all lean on.

#include "core/bytes/byte_helpers.h"
#include "core/json/json_error.h"
#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_manager/host_service_manager_texts.h"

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

// One of the manager's records from its file's bytes; bytes that are not such a record's JSON are
// refused in the installation's words rather than the JSON layer's.
template <class Record> Record decoded(ByteView bytes) {
    try {
        return Record::decode(bytes);
    } catch (const json::JsonError&) {
        refuse(host_service_manager_texts::kRecordUnreadable);
    }
}

} // namespace pelko::host_service_steps
