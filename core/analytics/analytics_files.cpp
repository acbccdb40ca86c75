#include "core/analytics/analytics_files.h"

#include "core/files/atomic_file.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>
#include <vector>

namespace pelko::analytics_files {

std::optional<Bytes> readPrivateExact(const std::filesystem::path& path, std::size_t size) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_NOFOLLOW | O_CLOEXEC | O_NONBLOCK);
    if (fd < 0)
        return std::nullopt;
    struct stat info {};
    std::optional<Bytes> result;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && (info.st_mode & 07777) == 0600 &&
        info.st_uid == ::geteuid() && static_cast<std::uintmax_t>(info.st_size) == size) {
        Bytes bytes(size);
        std::size_t done = 0;
        while (done < size) {
            const auto n = ::pread(fd, bytes.data() + done, size - done, static_cast<off_t>(done));
            if (n < 0 && errno == EINTR)
                continue;
            if (n <= 0)
                break;
            done += static_cast<std::size_t>(n);
        }
        if (done == size)
            result = std::move(bytes);
    }
    ::close(fd);
    return result;
}

void createPrivateFolders(const std::filesystem::path& folder) {
    if (folder.empty())
        return;
    std::vector<std::filesystem::path> missing;
    for (auto at = folder; !at.empty(); at = at.parent_path()) {
        struct stat info {};
        if (::stat(at.c_str(), &info) == 0) {
            if (!S_ISDIR(info.st_mode))
                throw files::FileError(files::FileErrorCase::io, at, ENOTDIR);
            break;
        }
        if (errno != ENOENT)
            throw files::FileError(files::FileErrorCase::io, at, errno);
        missing.push_back(at);
        if (at == at.parent_path())
            break;
    }
    for (auto it = missing.rbegin(); it != missing.rend(); ++it) {
        if (::mkdir(it->c_str(), 0700) != 0 && errno != EEXIST) {
            throw files::FileError(files::FileErrorCase::io, *it, errno);
        }
    }
}

void writePrivate(const std::filesystem::path& path, ByteView bytes) {
    files::writeAtomically(path, bytes, 0600);
}

} // namespace pelko::analytics_files
