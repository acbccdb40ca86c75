#include "core-client/sessions/draft_transfer_records.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"

#include <array>
#include <boost/json/value.hpp>
#include <utility>

namespace pelko {
namespace {

using State = CoreDraftTransferOffer::State;

constexpr EnumNames<State, 4> kStates{{
    {State::offered, "offered"},
    {State::cancelled, "cancelled"},
    {State::expired, "expired"},
    {State::revoked, "revoked"},
}};

CoreIdentity readHexIdentity(const json::ObjectReader& r, std::string_view key) {
    const std::string hex = r.string(key);
    try {
        return CoreIdentity::fromHex(hex);
    } catch (...) {
        json::detail::throwInvalidValue(json::detail::Where(r.path(), key),
                                        "not 32 hexadecimal digits");
    }
}

} // namespace

std::string_view rawValue(CoreDraftTransferOffer::State state) {
    return enumName(state, kStates);
}

CoreDraftTransferRecipient CoreDraftTransferRecipient::fromJSON(const boost::json::value& value,
                                                                std::string_view path) {
    json::ObjectReader r(value, path);
    CoreDraftTransferRecipient out;
    out.id = r.string("id");
    out.name = r.string("name");
    out.permission = readDevicePermission(r.value("permission"), r.pathOf("permission"));
    return out;
}

CoreDraftTransferOffer CoreDraftTransferOffer::fromJSON(const boost::json::value& value,
                                                        std::string_view path) {
    json::ObjectReader r(value, path);
    CoreDraftTransferOffer out;
    out.id = r.uuid("id");
    const json::ObjectReader target = r.object("target");
    out.target.host = readHexIdentity(target, "host");
    out.target.session = readHexIdentity(target, "session");
    out.target.incarnation = readHexIdentity(target, "incarnation");
    out.sender = r.string("sender");
    out.senderName = r.string("sender_name");
    out.recipient = r.string("recipient");
    out.sourceRevision = r.string("source_revision");
    out.text = r.optionalString("text");
    out.state = r.raw("state", kStates);
    out.createdAt = r.integer<std::int64_t>("created_at");
    out.expiresAt = r.integer<std::int64_t>("expires_at");
    return out;
}

boost::json::object CoreDraftTransferInput::toJSON() const {
    boost::json::object o;
    o["recipient"] = recipient;
    o["text"] = text;
    o["source_revision"] = sourceRevision;
    o["expires_in"] = static_cast<std::uint64_t>(expiresIn);
    return o;
}

} // namespace pelko
