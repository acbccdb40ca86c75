// Arbitrary text through the redaction: it never writes past the writer, never reports more than
// the capacity, and counting mode counts what copying mode replaces.
#include <cstdint>
#include <cstdlib>
#include <pelko/redaction.h>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    std::vector<std::uint8_t> out(size + 4096);
    pelko_redact_writer writer{out.data(), static_cast<ptrdiff_t>(out.size()), 0, 0, 0};
    std::uint32_t replaced = 0;
    if (pelko_redact(data, static_cast<ptrdiff_t>(size), &writer, &replaced) != PELKO_OK) {
        std::abort();
    }
    if (writer.length < 0 || writer.length > writer.capacity)
        std::abort();
    pelko_redact_writer counting{nullptr, 0, 0, 0, 1};
    std::uint32_t counted = 0;
    if (pelko_redact(data, static_cast<ptrdiff_t>(size), &counting, &counted) != PELKO_OK ||
        counting.length != 0) {
        std::abort();
    }
    if (!writer.truncated && counted != replaced)
        std::abort();

    std::vector<std::uint8_t> small(size / 2);
    pelko_redact_writer tight{small.data(), static_cast<ptrdiff_t>(small.size()), 0, 0, 0};
    if (pelko_redact(data, static_cast<ptrdiff_t>(size), &tight, &replaced) != PELKO_OK ||
        tight.length > tight.capacity) {
        std::abort();
    }
    return 0;
}
