// The session command list reader over any text, with room for fewer records than the limit so
// that the short-room path is reached too.
#include <cstddef>
#include <cstdint>
#include <pelko/json_input.h>
#include <pelko/session_commands.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> scratch(pelko_json_scratch_bound(size) + 8192);
    const uint32_t room = size % 2 == 0 ? PELKO_SESSION_COMMANDS_MAX : 4;
    std::vector<pelko_session_command> records(room);
    uint32_t source = 0;
    uint32_t count = 0;
    if (pelko_session_commands_parse(data, static_cast<ptrdiff_t>(size), scratch.data(),
                                     scratch.size(), &source, records.data(), room,
                                     &count) != PELKO_OK) {
        return 0;
    }
    // Every slice handed back is readable and within the limits the reader promises.
    for (uint32_t i = 0; i < count; ++i) {
        const pelko_session_command& record = records[i];
        if (record.name.length < 1 || record.name.length > PELKO_SESSION_COMMAND_NAME_MAX ||
            record.description.length > PELKO_SESSION_COMMAND_DESCRIPTION_MAX ||
            record.hint.length > PELKO_SESSION_COMMAND_HINT_MAX || record.name.data[0] == '/') {
            __builtin_trap();
        }
        for (const auto& bytes : {record.description, record.hint}) {
            for (ptrdiff_t j = 0; j < bytes.length; ++j)
                (void)bytes.data[j];
        }
    }
    return 0;
}
