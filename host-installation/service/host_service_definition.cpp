#include "host-installation/service/host_service_definition.h"

#include "core/base/enum_names.h"
#include "core/platform/user_directories.h"
#include "host-installation/service/property_list_writer.h"
#include "host-installation/service_files/host_service_error.h"
#include "host-installation/service_files/host_service_files.h"
#include "host-installation/service_files/host_service_texts.h"

namespace pelko {
namespace {

constexpr std::string_view kLaunchdPath =
    "/opt/homebrew/bin:/usr/local/bin:/usr/bin:/bin:/usr/sbin:/sbin";

std::string systemdUnit(const HostServiceConfiguration& configuration,
                        const std::vector<std::string>& arguments) {
    std::string execStart = "ExecStart=:";
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        if (i > 0)
            execStart.push_back(' ');
        execStart += systemdQuoted(arguments[i]);
    }
    std::string unit = "[Unit]\n"
                       "Description=Pelko native host\n"
                       "\n"
                       "[Service]\n"
                       "Type=notify\n"
                       "NotifyAccess=main\n";
    unit += execStart + "\n";
    unit += "Environment=PELKO_SURVIVE_STOP=1\n"
            "Restart=on-failure\n"
            "RestartSec=5\n"
            "TimeoutStopSec=20\n"
            "KillMode=mixed\n"
            "UMask=0077\n"
            "StandardOutput=journal\n"
            "StandardError=journal\n";
    // The name rule admits nothing that needs quoting here.
    unit += "SyslogIdentifier=" + configuration.name() + "\n";
    unit += "\n"
            "[Install]\n"
            "WantedBy=default.target\n";
    return unit;
}

std::string launchdPropertyList(const HostServiceConfiguration& configuration,
                                const std::vector<std::string>& arguments) {
    PropertyListArray programArguments(arguments.begin(), arguments.end());
    PropertyListDictionary environment{
        {"HOME", platform::homeDirectory().string()},
        {"PATH", std::string(kLaunchdPath)},
        {"LANG", "en_US.UTF-8"},
        {"PELKO_SURVIVE_STOP", "1"},
    };
    PropertyListDictionary agent{
        {"Label", configuration.name()},
        {"ProgramArguments", std::move(programArguments)},
        {"RunAtLoad", true},
        {"KeepAlive", true},
        {"AbandonProcessGroup", true},
        {"ThrottleInterval", 5},
        {"ExitTimeOut", 20},
        {"Umask", 63}, // 0077
        {"ProcessType", "Background"},
        {"EnvironmentVariables", std::move(environment)},
    };
    return writePropertyList(std::move(agent));
}

} // namespace

std::vector<std::string> hostDaemonArguments(const HostServiceConfiguration& configuration,
                                             const HostServiceDefinitionInput& input) {
    std::vector<std::string> arguments{configuration.executableURL().string(), "--state-dir",
                                       input.stateDirectory.string()};
    if (input.security) {
        auto flags = input.security->daemonFlags();
        arguments.insert(arguments.end(), flags.begin(), flags.end());
    } else {
        arguments.emplace_back("--store-key");
        arguments.emplace_back(enumName(input.storeKey, kHostStoreKeyPolicyRaw));
    }
    if (input.relay) {
        arguments.emplace_back("--relay");
        arguments.push_back(*input.relay);
    }
    if (input.pushURL) {
        arguments.emplace_back("--push-url");
        arguments.push_back(*input.pushURL);
    }
    return arguments;
}

std::string systemdQuoted(std::string_view argument) {
    std::string quoted = "\"";
    for (char c : argument) {
        switch (c) {
        case '\\':
            quoted += "\\\\";
            break;
        case '"':
            quoted += "\\\"";
            break;
        case '%':
            quoted += "%%";
            break;
        default:
            quoted.push_back(c);
        }
    }
    quoted.push_back('"');
    return quoted;
}

Bytes serviceDefinition(const HostServiceConfiguration& configuration,
                        const HostServiceDefinitionInput& input) {
    const auto arguments = hostDaemonArguments(configuration, input);
    // A line break in a path would end the ExecStart line and start directives of its own.
    for (const auto& argument : arguments)
        if (HostServiceFiles::containsControlCharacter(argument))
            throw HostServiceError::invalid(platform::localized(host_service_texts::kPath));
    const std::string text = configuration.platform() == HostServicePlatform::linux
                                 ? systemdUnit(configuration, arguments)
                                 : launchdPropertyList(configuration, arguments);
    return Bytes(text.begin(), text.end());
}

} // namespace pelko
