#pragma once

#include <boost/json/object.hpp>

namespace pelko {

// Session feature records a reply carries, kept whole until the project browser models them.
struct CoreProjectEntry {
    boost::json::object fields;
    friend bool operator==(const CoreProjectEntry&, const CoreProjectEntry&) = default;
};

} // namespace pelko
