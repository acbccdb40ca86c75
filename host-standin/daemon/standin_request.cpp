/*
 * Turns one frame's bytes into a request, a refusal or a close, and turns reply fields back into a
 * frame. Bytes that do not decode, or a frame of another kind, end in a close; once the frame is
 * known, its correlation is enough to answer with, so a later failure becomes a refusal. The typed
 * reads throw Refusal, which readIncoming catches while it checks a request; code that calls them
 * afterwards has to catch it itself. Both kinds of reply go through replyBody and replyFrame and
 * so share one layout.
 */
#include "host-standin/daemon/standin_request.h"

#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <boost/json/value.hpp>

namespace pelko::standin {
namespace {

constexpr std::size_t kLongestName = 64;

LocalCoreFrame replyFrame(const std::array<std::uint8_t, 16>& correlation,
                          const boost::json::object& body) {
    LocalCoreFrame frame;
    frame.kind = LocalCoreFrame::response;
    frame.correlation = correlation;
    frame.body = json::writeBytes(body, json::WriteOptions::compact().withoutEscapingSlashes());
    return frame;
}

boost::json::object replyBody(const std::optional<std::string>& id, bool ok,
                              const boost::json::object& fields) {
    boost::json::object body;
    // Only an id of a length a request may have is repeated: a refusal never repeats more of a
    // request than a reply can carry.
    if (id && id->size() <= kLongestName)
        body["id"] = *id;
    body["ok"] = ok;
    // The caller's fields cannot override the two members set above: an "ok" among them is
    // dropped, and so is an "id", even when no id was repeated.
    for (const auto& member : fields)
        if (member.key() != "id" && member.key() != "ok")
            body[member.key()] = member.value();
    return body;
}

} // namespace

std::optional<std::string> StandinRequest::text(std::string_view key) const {
    const auto* value = body.if_contains(key);
    // An explicit null counts as absent, so {"op": null} gives nullopt here and is refused only by
    // requiredText.
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_string())
        throw Refusal("InvalidRequest");
    return std::string(value->as_string());
}

std::optional<std::int64_t> StandinRequest::integer(std::string_view key) const {
    const auto* value = body.if_contains(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (value->is_int64())
        return value->as_int64();
    // A number held as unsigned is taken up to 9223372036854775807; one more would turn negative
    // in the cast and is refused. A value held as a double is refused too, even a whole one.
    if (value->is_uint64() && value->as_uint64() <= static_cast<std::uint64_t>(INT64_MAX))
        return static_cast<std::int64_t>(value->as_uint64());
    throw Refusal("InvalidRequest");
}

std::optional<bool> StandinRequest::flag(std::string_view key) const {
    const auto* value = body.if_contains(key);
    if (!value || value->is_null())
        return std::nullopt;
    if (!value->is_bool())
        throw Refusal("InvalidRequest");
    return value->as_bool();
}

std::string StandinRequest::requiredText(std::string_view key) const {
    std::optional<std::string> value = text(key);
    if (!value || value->empty())
        throw Refusal("InvalidRequest");
    return *value;
}

StandinIncoming readIncoming(ByteView bytes) {
    StandinIncoming incoming;
    LocalCoreFrame frame;
    try {
        frame = LocalCoreFrame::fromBytes(bytes);
    } catch (...) {
        incoming.close = true;
        return incoming;
    }
    if (frame.kind != LocalCoreFrame::request) {
        incoming.close = true;
        return incoming;
    }
    // Declared outside the try so that both handlers can repeat it. It is still empty when the
    // parse failed or "id" was not text, and the refusal then carries no id.
    std::optional<std::string> id;
    try {
        boost::json::value root = json::parse(ByteView(frame.body));
        if (!root.is_object())
            throw Refusal("InvalidRequest");
        StandinRequest request;
        request.correlation = frame.correlation;
        request.body = std::move(root.as_object());
        // Read before "op", and with text rather than requiredText, so that a request with a
        // missing op is refused with its id repeated.
        id = request.text("id");
        request.op = request.requiredText("op");
        if (!id || id->empty() || id->size() > kLongestName || request.op.size() > kLongestName)
            throw Refusal("InvalidRequest");
        // A request's id is the UUID its frame is correlated by (never the nil one), and its
        // body keeps to the size the greeting negotiated.
        const std::optional<Uuid> uuid = Uuid::parse(*id);
        if (!uuid || uuid->octets() != frame.correlation || *uuid == Uuid() ||
            frame.body.size() > kMaxRequestBytes)
            throw Refusal("InvalidRequest");
        request.id = *id;
        incoming.request = std::move(request);
    } catch (const Refusal& refusal) {
        incoming.refusal = refusalReply(frame.correlation, id, refusal);
    } catch (...) {
        // Whatever else the parse or the checks throw is answered with the same code.
        incoming.refusal = refusalReply(frame.correlation, id, Refusal("InvalidRequest"));
    }
    return incoming;
}

LocalCoreFrame okReply(const StandinRequest& request, const boost::json::object& fields) {
    return replyFrame(request.correlation, replyBody(request.id, true, fields));
}

LocalCoreFrame refusalReply(const StandinRequest& request, const Refusal& refusal) {
    return refusalReply(request.correlation, request.id, refusal);
}

LocalCoreFrame refusalReply(const std::array<std::uint8_t, 16>& correlation,
                            const std::optional<std::string>& id, const Refusal& refusal) {
    boost::json::object fields = refusal.fields();
    // Set after the refusal's own fields are copied, so an "error" among them gives way to the
    // code.
    fields["error"] = refusal.code();
    // A refusal comes before anything is applied, or undoes it, so the client may settle it as
    // failed; only one that may have been applied leaves the client to ask again.
    if (refusal.outcome() == Refusal::Outcome::notDispatched)
        fields["not_dispatched"] = true;
    return replyFrame(correlation, replyBody(id, false, fields));
}

} // namespace pelko::standin
