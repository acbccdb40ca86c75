/*
 * Turns a text into a list of slash commands through the native reader, retrying with larger
 * scratch memory while the reader reports too little room. The records it fills are copied into
 * owned strings, so the result outlives the scratch and the input. The JSON form is built last,
 * from the finished commands.
 */
#include "core/terminal/session_commands.h"

#include "core/base/utf8.h"
#include "core/errors/noise_error.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace pelko {
namespace {

// A slice that is empty, null or not UTF-8 reads as the empty text.
std::string textOf(const pelko_native_bytes& bytes) {
    if (bytes.data == nullptr || bytes.length < 1)
        return {};
    const ByteView view(bytes.data, static_cast<std::size_t>(bytes.length));
    return isValidUTF8(view) ? toString(view) : std::string();
}

boost::json::value announcedJson(const CoreSessionCommands::List& list) {
    boost::json::array commands;
    for (const auto& command : list.commands) {
        commands.push_back(boost::json::object{
            {"name", command.name}, {"description", command.description}, {"hint", command.hint}});
    }
    return boost::json::object{
        {"source", list.source == CoreSessionCommands::Source::acp ? "acp" : "claude"},
        {"commands", std::move(commands)}};
}

} // namespace

std::vector<std::size_t> CoreSessionCommands::scratchSizes(std::size_t length) {
    // A text of 20,000 bytes gives 80,000, 320,000 and 1,280,000; one of 1,000 bytes gives just
    // 65,536, already above 64,000.
    std::vector<std::size_t> sizes{4 * std::max<std::size_t>(length, 16384)};
    // Grows only while the scratch is below 64 times the text, so a text never makes the reader
    // ask for more than that.
    while (sizes.back() < 64 * length)
        sizes.push_back(sizes.back() * 4);
    return sizes;
}

CoreSessionCommands::Command CoreSessionCommands::commandOf(const pelko_session_command& record) {
    return {textOf(record.name), textOf(record.description), textOf(record.hint)};
}

std::optional<CoreSessionCommands::List> CoreSessionCommands::parse(ByteView text) {
    const std::size_t length = text.size();
    std::vector<pelko_session_command> records;
    std::vector<std::uint8_t> scratch;
    std::uint32_t source = PELKO_SESSION_COMMANDS_NO_LIST;
    std::uint32_t count = 0;
    pelko_status status = PELKO_OK;
    for (const std::size_t scratchSize : scratchSizes(length)) {
        scratch.assign(scratchSize, 0);
        // Each try starts from blank records, so nothing from a failed one remains.
        records.assign(PELKO_SESSION_COMMANDS_MAX, pelko_session_command{});
        status = pelko_session_commands_parse(text.data(), static_cast<std::ptrdiff_t>(length),
                                              scratch.data(), scratch.size(), &source,
                                              records.data(), PELKO_SESSION_COMMANDS_MAX, &count);
        if (status != PELKO_OUTPUT_TOO_SMALL)
            break;
    }
    // If even the largest scratch was too small, that status is still set and is checked here like
    // another refusal.
    NoiseError::check(status);
    // Rejecting other values first means the cast below can yield just the two named sources.
    if (source != PELKO_SESSION_COMMANDS_ACP && source != PELKO_SESSION_COMMANDS_CLAUDE)
        return std::nullopt;
    List list;
    list.source = static_cast<Source>(source);
    // The cap keeps the loop inside `records`, whatever count was reported.
    const std::uint32_t read = std::min<std::uint32_t>(count, PELKO_SESSION_COMMANDS_MAX);
    list.commands.reserve(read);
    for (std::uint32_t i = 0; i < read; ++i)
        list.commands.push_back(commandOf(records[i]));
    list.announced = announcedJson(list);
    return list;
}

} // namespace pelko
