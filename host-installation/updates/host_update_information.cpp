/*
 * Reads the application's information list and picks the update settings out of it, treating bad
 * input as absent settings and not as an error.
 */
#include "host-installation/updates/host_update_information.h"

#include "core/base/error.h"
#include "core/files/atomic_file.h"
#include "core/json/json_error.h"
#include "core/json/json_reader.h"

#include <boost/url/parse.hpp>

namespace pelko {

boost::json::object readInformationList(const std::filesystem::path& file) {
    try {
        const auto bytes = files::readChecked(file, kInformationListLimit);
        auto value = json::parse(bytes);
        if (value.is_object())
            return std::move(value.as_object());
    } catch (const Error&) {
        // Missing or unreadable: the application runs without the settings.
    }
    // Valid JSON that is not an object, such as [1], also ends here.
    return {};
}

std::optional<HostUpdateController::Settings>
updateSettingsFrom(const boost::json::object& information, std::int64_t carriedBuild,
                   std::string target) {
    const auto* feed = information.if_contains(kUpdateFeedInformationKey);
    if (!feed || !feed->is_string() || !boost::urls::parse_absolute_uri(feed->get_string()))
        return std::nullopt;
    const auto* key = information.if_contains(kUpdatePublicKeyInformationKey);
    if (!key || !key->is_string())
        return std::nullopt;
    HostUpdateController::Settings settings;
    settings.feedURL = std::string(feed->get_string());
    // The key is not decoded here: "AAAA" passes, and HostUpdateController::make then refuses it
    // because it decodes to three bytes.
    settings.publicKey = std::string(key->get_string());
    settings.carriedBuild = carriedBuild;
    settings.target = std::move(target);
    // teamID keeps the default from Settings, so the list cannot choose it.
    return settings;
}

} // namespace pelko
