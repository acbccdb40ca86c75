#pragma once

// One installation of the host daemon as a per-user service: its name, where the daemon, its
// record and lock live, where the service manager reads the definition, which service manager
// is used, the security policy handed to the daemon, and the user it belongs to. Every service
// operation is built from one of these; nothing is checked on disk here.
//
//   auto config = HostServiceConfiguration::create("sh.pelko.host",
//                                                   {.platform = HostServicePlatform::linux});
//   config.definitionURL();   // ~/.config/systemd/user/sh.pelko.host.service

#include "host-installation/service/host_service_platform.h"
#include "host-installation/service/host_service_security_policy.h"

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

struct HostServiceConfigurationOptions {
    std::optional<std::filesystem::path> installDirectory = std::nullopt;
    std::optional<std::filesystem::path> configurationDirectory = std::nullopt;
    std::optional<HostServicePlatform> platform = std::nullopt; // absent: macOS
    std::optional<HostStoreKeyPolicy> storeKey = std::nullopt;
    std::optional<HostServiceSecurityPolicy> security = std::nullopt;
    // Absent: the process's real user id. Tests name one to check the launchd target.
    std::optional<std::uint32_t> userID = std::nullopt;
};

class HostServiceConfiguration {
  public:
    static constexpr std::string_view kDefaultName = "sh.pelko.host";

    // Throws HostServiceError `invalid` for a name outside the rule, for project confinement on
    // Linux, and for a directory that is not an absolute path without control characters.
    static HostServiceConfiguration create(std::string_view name,
                                           const HostServiceConfigurationOptions& options = {});

    // "sh.pelko.host", then any number of "." or "-" segments of ASCII letters, digits and "-".
    static bool isServiceName(std::string_view name);

    // The daemon's default state folder, the same for both platforms.
    static std::filesystem::path defaultStateDirectory();
    static std::filesystem::path defaultInstallDirectory(HostServicePlatform platform);
    static std::filesystem::path defaultConfigurationDirectory(HostServicePlatform platform);

    const HostServiceSecurityPolicy& security() const { return security_; }
    const std::string& name() const { return name_; }
    const std::filesystem::path& installDirectory() const { return installDirectory_; }
    const std::filesystem::path& configurationDirectory() const { return configurationDirectory_; }
    HostServicePlatform platform() const { return platform_; }
    std::uint32_t userID() const { return userID_; }

    std::filesystem::path executableURL() const { return installDirectory_ / "pelko-host"; }
    std::filesystem::path recordURL() const { return installDirectory_ / "service.json"; }
    std::filesystem::path updateRecordURL() const { return installDirectory_ / "update.json"; }
    std::filesystem::path lockURL() const { return installDirectory_ / ".lock"; }
    std::filesystem::path definitionURL() const;
    // launchd: "gui/<uid>/<name>"; systemd: the definition's file name.
    std::string serviceTarget() const;
    // launchd only: "gui/<uid>".
    std::string launchdDomain() const;

    friend bool operator==(const HostServiceConfiguration&,
                           const HostServiceConfiguration&) = default;

  private:
    HostServiceConfiguration() = default;

    HostServiceSecurityPolicy security_;
    std::string name_;
    std::filesystem::path installDirectory_;
    std::filesystem::path configurationDirectory_;
    HostServicePlatform platform_ = HostServicePlatform::macOS;
    std::uint32_t userID_ = 0;
};

} // namespace pelko
