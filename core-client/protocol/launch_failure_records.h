#pragma once

#include <boost/json/object.hpp>

namespace pelko {

// A provider sign-in failure and a session launch failure, as a reply carries them; kept whole
// until the command model decodes them with its own coding.
struct CoreAccountLoginFailure {
    boost::json::object fields;
    friend bool operator==(const CoreAccountLoginFailure&, const CoreAccountLoginFailure&) = default;
};
struct CoreLaunchFailure {
    boost::json::object fields;
    friend bool operator==(const CoreLaunchFailure&, const CoreLaunchFailure&) = default;
};

} // namespace pelko
