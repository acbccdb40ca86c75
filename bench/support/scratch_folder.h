#pragma once

// A folder on tmpfs for one benchmark program's fixture, removed with all it holds, and the
// private, padded files a full journal is made of.
//
//   ScratchFolder scratch("erasure");                  // /dev/shm/pelko-bench-erasure-XXXXXX
//   writePaddedPrivate(scratch.path() / "a.json", text, 32768);

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>
#include <system_error>

namespace pelko::bench {

class ScratchFolder {
  public:
    explicit ScratchFolder(std::string_view name) {
        std::string pattern = "/dev/shm/pelko-bench-" + std::string(name) + "-XXXXXX";
        if (!::mkdtemp(pattern.data()))
            std::abort();
        path_ = pattern;
    }
    ~ScratchFolder() {
        std::error_code ignored;
        std::filesystem::remove_all(path_, ignored);
    }
    ScratchFolder(const ScratchFolder&) = delete;
    ScratchFolder& operator=(const ScratchFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

  private:
    std::filesystem::path path_;
};

// `text` and trailing spaces up to exactly `size` bytes, readable and writable by the owner
// only; a longer text stops the program, since the benchmark would not measure what it says.
inline void writePaddedPrivate(const std::filesystem::path& file, std::string text,
                               std::size_t size) {
    if (text.size() > size)
        std::abort();
    text.resize(size, ' ');
    std::ofstream(file, std::ios::binary) << text;
    std::filesystem::permissions(file, std::filesystem::perms::owner_read |
                                           std::filesystem::perms::owner_write);
}

} // namespace pelko::bench
