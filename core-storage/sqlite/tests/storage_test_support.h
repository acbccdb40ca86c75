/*
 * File helpers for storage tests: a directory that lives as long as its object, and whole-file
 * binary reads and writes.
 */
#pragma once

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

namespace pelko::storage::testing {

class TempDir {
  public:
    TempDir() {
        // mkdtemp overwrites the XXXXXX in place, so the pattern must be a writable string.
        std::string pattern = (std::filesystem::temp_directory_path() / "pelko-db-XXXXXX").string();
        root_ = ::mkdtemp(pattern.data());
    }
    ~TempDir() {
        // The error_code overload keeps a failed removal from throwing out of a destructor.
        std::error_code ignored;
        std::filesystem::remove_all(root_, ignored);
    }
    const std::filesystem::path& path() const { return root_; }

  private:
    std::filesystem::path root_;
};

inline std::string readAll(const std::filesystem::path& path) {
    // A file that cannot be opened reads as an empty string.
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

inline void writeAll(const std::filesystem::path& path, const std::string& bytes) {
    std::ofstream(path, std::ios::binary | std::ios::trunc) << bytes;
}

} // namespace pelko::storage::testing
