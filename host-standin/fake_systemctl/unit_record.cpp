/*
 * Keeps one JSON file per unit in the units folder under the state folder, named after the unit.
 * save writes a UnitRecord, find reads one back by name, and all lists the folder and calls find
 * for each candidate. The two directions are written out by hand, so a field has to be added to
 * both under the same key. Names become file names as they stand, which is why checkedUnitName
 * limits their characters.
 */
#include "host-standin/fake_systemctl/unit_record.h"

#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "host-standin/fake_systemctl/fake_command_failure.h"
#include "host-standin/fake_systemctl/stored_record.h"

#include <algorithm>
#include <boost/json.hpp>

namespace pelko::standin {

namespace {

boost::json::array stringArray(const std::vector<std::string>& items) {
    boost::json::array array;
    for (const auto& item : items)
        array.emplace_back(item);
    return array;
}

std::vector<std::string> readStrings(const json::ObjectReader& reader, std::string_view key) {
    return reader.list(key, [](const boost::json::value& v, const std::string& path) {
        return json::readString(v, path);
    });
}

// The keys and number types here are the ones unitFileFromJSON reads back; changing one side alone
// makes stored records unreadable or wrong.
boost::json::object unitFileJSON(const UnitFile& unit) {
    boost::json::object o;
    o["notify"] = unit.notify;
    o["command"] = stringArray(unit.command);
    o["environment"] = stringArray(unit.environment);
    // Stored as a plain number, so the mask 022 appears in the file as 18.
    o["umask"] = static_cast<std::uint64_t>(unit.umask);
    o["start_timeout_ms"] = static_cast<std::int64_t>(unit.startTimeout.count());
    // A timeout of infinity is written as the largest 64-bit signed count and comes back as the
    // same value.
    o["stop_timeout_ms"] = static_cast<std::int64_t>(unit.stopTimeout.count());
    o["kill_session"] = unit.killSession;
    return o;
}

UnitFile unitFileFromJSON(const json::ObjectReader& r) {
    UnitFile unit;
    unit.notify = r.boolean("notify");
    unit.command = readStrings(r, "command");
    unit.environment = readStrings(r, "environment");
    // Sixteen bits are enough, as modeMask allows no more than 0777, which is 511.
    unit.umask = static_cast<mode_t>(r.integer<std::uint16_t>("umask"));
    unit.startTimeout = std::chrono::milliseconds(r.integer<std::int64_t>("start_timeout_ms"));
    unit.stopTimeout = std::chrono::milliseconds(r.integer<std::int64_t>("stop_timeout_ms"));
    unit.killSession = r.boolean("kill_session");
    return unit;
}

// The slash is not in the set, so a checked name cannot lead out of the folder it is joined to.
bool unitNameCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == ':' ||
           c == '-' || c == '_' || c == '.' || c == '@';
}

} // namespace

// Gives a unit one spelling whether or not the suffix was typed: demo and demo.service both become
// demo.service, while demo.timer becomes demo.timer.service.
std::string checkedUnitName(std::string_view name) {
    std::string full(name);
    if (!full.ends_with(".service"))
        full += ".service";
    // The suffix alone is 8 characters long, so an empty name, which becomes just .service, is
    // refused.
    bool valid =
        full.size() > 8 && full.size() <= 255 && full.ends_with(".service") && full.front() != '.';
    for (char c : full)
        valid = valid && unitNameCharacter(c);
    if (!valid)
        throw FakeCommandFailure(1, "Invalid unit name \"" + std::string(name) + "\".");
    return full;
}

UnitStore::UnitStore(std::filesystem::path stateFolder) : state_(std::move(stateFolder)) {}

std::filesystem::path UnitStore::recordPath(const std::string& name) const {
    return state_ / "units" / (name + ".json");
}

std::filesystem::path UnitStore::logFile(const std::string& name) const {
    return state_ / "logs" / (name + ".log");
}

std::filesystem::path UnitStore::notifySocket(const std::string& name) const {
    return state_ / "notify" / name;
}

std::optional<UnitRecord> UnitStore::find(const std::string& name) const {
    return readStoredRecord(recordPath(name), name, [](const json::ObjectReader& r) {
        UnitRecord record;
        record.name = r.string("name");
        record.fragmentPath = r.string("fragment_path");
        record.enabled = r.boolean("enabled");
        // The key is absent when save had no loaded unit file to write, and the field then stays
        // empty.
        if (const auto loaded = r.optionalObject("loaded"))
            record.loaded = unitFileFromJSON(*loaded);
        record.badSetting = r.boolean("bad_setting");
        record.activeState = r.string("active_state");
        record.main = readMainProcess(r);
        return record;
    });
}

std::vector<UnitRecord> UnitStore::all() const {
    std::vector<UnitRecord> records;
    std::error_code error;
    // With the error code, a units folder that does not exist yet gives an empty list instead of
    // an exception.
    for (const auto& entry : std::filesystem::directory_iterator(state_ / "units", error)) {
        const std::string file = entry.path().filename().string();
        // Checked unit names never begin with a dot, so such files are not records. Cutting the 5
        // characters of .json turns demo.service.json back into demo.service.
        if (file.ends_with(".json") && !file.starts_with("."))
            if (auto record = find(file.substr(0, file.size() - 5)))
                records.push_back(std::move(*record));
    }
    // Directory order is unspecified; sorting by name makes the listing repeatable.
    std::sort(records.begin(), records.end(),
              [](const UnitRecord& a, const UnitRecord& b) { return a.name < b.name; });
    return records;
}

void UnitStore::save(const UnitRecord& record) const {
    boost::json::object o;
    o["name"] = record.name;
    o["fragment_path"] = record.fragmentPath.string();
    o["enabled"] = record.enabled;
    json::setIfPresent(o, "loaded", record.loaded, [](const auto& v) { return unitFileJSON(v); });
    o["bad_setting"] = record.badSetting;
    o["active_state"] = record.activeState;
    writeMainProcess(o, record.main);
    // Creates the state folder too if needed, and does nothing when both exist, so the first save
    // needs no setup.
    std::filesystem::create_directories(state_ / "units");
    const std::string text = json::write(o, json::WriteOptions::prettySorted());
    files::writeAtomically(recordPath(record.name), asBytes(text));
}

void UnitStore::remove(const std::string& name) const {
    // With the error code the call does not throw, and removing a name that has no record changes
    // nothing.
    std::error_code ignored;
    std::filesystem::remove(recordPath(name), ignored);
}

} // namespace pelko::standin
