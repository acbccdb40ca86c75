/*
 * Builds a CoreComputerStatus from a host's JSON record and holds the rules for spotting duplicate
 * entries and judging failed connections. fromJSON reads the top-level keys and hands the nested
 * storage and update objects to helpers. The reconciliation functions keep no state and decide
 * from their arguments alone.
 */
#include "core-client/host/computer_status.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"

namespace pelko {
namespace {

using Method = CoreHostUpdate::Method;

constexpr EnumNames<Method, 2> kMethods{{
    {Method::hostApp, "host_app"},
    {Method::copyCommand, "copy_command"},
}};

CoreComputerStorage storageFrom(const json::ObjectReader& r) {
    CoreComputerStorage out;
    out.databaseBytes = r.integer<std::uint64_t>("database_bytes");
    out.historyBytes = r.integer<std::uint64_t>("history_bytes");
    out.fileBytes = r.integer<std::uint64_t>("file_bytes");
    // The disk sizes may be missing; the three byte counts above are read as required.
    out.diskFreeBytes = r.optionalInteger<std::uint64_t>("disk_free_bytes");
    out.diskTotalBytes = r.optionalInteger<std::uint64_t>("disk_total_bytes");
    return out;
}

CoreHostUpdate updateFrom(const json::ObjectReader& r) {
    CoreHostUpdate out;
    out.canSelfUpdate = r.boolean("can_self_update");
    out.method = r.raw("method", kMethods);
    out.command = r.optionalString("command");
    out.placeholder = r.optionalString("placeholder");
    out.app = r.optionalString("app");
    return out;
}

} // namespace

CoreComputerStatus CoreComputerStatus::fromJSON(const boost::json::value& value,
                                                std::string_view path) {
    json::ObjectReader r(value, path);
    CoreComputerStatus out;
    out.name = r.string("name");
    out.version = r.string("version");
    out.build = r.integer<std::uint32_t>("build");
    out.protocolVersion = r.integer<std::uint32_t>("protocol");
    auto os = r.object("os");
    out.os = {os.string("name"), os.string("version")};
    auto hardware = r.object("hardware");
    out.hardware.kind = computerHardwareFromJSON(hardware.value("kind"), hardware.pathOf("kind"));
    out.hardware.model = hardware.string("model");
    out.paused = r.boolean("paused");
    out.storage = storageFrom(r.object("storage"));
    out.update = updateFrom(r.object("update"));
    out.runningSessions = r.integer<std::int64_t>("running_sessions");
    out.resetAtSeconds = r.optionalInteger<std::int64_t>("reset_at");
    return out;
}

std::optional<json::Date> CoreComputerStatus::resetAt() const {
    if (!resetAtSeconds)
        return std::nullopt;
    return json::Date::fromUnixSeconds(static_cast<double>(*resetAtSeconds));
}

// For example, A is stored with K1 and B with K2: when A reports K2, the result is {B}. Once A's
// own entry carries K2 the result is empty, even though B still shares it.
std::set<Uuid> CoreComputerReconciliation::duplicates(const Uuid& id,
                                                      const std::optional<CoreIdentity>& identity,
                                                      const std::vector<Entry>& entries) {
    if (!identity || entries.empty())
        return {};
    bool stale = false;
    for (const auto& entry : entries) {
        // An entry without a stored identity counts as stale too, since an empty optional differs
        // from the reported one.
        if (entry.id == id && entry.identity != identity) {
            stale = true;
            break;
        }
    }
    if (!stale)
        return {};
    std::set<Uuid> out;
    for (const auto& entry : entries) {
        // Entries without an identity never match, and the set holds an id that occurs twice only
        // once.
        if (entry.id != id && entry.identity && *entry.identity == *identity)
            out.insert(entry.id);
    }
    return out;
}

// An unknown device is a refusal either way, while an unrecognized pairing is one only if the
// caller asks for that and otherwise just a suspicion. Other failures, such as an unreachable
// host, don't count against the entry.
CoreComputerReconciliation::Refusal
CoreComputerReconciliation::refusal(const std::optional<CoreConnectionFailure>& failure,
                                    bool refuseUnrecognized) {
    using Case = CoreConnectionFailure::Case;
    if (!failure)
        return Refusal::none;
    switch (failure->failure) {
    case Case::pairingNotRecognized:
        return refuseUnrecognized ? Refusal::refused : Refusal::suspected;
    case Case::deviceUnknown:
        return Refusal::refused;
    default:
        return Refusal::none;
    }
}

} // namespace pelko
