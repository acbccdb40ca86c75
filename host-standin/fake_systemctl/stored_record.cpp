/*
 * Loads a record file as text and converts its optional "main" object to and from a process
 * identity.
 */
#include "host-standin/fake_systemctl/stored_record.h"

#include <fstream>
#include <sstream>

namespace pelko::standin {

// A file that cannot be opened counts as absent, while an existing empty file gives an empty
// string.
std::optional<std::string> readStoredRecordText(const std::filesystem::path& path) {
    std::ifstream file(path);
    if (!file)
        return std::nullopt;
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

std::optional<ProcessIdentity> readMainProcess(const json::ObjectReader& record) {
    const auto main = record.optionalObject("main");
    if (!main)
        return std::nullopt;
    return ProcessIdentity{main->integer<pid_t>("pid"), main->integer<std::uint64_t>("start_time")};
}

// Without a process the object stays untouched, and readMainProcess takes a missing "main" as no
// process.
void writeMainProcess(boost::json::object& record, const std::optional<ProcessIdentity>& main) {
    if (main)
        record["main"] = boost::json::object{{"pid", main->pid}, {"start_time", main->startTime}};
}

} // namespace pelko::standin
