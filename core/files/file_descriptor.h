#pragma once

// An owned POSIX file descriptor: closed when the owner goes, moved but never copied.
//
//   files::FileDescriptor fd(::open(path, O_RDONLY | O_NOFOLLOW | O_CLOEXEC));
//   if (!fd.valid()) ...                 // errno is still the open's
//   ::fstat(fd.get(), &info);
//   int handedOn = fd.release();         // the caller closes it now
//
//   auto child = files::openAt(folder.get(), "cache", O_RDONLY | O_DIRECTORY | O_NOFOLLOW);
//   auto lock = files::openOrCreateAt(folder.get(), "lock", O_RDWR | O_NOFOLLOW, 0600);
//   files::unlinkAt(folder.get(), "cache", AT_REMOVEDIR);

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <unistd.h>
#include <utility>

namespace pelko::files {

class FileDescriptor {
  public:
    FileDescriptor() = default;
    explicit FileDescriptor(int fd) noexcept : fd_(fd) {}
    ~FileDescriptor() { reset(); }

    FileDescriptor(FileDescriptor&& other) noexcept : fd_(other.release()) {}
    FileDescriptor& operator=(FileDescriptor&& other) noexcept {
        if (this != &other)
            reset(other.release());
        return *this;
    }
    FileDescriptor(const FileDescriptor&) = delete;
    FileDescriptor& operator=(const FileDescriptor&) = delete;

    int get() const noexcept { return fd_; }
    bool valid() const noexcept { return fd_ >= 0; }

    // Gives the descriptor up without closing it.
    int release() noexcept { return std::exchange(fd_, -1); }

    // Closes the descriptor held (its result ignored) and takes `fd` instead.
    void reset(int fd = -1) noexcept {
        const int old = std::exchange(fd_, fd);
        if (old >= 0)
            ::close(old);
    }

    // Closes now and reports the result, for writers that must know the data reached the file.
    // 0 when nothing was held.
    int close() noexcept {
        const int old = release();
        return old >= 0 ? ::close(old) : 0;
    }

  private:
    int fd_ = -1;
};

// Opens `name` relative to the open folder `directory` (AT_FDCWD: the working folder) as openat
// does, O_CLOEXEC always, and again whenever a signal interrupts the call. On failure the
// descriptor is invalid and errno is the call's.
inline FileDescriptor openAt(int directory, const char* name, int flags, mode_t mode = 0) {
    int fd = -1;
    do {
        fd = ::openat(directory, name, flags | O_CLOEXEC, mode);
    } while (fd < 0 && errno == EINTR);
    return FileDescriptor(fd);
}

// The same for a name held as a view, which need not end in a NUL.
inline FileDescriptor openAt(int directory, std::string_view name, int flags, mode_t mode = 0) {
    const std::string text(name);
    return openAt(directory, text.c_str(), flags, mode);
}

// Opens `name` inside `directory` with `flags`, creating it with `mode` when it is missing. The
// creation is exclusive (O_CREAT | O_EXCL, which never follows a link, not even a dangling one),
// and when another process makes the name between the two calls it is opened once more. On
// failure the descriptor is invalid and errno is the last call's.
inline FileDescriptor openOrCreateAt(int directory, std::string_view name, int flags, mode_t mode) {
    FileDescriptor fd = openAt(directory, name, flags);
    if (fd.valid() || errno != ENOENT)
        return fd;
    fd = openAt(directory, name, flags | O_CREAT | O_EXCL, mode);
    if (fd.valid() || errno != EEXIST)
        return fd;
    return openAt(directory, name, flags);
}

// Removes the name `name` relative to `directory` as unlinkat does (`flags` AT_REMOVEDIR for an
// empty folder), again whenever a signal interrupts the call: 0, or -1 with errno set.
inline int unlinkAt(int directory, const char* name, int flags = 0) {
    int result = -1;
    do {
        result = ::unlinkat(directory, name, flags);
    } while (result != 0 && errno == EINTR);
    return result;
}

} // namespace pelko::files
