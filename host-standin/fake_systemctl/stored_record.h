#pragma once

// The fakes keep each service as one JSON file in their state folder; both read and write
// those files the same way so a damaged file fails a command the same way in either fake.

#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "host-standin/fake_systemctl/fake_command_failure.h"
#include "host-standin/fake_systemctl/supervised_process.h"

#include <boost/json.hpp>
#include <filesystem>
#include <optional>
#include <string>
#include <type_traits>

namespace pelko::standin {

// The file's text, or nothing when the record was never written.
std::optional<std::string> readStoredRecordText(const std::filesystem::path& path);

// Reads the record at `path` with `read`; nothing when it is absent. A damaged record is a
// failed command naming it, as a real manager reports a corrupt state file.
template <class Read>
auto readStoredRecord(const std::filesystem::path& path, const std::string& name, Read read)
    -> std::optional<std::invoke_result_t<Read, const json::ObjectReader&>> {
    const auto text = readStoredRecordText(path);
    if (!text)
        return std::nullopt;
    try {
        const auto root = json::parse(*text);
        const json::ObjectReader r(root, name);
        return read(r);
    } catch (const json::JsonError& error) {
        throw FakeCommandFailure(1, "The fake's record of " + name +
                                        " is damaged: " + error.description());
    }
}

std::optional<ProcessIdentity> readMainProcess(const json::ObjectReader& record);
void writeMainProcess(boost::json::object& record, const std::optional<ProcessIdentity>& main);

} // namespace pelko::standin
