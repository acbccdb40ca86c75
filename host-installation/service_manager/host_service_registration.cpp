/*
 * Turns the captured output and exit status of a launchd or systemd query into a registration, an
 * empty result for an absent service, or an unavailable error. Both parsers split the output with
 * nonEmptyLines and work on views into the caller's result, copying just the path into what they
 * return. Absence is tested before general failure, because a missing service can come with a
 * non-zero status.
 */
#include "host-installation/service_manager/host_service_registration.h"

#include "core/platform/strings_table.h"
#include "core/text/unicode_text.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_manager/host_service_manager_texts.h"

#include <map>
#include <string_view>
#include <vector>

namespace pelko {

namespace {

// The views point into the given text, which has to outlive them. A last line without a newline is
// still returned.
std::vector<std::string_view> nonEmptyLines(std::string_view text) {
    std::vector<std::string_view> lines;
    while (!text.empty()) {
        auto end = text.find('\n');
        auto line = text.substr(0, end);
        if (!line.empty())
            lines.push_back(line);
        if (end == std::string_view::npos)
            break;
        text.remove_prefix(end + 1);
    }
    return lines;
}

bool contains(std::string_view text, std::string_view part) {
    return text.find(part) != std::string_view::npos;
}

} // namespace

std::optional<HostServiceRegistration> launchdRegistration(const HostServiceCommandResult& printed,
                                                           bool allowUnsupportedDomain) {
    const std::string_view output = printed.output;
    if (printed.status != 0) {
        // Status 125 alone is not enough: without the caller's permission and this exact text, the
        // checks below decide.
        if (printed.status == 125 && allowUnsupportedDomain &&
            contains(output, "Could not print domain: 125: Domain does not support specified "
                             "action"))
            return std::nullopt;
        if (contains(output, "Could not find service") || contains(output, "Could not find domain"))
            return std::nullopt;
        throw HostServiceError::unavailable(
            platform::localized(host_service_manager_texts::kLaunchdInspect));
    }
    constexpr std::string_view kPath = "path = ";
    for (auto line : nonEmptyLines(output)) {
        auto text = text::trimmingASCIISpace(line);
        if (!text.starts_with(kPath))
            continue;
        auto path = text.substr(kPath.size());
        if (path.empty())
            break;
        // The first path line wins: "  path = /a/b.plist" yields "/a/b.plist". The running state
        // is searched for in the whole output, not on this line.
        return HostServiceRegistration{std::string(path), contains(output, "state = running")};
    }
    throw HostServiceError::unavailable(
        platform::localized(host_service_manager_texts::kLaunchdPath));
}

std::optional<HostServiceRegistration> systemdRegistration(const HostServiceCommandResult& shown) {
    std::map<std::string_view, std::string_view> properties;
    for (auto line : nonEmptyLines(shown.output)) {
        auto equals = line.find('=');
        if (equals == std::string_view::npos)
            continue;
        // Splitting at the first '=' keeps later ones in the value, so "A=b=c" gives "b=c"; a
        // repeated key takes its last value.
        properties.insert_or_assign(line.substr(0, equals), line.substr(equals + 1));
    }
    auto property = [&](std::string_view key) -> std::optional<std::string_view> {
        auto found = properties.find(key);
        return found == properties.end() ? std::nullopt : std::optional(found->second);
    };
    if (property("LoadState") == "not-found")
        return std::nullopt;
    auto path = property("FragmentPath");
    if (shown.status != 0 || !path || path->empty())
        throw HostServiceError::unavailable(
            platform::localized(host_service_manager_texts::kSystemdRequired));
    // States in between, such as "activating", count as running.
    auto active = property("ActiveState").value_or("failed");
    return HostServiceRegistration{std::string(*path), active != "inactive" && active != "failed"};
}

} // namespace pelko
