// Heap memory for the projection fuzzers: every piece remembered with its size, every n-th
// allocation refused when asked to, and a release of anything not lent out stops the run.
#pragma once

#include <cstddef>
#include <cstdlib>
#include <map>

namespace pelko::fuzz {

struct ProjectionLender {
    std::map<void*, std::size_t> live;
    std::size_t count = 0;
    std::size_t fail_every = 0;

    static void* allocate(void* context, size_t size, size_t alignment) {
        auto* self = static_cast<ProjectionLender*>(context);
        ++self->count;
        if (self->fail_every != 0 && self->count % self->fail_every == 0)
            return nullptr;
        void* memory = nullptr;
        if (posix_memalign(&memory, alignment < 8 ? 8 : alignment, size) != 0)
            return nullptr;
        self->live[memory] = size;
        return memory;
    }
    static void release(void* context, void* memory, size_t size, size_t) {
        auto* self = static_cast<ProjectionLender*>(context);
        auto found = self->live.find(memory);
        if (found == self->live.end() || found->second != size)
            std::abort();
        self->live.erase(found);
        std::free(memory);
    }
};

} // namespace pelko::fuzz
