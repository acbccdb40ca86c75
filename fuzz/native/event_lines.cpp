// Arbitrary session event lines through the whole road of one line: normalisation, item
// identity, tool detail extraction, merging into the item of that identity and publication.
#include <array>
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <pelko/event_item.h>
#include <pelko/event_line.h>
#include <vector>

namespace {

// Heap memory that fails every n-th allocation when asked to, and counts what is out.
struct Lender {
    std::size_t live = 0;
    std::size_t count = 0;
    std::size_t fail_every = 0;

    static void* allocate(void* context, size_t size, size_t) {
        auto* self = static_cast<Lender*>(context);
        ++self->count;
        // The count rises before the test, so the first failure is the n-th call, and zero means
        // no call is refused. A refused call leaves `live` alone, since nothing was handed out.
        if (self->fail_every != 0 && self->count % self->fail_every == 0)
            return nullptr;
        ++self->live;
        // malloc(0) may return null, which the caller could take for a failed allocation, so an
        // empty request gets one byte.
        return std::malloc(size == 0 ? 1 : size);
    }
    static void release(void* context, void* memory, size_t) {
        --static_cast<Lender*>(context)->live;
        std::free(memory);
    }
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size == 0)
        return 0;
    Lender lender;
    // The first byte sets the failure rhythm: 16 gives 0 and no failures, 9 gives 4, so calls 4,
    // 8, 12 and so on fail. The period stays within 4 to 10.
    lender.fail_every = data[0] % 8 == 0 ? 0 : data[0] % 8 + 3;
    const pelko_allocator allocator{&lender, &Lender::allocate, &Lender::release};
    const pelko_target target{};
    std::uint8_t record[16] = {};
    pelko_delta_identity_cache cache{};
    std::map<std::array<std::uint8_t, 32>, pelko_item_body> items;
    std::vector<std::uint8_t> memory(4096 + size * 96);

    std::size_t start = 1;
    std::uint64_t position = 0;
    // Start may equal size, so a trailing newline, or an input of one byte, still yields a last
    // empty line.
    while (start <= size) {
        const auto* newline =
            static_cast<const std::uint8_t*>(std::memchr(data + start, '\n', size - start));
        const std::size_t end =
            newline == nullptr ? size : static_cast<std::size_t>(newline - data);
        // An exact copy, so a read past the line is caught.
        std::vector<std::uint8_t> line(data + start, data + end);
        // Each line starts again at the front of the same memory, overwriting what the previous
        // line's event left there.
        pelko_line_arena arena{memory.data(), memory.size(), 0};
        pelko_normalized_event event;
        const pelko_status status =
            pelko_projection_normalize_line(&event, &arena, line.data(), line.size());
        if (status != pelko_event_line_status(event.reason) || arena.used > arena.size)
            std::abort();
        if (event.reason == 0) {
            std::array<std::uint8_t, 32> identity;
            // The cast keeps the low byte, so this repeats after 256 lines, while the full
            // position is also passed to the identity call.
            record[0] = static_cast<std::uint8_t>(position);
            pelko_projection_item_identity(identity.data(), &target, &event, record, position,
                                           &cache);
            pelko_bounded_text command =
                pelko_projection_command_text(&allocator, event.kind, &event.name, event.data);
            pelko_bounded_text_release(&allocator, &command);
            auto found = items.find(identity);
            pelko_item_body body;
            // An earlier body under the same identity is passed in as the base. It has to stay
            // alive during the merge, so its release waits until the result is accepted.
            pelko_projection_merge_item(&body, &allocator, &event,
                                        found == items.end() ? nullptr : &found->second);
            if (body.reason == 0) {
                pelko_projection_item published{};
                pelko_projection_publish_item(&published, &body, position % 2);
                if (found != items.end()) {
                    // The old body is released before the struct copy overwrites its pointers,
                    // which would otherwise leak. After a refused merge the stored one stays in
                    // the map.
                    pelko_item_body_release(&allocator, &found->second);
                    found->second = body;
                } else {
                    items.emplace(identity, body);
                }
            } else if (body.detail.data != nullptr || body.command.data != nullptr) {
                std::abort(); // a refused merge owns nothing
            }
        }
        ++position;
        start = end + 1;
    }
    for (auto& [identity, body] : items)
        pelko_item_body_release(&allocator, &body);
    // By now the map's bodies and each command text are released, so a nonzero count means a leak
    // or a double release.
    if (lender.live != 0)
        std::abort();
    return 0;
}
