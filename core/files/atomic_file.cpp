#include "core/files/atomic_file.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>
#include <utility>

namespace pelko::files {

namespace {

class Descriptor {
  public:
    explicit Descriptor(int fd) : fd_(fd) {}
    ~Descriptor() {
        if (fd_ >= 0)
            ::close(fd_);
    }
    Descriptor(const Descriptor&) = delete;
    Descriptor& operator=(const Descriptor&) = delete;
    int get() const { return fd_; }
    int release() { return std::exchange(fd_, -1); }

  private:
    int fd_;
};

[[noreturn]] void fail_io(const std::filesystem::path& path) {
    throw FileError(FileErrorCase::io, path, errno);
}

std::filesystem::path temporaryBeside(const std::filesystem::path& target) {
    std::random_device device;
    std::uniform_int_distribution<unsigned long long> draw;
    char suffix[24];
    std::snprintf(suffix, sizeof suffix, ".%016llx.tmp", draw(device));
    std::string name(1, '.');
    name.append(target.filename().string()).append(suffix);
    return target.parent_path() / name;
}

} // namespace

std::string FileError::description() const {
    switch (errorCase()) {
    case FileErrorCase::io:
        return "The file " + path_.string() + " could not be used: " + std::strerror(errno_) + ".";
    case FileErrorCase::notRegular:
        return "The file " + path_.string() + " is not a regular file.";
    case FileErrorCase::unsafeOwner:
        return "The file " + path_.string() + " belongs to another user.";
    case FileErrorCase::unsafeMode:
        return "The file " + path_.string() + " can be changed by other users.";
    case FileErrorCase::tooLarge:
        return "The file " + path_.string() + " is too large.";
    }
    return "The file " + path_.string() + " could not be used.";
}

void syncDirectory(const std::filesystem::path& directory) {
    Descriptor dir(
        ::open(directory.empty() ? "." : directory.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
    if (dir.get() < 0)
        fail_io(directory);
    if (::fsync(dir.get()) != 0)
        fail_io(directory);
}

void writeAtomically(const std::filesystem::path& target, ByteView contents, mode_t mode) {
    auto temporary = temporaryBeside(target);
    Descriptor fd(
        ::open(temporary.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC | O_NOFOLLOW, mode));
    if (fd.get() < 0)
        fail_io(temporary);
    auto removeTemporary = [&] { ::unlink(temporary.c_str()); };
    // The umask may have narrowed the mode; the caller's mode is what it asked for.
    if (::fchmod(fd.get(), mode) != 0) {
        int saved = errno;
        removeTemporary();
        throw FileError(FileErrorCase::io, temporary, saved);
    }
    std::size_t written = 0;
    while (written < contents.size()) {
        auto n = ::write(fd.get(), contents.data() + written, contents.size() - written);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0) {
            int saved = errno;
            removeTemporary();
            throw FileError(FileErrorCase::io, temporary, saved);
        }
        written += static_cast<std::size_t>(n);
    }
    if (::fsync(fd.get()) != 0 || ::close(fd.release()) != 0) {
        int saved = errno;
        removeTemporary();
        throw FileError(FileErrorCase::io, temporary, saved);
    }
    if (::rename(temporary.c_str(), target.c_str()) != 0) {
        int saved = errno;
        removeTemporary();
        throw FileError(FileErrorCase::io, target, saved);
    }
    syncDirectory(target.parent_path());
}

Bytes readChecked(const std::filesystem::path& path, std::size_t limit) {
    Descriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK));
    if (fd.get() < 0) {
        if (errno == ELOOP)
            throw FileError(FileErrorCase::notRegular, path);
        fail_io(path);
    }
    struct stat info {};
    if (::fstat(fd.get(), &info) != 0)
        fail_io(path);
    if (!S_ISREG(info.st_mode))
        throw FileError(FileErrorCase::notRegular, path);
    if (info.st_uid != ::geteuid())
        throw FileError(FileErrorCase::unsafeOwner, path);
    if ((info.st_mode & (S_IWGRP | S_IWOTH)) != 0)
        throw FileError(FileErrorCase::unsafeMode, path);
    if (static_cast<std::uintmax_t>(info.st_size) > limit) {
        throw FileError(FileErrorCase::tooLarge, path);
    }
    Bytes contents(static_cast<std::size_t>(info.st_size));
    std::size_t done = 0;
    while (done < contents.size()) {
        auto n = ::pread(fd.get(), contents.data() + done, contents.size() - done,
                         static_cast<off_t>(done));
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            fail_io(path);
        if (n == 0)
            break; // shrank while reading
        done += static_cast<std::size_t>(n);
    }
    contents.resize(done);
    return contents;
}

} // namespace pelko::files
