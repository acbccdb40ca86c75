#pragma once

// A per-user launchd job as the fake loads it from a property list, and what the fake remembers
// of a loaded job between invocations (one JSON file per label in the state folder's "services"
// folder).

#include "host-standin/fake_systemctl/supervised_process.h"

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <utility>
#include <vector>

namespace pelko::standin {

struct LaunchdJob {
    std::string label;
    std::vector<std::string> programArguments;
    std::vector<std::pair<std::string, std::string>> environment;
    mode_t umask = 022;
    bool runAtLoad = false;
    bool abandonProcessGroup = false;
    std::chrono::milliseconds exitTimeout{20'000};
};

// Reads a job from property-list text; anything the fake cannot honour is refused with a
// FakeCommandFailure (status 1).
LaunchdJob launchdJobFromPropertyList(std::string_view xml);

// Labels the fake accepts: letters, digits and "._-", so a label never leaves the state folder.
bool validLaunchdLabel(std::string_view label);

struct LaunchdServiceRecord {
    LaunchdJob job;
    std::filesystem::path path; // the property list it was loaded from
    std::optional<ProcessIdentity> main;
};

class LaunchdServiceStore {
  public:
    explicit LaunchdServiceStore(std::filesystem::path stateFolder);

    const std::filesystem::path& stateFolder() const { return state_; }
    std::optional<LaunchdServiceRecord> find(const std::string& label) const;
    std::vector<LaunchdServiceRecord> all() const;
    void save(const LaunchdServiceRecord& record) const;
    void remove(const std::string& label) const;
    std::filesystem::path logFile(const std::string& label) const;

  private:
    std::filesystem::path recordPath(const std::string& label) const;

    std::filesystem::path state_;
};

} // namespace pelko::standin
