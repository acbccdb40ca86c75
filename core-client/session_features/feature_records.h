#pragma once

#include <boost/json/object.hpp>

namespace pelko {

// Session feature records a reply carries, kept whole until web previews and the project browser
// model them.
struct CorePreviewStatusWire {
    boost::json::object fields;
    friend bool operator==(const CorePreviewStatusWire&, const CorePreviewStatusWire&) = default;
};
struct CoreProjectEntry {
    boost::json::object fields;
    friend bool operator==(const CoreProjectEntry&, const CoreProjectEntry&) = default;
};

} // namespace pelko
