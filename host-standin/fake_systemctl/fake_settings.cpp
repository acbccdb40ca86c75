/*
 * Reads the settings that shape a fake's answers and applies them around a command.
 * readFakeSettings() turns settings.json into a FakeSettings, checking key names at the top level
 * and within each command's object; answerUnderSettings() then looks up the command by name and
 * decides whether to wait, to fail at once or to run the given function. Failures while reading
 * are thrown as FakeCommandFailure, whereas those thrown by the function that acts come back as an
 * ordinary result.
 */
#include "host-standin/fake_systemctl/fake_settings.h"

#include "core/json/json_error.h"
#include "core/json/json_reader.h"
#include "host-standin/fake_systemctl/fake_command_failure.h"

#include <array>
#include <fstream>
#include <sstream>
#include <thread>

namespace pelko::standin {

namespace {

// Compares names exactly and throws at the first member that is not in the list. A new setting
// must be added to the caller's array as well as read, or files that use it are refused.
template <std::size_t N>
void refuseUnknownKeys(const json::ObjectReader& reader,
                       const std::array<std::string_view, N>& known) {
    for (const auto& member : reader.raw()) {
        bool found = false;
        for (auto key : known)
            found = found || key == member.key();
        if (!found)
            throw FakeCommandFailure(1, "Unknown fake setting \"" + reader.pathOf(member.key()) +
                                            "\".");
    }
}

std::chrono::milliseconds milliseconds(const json::ObjectReader& reader, std::string_view key) {
    return std::chrono::milliseconds(reader.integer<std::uint32_t>(key));
}

FakeCommandSettings commandSettings(const json::ObjectReader& reader) {
    refuseUnknownKeys(reader,
                      std::array<std::string_view, 4>{"delay_ms", "status", "text", "unparseable"});
    FakeCommandSettings settings;
    if (reader.has("delay_ms"))
        settings.delay = milliseconds(reader, "delay_ms");
    settings.status = reader.optionalInteger<std::uint8_t>("status");
    // An absent status is an empty optional, which does not equal 0, so this refuses just an
    // explicit 0. A status that is present therefore means failure, which answerUnderSettings()
    // relies on.
    if (settings.status == 0)
        throw FakeCommandFailure(1, "The fake setting \"" + reader.pathOf("status") +
                                        "\" must not be 0.");
    settings.text = reader.optionalString("text").value_or("");
    settings.unparseable = reader.optionalBoolean("unparseable").value_or(false);
    return settings;
}

} // namespace

const FakeCommandSettings* FakeSettings::command(std::string_view name) const {
    const auto found = commands.find(name);
    return found == commands.end() ? nullptr : &found->second;
}

FakeSettings readFakeSettings(const std::filesystem::path& stateFolder) {
    FakeSettings settings;
    std::ifstream file(stateFolder / "settings.json");
    // With no file the defaults stand: no timeout is overridden and no command is shaped.
    if (!file)
        return settings;
    std::stringstream text;
    text << file.rdbuf();
    try {
        const auto root = json::parse(text.str());
        const json::ObjectReader reader(root, "settings");
        refuseUnknownKeys(reader,
                          std::array<std::string_view, 4>{"start_timeout_ms", "stop_timeout_ms",
                                                          "print_unsupported_domain", "commands"});
        if (reader.has("start_timeout_ms"))
            settings.startTimeout = milliseconds(reader, "start_timeout_ms");
        if (reader.has("stop_timeout_ms"))
            settings.stopTimeout = milliseconds(reader, "stop_timeout_ms");
        settings.printUnsupportedDomain =
            reader.optionalBoolean("print_unsupported_domain").value_or(false);
        if (const auto commands = reader.optionalObject("commands"))
            for (const auto& member : commands->raw())
                settings.commands.emplace(std::string(member.key()),
                                          commandSettings(commands->object(member.key())));
    } catch (const json::JsonError& error) {
        // Covers errors of the JSON layer. The refusals thrown above for unknown keys or a zero
        // status are of another type and pass through with their own text.
        throw FakeCommandFailure(1, "Cannot read the fake's settings.json: " + error.description());
    }
    return settings;
}

FakeCommandResult answerUnderSettings(const FakeSettings& settings, std::string_view command,
                                      const std::function<FakeCommandResult()>& act) {
    const FakeCommandSettings* shaped = settings.command(command);
    if (shaped && shaped->delay.count() > 0)
        std::this_thread::sleep_for(shaped->delay);
    // A forced status returns before act() is called, so the command changes nothing. With status
    // 3 and text "bus gone" the result is 3, an empty out and "bus gone" plus a newline in err; an
    // empty text prints no line at all.
    if (shaped && shaped->status)
        return {*shaped->status, {}, shaped->text.empty() ? std::string() : shaped->text + "\n"};
    FakeCommandResult result;
    try {
        result = act();
    } catch (const FakeCommandFailure& failure) {
        result = {failure.status(), {}, std::string(failure.what()) + "\n"};
    }
    // The status is kept even when act() failed: a failure with status 5 still ends with 5, but
    // its message gives way to the unparseable text on standard output.
    if (shaped && shaped->unparseable) {
        result.out = kUnparseableOutput;
        result.err.clear();
    }
    return result;
}

} // namespace pelko::standin
