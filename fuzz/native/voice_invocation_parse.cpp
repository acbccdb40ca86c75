// Any tool name and argument bytes through the tool-call reader: the input is split at its first
// zero byte. An accepted call names one of the eight tools and every view lies inside the
// arguments or the scratch; a refused one leaves the output as it was, and is never refused for
// room: the engine's scratch holds whatever any argument text can need.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/voice_tools.h>
#include <vector>

namespace {

bool inside(pelko_voice_bytes view, const std::uint8_t* base, std::size_t size) {
    if (view.length == 0)
        return true;
    if (view.data == nullptr)
        return false;
    const auto at = reinterpret_cast<std::uintptr_t>(view.data);
    const auto start = reinterpret_cast<std::uintptr_t>(base);
    return at >= start && view.length <= size && at - start <= size - view.length;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const auto* split = static_cast<const std::uint8_t*>(std::memchr(data, 0, size));
    const std::size_t name_length = split ? static_cast<std::size_t>(split - data) : size;
    const std::vector<std::uint8_t> name(data, data + name_length);
    const std::vector<std::uint8_t> arguments(split ? split + 1 : data + size, data + size);
    std::vector<std::uint8_t> scratch(PELKO_VOICE_SCRATCH);
    pelko_voice_invocation out;
    std::memset(&out, 0xA5, sizeof out);
    const pelko_status status = pelko_voice_invocation_parse({name.data(), name.size()},
                                                             {arguments.data(), arguments.size()},
                                                             scratch.data(), scratch.size(), &out);
    if (status != PELKO_OK) {
        pelko_voice_invocation untouched;
        std::memset(&untouched, 0xA5, sizeof untouched);
        if (status != PELKO_BAD_ARGUMENT || std::memcmp(&out, &untouched, sizeof out) != 0) {
            std::abort();
        }
        return 0;
    }
    if (out.tool >= PELKO_VOICE_TOOL_COUNT || out.is_read != (out.tool <= 2 ? 1u : 0u) ||
        out.secret > 1 || out.decision > 4 || out.how > 2) {
        std::abort();
    }
    const pelko_voice_bytes views[] = {out.agent,       out.text,    out.project, out.name,
                                       out.revision,    out.command, out.model,   out.effort,
                                       out.provider_id, out.variant, out.answers, out.computer,
                                       out.queued_task};
    for (const auto& view : views) {
        if (!inside(view, arguments.data(), arguments.size()) &&
            !inside(view, scratch.data(), scratch.size())) {
            std::abort();
        }
    }
    return 0;
}
