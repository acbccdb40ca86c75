// The hello body around a request id of any bytes: a refused id writes nothing, an accepted one
// gives JSON that reads back as the same id, and the body never overruns the capacity given.
#include <cstdlib>
#include <cstring>
#include <pelko/hello.h>
#include <pelko/json_input.h>
#include <vector>

namespace {

void require(bool ok) {
    if (!ok)
        std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static std::vector<uint8_t> out(1024);
    const auto id_length = static_cast<ptrdiff_t>(size);
    ptrdiff_t out_length = -1;
    const pelko_status s = pelko_compat_hello(data, id_length, out.data(),
                                              static_cast<ptrdiff_t>(out.size()), &out_length);
    uint8_t utf8 = 0;
    require(pelko_utf8_valid(data, id_length, &utf8) == PELKO_OK);
    if (size < 1 || size > 64 || utf8 == 0) {
        require(s == PELKO_BAD_ARGUMENT && out_length == -1);
        return 0;
    }
    require(s == PELKO_OK && out_length > 0 && static_cast<size_t>(out_length) <= out.size());

    static std::vector<uint8_t> scratch(pelko_json_scratch_bound(out.size()));
    const pelko_json_value* root = nullptr;
    require(pelko_json_parse(scratch.data(), scratch.size(), out.data(), out_length, &root) == 0);
    const uint8_t* text = nullptr;
    ptrdiff_t text_length = 0;
    require(pelko_json_string_member(root, reinterpret_cast<const uint8_t*>("id"), 2, &text,
                                     &text_length) == 0);
    require(text_length == id_length && std::memcmp(text, data, size) == 0);
    require(pelko_json_string_member(root, reinterpret_cast<const uint8_t*>("op"), 2, &text,
                                     &text_length) == 0);
    require(text_length == 5 && std::memcmp(text, "hello", 5) == 0);

    // One byte short is refused, and the bytes past the capacity are never touched.
    std::vector<uint8_t> tight(static_cast<size_t>(out_length), 0xEE);
    ptrdiff_t tight_length = -1;
    require(pelko_compat_hello(data, id_length, tight.data(), out_length - 1, &tight_length) ==
                PELKO_OUTPUT_TOO_SMALL &&
            tight.back() == 0xEE);
    return 0;
}
