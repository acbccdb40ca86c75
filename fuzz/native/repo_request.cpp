// Any fields through the repository request encoder: the input is read as the operation, the
// presence of each argument, the step's numbers and flags, its texts and lists, and the output
// capacity; an accepted body must fit what was written and be read back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <pelko/repo.h>
#include <vector>

namespace {

// Reads the fuzzer's bytes in order; past the end everything is 0.
struct Input {
    const uint8_t* data;
    size_t size;
    size_t at = 0;

    uint8_t byte() { return at < size ? data[at++] : 0; }
    uint32_t word() {
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i)
            v = v << 8 | byte();
        return v;
    }
    // A length byte, then that many bytes: 0xFF is absent, 0xFE a null pointer with a length,
    // 0xFD a long run of one repeated byte.
    pelko_native_bytes text(std::vector<std::vector<uint8_t>>& keep) {
        const uint8_t n = byte();
        if (n == 0xFF)
            return {nullptr, 0};
        if (n == 0xFE)
            return {nullptr, 3};
        std::vector<uint8_t> bytes;
        if (n == 0xFD) {
            bytes.assign(static_cast<size_t>(word() % 140000), byte());
        } else {
            for (uint8_t i = 0; i < n && at < size; ++i)
                bytes.push_back(byte());
        }
        keep.push_back(std::move(bytes));
        // A non-null pointer even for the empty text.
        keep.back().reserve(1);
        return {keep.back().data(), static_cast<ptrdiff_t>(keep.back().size())};
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    Input in{data, size};
    std::vector<std::vector<uint8_t>> keep;
    keep.reserve(1200);
    const uint32_t op = in.byte() % 5;
    const uint8_t presence = in.byte();
    pelko_target target{};
    for (uint8_t& b : target.host)
        b = in.byte();
    const uint32_t port = presence & 4 ? in.word() % 70000 : 0;
    const pelko_native_bytes id = in.text(keep);
    const pelko_native_bytes command = in.text(keep);
    const pelko_native_bytes path = in.text(keep);

    pelko_repo_ship_step step{};
    step.action = in.byte() % 6;
    step.method = static_cast<int32_t>(in.byte() % 6) - 2;
    const uint8_t flags = in.byte();
    step.force = flags & 1;
    step.draft = flags & 2;
    step.delete_branch = flags & 4;
    for (pelko_native_bytes* field : {&step.message, &step.title, &step.body, &step.base,
                                      &step.confirm, &step.head, &step.revision}) {
        *field = in.text(keep);
    }
    std::vector<pelko_native_bytes> reviewers(in.byte() % 18), paths(in.byte() % 8);
    for (auto& r : reviewers)
        r = in.text(keep);
    for (auto& p : paths)
        p = in.text(keep);
    if (flags & 8 && paths.size() == 1)
        paths.assign(501 + (flags >> 7), paths[0]);
    step.reviewers = reviewers.empty() ? nullptr : reviewers.data();
    step.reviewer_count = reviewers.size();
    step.paths = paths.empty() ? nullptr : paths.data();
    step.path_count = paths.size();

    const size_t out_cap = (presence & 8) ? in.word() % 140000 : 163840;
    const size_t scratch_len = (presence & 16) ? in.word() % 300000 : 262144;
    std::vector<uint8_t> scratch(scratch_len), out(out_cap);
    size_t written = 1;
    const pelko_status status = pelko_repo_request(
        op, presence & 1 ? &target : nullptr, id.data, static_cast<size_t>(id.length), command.data,
        static_cast<size_t>(command.length), path.data, static_cast<size_t>(path.length), port,
        presence & 2 ? &step : nullptr, scratch_len == 0 ? nullptr : scratch.data(), scratch_len,
        out_cap == 0 ? nullptr : out.data(), out_cap, &written);
    if (status != PELKO_OK) {
        if (written != 0)
            __builtin_trap();
        return 0;
    }
    if (written > out_cap || written > PELKO_REPO_REQUEST_MAX || written < 2 || out[0] != '{' ||
        out[written - 1] != '}') {
        __builtin_trap();
    }
    return 0;
}
