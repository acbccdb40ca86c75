#pragma once

#include <boost/json/object.hpp>

namespace pelko {

// Host facade records a reply carries, kept whole until the facade models them.
struct CoreProviderInstallation {
    boost::json::object fields;
    friend bool operator==(const CoreProviderInstallation&,
                           const CoreProviderInstallation&) = default;
};
struct CoreHostDirectory {
    boost::json::object fields;
    friend bool operator==(const CoreHostDirectory&, const CoreHostDirectory&) = default;
};

} // namespace pelko
