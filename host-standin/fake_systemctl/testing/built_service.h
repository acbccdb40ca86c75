/*
 * Sets up a service on disk for a test: it derives the configuration, creates the folders, copies
 * a test daemon into place if one is named and writes the definition file. The returned object
 * keeps the configuration and the completed input, so arguments can be computed from the same
 * values as the file.
 */
#pragma once

// A service definition made by the installer's own builder, with a tiny test daemon installed
// as the configuration's executable, so the fakes are tested against exactly what an
// installation hands them.

#include "host-installation/service/host_service_configuration.h"
#include "host-installation/service/host_service_definition.h"
#include "host-standin/fake_systemctl/testing/fake_service_managers.h"

#include <filesystem>
#include <fstream>
#include <string>
#include <string_view>

namespace pelko::test_support {

// Both methods compute their result on each call, so changing input after the build changes
// arguments() but not the file already written.
struct BuiltService {
    HostServiceConfiguration configuration;
    HostServiceDefinitionInput input;

    std::filesystem::path definition() const { return configuration.definitionURL(); }
    std::vector<std::string> arguments() const { return hostDaemonArguments(configuration, input); }
};

inline BuiltService buildService(const FakeServiceManagers& fakes, const std::string& name,
                                 HostServicePlatform platform, std::string_view daemon,
                                 HostServiceDefinitionInput input) {
    const auto configurationDirectory =
        fakes.home() /
        (platform == HostServicePlatform::linux ? ".config/systemd/user" : "Library/LaunchAgents");
    BuiltService built{HostServiceConfiguration::create(
                           name, {.installDirectory = fakes.home() / ".local/libexec" / name,
                                  .configurationDirectory = configurationDirectory,
                                  .platform = platform}),
                       std::move(input)};
    // Must come before serviceDefinition reads the input, so that the file and arguments() agree;
    // a value set by the caller is kept.
    if (!built.input.security)
        built.input.security = built.configuration.security();
    // Neither copy_file nor ofstream creates missing parent folders, so these have to exist first.
    std::filesystem::create_directories(built.configuration.installDirectory());
    std::filesystem::create_directories(configurationDirectory);
    std::filesystem::create_directories(built.input.stateDirectory);
    // An empty name copies nothing and leaves whatever is at the executable's path.
    if (!daemon.empty())
        std::filesystem::copy_file(FakeServiceManagers::testDaemon(daemon),
                                   built.configuration.executableURL(),
                                   std::filesystem::copy_options::overwrite_existing);
    const Bytes bytes = serviceDefinition(built.configuration, built.input);
    // The temporary stream is closed at the end of this statement, so the file's content is
    // flushed before the function returns.
    std::ofstream(built.definition(), std::ios::binary | std::ios::trunc)
        .write(reinterpret_cast<const char*>(bytes.data()),
               static_cast<std::streamsize>(bytes.size()));
    return built;
}

} // namespace pelko::test_support
