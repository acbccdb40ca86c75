// The session control verdict over three arbitrary words: the input is split at its first two
// zero bytes (missing parts are empty). The verdict is 0 or 1, and 1 only for known words.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/session_control.h>
#include <string_view>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint8_t> copy(data, data + size);
    std::string_view rest(reinterpret_cast<const char*>(copy.data()), copy.size());
    std::string_view words[3];
    for (int i = 0; i < 3; ++i) {
        auto end = i < 2 ? rest.find('\0') : std::string_view::npos;
        words[i] = rest.substr(0, end);
        rest = end == std::string_view::npos ? std::string_view() : rest.substr(end + 1);
    }
    auto bytes = [](std::string_view s) { return reinterpret_cast<const uint8_t*>(s.data()); };
    uint32_t verdict = 7;
    pelko_status status = pelko_session_control_verdict(
        bytes(words[0]), static_cast<ptrdiff_t>(words[0].size()), bytes(words[1]),
        static_cast<ptrdiff_t>(words[1].size()), bytes(words[2]),
        static_cast<ptrdiff_t>(words[2].size()), &verdict);
    if (status != PELKO_OK) {
        if (status != PELKO_BAD_ARGUMENT || verdict != 7)
            std::abort();
        return 0;
    }
    if (verdict > 1 || (verdict == 1 && words[1] != "running"))
        std::abort();
    return 0;
}
