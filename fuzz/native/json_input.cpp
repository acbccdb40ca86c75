// The shared JSON step of every native reader: any bytes, a scratch of any size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <pelko/identifier.h>
#include <pelko/json_input.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // The first byte picks a scratch size, from starved to ample.
    const size_t bound = pelko_json_scratch_bound(size);
    const size_t scratch_size = size == 0 ? 0 : bound * data[0] / 255;
    std::vector<uint8_t> scratch(scratch_size);
    const pelko_json_value* root = nullptr;
    if (pelko_json_parse(scratch.data(), scratch.size(), data, static_cast<ptrdiff_t>(size),
                         &root) != 0) {
        return 0;
    }
    // Walk the whole tree and read every string member.
    std::vector<const pelko_json_value*> stack{root};
    while (!stack.empty()) {
        const pelko_json_value* value = stack.back();
        stack.pop_back();
        ptrdiff_t length = 0;
        const uint8_t* text = pelko_json_text(value, &length);
        for (ptrdiff_t i = 0; i < length; ++i)
            (void)text[i];
        for (const pelko_json_value* c = pelko_json_first(value); c != nullptr;
             c = pelko_json_next(c)) {
            ptrdiff_t name_length = 0;
            const uint8_t* name = pelko_json_name(c, &name_length);
            if (name != nullptr) {
                const uint8_t* member = nullptr;
                ptrdiff_t member_length = 0;
                (void)pelko_json_string_member(value, name, name_length, &member, &member_length);
                // The typed readers: a string found by the optional reader is a field too.
                int64_t integer = 0;
                uint32_t present = 0;
                (void)pelko_json_integer_member(value, name, name_length, &integer);
                if (pelko_json_optional_string_member(value, name, name_length, &member,
                                                      &member_length, &present) == 0 &&
                    present == 1 && pelko_json_string_field(value, name, name_length) == nullptr) {
                    std::abort();
                }
                (void)pelko_json_optional_integer_member(value, name, name_length, &integer,
                                                         &present);
            }
            stack.push_back(c);
        }
    }
    pelko_target target;
    (void)pelko_parse_target(root, &target);
    return 0;
}
