// Lifecycles come back from storage and receipts from hosts: any record, observation and report
// must be answered without a crash, keep written <= total, and a confirmation must only give a
// lifecycle that a later receipt save (validate) accepts.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <pelko/command.h>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    struct Input {
        pelko_command_state lifecycle;
        uint32_t observation;
        uint32_t state;
        uint64_t argument;
    } input;
    if (size < sizeof input)
        return 0;
    std::memcpy(&input, data, sizeof input);
    // Keep totals small now and then so that the interesting boundaries are reached.
    if (input.lifecycle.total & 1) {
        input.lifecycle.total %= 16;
        input.lifecycle.written %= 17;
        input.argument %= 17;
    }
    pelko_command_state next{};
    if (pelko_command_observe(&input.lifecycle, input.observation % 8, input.argument, &next) ==
        PELKO_OK) {
        if (next.written > next.total || next.total != input.lifecycle.total)
            std::abort();
        if (input.observation % 8 == PELKO_OBSERVE_CONFIRM) {
            pelko_command_state saved{};
            if (pelko_command_reconcile(&input.lifecycle, next.state, next.written, &saved) !=
                    PELKO_OK ||
                saved.state != next.state || saved.written != next.written) {
                std::abort();
            }
        }
    }
    pelko_command_state reported{};
    if (pelko_command_reconcile(&input.lifecycle, input.state % 8, input.argument, &reported) ==
        PELKO_OK) {
        if (reported.written > reported.total || reported.written < input.lifecycle.written) {
            std::abort();
        }
    }
    return 0;
}
