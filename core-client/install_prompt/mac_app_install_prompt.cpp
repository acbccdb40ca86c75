#include "core-client/install_prompt/mac_app_install_prompt.h"

#include "core/base/error.h"
#include "core/base/uuid.h"
#include "core/platform/pelko_copy.h"
#include "core/platform/user_directories.h"

#include <algorithm>
#include <system_error>
#include <unistd.h>

namespace pelko {
namespace {

namespace fs = std::filesystem;
using Prompt = MacAppInstallPrompt;

// The path as text without a trailing slash ("/a/b/" and "/a/./b" are "/a/b").
std::string standardised(const fs::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/')
        text.pop_back();
    return text;
}

bool isInside(const std::string& path, const fs::path& folder) {
    return path.starts_with(standardised(folder) + "/");
}

// Resolves every link that exists along the path, then standardises it.
std::string resolved(const fs::path& path) {
    std::error_code error;
    fs::path out = fs::weakly_canonical(path, error);
    return standardised(error ? path : out);
}

std::string lowered(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

} // namespace

const std::string_view MacAppInstallPrompt::kHelperScript = R"(#!/bin/sh
pid="$1"; dest="$2"; mount="$3"; dmg="$4"; loose="$5"
i=0
while kill -0 "$pid" 2>/dev/null && [ "$i" -lt 150 ]; do
  sleep 0.2
  i=$((i + 1))
done
open -n "$dest"
if [ -n "$mount" ] && [ -d "$mount" ]; then
  if ! /usr/bin/hdiutil detach "$mount" -quiet 2>/dev/null; then
    /usr/bin/hdiutil detach "$mount" -force -quiet 2>/dev/null || true
  fi
fi
if [ -n "$dmg" ] && [ -f "$dmg" ]; then
  /usr/bin/trash "$dmg" >/dev/null 2>&1 || true
fi
if [ -n "$loose" ] && [ -d "$loose" ]; then
  /usr/bin/trash "$loose" >/dev/null 2>&1 || true
fi
)";

Prompt::LaunchLocation MacAppInstallPrompt::launchLocation(const fs::path& bundle,
                                                           const fs::path& home) {
    const std::string path = standardised(bundle);
    if (path.starts_with("/Applications/") || isInside(path, home / "Applications"))
        return {LaunchLocation::InstalledInApplications{}};
    if (path.find("/AppTranslocation/") != std::string::npos)
        return {LaunchLocation::Translocated{}};
    if (path.starts_with("/Volumes/")) {
        const fs::path whole(path);
        std::vector<fs::path> parts(whole.begin(), whole.end());
        if (parts.size() >= 3)
            return {LaunchLocation::DiskImage{fs::path("/Volumes") / parts[2]}};
    }
    if (isInside(path, home / "Downloads"))
        return {LaunchLocation::Downloads{}};
    return {LaunchLocation::Other{}};
}

std::vector<Prompt::MountedInstaller> MacAppInstallPrompt::parseMountedInstallers(ByteView list) {
    std::vector<MountedInstaller> out;
    auto root = plist::parsePropertyList(list);
    if (!root)
        return out;
    const auto* images = root->find("images");
    if (!images || !images->array())
        return out;
    for (const auto& image : *images->array()) {
        if (!image.isDictionary())
            return {};
    }
    for (const auto& image : *images->array()) {
        std::optional<fs::path> imagePath;
        if (const auto* path = image.find("image-path"); path && path->text())
            imagePath = fs::path(*path->text());
        const auto* entities = image.find("system-entities");
        if (!entities || !entities->array())
            continue;
        bool dictionaries = true;
        for (const auto& entity : *entities->array())
            dictionaries = dictionaries && entity.isDictionary();
        if (!dictionaries)
            continue;
        for (const auto& entity : *entities->array()) {
            const auto* mount = entity.find("mount-point");
            if (mount && mount->text() && !mount->text()->empty())
                out.push_back({fs::path(*mount->text()), imagePath});
        }
    }
    return out;
}

std::vector<Prompt::MountedInstaller> MacAppInstallPrompt::mountedInstallers(const System& system) {
    if (!system.runProcess)
        return {};
    auto result = system.runProcess(std::string(kDiskUtility), {"info", "-plist"});
    if (!result || result->status != 0)
        return {};
    return parseMountedInstallers(ByteView(
        reinterpret_cast<const std::uint8_t*>(result->output.data()), result->output.size()));
}

std::optional<Prompt::MountedInstaller>
MacAppInstallPrompt::matchInstaller(const std::vector<MountedInstaller>& installers,
                                    const std::optional<fs::path>& mountPoint,
                                    std::string_view volumeName) {
    if (mountPoint) {
        const std::string wanted = standardised(*mountPoint);
        for (const auto& installer : installers) {
            if (standardised(installer.mountPoint) == wanted)
                return installer;
        }
    }
    const std::string spaced = std::string(volumeName) + " ";
    for (const auto& installer : installers) {
        const std::string last = fs::path(standardised(installer.mountPoint)).filename().string();
        if (last == volumeName || last.starts_with(spaced))
            return installer;
    }
    return std::nullopt;
}

std::optional<fs::path> MacAppInstallPrompt::trashableImage(const std::optional<fs::path>& image,
                                                            const fs::path& home) {
    if (!image)
        return std::nullopt;
    const std::string path = resolved(*image);
    if (lowered(fs::path(path).extension().string()) != ".dmg")
        return std::nullopt;
    const fs::path realHome = resolved(home);
    if (!isInside(path, realHome / "Downloads") && !isInside(path, realHome / "Desktop"))
        return std::nullopt;
    std::error_code error;
    const auto status = fs::symlink_status(path, error);
    if (!error && (fs::is_symlink(status) ||
                   (status.type() != fs::file_type::not_found && !fs::is_regular_file(status))))
        return std::nullopt;
    return fs::path(path);
}

std::vector<std::string> MacAppInstallPrompt::helperArguments(pid_t process,
                                                              const fs::path& destination,
                                                              const std::string& mountPoint,
                                                              const std::string& image,
                                                              const std::string& looseBundle) {
    return {"-c",
            std::string(kHelperScript),
            std::string(kHelperName),
            std::to_string(process),
            destination.string(),
            mountPoint,
            image,
            looseBundle};
}

void MacAppInstallPrompt::moveToApplications(const fs::path& bundle,
                                             const std::optional<MountedInstaller>& installer,
                                             bool trashOriginal, System& system) {
    if (!system.runProcess || !system.startProcess)
        return;
    std::error_code ignored;
    fs::path target = system.systemApplications;
    if (::access(target.c_str(), W_OK) != 0) {
        target = system.home / "Applications";
        fs::create_directories(target, ignored);
    }
    const fs::path name = fs::path(standardised(bundle)).filename();
    const fs::path destination = target / name;
    const fs::path staging = target / ("." + name.string() + ".install-" + Uuid::random().string());

    auto copied = system.runProcess(std::string(kCopyTool), {bundle.string(), staging.string()});
    if (copied && copied->status == 0) {
        bool placed = false;
        if (fs::exists(fs::symlink_status(destination, ignored))) {
            // Replaced as one step for the folder: the old copy goes aside, the new one takes
            // its name, and the old one is put back if that fails.
            const fs::path aside =
                target / ("." + name.string() + ".replaced-" + Uuid::random().string());
            std::error_code error;
            fs::rename(destination, aside, error);
            if (!error) {
                fs::rename(staging, destination, error);
                if (error)
                    fs::rename(aside, destination, ignored);
                else
                    placed = true;
                fs::remove_all(aside, ignored);
            }
        } else {
            std::error_code error;
            fs::rename(staging, destination, error);
            placed = !error;
        }
        if (placed) {
            const std::string mount = installer ? installer->mountPoint.string() : std::string();
            const auto image =
                installer ? trashableImage(installer->imagePath, system.home) : std::nullopt;
            const bool started = system.startProcess(
                std::string(kShell),
                helperArguments(system.processID, destination, mount,
                                image ? image->string() : std::string(),
                                trashOriginal ? bundle.string() : std::string()));
            if (started && system.terminate)
                system.terminate();
        }
    }
    fs::remove_all(staging, ignored);
}

void MacAppInstallPrompt::runHere(std::string_view displayName, System& system) {
    if (!system.showAlert)
        return;
    const LaunchLocation location = launchLocation(system.bundle, system.home);
    const std::string name(displayName);

    auto offerMove = [&](const std::optional<MountedInstaller>& installer, bool trashOriginal) {
        const Alert alert{PelkoCopy::moveAppToApplicationsTitle_000001(name),
                          PelkoCopy::moveAppToApplicationsBody_000002(name),
                          {"Move to Applications", "Not Now"}};
        if (system.showAlert(alert) == 0)
            moveToApplications(system.bundle, installer, trashOriginal, system);
    };

    if (const auto* image = std::get_if<LaunchLocation::DiskImage>(&location.value)) {
        // Only a volume listed as a mounted image is ever handed on for detaching.
        offerMove(matchInstaller(mountedInstallers(system), image->mountPoint, kVolumeName), false);
        return;
    }
    if (std::holds_alternative<LaunchLocation::Translocated>(location.value)) {
        offerMove(matchInstaller(mountedInstallers(system), std::nullopt, kVolumeName), false);
        return;
    }
    if (std::holds_alternative<LaunchLocation::Downloads>(location.value)) {
        offerMove(matchInstaller(mountedInstallers(system), std::nullopt, kVolumeName), true);
        return;
    }
    if (!std::holds_alternative<LaunchLocation::InstalledInApplications>(location.value))
        return;

    const auto installer = matchInstaller(mountedInstallers(system), std::nullopt, kVolumeName);
    if (!installer)
        return;
    const auto image = trashableImage(installer->imagePath, system.home);
    std::error_code ignored;
    if (!image || !fs::exists(*image, ignored))
        return;
    std::vector<std::string> dismissed;
    try {
        dismissed = system.defaults.stringArray(kDismissedImagesKey).value_or(dismissed);
    } catch (const Error&) {
    }
    const std::string imageText = image->string();
    if (std::find(dismissed.begin(), dismissed.end(), imageText) != dismissed.end())
        return;

    const Alert alert{PelkoCopy::moveInstallerToTrashTitle_000004(name),
                      PelkoCopy::moveInstallerToTrashBody_000005(name),
                      {"Eject and Move to Trash", "Keep"}};
    if (system.showAlert(alert) == 0) {
        (void)system.runProcess(std::string(kDiskUtility),
                                {"detach", installer->mountPoint.string(), "-quiet"});
        if (system.moveToTrash)
            (void)system.moveToTrash(*image);
        return;
    }
    try {
        system.defaults.update([&](boost::json::object& values) {
            boost::json::array paths;
            if (const auto* stored = values.if_contains(kDismissedImagesKey);
                stored && stored->is_array())
                paths = stored->get_array();
            for (const auto& path : paths) {
                if (path.is_string() && path.get_string() == imageText)
                    return;
            }
            paths.emplace_back(imageText);
            values[kDismissedImagesKey] = std::move(paths);
        });
    } catch (const Error&) {
        // The owner is asked again next time.
    }
}

void MacAppInstallPrompt::run(std::string_view displayName, System& system) {
#if defined(__APPLE__)
    runHere(displayName, system);
#else
    (void)displayName;
    (void)system;
#endif
}

MacAppInstallPrompt::System MacAppInstallPrompt::System::current() {
    System system(platform::UserDefaults::standard());
    system.home = platform::homeDirectory();
    system.processID = ::getpid();
    std::error_code ignored;
    // The bundle is the folder ending in ".app" that holds this program, if any.
    fs::path executable = fs::read_symlink("/proc/self/exe", ignored);
    for (fs::path p = executable; !p.empty() && p != p.root_path(); p = p.parent_path()) {
        if (p.extension() == ".app") {
            system.bundle = p;
            break;
        }
    }
    return system;
}

} // namespace pelko
