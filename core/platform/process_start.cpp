#include "core/platform/process_start.h"

#include <fstream>
#include <sstream>
#include <string>

namespace pelko::platform {

std::optional<std::uint64_t> processStartTime(pid_t pid) {
    std::ifstream file("/proc/" + std::to_string(pid) + "/stat");
    std::string line;
    if (!std::getline(file, line))
        return std::nullopt;
    // The command name may hold spaces and parentheses; the fields follow its last ')'.
    auto end = line.rfind(')');
    if (end == std::string::npos)
        return std::nullopt;
    std::istringstream rest(line.substr(end + 1));
    std::string field;
    // After the name: state is field 3, start time field 22.
    for (int index = 3; index <= 22; ++index) {
        if (!(rest >> field))
            return std::nullopt;
    }
    try {
        return std::stoull(field);
    } catch (...) {
        return std::nullopt; // a field that is no number gives no start time
    }
}

} // namespace pelko::platform
