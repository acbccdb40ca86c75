#include "host-installation/service_files/host_service_files.h"

#include "core/platform/strings_table.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_texts.h"

namespace pelko {

namespace texts = host_service_texts;

bool HostServiceFiles::containsControlCharacter(std::string_view text) {
    // Bytes below 0x80 are whole scalars in UTF-8, so a byte scan finds exactly these.
    for (char c : text) {
        const auto byte = static_cast<unsigned char>(c);
        if (byte < 0x20 || byte == 0x7F)
            return true;
    }
    return false;
}

std::filesystem::path HostServiceFiles::path(const std::filesystem::path& path) {
    const std::string& text = path.native();
    if (text.empty() || text.front() != '/' || containsControlCharacter(text))
        throw HostServiceError::invalid(platform::localized(texts::kPath));
    auto standardized = path.lexically_normal();
    if (standardized.has_relative_path() && !standardized.has_filename())
        standardized = standardized.parent_path(); // "/a/b/" -> "/a/b"
    return standardized;
}

} // namespace pelko
