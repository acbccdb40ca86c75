#pragma once

#include <boost/json/value.hpp>

namespace pelko {

// A session's slash commands. The native parser that reads them from a reply body fills the
// list; until it is wired in, the list keeps the announced JSON as it came.
struct CoreSessionCommands {
    struct List {
        boost::json::value announced;
        friend bool operator==(const List&, const List&) = default;
    };
};

} // namespace pelko
