#include "host-installation/setup/host_display_name.h"

#include "core/base/utf8.h"
#include "core/files/atomic_file.h"
#include "core/text/unicode_text.h"

#include <climits>
#include <unistd.h>
#include <vector>

namespace pelko {

namespace {

constexpr const char* kMachineInfo = "/etc/machine-info";
constexpr std::size_t kMachineInfoLimit = 65536;

std::optional<std::string> systemHostName() {
    std::vector<char> buffer(HOST_NAME_MAX + 1, '\0');
    if (::gethostname(buffer.data(), buffer.size()) != 0)
        return std::nullopt;
    buffer.back() = '\0';
    return std::string(buffer.data());
}

// One value as the shell reads it after "KEY=": quotes removed, escapes resolved.
std::string unquoted(std::string_view value) {
    std::string out;
    char quote = 0;
    for (std::size_t i = 0; i < value.size(); ++i) {
        char c = value[i];
        if (quote == '\'') {
            if (c == '\'')
                quote = 0;
            else
                out += c;
        } else if (c == '\\' && i + 1 < value.size()) {
            char next = value[i + 1];
            // Inside double quotes only these are escaped; elsewhere every character is.
            bool escapes =
                quote != '"' || next == '"' || next == '\\' || next == '$' || next == '`';
            if (escapes) {
                out += next;
                ++i;
            } else {
                out += c;
            }
        } else if (quote == '"') {
            if (c == '"')
                quote = 0;
            else
                out += c;
        } else if (c == '"' || c == '\'') {
            quote = c;
        } else {
            out += c;
        }
    }
    return out;
}

} // namespace

std::optional<std::string> HostDisplayName::prettyHostname(std::string_view machineInfo) {
    std::optional<std::string> found;
    while (!machineInfo.empty()) {
        auto end = machineInfo.find('\n');
        auto line = text::trimmingASCIISpace(machineInfo.substr(0, end));
        machineInfo.remove_prefix(end == std::string_view::npos ? machineInfo.size() : end + 1);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        auto equals = line.find('=');
        if (equals == std::string_view::npos ||
            text::trimmingASCIISpace(line.substr(0, equals)) != "PRETTY_HOSTNAME")
            continue;
        // The last assignment wins, as when the file is sourced.
        found = unquoted(text::trimmingASCIISpace(line.substr(equals + 1)));
    }
    if (found && found->empty())
        return std::nullopt;
    return found;
}

std::optional<std::string> HostDisplayName::sanitized(std::string_view text) {
    // Controls below U+0020 and U+007F are single bytes in UTF-8 and never part of another
    // character, so dropping the bytes drops exactly those scalars.
    std::string kept;
    kept.reserve(text.size());
    for (char c : text) {
        auto byte = static_cast<unsigned char>(c);
        if (byte >= 0x20 && byte != 0x7F)
            kept += c;
    }
    if (!isValidUTF8(kept))
        return std::nullopt;
    auto name = text::characterPrefix(text::trimmingSpaces(kept), kMaxBytes);
    if (name.empty())
        return std::nullopt;
    return std::string(name);
}

std::optional<std::string>
HostDisplayName::current(const std::filesystem::path& machineInfo,
                         const std::function<std::optional<std::string>()>& networkName) {
    files::ReadCheck check;
    check.limit = kMachineInfoLimit;
    check.requireOwner = false; // root's file; only one that others may rewrite is refused
    check.refuseOthersWrite = true;
    std::optional<std::string> name;
    try {
        Bytes bytes = files::readChecked(machineInfo, check);
        name = prettyHostname(
            std::string_view(reinterpret_cast<const char*>(bytes.data()), bytes.size()));
    } catch (const files::FileError&) {
        // No usable file: the network name serves, as on a system without a pretty name.
    }
    // A pretty name that cleans to nothing is no name: the network name is tried next.
    std::optional<std::string> cleaned = name ? sanitized(*name) : std::nullopt;
    if (cleaned)
        return cleaned;
    name = networkName();
    return name ? sanitized(*name) : std::nullopt;
}

std::optional<std::string> HostDisplayName::current() {
    return current(kMachineInfo, systemHostName);
}

} // namespace pelko
