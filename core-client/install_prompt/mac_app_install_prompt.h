#pragma once

// The offer to move the application into Applications when it starts from its installer disk
// image, a translocated copy or Downloads, and to eject and trash the installer image once it
// runs from Applications. Everything that decides is a pure function; the system is reached
// through a process starter and an alert presenter handed in. On Linux `run` does nothing.
//
//   MacAppInstallPrompt::System system = MacAppInstallPrompt::System::current();
//   MacAppInstallPrompt::run("Pelko Host", system);

#include "core/platform/user_defaults.h"
#include "core/plist/property_list_reader.h"

#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <variant>
#include <vector>

namespace pelko {

struct MacAppInstallPrompt {
    static constexpr std::string_view kVolumeName = "Pelko";
    static constexpr std::string_view kDismissedImagesKey = "PelkoDismissedInstallerDMGPaths";
    static constexpr std::string_view kDiskUtility = "/usr/bin/hdiutil";
    static constexpr std::string_view kCopyTool = "/usr/bin/ditto";
    static constexpr std::string_view kShell = "/bin/sh";
    static constexpr std::string_view kHelperName = "pelko-install-move";
    // Waits for this process to end, opens the moved copy, detaches the installer volume and
    // trashes the image and the original bundle when given.
    static const std::string_view kHelperScript;

    struct LaunchLocation {
        struct DiskImage {
            std::filesystem::path mountPoint;
            friend bool operator==(const DiskImage&, const DiskImage&) = default;
        };
        struct InstalledInApplications {
            friend bool operator==(const InstalledInApplications&,
                                   const InstalledInApplications&) = default;
        };
        struct Translocated {
            friend bool operator==(const Translocated&, const Translocated&) = default;
        };
        struct Downloads {
            friend bool operator==(const Downloads&, const Downloads&) = default;
        };
        struct Other {
            friend bool operator==(const Other&, const Other&) = default;
        };
        std::variant<DiskImage, InstalledInApplications, Translocated, Downloads, Other> value;
        friend bool operator==(const LaunchLocation&, const LaunchLocation&) = default;
    };

    struct MountedInstaller {
        std::filesystem::path mountPoint;
        std::optional<std::filesystem::path> imagePath;
        friend bool operator==(const MountedInstaller&, const MountedInstaller&) = default;
    };

    struct ProcessResult {
        int status = 0;
        std::string output; // standard output
    };
    struct Alert {
        std::string title;
        std::string body;
        std::vector<std::string> buttons; // the first is the default
    };

    // What the prompt needs from the system, replaceable in tests.
    struct System {
        explicit System(platform::UserDefaults defaults) : defaults(std::move(defaults)) {}

        // Runs a program to its end; none when it could not be started.
        std::function<std::optional<ProcessResult>(const std::string& program,
                                                   const std::vector<std::string>& arguments)>
            runProcess;
        // Starts a program without waiting; false when it could not be started.
        std::function<bool(const std::string& program, const std::vector<std::string>& arguments)>
            startProcess;
        // Shows a modal alert; the index of the button chosen.
        std::function<std::size_t(const Alert&)> showAlert;
        std::function<bool(const std::filesystem::path&)> moveToTrash;
        std::function<void()> terminate;
        std::filesystem::path bundle;
        std::filesystem::path home;
        std::filesystem::path systemApplications = "/Applications";
        pid_t processID = 0;
        platform::UserDefaults defaults;

        // This process, its own bundle and home, and the standard defaults; the programs, alerts
        // and the Trash are left unset where the platform offers none (Linux).
        static System current();
    };

    static LaunchLocation launchLocation(const std::filesystem::path& bundle,
                                         const std::filesystem::path& home);
    // The mounted disk images as `hdiutil info -plist` lists them; empty on any failure.
    static std::vector<MountedInstaller> mountedInstallers(const System& system);
    static std::vector<MountedInstaller> parseMountedInstallers(ByteView propertyList);
    static std::optional<MountedInstaller>
    matchInstaller(const std::vector<MountedInstaller>& installers,
                   const std::optional<std::filesystem::path>& mountPoint,
                   std::string_view volumeName);
    // The image file to move to the Trash: a .dmg (any case) in Downloads or on the Desktop
    // once links are resolved, and not known to be anything but a regular file.
    static std::optional<std::filesystem::path>
    trashableImage(const std::optional<std::filesystem::path>& image,
                   const std::filesystem::path& home);
    // The helper's command line: shell, "-c", the script, its name, then its five values.
    static std::vector<std::string> helperArguments(pid_t process,
                                                    const std::filesystem::path& destination,
                                                    const std::string& mountPoint,
                                                    const std::string& image,
                                                    const std::string& looseBundle);

    static void moveToApplications(const std::filesystem::path& bundle,
                                   const std::optional<MountedInstaller>& installer,
                                   bool trashOriginal, System& system);
    // Shows at most one alert and reports nothing. Does nothing on Linux.
    static void run(std::string_view displayName, System& system);
    // The decisions of `run` whatever the platform (for macOS, and for tests).
    static void runHere(std::string_view displayName, System& system);
};

} // namespace pelko
