// The residency planner over arbitrary state and request bytes: the first byte picks the form.
// Raw (even): the next 1,696 bytes are the state and the following 88 the request, zero-filled
// when short. Scripted (odd): a state made by init, then requests of 4 bytes each (operation,
// target, token source, size). A failed step must leave state and result as they were; a refused
// or stale one the state; an applied one a state that passes its own checks, within its budget
// and warm places after a release or pressure, with counts that match it.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/residency.h>
#include <vector>

namespace {

void check(pelko_residency_state& state, const pelko_residency_request& request,
           pelko_residency_result& out) {
    const pelko_residency_state before = state;
    std::memset(&out, 0x5C, sizeof out);
    const pelko_residency_result untouched = out;
    const pelko_status status = pelko_residency_step(&state, &request, &out);
    if (status != PELKO_OK) {
        if (status != PELKO_BAD_ARGUMENT && status != PELKO_REFUSED_STATE)
            std::abort();
        if (std::memcmp(&state, &before, sizeof state) != 0 ||
            std::memcmp(&out, &untouched, sizeof out) != 0)
            std::abort();
        return;
    }
    if (out.outcome > PELKO_RESIDENCY_STALE || out.evicted_count > PELKO_RESIDENCY_ENTRIES ||
        out.reused > 1)
        std::abort();
    if (out.outcome != PELKO_RESIDENCY_APPLIED &&
        (std::memcmp(&state, &before, sizeof state) != 0 || out.evicted_count != 0 ||
         out.lease != 0))
        std::abort();
    std::uint64_t owned = 0;
    std::uint32_t active = 0, warm = 0, leases = 0;
    for (const auto& e : state.entries) {
        if (e.id == 0)
            continue;
        owned += e.bytes;
        bool held = false;
        for (const auto& l : state.leases)
            held = held || (l.id != 0 && l.entry == e.id);
        ++(held ? active : warm);
    }
    for (const auto& l : state.leases)
        leases += l.id != 0 ? 1 : 0;
    if (owned != out.owned_bytes || owned > state.max_bytes || active != out.active_count ||
        warm != out.warm_count || leases != out.lease_count)
        std::abort();
    if (out.outcome == PELKO_RESIDENCY_APPLIED &&
        (request.operation == PELKO_RESIDENCY_PRESSURE
             ? warm != 0
             : request.operation == PELKO_RESIDENCY_RELEASE && warm > state.max_warm))
        std::abort();
    // What an applied step leaves is a state the planner accepts again.
    pelko_residency_request probe{};
    probe.operation = PELKO_RESIDENCY_INVALIDATE_ALL;
    pelko_residency_state copy = state;
    pelko_residency_result ignored;
    if (pelko_residency_step(&copy, &probe, &ignored) != PELKO_OK)
        std::abort();
}

void raw(const std::uint8_t* data, std::size_t size) {
    pelko_residency_state state;
    pelko_residency_request request;
    std::memset(&state, 0, sizeof state);
    std::memset(&request, 0, sizeof request);
    const std::size_t stateBytes = size < sizeof state ? size : sizeof state;
    std::memcpy(&state, data, stateBytes);
    data += stateBytes;
    size -= stateBytes;
    std::memcpy(&request, data, size < sizeof request ? size : sizeof request);
    pelko_residency_result result;
    check(state, request, result);
}

void scripted(const std::uint8_t* data, std::size_t size) {
    if (size < 2)
        return;
    pelko_residency_state state;
    if (pelko_residency_init(&state, data[0] % 3, 1 + data[1]) != PELKO_OK)
        std::abort();
    std::vector<pelko_residency_result> results;
    for (std::size_t at = 2; at + 4 <= size; at += 4) {
        const std::uint8_t* r = data + at;
        pelko_residency_request request;
        std::memset(&request, 0, sizeof request);
        request.operation = r[0] % 8;
        if (r[1] != 0) {
            std::memset(request.target.host, 1 + (r[1] >> 6), 16);
            std::memset(request.target.session, r[1] & 0x3F, 16);
            std::memset(request.target.incarnation, 1, 16);
        }
        if (!results.empty() && r[2] != 0) {
            const auto& from = results[r[2] % results.size()];
            request.lifetime = from.lifetime;
            request.entry = from.entry;
            request.lease = from.lease + (r[2] & 0x80 ? 1 : 0);
        }
        request.bytes = static_cast<std::uint64_t>(r[3]) << 20;
        pelko_residency_result result;
        check(state, request, result);
        results.push_back(result);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0)
        return 0;
    if (data[0] % 2 == 0)
        raw(data + 1, size - 1);
    else
        scripted(data + 1, size - 1);
    return 0;
}
