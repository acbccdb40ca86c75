#pragma once

#include <boost/json/object.hpp>

namespace pelko {

// An attachment's descriptor as requests and replies carry it, kept whole until attachment
// transfers model it.
struct CoreAssetDescriptor {
    boost::json::object fields;
    friend bool operator==(const CoreAssetDescriptor&, const CoreAssetDescriptor&) = default;
};

} // namespace pelko
