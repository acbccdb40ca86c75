#pragma once

// Paths of programs and files that tests use from the build tree or the sources.
//
// A test program does not have these paths compiled in: a compile definition with an absolute
// path makes every clone in another folder compile the file again, since the compiler cache
// hashes the whole command line. The build gives the path relative to the build tree's root or
// to the sources' (pelko_test_paths in cmake/PelkoModule.cmake), and the program finds both roots
// from its own place: the nearest folder above it that holds CMakeCache.txt is the build tree,
// and that cache names the source folder. Forced into the files of the targets that use it.

#include <filesystem>
#include <fstream>
#include <mutex>
#include <set>
#include <stdexcept>
#include <string>

namespace pelko::test_support {

namespace tree_paths_detail {

struct Roots {
    std::filesystem::path build;
    std::filesystem::path source;
};

inline Roots findRoots() {
    namespace fs = std::filesystem;
    Roots roots;
    const fs::path self = fs::read_symlink("/proc/self/exe");
    for (fs::path folder = self.parent_path(); !folder.empty(); folder = folder.parent_path()) {
        if (fs::exists(folder / "CMakeCache.txt")) {
            roots.build = folder;
            break;
        }
        if (folder == folder.root_path())
            break;
    }
    if (roots.build.empty())
        throw std::runtime_error("no build tree (CMakeCache.txt) above " + self.string());
    std::ifstream cache(roots.build / "CMakeCache.txt");
    const std::string key = "CMAKE_HOME_DIRECTORY:INTERNAL=";
    for (std::string line; std::getline(cache, line);)
        if (line.starts_with(key))
            roots.source = line.substr(key.size());
    if (roots.source.empty())
        throw std::runtime_error("the build tree's cache names no source folder");
    return roots;
}

} // namespace tree_paths_detail

inline const tree_paths_detail::Roots& treeRoots() {
    static const tree_paths_detail::Roots roots = tree_paths_detail::findRoots();
    return roots;
}

// `path` below `root`; the text lives as long as the program.
inline const char* treePath(const std::filesystem::path& root, const char* path) {
    static std::mutex guard;
    static std::set<std::string> texts;
    const std::string full = (root / path).string();
    const std::lock_guard lock(guard);
    return texts.insert(full).first->c_str();
}

// `path` below the build tree's root.
inline const char* buildTreePath(const char* path) {
    return treePath(treeRoots().build, path);
}
// `path` below the sources' root.
inline const char* sourceTreePath(const char* path) {
    return treePath(treeRoots().source, path);
}

} // namespace pelko::test_support
