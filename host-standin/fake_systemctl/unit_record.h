#pragma once

// What the fake systemd remembers of one unit between invocations: where its file is, whether
// it is enabled, the settings it loaded from the file, and the main process it started. One
// JSON file per unit in the state folder's "units" folder, replaced atomically.

#include "host-standin/fake_systemctl/supervised_process.h"
#include "host-standin/fake_systemctl/unit_file.h"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pelko::standin {

struct UnitRecord {
    std::string name; // "sh.pelko.host.service"
    std::filesystem::path fragmentPath;
    bool enabled = false;
    std::optional<UnitFile> loaded;       // none: the file is gone or could not be read
    bool badSetting = false;              // the file was there but could not be read as a unit
    std::string activeState = "inactive"; // "active", "activating", "inactive" or "failed"
    std::optional<ProcessIdentity> main;
};

// A unit name the fake accepts: letters, digits and ":-_.@", ending in ".service", which is
// added when missing. Anything else (a "/" above all, which would leave the state folder) is a
// FakeCommandFailure with status 1.
std::string checkedUnitName(std::string_view name);

class UnitStore {
  public:
    explicit UnitStore(std::filesystem::path stateFolder);

    const std::filesystem::path& stateFolder() const { return state_; }
    std::optional<UnitRecord> find(const std::string& name) const;
    std::vector<UnitRecord> all() const;
    void save(const UnitRecord& record) const;
    void remove(const std::string& name) const;
    std::filesystem::path logFile(const std::string& name) const;
    std::filesystem::path notifySocket(const std::string& name) const;

  private:
    std::filesystem::path recordPath(const std::string& name) const;

    std::filesystem::path state_;
};

} // namespace pelko::standin
