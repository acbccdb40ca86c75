// Arbitrary bytes as the "entries" of a project listing: each element decodes to an entry or is
// refused with one of the engine's errors, never anything else, and a decoded entry writes back
// to the object it was read from.
#include "core-client/session_features/feature_records.h"
#include "core/base/error.h"
#include "core/json/json_reader.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    boost::json::value value;
    try {
        value = pelko::json::parse(text);
    } catch (const pelko::Error&) {
        return 0;
    }
    const boost::json::array* list = value.if_array();
    if (list == nullptr)
        return 0;
    for (const auto& element : *list) {
        try {
            const auto entry = pelko::CoreProjectEntry::fromJSON(element, "entries");
            const auto again = pelko::CoreProjectEntry::fromJSON(entry.toJSON(), "entries");
            if (!(again == entry))
                std::abort();
        } catch (const pelko::Error&) {
            // Refused: the engine's own error.
        }
    }
    return 0;
}
