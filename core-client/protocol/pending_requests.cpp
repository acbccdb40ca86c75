/*
 * Reads and writes the JSON records for waiting requests, agent notices and grant usage. Each
 * fromJSON reads its keys through an ObjectReader made with the value's path, and toJSON writes
 * the same keys back. A request keeps its input as an exact value, which digest hashes together
 * with the id, kind and state. CoreGrantUsage leaves both of its members to CoreGrantCounts.
 */
#include "core-client/protocol/pending_requests.h"

#include "core/bytes/byte_helpers.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

namespace pelko {

// The veto seconds are left out, so a request read with 30 seconds left and again with 29 has the
// same digest. A change of state does alter it.
Bytes LocalCorePendingRequest::digest() const {
    // Written through the free-form value so that the input's numbers keep their exact decimals.
    auto bare = json::ExactValue::object(
        json::ExactValue::Object{{"id", json::ExactValue::string(id)},
                                 {"kind", json::ExactValue::string(kind)},
                                 {"input", input},
                                 {"state", json::ExactValue::string(state)}});
    // Sorting puts the keys in the order id, input, kind, state, whatever order they are listed in
    // above.
    return CoreDigest::sha256(bare.encodedSortedKeys());
}

LocalCorePendingRequest LocalCorePendingRequest::fromJSON(const boost::json::value& value,
                                                          const std::string& path) {
    return fromJSON(value, path, nullptr, {});
}

LocalCorePendingRequest LocalCorePendingRequest::fromJSON(const boost::json::value& value,
                                                          const std::string& path,
                                                          const json::NumberTextDocument* texts,
                                                          const std::string& pointer) {
    json::ObjectReader r(value, path);
    LocalCorePendingRequest out;
    out.id = r.string("id");
    out.kind = r.string("kind");
    // Any JSON value is an input, null included; only a missing key fails.
    const auto& input = r.value("input");
    // The pointer has to lead to the input itself for its number texts to be found: a request at
    // "/requests/0" has its input at "/requests/0/input".
    out.input = texts ? json::ExactValue::fromJSON(*texts, input, pointer + "/input")
                      : json::ExactValue::fromJSON(input, r.pathOf("input"));
    out.state = r.string("state");
    out.confirmLabel = r.optionalString("confirm_label");
    out.riskReason = r.optionalString("risk_reason");
    out.vetoSecondsRemaining = r.optionalInteger<std::uint16_t>("veto_seconds_remaining");
    return out;
}

boost::json::object LocalCorePendingRequest::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["kind"] = kind;
    o["input"] = input.toJSON();
    o["state"] = state;
    json::setIfPresent(o, "confirm_label", confirmLabel);
    json::setIfPresent(o, "risk_reason", riskReason);
    json::setIfPresent(o, "veto_seconds_remaining", vetoSecondsRemaining);
    return o;
}

LocalCoreAgentNotification LocalCoreAgentNotification::fromJSON(const boost::json::value& value,
                                                                const std::string& path) {
    json::ObjectReader r(value, path);
    // A braced list is evaluated from left to right, so the id is read first and the text last.
    return {r.integer<std::uint64_t>("id"), r.integer<std::uint64_t>("sequence"), r.string("text")};
}

boost::json::object LocalCoreAgentNotification::toJSON() const {
    boost::json::object o;
    o["id"] = id;
    o["sequence"] = sequence;
    o["text"] = text;
    return o;
}

CoreGrantCounts CoreGrantCounts::fromJSON(const boost::json::value& value,
                                          const std::string& path) {
    json::ObjectReader r(value, path);
    CoreGrantCounts out;
    // Fields are set by name because the struct declares runtimeSeconds before tokens, while
    // tokens is read first here. A positional list in reading order would swap counters of the
    // same type without a compiler error.
    out.turns = r.integer<std::uint64_t>("turns");
    out.tokens = r.integer<std::uint64_t>("tokens");
    out.runtimeSeconds = r.integer<std::uint64_t>("runtime_seconds");
    out.concurrentChildren = r.integer<std::uint64_t>("concurrent_children");
    out.costMicroUSD = r.optionalInteger<std::uint64_t>("cost_microusd");
    out.tokenBaselineUnavailable = r.optionalBoolean("token_baseline_unavailable");
    return out;
}

boost::json::object CoreGrantCounts::toJSON() const {
    boost::json::object o;
    o["turns"] = turns;
    o["tokens"] = tokens;
    o["runtime_seconds"] = runtimeSeconds;
    o["concurrent_children"] = concurrentChildren;
    json::setIfPresent(o, "cost_microusd", costMicroUSD);
    json::setIfPresent(o, "token_baseline_unavailable", tokenBaselineUnavailable);
    return o;
}

CoreGrantUsage CoreGrantUsage::fromJSON(const boost::json::value& value, const std::string& path) {
    json::ObjectReader r(value, path);
    // The longer path lets an error tell the session's counts from the tree's, which have the same
    // keys.
    auto session = CoreGrantCounts::fromJSON(r.value("session"), r.pathOf("session"));
    auto tree = CoreGrantCounts::fromJSON(r.value("tree"), r.pathOf("tree"));
    return {std::move(session), std::move(tree)};
}

boost::json::object CoreGrantUsage::toJSON() const {
    boost::json::object o;
    o["session"] = session.toJSON();
    o["tree"] = tree.toJSON();
    return o;
}

} // namespace pelko
