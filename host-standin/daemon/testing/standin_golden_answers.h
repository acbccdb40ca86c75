#pragma once

// The stand-in's exact answers, one file per subcommand verb, for tests that script a command
// runner instead of running the program. Link `pelko_standin_daemon_testing`, then:
//
//   const std::string output = standinGoldenAnswer("state-data-review"); // with its line break
//   runner.script({0, output});
//
// Files are named after the command line's words joined by "-" ("end-sessions",
// "state-data-inspect", "trust-generation-retirement-review", "fresh-host-status", ...). They
// are the program's own output for one host, written again by running the stand-in's golden
// test with PELKO_WRITE_GOLDEN=1, and belong together: the ids and folders below are theirs.

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>
#include <string>
#include <string_view>

namespace pelko::test_support {

struct StandinGolden {
    // The original host's state folder, and the folder the fresh hosts' "r-" folders sit in.
    static constexpr std::string_view stateParent = "/home/ana/.local/state/pelko";
    static constexpr std::string_view stateDirectory = "/home/ana/.local/state/pelko/host";
    // state-data review, status (an erase stopped midway: "erasing") and erase ("complete").
    static constexpr std::string_view erasureOperation = "6f9619ff8b86d011b42d00c04fc964ff";
    // trust-generation prepare, status, publish, retirement-review and retire (ordinal 2).
    static constexpr std::string_view trustOperation = "0f8fad5bd9cb469fa16570867728950e";
    static constexpr std::string_view trustRetirement = "7c9e6679742540de944be07fc1f90ae7";
    // trust-generation abandon (ordinal 1, abandoned before the rotation above).
    static constexpr std::string_view abandonedOperation = "1b4e28ba2fa111d2883f0016d3cca427";
    // fresh-host prepare ("complete") and status (held: "preparing").
    static constexpr std::string_view freshOperation = "16fd27068baf433b82eb8c7fada847da";
    static constexpr std::string_view heldFreshOperation = "886313e13b8a53729b900c9aee199e5d";
};

inline std::filesystem::path standinGoldenFolder() {
    return PELKO_STANDIN_GOLDEN_ANSWERS;
}

// The text of one golden answer; throws std::runtime_error naming a file that is not there.
inline std::string standinGoldenAnswer(std::string_view name) {
    const std::filesystem::path path = standinGoldenFolder() / (std::string(name) + ".json");
    std::ifstream file(path);
    if (!file)
        throw std::runtime_error("no golden answer " + path.string());
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// The same answer naming `stateDirectory` wherever it names the golden host's state folder, for
// a test whose installation keeps its state elsewhere.
inline std::string standinGoldenAnswer(std::string_view name, const std::string& stateDirectory) {
    std::string text = standinGoldenAnswer(name);
    const std::string folder(StandinGolden::stateDirectory);
    for (std::size_t at = text.find(folder); at != std::string::npos;
         at = text.find(folder, at + stateDirectory.size()))
        text.replace(at, folder.size(), stateDirectory);
    return text;
}

// The UUID text (8-4-4-4-12) of one of the operation ids above.
inline std::string standinGoldenUUID(std::string_view operation) {
    const std::string h(operation);
    return h.substr(0, 8) + "-" + h.substr(8, 4) + "-" + h.substr(12, 4) + "-" + h.substr(16, 4) +
           "-" + h.substr(20);
}

} // namespace pelko::test_support
