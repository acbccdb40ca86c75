/*
 * Turns the state of a scan and an attention dismissal into JSON objects and back. The two
 * directions must agree on the member names, since a name changed in one of them makes the values
 * of the other unreadable. An optional value that is absent is left out of the object.
 */
#include "core-storage/history/overview_records.h"

#include "core/json/json_reader.h"

#include <boost/json/object.hpp>

namespace pelko::storage {

boost::json::value CoreOverviewScan::toJSON() const {
    boost::json::object object;
    object["id"] = json::fromUuid(id);
    object["revision"] = revision;
    // A finished scan has no such member. Writing 0 instead would read back as a scan still
    // waiting for a page.
    if (nextAfter)
        object["nextAfter"] = *nextAfter;
    object["updatedAt"] = json::fromDate(updatedAt);
    return object;
}

CoreOverviewScan CoreOverviewScan::fromJSON(const boost::json::value& value,
                                            const std::string& path) {
    json::ObjectReader r(value, path);
    CoreOverviewScan scan;
    scan.id = r.uuid("id");
    scan.revision = r.integer<std::uint64_t>("revision");
    scan.nextAfter = r.optionalInteger<std::uint64_t>("nextAfter");
    scan.updatedAt = r.date("updatedAt");
    return scan;
}

boost::json::value CoreAttentionDismissal::toJSON() const {
    boost::json::object object;
    object["target"] = target.toJSON();
    object["attentionID"] = attentionID;
    object["commandID"] = json::fromUuid(commandID);
    // An empty notice is still written, which keeps it distinct from no notice.
    if (notice)
        object["notice"] = json::fromBytes(*notice);
    object["confirmed"] = confirmed;
    return object;
}

CoreAttentionDismissal CoreAttentionDismissal::fromJSON(const boost::json::value& value,
                                                        const std::string& path) {
    json::ObjectReader r(value, path);
    CoreAttentionDismissal dismissal;
    dismissal.target = CoreSessionTarget::fromJSON(r.value("target"), r.pathOf("target"));
    dismissal.attentionID = r.integer<std::uint64_t>("attentionID");
    dismissal.commandID = r.uuid("commandID");
    dismissal.notice = r.optionalBytes("notice");
    dismissal.confirmed = r.boolean("confirmed");
    return dismissal;
}

} // namespace pelko::storage
