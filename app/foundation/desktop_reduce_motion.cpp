/*
 * Answers whether to reduce motion by asking its sources in order and stopping at the first that
 * gives a readable yes or no. The environment variable says directly whether to reduce, while the
 * GTK key says whether to animate, so its answer is inverted. A missing file, key or readable
 * value comes back as an empty optional, which passes the question on to the next source.
 * desktop() fixes the configuration folder when the sources are made.
 */
#include "app/foundation/desktop_reduce_motion.h"

#include "core/text/unicode_text.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <fstream>
#include <sstream>

namespace pelko::app {

namespace fs = std::filesystem;

namespace {

std::string lowered(std::string_view text) {
    std::string out(text);
    // The lambda takes unsigned char because std::tolower is undefined for most negative values,
    // which a plain char can hold for non-ASCII bytes.
    std::transform(out.begin(), out.end(), out.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return out;
}

std::optional<bool> booleanText(std::string_view text) {
    const std::string value = lowered(text::trimmingASCIISpace(text));
    if (value == "1" || value == "true" || value == "yes")
        return true;
    if (value == "0" || value == "false" || value == "no")
        return false;
    return std::nullopt;
}

// A settings file is a few lines; anything larger is not one and is not read.
constexpr std::streamsize kSettingsLimit = 64 * 1024;

std::optional<std::string> smallFile(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    if (!file)
        return std::nullopt;
    std::string text(static_cast<std::size_t>(kSettingsLimit), '\0');
    file.read(text.data(), kSettingsLimit);
    // A file shorter than the buffer ends the read early, and gcount() still tells how many bytes
    // came.
    text.resize(static_cast<std::size_t>(file.gcount()));
    return text;
}

} // namespace

std::optional<bool> gtkEnableAnimations(std::string_view settingsIni) {
    std::optional<bool> found;
    bool inSettings = false;
    std::istringstream lines{std::string(settingsIni)};
    for (std::string raw; std::getline(lines, raw);) {
        const std::string_view line = text::trimmingASCIISpace(raw);
        if (line.empty() || line.front() == '#' || line.front() == ';')
            continue;
        if (line.front() == '[') {
            // Keys count only under this exact header; another group, such as [Other], switches
            // them off until [Settings] comes again.
            inSettings = line == "[Settings]";
            continue;
        }
        const auto equals = line.find('=');
        if (!inSettings || equals == std::string_view::npos)
            continue;
        if (text::trimmingASCIISpace(line.substr(0, equals)) == "gtk-enable-animations")
            found = booleanText(line.substr(equals + 1)); // the last one counts, as in GTK
    }
    return found;
}

DesktopReduceMotion::Sources DesktopReduceMotion::desktop() {
    Sources sources;
    sources.environment = [](std::string_view name) -> std::optional<std::string> {
        const char* value = std::getenv(std::string(name).c_str());
        if (value == nullptr)
            return std::nullopt;
        return std::string(value);
    };
    // A relative XDG_CONFIG_HOME counts as unset and HOME is tried; with neither absolute, the
    // folder stays empty and reduceMotion() skips the files.
    if (const char* config = std::getenv("XDG_CONFIG_HOME"); config != nullptr && config[0] == '/')
        sources.configHome = config;
    else if (const char* home = std::getenv("HOME"); home != nullptr && home[0] == '/')
        sources.configHome = fs::path(home) / ".config";
    return sources;
}

bool DesktopReduceMotion::reduceMotion() const {
    if (sources_.environment)
        if (auto value = sources_.environment("PELKO_REDUCE_MOTION"))
            if (auto reduce = booleanText(*value))
                return *reduce;
    // With no key in the gtk-4.0 file and gtk-enable-animations=0 in the gtk-3.0 one, the second
    // pass reads false and returns true.
    if (!sources_.configHome.empty())
        for (const char* folder : {"gtk-4.0", "gtk-3.0"})
            if (auto text = smallFile(sources_.configHome / folder / "settings.ini"))
                if (auto animations = gtkEnableAnimations(*text))
                    return !*animations;
    return false;
}

} // namespace pelko::app
