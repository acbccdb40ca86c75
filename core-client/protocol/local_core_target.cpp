/*
 * Converts a session address between its three identities and their JSON object, with
 * LocalCoreTarget holding the hexadecimal texts in between.
 */
#include "core-client/protocol/local_core_target.h"

#include "core/json/json_reader.h"

namespace pelko {

LocalCoreTarget::LocalCoreTarget(const CoreSessionTarget& target)
    : host(target.host.text()), session(target.session.text()),
      incarnation(target.incarnation.text()) {}

CoreSessionTarget LocalCoreTarget::sessionTarget() const {
    auto h = CoreIdentity::fromHex(host);
    auto s = CoreIdentity::fromHex(session);
    auto i = CoreIdentity::fromHex(incarnation);
    return {h, s, i};
}

LocalCoreTarget LocalCoreTarget::fromJSON(const boost::json::value& value,
                                          const std::string& path) {
    json::ObjectReader r(value, path);
    auto h = r.string("host");
    auto s = r.string("session");
    auto i = r.string("incarnation");
    // Takes the three-string constructor. Nothing is parsed yet, so a host of "xyz" gets this far
    // and fails later in sessionTarget.
    return {std::move(h), std::move(s), std::move(i)};
}

boost::json::object LocalCoreTarget::toJSON() const {
    boost::json::object o;
    o["host"] = host;
    o["session"] = session;
    o["incarnation"] = incarnation;
    return o;
}

CoreSessionTarget decodeSessionTarget(const boost::json::value& value, const std::string& path) {
    // The temporary target lives until sessionTarget has returned, so the identities are built
    // while its texts still exist.
    return LocalCoreTarget::fromJSON(value, path).sessionTarget();
}

boost::json::object encodeSessionTarget(const CoreSessionTarget& target) {
    return LocalCoreTarget(target).toJSON();
}

} // namespace pelko
