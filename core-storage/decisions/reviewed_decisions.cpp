#include "core-storage/decisions/reviewed_decisions.h"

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

constexpr json::RawTable<CoreReviewedDecision::Action, 3> kActions{{
    {CoreReviewedDecision::Action::answer, "answer"},
    {CoreReviewedDecision::Action::approve, "approve"},
    {CoreReviewedDecision::Action::deny, "deny"},
}};

constexpr std::size_t kPageRows = 128;
constexpr std::uint64_t kPageBytes = 1'048'576;

[[noreturn]] void storageFailure() {
    throw CoreDatabaseError(CoreDatabaseErrorCase::storage);
}

CoreDecisionAnswer decodeAnswer(const boost::json::value& value, const std::string& path) {
    json::ObjectReader reader(value, path);
    CoreDecisionAnswer answer;
    answer.question = reader.string("question");
    answer.text = reader.string("text");
    if (reader.has("selections")) {
        answer.selections =
            reader.list("selections", [](const boost::json::value& v, const std::string& p) {
                return json::readString(v, p);
            });
    }
    return answer;
}

// Releases an idle claim once the statements of a read are finalised.
struct Finished {
    CoreSQLite& database;
    ~Finished() { database.releaseSharedLock(); }
};

} // namespace

std::string CoreReviewedDecision::operation(Action action) {
    return "session." + std::string(json::rawOf(action, kActions));
}

CoreReviewedDecision CoreReviewedDecision::decode(ByteView record) {
    boost::json::value root = json::parse(record);
    json::ObjectReader reader(root);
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
    object["action"] = std::string(json::rawOf(action, kActions));
    object["input"] = json::fromBytes(input);
    boost::json::array list;
    for (const auto& answer : answers) {
        boost::json::object item;
        item["question"] = answer.question;
        item["text"] = answer.text;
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
    if (confirm) {
        object["confirm"] = *confirm;
    }
    return json::writeBytes(object);
}

namespace CoreDecisionStorage {

CoreDecisionPage reviewedDecisionPage(CoreSQLite& database, const CoreSessionTarget& target,
                                      std::optional<std::uint64_t> before,
                                      std::optional<std::uint64_t> after,
                                      const CommandLookup& commandOf) {
    constexpr auto kMaxSigned =
        static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max());
    if ((before && after) || (before && *before > kMaxSigned) || (after && *after > kMaxSigned)) {
        throw CoreDatabaseError(CoreDatabaseErrorCase::invalidValue);
    }
    Finished finished{database};
    Bytes targetBytes = target.data();
    std::string text = "SELECT record,digest,digest IS NULL,rowid,length(record) FROM "
                       "reviewed_decisions WHERE target=?";
    CoreSQLiteValues values{CoreSQLiteValue::bytes(targetBytes)};
    bool ascending = false;
    if (before) {
        text += " AND rowid<?";
        values.push_back(CoreSQLiteValue::integer(*before));
    } else if (after) {
        text += " AND rowid>?";
        values.push_back(CoreSQLiteValue::integer(*after));
        ascending = true;
    }
    text += ascending ? " ORDER BY rowid ASC" : " ORDER BY rowid DESC";
    text += " LIMIT 128";

    CoreDecisionPage page;
    {
        auto statement = database.prepare(text, values);
        std::uint64_t bytes = 0;
        while (page.records.size() < kPageRows && database.step(statement)) {
            std::uint64_t length = database.columnUInt64(statement, 4);
            if (!page.records.empty() && bytes + length > kPageBytes) {
                break;
            }
            bytes += length;
            CoreReviewedDecision review =
                CoreReviewedDecision::decode(database.columnBytes(statement, 0));
            if (review.target != target) {
                storageFailure();
            }
            bool digestIsNull = database.columnUInt64(statement, 2) == 1;
            Bytes digest = database.columnBytes(statement, 1);
            std::uint64_t order = database.columnUInt64(statement, 3);
            std::string key = review.id.string();
            std::optional<CorePendingCommand> receipt = commandOf(asBytes(key));
            if (receipt) {
                bool consistent =
                    receipt->target && *receipt->target == target &&
                    receipt->operation == CoreReviewedDecision::operation(review.action) &&
                    (digestIsNull || digest == receipt->digest);
                if (!consistent) {
                    storageFailure();
                }
            } else if (!digestIsNull) {
                storageFailure();
            }
            page.records.push_back(
                CoreDecisionRecovery{std::move(review), std::move(receipt), order});
        }
    }
    if (ascending) {
        std::reverse(page.records.begin(), page.records.end());
    }
    if (page.records.empty()) {
        return page;
    }
    auto beyond = [&](const char* comparison, std::uint64_t order) {
        auto statement = database.prepare(
            std::string("SELECT 1 FROM reviewed_decisions WHERE target=? AND rowid") + comparison +
                " LIMIT 1",
            {CoreSQLiteValue::bytes(targetBytes), CoreSQLiteValue::integer(order)});
        return database.step(statement);
    };
    page.hasOlder = beyond("<?", page.records.back().order);
    page.hasNewer = beyond(">?", page.records.front().order);
    return page;
}

} // namespace CoreDecisionStorage

} // namespace pelko::storage
