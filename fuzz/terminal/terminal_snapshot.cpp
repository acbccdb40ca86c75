// A terminal's saved screen from arbitrary JSON. Reading it either gives a snapshot or throws
// one of the engine's errors (nothing else), and a snapshot read reads back from its own JSON as
// the same snapshot.
#include "core/terminal/terminal_snapshot.h"

#include "core/base/error.h"

#include <boost/json/parse.hpp>
#include <cstdint>
#include <cstdlib>
#include <string_view>

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    boost::system::error_code error;
    const boost::json::value value =
        boost::json::parse(std::string_view(reinterpret_cast<const char*>(data), size), error);
    if (error)
        return 0;
    try {
        const auto snapshot = pelko::CoreTerminalSnapshot::fromJSON(value, "$");
        const auto again = pelko::CoreTerminalSnapshot::fromJSON(snapshot.toJSON(), "$");
        if (!(again == snapshot))
            std::abort();
    } catch (const pelko::Error&) {
    }
    return 0;
}
