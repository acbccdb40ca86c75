// Any stored bytes as the narration state of one answer, under each of the eight actions. A
// refusal writes nothing; a next state reads back as itself, agrees with its result record and
// keeps the answer's identifiers.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/narration.h>
#include <vector>

namespace {

// The section range in requestFor depends on these strings: " world" follows the five bytes of
// "Hello" and is six bytes long, hence 5 to 11. A change to either string needs new offsets there.
const char kAnswer[] = "Hello world. Second part.";
const char kSection[] = " world";

pelko_narration_request requestFor(uint32_t action) {
    pelko_narration_request r{};
    std::memset(r.target.host, 1, 16);
    std::memset(r.target.session, 2, 16);
    std::memset(r.target.incarnation, 3, 16);
    std::memset(r.turn, 4, 16);
    std::memset(r.message, 5, 32);
    // Even actions carry one generation and odd ones another, so the same stored bytes meet both
    // values in one run.
    std::memset(r.generation, action % 2 == 0 ? 6 : 7, 16);
    r.observation = {reinterpret_cast<const uint8_t*>(kAnswer), sizeof kAnswer - 1};
    r.section = {reinterpret_cast<const uint8_t*>(kSection), sizeof kSection - 1};
    r.section_start = 5;
    r.section_end = 11;
    r.observation_sequence = 9;
    r.observation_matches = 1;
    r.action = action;
    return r;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::vector<uint8_t> state(data, data + size);
    for (uint32_t action = 0; action < 8; ++action) {
        const pelko_narration_request request = requestFor(action);
        // The fill byte makes a stray write visible: after a refusal the loop below expects 0xA5
        // in the whole buffer.
        std::vector<uint8_t> out(PELKO_NARRATION_STATE_SIZE, 0xA5);
        pelko_narration_result result{};
        std::memset(&result, 0xA5, sizeof result);
        // Empty input goes in as a null pointer with length 0, whatever data() gives for an empty
        // vector.
        const pelko_status status = pelko_narration_apply(
            &request, state.empty() ? nullptr : state.data(), static_cast<ptrdiff_t>(state.size()),
            out.data(), static_cast<ptrdiff_t>(out.size()), &result);
        if (status != PELKO_OK) {
            // A refusal with a status outside these four aborts, so a new refusal status has to be
            // added here.
            if (status != PELKO_BAD_ARGUMENT && status != PELKO_WRONG_TARGET &&
                status != PELKO_BUSY && status != PELKO_STALE)
                std::abort();
            for (uint8_t b : out) {
                if (b != 0xA5)
                    std::abort();
            }
            continue;
        }
        // Bytes 64 to 95 of the written state must hold the request's message identifier, which
        // requestFor fills with 5.
        if (result.stage > PELKO_NARRATION_PAUSED || result.start > result.end ||
            result.completed_end > result.end || result.end > PELKO_NARRATION_MAX_ANSWER ||
            std::memcmp(out.data() + 64, request.message, 32) != 0)
            std::abort();
        // The new state goes back in as the stored state of an inspect call, which must succeed
        // and write the same bytes again.
        const pelko_narration_request inspect = requestFor(PELKO_NARRATION_INSPECT);
        std::vector<uint8_t> again(PELKO_NARRATION_STATE_SIZE);
        pelko_narration_result reread{};
        if (pelko_narration_apply(&inspect, out.data(), static_cast<ptrdiff_t>(out.size()),
                                  again.data(), static_cast<ptrdiff_t>(again.size()),
                                  &reread) != PELKO_OK ||
            again != out || reread.stage != result.stage || reread.end != result.end ||
            reread.sequence != result.sequence || reread.completed_end != result.completed_end)
            std::abort();
    }
    return 0;
}
