#pragma once

// Reading what the tiny test daemons wrote into their state folder, and the two answer forms an
// installer parses: systemctl's key=value pairs and launchctl's "path = " line.

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <optional>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace pelko::test_support {

inline std::string readText(const std::filesystem::path& path) {
    std::ifstream file(path, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

inline std::vector<std::string> nulSeparated(const std::filesystem::path& path) {
    std::vector<std::string> items;
    std::string text = readText(path);
    std::size_t start = 0;
    for (std::size_t end; (end = text.find('\0', start)) != std::string::npos; start = end + 1)
        items.push_back(text.substr(start, end - start));
    return items;
}

inline std::vector<std::string> daemonArguments(const std::filesystem::path& stateDirectory) {
    return nulSeparated(stateDirectory / "daemon-argv");
}

inline std::vector<std::string> daemonEnvironment(const std::filesystem::path& stateDirectory) {
    return nulSeparated(stateDirectory / "daemon-env");
}

// A daemon's environment less the mark of the build tree the test runs in
// (PELKO_STANDIN_TEST_TREE, see cmake/PelkoModule.cmake), which the fakes hand on as they do every
// stand-in variable of the caller's; none when the test carries the mark and the daemon does not.
inline std::optional<std::vector<std::string>>
unmarkedDaemonEnvironment(const std::filesystem::path& stateDirectory) {
    std::vector<std::string> environment = daemonEnvironment(stateDirectory);
    if (const char* tree = std::getenv("PELKO_STANDIN_TEST_TREE"))
        if (std::erase(environment, std::string("PELKO_STANDIN_TEST_TREE=") + tree) != 1)
            return std::nullopt;
    return environment;
}

inline pid_t daemonPid(const std::filesystem::path& stateDirectory,
                       const char* file = "daemon-pid") {
    return static_cast<pid_t>(std::stol(readText(stateDirectory / file)));
}

// Everything under `root` except what lies in the folders named by `kept` (relative paths),
// to show that a run changed nothing else.
inline std::vector<std::string> entriesOutside(const std::filesystem::path& root,
                                               const std::vector<std::string>& kept) {
    std::vector<std::string> entries;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
        const auto relative = entry.path().lexically_relative(root).string();
        bool inside = false;
        for (const auto& folder : kept)
            inside = inside || relative.starts_with(folder);
        if (!inside)
            entries.push_back(relative);
    }
    std::sort(entries.begin(), entries.end());
    return entries;
}

// Lines split at their first "=", later keys replacing earlier ones; lines without "=" skipped.
inline std::map<std::string, std::string> showPairs(const std::string& output) {
    std::map<std::string, std::string> pairs;
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto equals = line.find('=');
        if (equals != std::string::npos)
            pairs[line.substr(0, equals)] = line.substr(equals + 1);
    }
    return pairs;
}

// The rest of the first line that, trimmed, begins with "path = ".
inline std::optional<std::string> launchdPath(const std::string& output) {
    std::istringstream lines(output);
    for (std::string line; std::getline(lines, line);) {
        const auto first = line.find_first_not_of(" \t");
        const auto last = line.find_last_not_of(" \t\r");
        if (first == std::string::npos)
            continue;
        const std::string trimmed = line.substr(first, last - first + 1);
        if (trimmed.starts_with("path = "))
            return trimmed.substr(7);
    }
    return std::nullopt;
}

// A process that is gone, or a zombie no one reaped yet, no longer runs.
inline bool processRuns(pid_t pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text;
    if (!std::getline(stat, text))
        return false;
    const auto close = text.rfind(')');
    return close != std::string::npos && close + 2 < text.size() && text[close + 2] != 'Z' &&
           text[close + 2] != 'X';
}

// Waits for something that happens on its own (a crash), polling; the bound only keeps a broken
// build from hanging the suite.
template <class Condition> bool eventually(Condition condition) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    while (!condition()) {
        if (std::chrono::steady_clock::now() > deadline)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

} // namespace pelko::test_support
