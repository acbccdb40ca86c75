/*
 * Decodes one invitation, keeping the host's expiry value as it came and working out a second
 * expiry on the local clock.
 */
#include "core-client/devices/invite_entry.h"

#include "core/json/json_reader.h"

namespace pelko {

CoreInviteEntry CoreInviteEntry::fromJSON(const boost::json::value& value, std::string_view path,
                                          json::Date now) {
    json::ObjectReader r(value, path);
    CoreInviteEntry entry;
    entry.id = r.string("invite_id");
    entry.permission = readDevicePermission(r.value("permission"), r.pathOf("permission"));
    entry.expiresAt = r.integer<std::int64_t>("expires_at");
    const auto lifetimeMs = r.integer<std::int64_t>("expires_in_ms");
    // The cast comes before the division to keep fractions: 1500 ms gives `now` plus 1.5 seconds.
    entry.expires = {now.secondsSinceReference + static_cast<double>(lifetimeMs) / 1000.0};
    entry.consumed = r.boolean("consumed");
    entry.revoked = r.boolean("revoked");
    return entry;
}

// Takes the current time; the three-argument form lets a caller fix it.
CoreInviteEntry CoreInviteEntry::fromJSON(const boost::json::value& value, std::string_view path) {
    return fromJSON(value, path, json::Date::now());
}

} // namespace pelko
