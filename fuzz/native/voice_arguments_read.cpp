// Any tool code and argument bytes through the argument reader, in the working areas the voice
// policy lends it (512 or 65,536 bytes): only its three answers, and a refusal leaves the output
// as it was. An accepted answer call's rewritten answers read again as the same answers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/voice_tools.h>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return 0;
    const std::uint32_t tool = data[0] % 10;
    std::vector<std::uint8_t> scratch((data[1] & 1) != 0 ? 512 : PELKO_VOICE_SCRATCH);
    const std::vector<std::uint8_t> arguments(data + 2, data + size);
    pelko_voice_invocation out;
    std::memset(&out, 0x3C, sizeof out);
    const std::uint32_t read = pelko_voice_arguments_read(
        tool, {arguments.data(), arguments.size()}, scratch.data(), scratch.size(), &out);
    if (read > PELKO_VOICE_READ_SCRATCH)
        std::abort();
    if (read != PELKO_VOICE_READ_OK) {
        pelko_voice_invocation untouched;
        std::memset(&untouched, 0x3C, sizeof untouched);
        if (std::memcmp(&out, &untouched, sizeof out) != 0)
            std::abort();
        return 0;
    }
    if (tool >= PELKO_VOICE_TOOL_COUNT || out.tool != tool)
        std::abort();
    if (tool == PELKO_VOICE_TOOL_ANSWER && out.decision == 3) {
        const std::string again =
            "{\"agent\":\"\",\"answers\":" +
            std::string(reinterpret_cast<const char*>(out.answers.data), out.answers.length) + "}";
        std::vector<std::uint8_t> second(PELKO_VOICE_SCRATCH);
        pelko_voice_invocation reread{};
        if (again.size() <= PELKO_VOICE_ARGUMENTS_MAX &&
            (pelko_voice_arguments_read(
                 tool, {reinterpret_cast<const std::uint8_t*>(again.data()), again.size()},
                 second.data(), second.size(), &reread) != PELKO_VOICE_READ_OK ||
             reread.answers.length != out.answers.length ||
             std::memcmp(reread.answers.data, out.answers.data, out.answers.length) != 0)) {
            std::abort();
        }
    }
    return 0;
}
