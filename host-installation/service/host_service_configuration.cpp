#include "host-installation/service/host_service_configuration.h"

#include "core/platform/strings_table.h"
#include "core/platform/user_directories.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"

#include <unistd.h>

namespace pelko {
namespace {

constexpr platform::LocalizedText kNameRule{"g.dbe91d8c8d2fa731237c",
                                            "Use a service name beginning with sh.pelko.host.",
                                            "HostServiceConfiguration: name."};

// The daemon's own option text; never translated.
constexpr std::string_view kLinuxConfinement = "--session-confinement state|none";

bool isSegmentCharacter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-';
}

} // namespace

bool HostServiceConfiguration::isServiceName(std::string_view name) {
    if (!name.starts_with(kDefaultName))
        return false;
    // Each segment is a "." or "-" and at least one letter, digit or hyphen. A hyphen both opens
    // and continues segments, so a greedy scan that starts a segment at every separator accepts
    // exactly what the pattern does.
    std::string_view rest = name.substr(kDefaultName.size());
    while (!rest.empty()) {
        if (rest.front() != '.' && rest.front() != '-')
            return false;
        rest.remove_prefix(1);
        std::size_t length = 0;
        while (length < rest.size() && isSegmentCharacter(rest[length]))
            ++length;
        if (length == 0)
            return false;
        rest.remove_prefix(length);
    }
    return true;
}

std::filesystem::path HostServiceConfiguration::defaultStateDirectory() {
    return platform::defaultCoreHostStateDirectory();
}

std::filesystem::path HostServiceConfiguration::defaultInstallDirectory(HostServicePlatform p) {
    if (p == HostServicePlatform::linux)
        return platform::homeDirectory() / ".local" / "libexec" / "pelko";
    return platform::pelkoDataDirectory() / "Service";
}

std::filesystem::path
HostServiceConfiguration::defaultConfigurationDirectory(HostServicePlatform p) {
    if (p == HostServicePlatform::linux)
        return platform::homeDirectory() / ".config" / "systemd" / "user";
    return platform::homeDirectory() / "Library" / "LaunchAgents";
}

HostServiceConfiguration
HostServiceConfiguration::create(std::string_view name,
                                 const HostServiceConfigurationOptions& options) {
    if (!isServiceName(name))
        throw HostServiceError::invalid(platform::localized(kNameRule));
    HostServiceConfiguration config;
    config.name_ = std::string(name);
    config.platform_ = options.platform.value_or(HostServicePlatform::macOS);
    if (options.security) {
        config.security_ = *options.security;
        if (config.platform_ == HostServicePlatform::linux &&
            config.security_.sessionConfinement == HostSessionConfinementPolicy::project)
            throw HostServiceError::invalid(std::string(kLinuxConfinement));
    }
    if (options.storeKey)
        config.security_.storeKey = *options.storeKey;
    config.userID_ = options.userID.value_or(static_cast<std::uint32_t>(::getuid()));
    config.installDirectory_ = HostServiceFiles::path(
        options.installDirectory.value_or(defaultInstallDirectory(config.platform_)));
    config.configurationDirectory_ = HostServiceFiles::path(
        options.configurationDirectory.value_or(defaultConfigurationDirectory(config.platform_)));
    return config;
}

std::filesystem::path HostServiceConfiguration::definitionURL() const {
    const char* suffix = platform_ == HostServicePlatform::linux ? ".service" : ".plist";
    return configurationDirectory_ / (name_ + suffix);
}

std::string HostServiceConfiguration::serviceTarget() const {
    if (platform_ == HostServicePlatform::linux)
        return definitionURL().filename().string();
    return launchdDomain() + "/" + name_;
}

std::string HostServiceConfiguration::launchdDomain() const {
    return "gui/" + std::to_string(userID_);
}

} // namespace pelko
