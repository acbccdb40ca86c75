#pragma once

// This user's small preferences: one JSON object of named values in a file under the
// configuration folder ($XDG_CONFIG_HOME/Pelko/defaults.json, else ~/.config/Pelko/...).
// Synchronous; every call reads or rewrites the whole file under an exclusive lock on a lock
// file beside it, so two processes never lose each other's writes.
//
//   platform::UserDefaults defaults = platform::UserDefaults::standard();
//   defaults.set("PelkoHostUpdateDismissedBuild", 42);
//   std::optional<std::int64_t> build = defaults.integer("PelkoHostUpdateDismissedBuild");
//   defaults.update([](boost::json::object& all) { all["count"] = 1; });   // read-modify-write
//
// A value of another type than asked for counts as absent. A file that is not a JSON object
// reads as empty, and the next write keeps it aside as "<name>.damaged" before replacing it.
// Failures to read or write throw files::FileError.

#include <boost/json/object.hpp>
#include <boost/json/value.hpp>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::platform {

class UserDefaults {
  public:
    static constexpr std::size_t kDefaultLimit = 1024 * 1024;

    explicit UserDefaults(std::filesystem::path file, std::size_t limit = kDefaultLimit);

    // The file this user's application shares: defaults.json in pelkoConfigDirectory().
    static UserDefaults standard();
    const std::filesystem::path& file() const { return file_; }

    std::optional<boost::json::value> value(std::string_view key) const;
    // A JSON integer, or a number with no fraction that fits; text or anything else: none.
    std::optional<std::int64_t> integer(std::string_view key) const;
    std::optional<std::string> string(std::string_view key) const;
    std::optional<bool> boolean(std::string_view key) const;
    // An array whose elements are all texts; anything else: none.
    std::optional<std::vector<std::string>> stringArray(std::string_view key) const;
    boost::json::object all() const;

    void set(std::string_view key, boost::json::value value);
    void remove(std::string_view key);
    // Runs `change` on the stored object and writes the result, all under one lock.
    void update(const std::function<void(boost::json::object&)>& change);

  private:
    std::filesystem::path file_;
    std::size_t limit_;
};

// $XDG_CONFIG_HOME/Pelko when that variable is an absolute path, otherwise ~/.config/Pelko.
std::filesystem::path pelkoConfigDirectory();

} // namespace pelko::platform
