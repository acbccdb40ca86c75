/*
 * Reads a file of one known size for the analytics code, turning a FileError or a short file into
 * an empty result instead of an exception.
 */
#include "core/analytics/analytics_files.h"

#include "core/files/atomic_file.h"

namespace pelko::analytics_files {

std::optional<Bytes> readPrivateExact(const std::filesystem::path& path, std::size_t size) {
    try {
        auto bytes = files::readChecked(path, files::ReadCheck{.limit = size, .exactMode = 0600});
        if (bytes.size() == size)
            return bytes;
    } catch (const files::FileError&) {
    }
    return std::nullopt;
}

} // namespace pelko::analytics_files
