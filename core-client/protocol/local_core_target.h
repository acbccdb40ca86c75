#pragma once

#include "core/identity/core_identity.h"

#include <boost/json/object.hpp>
#include <string>

namespace pelko {

// A session's address as the host protocol writes it: three texts of 32 hexadecimal digits.
// Decoding checks only that the three texts are there; their form is checked when the target
// is turned into identities.
struct LocalCoreTarget {
    std::string host;
    std::string session;
    std::string incarnation;

    LocalCoreTarget() = default;
    LocalCoreTarget(std::string h, std::string s, std::string i)
        : host(std::move(h)), session(std::move(s)), incarnation(std::move(i)) {}
    // Lower-case hexadecimal of each identity.
    explicit LocalCoreTarget(const CoreSessionTarget& target);

    // Host, then session, then incarnation; the first text that is not 32 hexadecimal digits
    // throws the identity parser's error.
    CoreSessionTarget sessionTarget() const;

    static LocalCoreTarget fromJSON(const boost::json::value& value, const std::string& path);
    boost::json::object toJSON() const;

    friend bool operator==(const LocalCoreTarget&, const LocalCoreTarget&) = default;
};

// Reads a wire target and converts it at once, as every record holding a `CoreSessionTarget`
// does.
CoreSessionTarget decodeSessionTarget(const boost::json::value& value, const std::string& path);
boost::json::object encodeSessionTarget(const CoreSessionTarget& target);

} // namespace pelko
