/*
 * Converts an item's labelled fields to and from JSON, maps a raw number to a text change, and
 * words the error for an unreadable item. For the fields, writing and reading mirror each other:
 * four keys are required, while the optional ones are written when set and looked for before they
 * are read. Absence is thus expressed by a missing key in both directions.
 */
#include "core/history/core_history_records.h"

#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "core/platform/strings_table.h"

#include <boost/json.hpp>

namespace pelko {

namespace {

// The placeholders are filled in order, first the item and then the reason, as description passes
// them.
constexpr platform::LocalizedText kCouldNotRead{
    "g.5c0e1f7a93b2d4e86a17", "History item %@ could not be read: %@",
    "CoreHistoryPageFailure: description. The item's identifier, then why it failed."};

} // namespace

boost::json::value CoreHistoryFields::toJSON() const {
    boost::json::object o;
    auto text = [](const std::string& t) { return boost::json::value(t); };
    o["provider"] = provider;
    o["kind"] = kind;
    json::setIfPresent(o, "role", role, text);
    json::setIfPresent(o, "phase", phase, text);
    json::setIfPresent(o, "toolStatus", toolStatus, text);
    json::setIfPresent(o, "origin", origin, text);
    o["serverSide"] = serverSide;
    // The shared text converter takes strings, so the number brings its own, which keeps negative
    // statuses signed.
    json::setIfPresent(o, "exitStatus", exitStatus,
                       [](std::int32_t status) { return boost::json::value(status); });
    json::setIfPresent(o, "turn", turn, text);
    json::setIfPresent(o, "name", name, text);
    // Written even when empty, because fromJSON requires the key.
    o["detail"] = json::fromBytes(detail);
    json::setIfPresent(o, "request", request, text);
    json::setIfPresent(o, "tool", tool, text);
    json::setIfPresent(o, "parent", parent, text);
    json::setIfPresent(o, "providerNotice", providerNotice);
    return o;
}

// A missing provider, kind, serverSide or detail is an error. A new optional field needs a
// presence test like the ones below, or records written without it stop reading.
CoreHistoryFields CoreHistoryFields::fromJSON(const boost::json::value& value,
                                              std::string_view path) {
    json::ObjectReader reader(value, path);
    // An optional key is absent when missing; written, it must hold its type (never null).
    auto text = [&](std::string_view key) -> std::optional<std::string> {
        return reader.contains(key) ? std::optional(reader.string(key)) : std::nullopt;
    };
    CoreHistoryFields fields;
    fields.provider = reader.string("provider");
    fields.kind = reader.integer<std::uint32_t>("kind");
    fields.role = text("role");
    fields.phase = text("phase");
    fields.toolStatus = text("toolStatus");
    fields.origin = text("origin");
    fields.serverSide = reader.boolean("serverSide");
    // Zero is a real exit status, so a missing key must stay an empty optional and not become 0.
    if (reader.contains("exitStatus"))
        fields.exitStatus = reader.integer<std::int32_t>("exitStatus");
    fields.turn = text("turn");
    fields.name = text("name");
    fields.detail = reader.bytes("detail");
    fields.request = text("request");
    fields.tool = text("tool");
    fields.parent = text("parent");
    if (reader.contains("providerNotice")) {
        fields.providerNotice = CoreProviderNotice::fromJSON(reader.value("providerNotice"),
                                                             reader.pathOf("providerNotice"));
    }
    return fields;
}

// The cases run from 0 to 3 without a gap and the raw value is unsigned, so one upper bound is
// enough: 3 becomes appendAfterGap, 4 gives nullopt. A case added after the last one must also
// move this bound, or its value would be refused.
std::optional<CoreHistoryTextChange> historyTextChange(std::uint32_t raw) {
    if (raw > static_cast<std::uint32_t>(CoreHistoryTextChange::appendAfterGap))
        return std::nullopt;
    return static_cast<CoreHistoryTextChange>(raw);
}

std::string CoreHistoryPageFailure::description() const {
    return platform::localizedFormat(kCouldNotRead, {item_, reason_});
}

} // namespace pelko
