#pragma once

// A file as found at a path, held by a handle that follows no link, so that what is checked and
// what is changed are one and the same file however the path changes meanwhile.
//
//   auto found = files::FoundFile::find(path);      // nullopt: nothing there
//   if (found) {
//       found->checkPrivate();                       // regular, ours, exactly one link
//       found->setMode(0600);                        // through the handle, never by name
//   }
//
// The handle is opened with O_PATH: it reads nothing, and closing it never releases the record
// locks this process holds on the file (closing an ordinary descriptor would drop every fcntl
// lock of the process on it, which SQLite's own connections rely on).

#include "core/files/file_descriptor.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <sys/stat.h>
#include <sys/types.h>

namespace pelko::files {

class FoundFile {
  public:
    // Opens what is at `path` without following a link (a link is found as itself). Nothing
    // there: nullopt. `afterOpen` runs once the handle is open, before its status is read
    // (tests change the path there). Other failures: FileError `io`.
    static std::optional<FoundFile> find(const std::filesystem::path& path,
                                         const std::function<void()>& afterOpen = {});

    const std::filesystem::path& path() const { return path_; }
    const struct stat& status() const { return status_; }
    int handle() const { return handle_.get(); }
    mode_t mode() const { return status_.st_mode & 07777; }

    // A regular file (a link is `notRegular`), owned by this user (`unsafeOwner`), with exactly
    // one name (`extraLinks`: another name could be outside the folder).
    void checkPrivate() const;
    // Sets the permission bits to `mode` when they differ, on this very file.
    void setMode(mode_t mode);

  private:
    FoundFile(std::filesystem::path path, FileDescriptor handle, const struct stat& status)
        : path_(std::move(path)), handle_(std::move(handle)), status_(status) {}

    std::filesystem::path path_;
    FileDescriptor handle_;
    struct stat status_ {};
};

} // namespace pelko::files
