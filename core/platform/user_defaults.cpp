/*
 * Keeps a flat set of named JSON values in one file and reads that file anew on each access, so
 * separate instances and processes see each other's changes. Typed reads go through value and all,
 * which take the lock, load the file and return copies. Writes go through update, which holds the
 * same lock from the read to the finished write. A missing file counts as empty, and one that
 * doesn't hold a JSON object counts as empty too but is set aside at the next write.
 */
#include "core/platform/user_defaults.h"

#include "core/files/atomic_file.h"
#include "core/files/file_lock.h"
#include "core/platform/user_directories.h"

#include <boost/json/parse.hpp>
#include <boost/json/serialize.hpp>
#include <cerrno>
#include <cmath>
#include <cstdlib>

namespace pelko::platform {
namespace {

namespace fs = std::filesystem;

// The exclusive lock on "<file>.lock", waiting for another holder to finish.
files::FileLock lockDefaults(const fs::path& file) {
    // The lock is on a neighbouring file because writeStored may rename the defaults file, and a
    // lock stays with the opened file, not with its name.
    const fs::path path = fs::path(file) += ".lock";
    std::error_code ignored;
    // Even a read may create the folder, since the lock file has to live in it.
    fs::create_directories(path.parent_path(), ignored);
    return files::FileLock::exclusive(path);
}

// What a read found. When damaged is set, values is empty and the file's content still has to be
// kept aside.
struct Stored {
    boost::json::object values;
    bool damaged = false;
};

Stored readStored(const fs::path& file, std::size_t limit) {
    Bytes bytes;
    try {
        bytes = files::readChecked(file, limit);
    } catch (const files::FileError& error) {
        // Only a file that does not exist reads as empty. Any other failure goes to the caller,
        // otherwise an update would take an unreadable file for an empty one and write over it.
        if (error.errorCase() == files::FileErrorCase::io && error.errnoValue() == ENOENT)
            return {};
        throw;
    }
    boost::system::error_code failed;
    auto parsed = boost::json::parse(
        std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()), failed);
    if (failed || !parsed.is_object())
        return {{}, true};
    return {std::move(parsed.as_object()), false};
}

void writeStored(const fs::path& file, const Stored& stored) {
    // Must come before the write below, which puts new content under the same name.
    if (stored.damaged) {
        std::error_code ignored;
        fs::rename(file, fs::path(file) += ".damaged", ignored);
    }
    const std::string text = boost::json::serialize(stored.values);
    files::writeAtomically(
        file, ByteView(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
}

} // namespace

UserDefaults::UserDefaults(fs::path file, std::size_t limit)
    : file_(std::move(file)), limit_(limit) {}

UserDefaults UserDefaults::standard() {
    return UserDefaults(pelkoConfigDirectory() / "defaults.json");
}

boost::json::object UserDefaults::all() const {
    auto lock = lockDefaults(file_);
    return readStored(file_, limit_).values;
}

std::optional<boost::json::value> UserDefaults::value(std::string_view key) const {
    auto values = all();
    if (const auto* found = values.if_contains(key))
        return *found;
    return std::nullopt;
}

std::optional<std::int64_t> UserDefaults::integer(std::string_view key) const {
    auto found = value(key);
    if (!found)
        return std::nullopt;
    if (found->is_int64())
        return found->get_int64();
    // A larger unsigned value is reported as absent instead of wrapping to a negative number.
    if (found->is_uint64() && found->get_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(found->get_uint64());
    if (found->is_double()) {
        const double d = found->get_double();
        // The bounds lie just inside the 64-bit range, which ends near 9.223e18, so the cast can't
        // overflow. 42.0 gives 42; 4.5, infinities and NaN give nothing.
        if (std::isfinite(d) && std::trunc(d) == d && d >= -9.2e18 && d <= 9.2e18)
            return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

std::optional<std::string> UserDefaults::string(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->is_string())
        return std::nullopt;
    return std::string(found->get_string());
}

std::optional<bool> UserDefaults::boolean(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->is_bool())
        return std::nullopt;
    return found->get_bool();
}

std::optional<std::vector<std::string>> UserDefaults::stringArray(std::string_view key) const {
    auto found = value(key);
    if (!found || !found->is_array())
        return std::nullopt;
    std::vector<std::string> out;
    for (const auto& element : found->get_array()) {
        if (!element.is_string())
            return std::nullopt;
        out.emplace_back(element.get_string());
    }
    return out;
}

void UserDefaults::update(const std::function<void(boost::json::object&)>& change) {
    // Held until the function returns, so no other holder of the lock can write between this read
    // and the write. If change throws, the file stays as it was.
    auto lock = lockDefaults(file_);
    Stored stored = readStored(file_, limit_);
    change(stored.values);
    writeStored(file_, stored);
}

void UserDefaults::set(std::string_view key, boost::json::value value) {
    update([&](boost::json::object& values) { values[key] = std::move(value); });
}

void UserDefaults::remove(std::string_view key) {
    update([&](boost::json::object& values) { values.erase(key); });
}

fs::path pelkoConfigDirectory() {
    // Unset, empty and relative values all fall through to ".config" in the home directory. An
    // absolute one is tidied first: "/tmp/a/../conf" gives "/tmp/conf/Pelko".
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        return fs::path(config).lexically_normal() / "Pelko";
    return homeDirectory() / ".config" / "Pelko";
}

} // namespace pelko::platform
