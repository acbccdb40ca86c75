/*
 * Converts a reviewed decision to the JSON record the journal stores and back. `encode` and
 * `decode` have to agree on field names and on how an absent value is written, because the journal
 * compares decoded decisions with the caller's by equality. Decoding fills an unchecked value, so
 * code that reads records runs `reviewRequest` afterwards.
 */
#include "core-storage/decisions/reviewed_decisions.h"

#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <algorithm>
#include <array>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <limits>
#include <utility>

namespace pelko::storage {

namespace {

// These names are written into stored records and also form command operations, so changing one
// affects both.
constexpr EnumNames<CoreReviewedDecision::Action, 3> kActions{{
    {CoreReviewedDecision::Action::answer, "answer"},
    {CoreReviewedDecision::Action::approve, "approve"},
    {CoreReviewedDecision::Action::deny, "deny"},
}};

CoreDecisionAnswer decodeAnswer(const boost::json::value& value, const std::string& path) {
    json::ObjectReader reader(value, path);
    CoreDecisionAnswer answer;
    answer.question = reader.string("question");
    answer.text = reader.string("text");
    // Keeps an absent list apart from an empty one: the check reads an absent list as a text
    // answer and refuses an empty one.
    if (reader.has("selections")) {
        answer.selections =
            reader.list("selections", [](const boost::json::value& v, const std::string& p) {
                return json::readString(v, p);
            });
    }
    return answer;
}

} // namespace

std::string CoreReviewedDecision::operation(Action action) {
    // Approving gives "session.approve". The journal compares this with a command's operation when
    // it seals a decision and when it pages.
    return "session." + std::string(enumName(action, kActions));
}

CoreReviewedDecision CoreReviewedDecision::decode(ByteView record) {
    boost::json::value root = json::parse(record);
    json::ObjectReader reader(root);
    // The default constructor is used on purpose, as the other one would run the check.
    CoreReviewedDecision decision;
    decision.id = reader.uuid("id");
    decision.target = CoreSessionTarget::fromJSON(reader.value("target"), reader.pathOf("target"));
    decision.requestID = reader.string("requestID");
    decision.provider = reader.string("provider");
    decision.requestKind = reader.string("requestKind");
    decision.action = reader.raw("action", kActions);
    decision.input = reader.bytes("input");
    decision.answers = reader.list("answers", decodeAnswer);
    decision.sequence = reader.integer<std::uint64_t>("sequence");
    decision.reviewingRejection = reader.boolean("reviewingRejection");
    decision.confirm = reader.optionalString("confirm");
    return decision;
}

Bytes CoreReviewedDecision::encode() const {
    boost::json::object object;
    object["id"] = json::fromUuid(id);
    object["target"] = target.toJSON();
    object["requestID"] = requestID;
    object["provider"] = provider;
    object["requestKind"] = requestKind;
    object["action"] = std::string(enumName(action, kActions));
    // The request travels as bytes and not as nested JSON, so writing the record does not reformat
    // it.
    object["input"] = json::fromBytes(input);
    boost::json::array list;
    for (const auto& answer : answers) {
        boost::json::object item;
        item["question"] = answer.question;
        item["text"] = answer.text;
        // The key is left out when there are no selections, which is what `decodeAnswer` tests
        // for.
        if (answer.selections) {
            boost::json::array chosen;
            for (const auto& selection : *answer.selections) {
                chosen.emplace_back(selection);
            }
            item["selections"] = std::move(chosen);
        }
        list.emplace_back(std::move(item));
    }
    object["answers"] = std::move(list);
    object["sequence"] = sequence;
    object["reviewingRejection"] = reviewingRejection;
    // An absent `confirm` writes no key and is read back as absent, not as an empty string.
    if (confirm) {
        object["confirm"] = *confirm;
    }
    return json::writeBytes(object);
}

} // namespace pelko::storage
