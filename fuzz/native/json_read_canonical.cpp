// Any bytes through the canonical reading, in working memory from starved to ample: the codes
// are 0, 2 or 189; a value read is written again, and that text reads back to the same bytes.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/json_canonical.h>
#include <pelko/voice_turn.h>
#include <vector>

namespace {

// The value's compact form, through the tool-result writer: the message's "result" member.
std::vector<std::uint8_t> written(const std::uint8_t* text, std::size_t size) {
    std::vector<std::uint8_t> scratch(64 * size + 65536);
    pelko_native_bytes message{};
    if (pelko_voice_turn_write_result({nullptr, 0}, {nullptr, 0},
                                      {text, static_cast<std::ptrdiff_t>(size)}, scratch.data(),
                                      scratch.size(), &message) != PELKO_OK)
        std::abort();
    return std::vector<std::uint8_t>(message.data, message.data + message.length);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size < 1)
        return 0;
    const std::uint8_t* text = data + 1;
    const std::size_t length = size - 1;
    std::vector<std::uint8_t> memory((64 * length + 256) * data[0] / 255);
    pelko_json_allocator allocator{memory.data(), memory.size(), 0};
    pelko_json_canonical result{};
    pelko_json_read_canonical(&result, &allocator, text, length);
    if (result.code != 0 && result.code != 2 && result.code != 189)
        std::abort();
    if ((result.code == 0) != (result.value != nullptr) || allocator.used > memory.size())
        std::abort();
    if (result.code != 0 || length > 16384)
        return 0;
    const std::vector<std::uint8_t> first = written(text, length);
    if (first.empty())
        return 0;
    // {"call_id":"","name":"","result":VALUE}: the value alone is canonical already.
    constexpr std::size_t kHead = sizeof "{\"call_id\":\"\",\"name\":\"\",\"result\":" - 1;
    const std::vector<std::uint8_t> value(first.begin() + kHead, first.end() - 1);
    if (written(value.data(), value.size()) != first)
        std::abort();
    return 0;
}
