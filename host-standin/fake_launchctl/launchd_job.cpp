/*
 * Turns property-list text into a LaunchdJob and keeps loaded jobs as JSON records on disk.
 * Reading runs in stages: the plist parser builds a tree, jobValueOf narrows it to the types a job
 * can hold, and launchdJobFromPropertyList matches keys and checks ranges. A refusal at any stage
 * leaves as a FakeCommandFailure with status 1, so no half-filled job is returned. The store holds
 * only its folder path, so find and all read the disk afresh, and find and save must agree on the
 * JSON field names.
 */
#include "host-standin/fake_launchctl/launchd_job.h"

#include "core/files/atomic_file.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"
#include "core/plist/property_list_reader.h"
#include "host-standin/fake_systemctl/fake_command_failure.h"
#include "host-standin/fake_systemctl/stored_record.h"

#include <algorithm>
#include <boost/json.hpp>
#include <charconv>
#include <cstdint>
#include <variant>

namespace pelko::standin {

namespace {

// Adds the prefix and the full stop, so callers pass a bare phrase: "Umask out of range" becomes
// "Property list: Umask out of range."
[[noreturn]] void refuse(const std::string& what) {
    throw FakeCommandFailure(1, "Property list: " + what + ".");
}

// The value types a job can hold, with integers as numbers.
struct JobValue {
    using Array = std::vector<JobValue>;
    using Dictionary = std::vector<std::pair<std::string, JobValue>>;
    // Integers and booleans are separate alternatives, so <integer>1</integer> is refused where a
    // boolean is wanted instead of being converted.
    std::variant<std::string, std::int64_t, bool, Array, Dictionary> value;
};

// Refuses anything the fake cannot honour faithfully: reals, data and dates, integers that do
// not fit exactly, and repeated keys (launchd would keep one of them).
JobValue jobValueOf(const plist::PropertyListValue& value) {
    using Kind = plist::PropertyListValue::Kind;
    switch (value.kind) {
    case Kind::text:
        return {value.value};
    case Kind::boolean:
        return {value.flag};
    // The parser hands integers over as plain text under Kind::other, told apart by element name,
    // so the conversion happens here.
    case Kind::other: {
        if (value.element != "integer")
            refuse("unsupported value type <" + value.element + ">");
        const std::string& text = value.value;
        std::int64_t number = 0;
        const auto [end, error] = std::from_chars(text.data(), text.data() + text.size(), number);
        // from_chars stops at the first character it cannot use and still reports success, hence
        // the test of `end`: "12x" and "12 " are refused, as are "+5" and 9223372036854775808, one
        // above the largest int64_t.
        if (text.empty() || error != std::errc() || end != text.data() + text.size())
            refuse("not an integer: " + text);
        return {number};
    }
    case Kind::array: {
        JobValue::Array items;
        for (const auto& item : value.items)
            items.push_back(jobValueOf(item));
        return {std::move(items)};
    }
    case Kind::dictionary: {
        JobValue::Dictionary entries;
        for (std::size_t i = 0; i < value.keys.size() && i < value.items.size(); ++i) {
            const std::string& name = value.keys[i];
            // Compared before the value is converted, so a repeated key is what gets reported even
            // when its second value is bad too.
            for (const auto& entry : entries)
                if (entry.first == name)
                    refuse("the key " + name + " appears twice");
            entries.emplace_back(name, jobValueOf(value.items[i]));
        }
        return {std::move(entries)};
    }
    }
    refuse("an unknown value");
}

// The parser reports failure through an empty result and `error`; this turns it into the exception
// the other refusals use. Only these syntax errors carry a byte offset.
JobValue readJobValue(std::string_view xml) {
    plist::PropertyListError error;
    const auto root = plist::parsePropertyList(asBytes(xml), &error);
    if (!root)
        throw FakeCommandFailure(1, "Property list at byte " + std::to_string(error.offset) + ": " +
                                        error.reason + ".");
    return jobValueOf(*root);
}

// Returns a reference into `value`, which must therefore outlive it. `key` and `kind` serve only
// the message, as in "RunAtLoad must be a boolean".
template <class T> const T& as(const JobValue& value, const std::string& key, const char* kind) {
    if (const T* found = std::get_if<T>(&value.value))
        return *found;
    refuse(key + " must be " + kind);
}

// Keys whose meaning the fake does not act on but which change nothing it reports.
bool acceptedWithoutEffect(std::string_view key) {
    // The values of these keys are not checked for type, so KeepAlive may be a boolean or a
    // dictionary.
    return key == "KeepAlive" || key == "ThrottleInterval" || key == "ProcessType";
}

} // namespace

// The label becomes a file name, so slashes are out, and the ban on a leading dot excludes "." and
// "..". Emptiness is tested first because front() needs at least one character.
bool validLaunchdLabel(std::string_view label) {
    if (label.empty() || label.size() > 255 || label.front() == '.')
        return false;
    return std::all_of(label.begin(), label.end(), [](char c) {
        return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') ||
               c == '.' || c == '_' || c == '-';
    });
}

// Keys may come in any order, and each is set at most once because repeated keys were refused
// earlier. Absent optional keys keep the defaults of LaunchdJob.
LaunchdJob launchdJobFromPropertyList(std::string_view xml) {
    const JobValue root = readJobValue(xml);
    const auto& entries = as<JobValue::Dictionary>(root, "the top level", "a dictionary");
    LaunchdJob job;
    bool hasLabel = false;
    for (const auto& [key, value] : entries) {
        if (key == "Label") {
            job.label = as<std::string>(value, key, "a string");
            hasLabel = true;
        } else if (key == "ProgramArguments") {
            for (const auto& item : as<JobValue::Array>(value, key, "an array"))
                job.programArguments.push_back(as<std::string>(item, key, "strings"));
        } else if (key == "EnvironmentVariables") {
            for (const auto& [name, text] : as<JobValue::Dictionary>(value, key, "a dictionary"))
                job.environment.emplace_back(name, as<std::string>(text, key, "strings"));
        } else if (key == "RunAtLoad") {
            job.runAtLoad = as<bool>(value, key, "a boolean");
        } else if (key == "AbandonProcessGroup") {
            job.abandonProcessGroup = as<bool>(value, key, "a boolean");
        } else if (key == "ExitTimeOut") {
            const auto seconds = as<std::int64_t>(value, key, "an integer");
            // Zero is allowed. The upper bound is one day, which is 86,400,000 once stored in
            // milliseconds.
            if (seconds < 0 || seconds > 86'400)
                refuse("ExitTimeOut out of range");
            job.exitTimeout = std::chrono::seconds(seconds);
        } else if (key == "Umask") {
            const auto mask = as<std::int64_t>(value, key, "an integer");
            // Property-list integers are decimal while the bound is octal: 0777 is 511, and a mask
            // of 077 is written as 63.
            if (mask < 0 || mask > 0777)
                refuse("Umask out of range");
            job.umask = static_cast<mode_t>(mask);
        } else if (!acceptedWithoutEffect(key)) {
            // An unknown key fails the load instead of being dropped, so a key newly used by an
            // installer must be handled above or added to acceptedWithoutEffect.
            refuse("unsupported key " + key);
        }
    }
    if (!hasLabel || !validLaunchdLabel(job.label))
        refuse("a Label of letters, digits and \"._-\" is required");
    // Only the first argument must be an absolute path, and whether that file exists is not looked
    // at here.
    if (job.programArguments.empty() || !job.programArguments.front().starts_with('/'))
        refuse("ProgramArguments must begin with an absolute path");
    return job;
}

LaunchdServiceStore::LaunchdServiceStore(std::filesystem::path stateFolder)
    : state_(std::move(stateFolder)) {}

// Does not check the label itself; callers must pass one that validLaunchdLabel accepts.
std::filesystem::path LaunchdServiceStore::recordPath(const std::string& label) const {
    return state_ / "services" / (label + ".json");
}

std::filesystem::path LaunchdServiceStore::logFile(const std::string& label) const {
    return state_ / "logs" / (label + ".log");
}

std::optional<LaunchdServiceRecord> LaunchdServiceStore::find(const std::string& label) const {
    // A malformed label reads as "not loaded", before any path is built from it.
    if (!validLaunchdLabel(label))
        return std::nullopt;
    return readStoredRecord(recordPath(label), label, [](const json::ObjectReader& r) {
        LaunchdServiceRecord record;
        record.path = r.string("path");
        record.job.label = r.string("label");
        record.job.programArguments =
            r.list("program_arguments", [](const boost::json::value& v, const std::string& at) {
                return json::readString(v, at);
            });
        const auto environment = r.object("environment");
        for (const auto& member : environment.raw())
            record.job.environment.emplace_back(std::string(member.key()),
                                                environment.string(member.key()));
        record.job.umask = static_cast<mode_t>(r.integer<std::uint16_t>("umask"));
        record.job.runAtLoad = r.boolean("run_at_load");
        record.job.abandonProcessGroup = r.boolean("abandon_process_group");
        record.job.exitTimeout =
            std::chrono::milliseconds(r.integer<std::int64_t>("exit_timeout_ms"));
        record.main = readMainProcess(r);
        return record;
    });
}

// Before the first save there is no services folder; the error_code overload then yields an empty
// range, so the result is an empty list. The order of records is whatever the directory gives.
std::vector<LaunchdServiceRecord> LaunchdServiceStore::all() const {
    std::vector<LaunchdServiceRecord> records;
    std::error_code error;
    for (const auto& entry : std::filesystem::directory_iterator(state_ / "services", error)) {
        const std::string file = entry.path().filename().string();
        if (file.ends_with(".json"))
            if (auto record = find(file.substr(0, file.size() - 5)))
                records.push_back(std::move(*record));
    }
    return records;
}

void LaunchdServiceStore::save(const LaunchdServiceRecord& record) const {
    boost::json::object o;
    o["path"] = record.path.string();
    o["label"] = record.job.label;
    boost::json::array arguments;
    for (const auto& argument : record.job.programArguments)
        arguments.emplace_back(argument);
    o["program_arguments"] = std::move(arguments);
    boost::json::object environment;
    // A JSON object holds one value per name; nothing is lost, since a property list with a
    // repeated variable is refused on loading.
    for (const auto& [name, value] : record.job.environment)
        environment[name] = value;
    o["environment"] = std::move(environment);
    o["umask"] = static_cast<std::uint64_t>(record.job.umask);
    o["run_at_load"] = record.job.runAtLoad;
    o["abandon_process_group"] = record.job.abandonProcessGroup;
    // Stored in milliseconds, as the field name says, so an ExitTimeOut of 20 becomes 20000 and
    // settings below a second survive the round trip.
    o["exit_timeout_ms"] = static_cast<std::int64_t>(record.job.exitTimeout.count());
    writeMainProcess(o, record.main);
    std::filesystem::create_directories(state_ / "services");
    files::writeAtomically(recordPath(record.job.label),
                           asBytes(json::write(o, json::WriteOptions::prettySorted())));
}

// An absent record is no error, and other failures are not reported to the caller. The job's log
// file stays.
void LaunchdServiceStore::remove(const std::string& label) const {
    std::error_code ignored;
    std::filesystem::remove(recordPath(label), ignored);
}

} // namespace pelko::standin
