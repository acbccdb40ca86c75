/*
 * Feeds sequences of event lines into conversation items and checks the merged body, the step and
 * request states published from it, and the memory behind it. Item holds the current body: apply
 * normalizes a line, merges it with that body and swaps in the result, and publish derives the
 * projected view. The Sequences table replays each row through a new Item and compares the state
 * after the last line. The other tests call the merge directly, with an allocator that fails at a
 * chosen allocation and with arguments it has to refuse.
 */
#include "native/tests/event_line_test_support.h"

#include <functional>
#include <gtest/gtest.h>
#include <optional>
#include <pelko/event_item.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::CountingAllocator;
using pelko::test_support::NormalizedLine;
using pelko::test_support::textOf;

// As the extra text is inserted unescaped after the kind, it must begin with a comma when it is
// not empty.
std::string itemMergeLine(const std::string& kind, const std::string& extra = "") {
    return R"({"version":1,"provider":"claude","kind":")" + kind + "\"" + extra + "}";
}

// One item as the projection keeps it: each accepted line replaces the body with its merge.
class Item {
  public:
    Item() = default;
    // The body owns memory from this item's allocator. A copied Item would release the same memory
    // a second time.
    Item(const Item&) = delete;
    Item& operator=(const Item&) = delete;
    ~Item() {
        if (present_)
            pelko_item_body_release(allocator_.get(), &body_);
    }

    // Returns 0 when the line was accepted, otherwise the reason for refusing it. A refusal leaves
    // body_ and present_ alone, so later lines and publish still work from the last accepted
    // version. No identity is compared here: whatever lines the caller passes are treated as
    // belonging to one item.
    std::uint16_t apply(const std::string& text) {
        const NormalizedLine normalized(text);
        EXPECT_EQ(normalized.event.reason, 0) << text;
        pelko_item_body next;
        // A null existing body tells the merge that this is the item's first line.
        const pelko_status status = pelko_projection_merge_item(
            &next, allocator_.get(), &normalized.event, present_ ? &body_ : nullptr);
        // The merge fills in next.reason on failure too, and its returned status has to be the one
        // that reason maps to.
        EXPECT_EQ(status, pelko_event_line_status(next.reason));
        if (next.reason != 0)
            return next.reason;
        // The old body can be released only now, because the merge reads it. The new one must
        // therefore hold its own copies and not point into the old one. The assignment below hands
        // those copies to body_, which is why next is not released.
        if (present_)
            pelko_item_body_release(allocator_.get(), &body_);
        body_ = next;
        present_ = true;
        return 0;
    }

    // Whether a request is pending is the caller's knowledge, not part of the body. The notice
    // fields are preset to -1 so that a test can tell a field left alone from one written as 0.
    pelko_projection_item publish(bool pending) const {
        pelko_projection_item item{};
        item.notice_reason = -1;
        item.notice_recovery = -1;
        pelko_projection_publish_item(&item, &body_, pending ? 1 : 0);
        return item;
    }

    const pelko_item_body& body() const { return body_; }
    CountingAllocator& allocator() { return allocator_; }

  private:
    CountingAllocator allocator_;
    pelko_item_body body_{};
    // False until the first line is accepted. It decides both whether the merge gets an existing
    // body and whether there is anything to release.
    bool present_ = false;
};

struct Step {
    std::string line;
    // The expected result of apply, 0 for an accepted line. A refused step does not end its row;
    // the remaining lines are still applied.
    std::uint16_t reason = 0;
};

using Check = std::function<void(const pelko_item_body&, const pelko_projection_item&)>;

// Stands for "no state" in both the step and the request column.
constexpr std::uint32_t kNone = PELKO_STATE_NONE;

TEST(ItemMerge, Sequences) {
    // Stops right after the colon, so a row appends the quoted status and can go on with more
    // members, such as "completed","data":{}.
    const std::string call = R"(,"tool_id":"x1","tool_status":)";
    const std::string ask = R"(,"turn_id":"t1","request_id":"r1")";
    struct Row {
        const char* what;
        std::vector<Step> steps;
        // Passed on to publish. The rows that set it are those whose request is still open:
        // waiting, answer sent or answer rejected.
        bool pending;
        // An exit code can override the reported tool status. 137 and 143 publish a stopped step
        // whether the line said completed or failed, while 2 turns completed into failed. By shell
        // convention a code above 128 is 128 plus a signal number, so 137 is signal 9 and 143 is
        // signal 15. The value 4294967296 is 2 to the power 32 and is ignored, which leaves
        // completed to decide.
        std::uint32_t step;
        std::uint32_t request;
        // Optional. It runs after the state comparisons, on the final body and the item published
        // from it.
        Check check = nullptr;
    };
    // A later line can complete an item but not freely rewrite it. A missing tool status keeps the
    // earlier one, and running or unknown does not undo completed. A different final status is
    // refused as a conflict. The exit status of a status line behaves differently: a following
    // line without one clears it, and no step state is left.
    const Row rows[] = {
        {"running, completed, running again, then failed",
         {{itemMergeLine("tool_call", call + R"("running")")},
          {itemMergeLine("tool_call", call + R"("completed")")},
          {itemMergeLine("tool_call", call + R"("running")")},
          {itemMergeLine("tool_call", call + R"("failed")"), PELKO_LINE_CONFLICTING_TOOL_STATUS}},
         false,
         PELKO_STEP_SUCCEEDED,
         kNone,
         [](const pelko_item_body& b, const pelko_projection_item&) {
             // The second running was accepted without effect and the failed line was refused, so
             // completed is still there.
             EXPECT_EQ(b.tool_status.value, PELKO_TOOL_COMPLETED);
         }},
        {"a line without a status keeps it",
         {{itemMergeLine("tool_call", call + R"("running")")},
          {itemMergeLine("tool_call", R"(,"tool_id":"x1")")}},
         false,
         PELKO_STEP_RUNNING,
         kNone},
        {"unknown, then completed",
         {{itemMergeLine("tool_call", call + R"("unknown")")},
          {itemMergeLine("tool_call", call + R"("completed")")}},
         false,
         PELKO_STEP_SUCCEEDED,
         kNone},
        {"completed, then unknown",
         {{itemMergeLine("tool_call", call + R"("completed")")},
          {itemMergeLine("tool_call", call + R"("unknown")")}},
         false,
         PELKO_STEP_SUCCEEDED,
         kNone},
        {"denied, then failed",
         {{itemMergeLine("tool_call", call + R"("denied")")},
          {itemMergeLine("tool_call", call + R"("failed")"), PELKO_LINE_CONFLICTING_TOOL_STATUS}},
         false,
         PELKO_STEP_DENIED,
         kNone},
        {"exit code 137",
         {{itemMergeLine("command", call + R"("completed","data":{"exitCode":137})")}},
         false,
         PELKO_STEP_STOPPED,
         kNone},
        {"exit code 2",
         {{itemMergeLine("command", call + R"("completed","data":{"exitCode":2})")}},
         false,
         PELKO_STEP_FAILED,
         kNone},
        {"no exit code",
         {{itemMergeLine("command", call + R"("completed","data":{})")}},
         false,
         PELKO_STEP_SUCCEEDED,
         kNone,
         [](const pelko_item_body&, const pelko_projection_item& p) {
             // An empty data object yields no exit code, which must stay distinguishable from an
             // exit code of 0.
             EXPECT_FALSE(p.has_exit_code);
         }},
        {"a failure stopped by a signal",
         {{itemMergeLine("command", call + R"("failed","data":{"result":{"exit_code":143}})")}},
         false,
         PELKO_STEP_STOPPED,
         kNone},
        {"an exit code past 32 bits is not one",
         {{itemMergeLine("command", call + R"("completed","data":{"exitCode":4294967296})")}},
         false,
         PELKO_STEP_SUCCEEDED,
         kNone},
        {"exit status set, then cleared",
         {{itemMergeLine("status", R"(,"event_id":"e","exit_status":0)")},
          {itemMergeLine("status", R"(,"event_id":"e")")}},
         false,
         kNone,
         kNone},
        {"exit status set",
         {{itemMergeLine("status", R"(,"exit_status":0)")}},
         false,
         PELKO_STEP_SUCCEEDED,
         kNone},
        {"exit status 130",
         {{itemMergeLine("status", R"(,"exit_status":130)")}},
         false,
         PELKO_STEP_STOPPED,
         kNone},
        {"a pending question waits",
         {{itemMergeLine("question", ask)}},
         true,
         PELKO_STEP_WAITING,
         PELKO_REQUEST_WAITING,
         [](const pelko_item_body& b, const pelko_projection_item&) {
             // Without a decision the outcome is absent, and the pending flag makes the request
             // wait. In the next row the outcome arrives on the very first line and is ignored, so
             // a request that is not pending ends as closed instead of decided.
             EXPECT_FALSE(b.outcome.present);
         }},
        {"an outcome on a question's first line is not taken",
         {{itemMergeLine("question", ask + R"(,"outcome":"answered")")}},
         false,
         kNone,
         PELKO_REQUEST_CLOSED},
        {"answered, then denied",
         {{itemMergeLine("question", ask)},
          {itemMergeLine("question",
                         ask + R"(,"outcome":"answered","answer":"yes","decided_by":"me",)"
                               R"("at":77,"decided_locally":true)")},
          {itemMergeLine("question", ask + R"(,"outcome":"denied","answer":"no","at":99)")}},
         false,
         PELKO_STEP_SUCCEEDED,
         PELKO_REQUEST_DECIDED,
         [](const pelko_item_body& b, const pelko_projection_item&) {
             // The first decision stands. The later denied line is accepted, but none of its
             // values gets in: the answer stays "yes" and the time stays 77, not 99.
             EXPECT_EQ(b.outcome.value, PELKO_OUTCOME_ANSWERED);
             EXPECT_EQ(textOf(b.answer), "yes");
             EXPECT_EQ(textOf(b.decided_by), "me");
             EXPECT_EQ(b.decided_at, 77);
             EXPECT_TRUE(b.decided_locally);
         }},
        {"approval cancelled",
         {{itemMergeLine("approval", ask + R"(,"phase":"waiting")")},
          {itemMergeLine("approval_cancelled",
                         R"(,"turn_id":"t9","request_id":"r1","decided_by":"x")")}},
         false,
         PELKO_STEP_STOPPED,
         PELKO_REQUEST_WITHDRAWN,
         [](const pelko_item_body& b, const pelko_projection_item&) {
             // The cancelling line only acts on the approval. Its own kind, its turn id t9 and its
             // decided_by do not reach the body, and the phase set by the first line is dropped.
             EXPECT_EQ(b.kind, PELKO_KIND_APPROVAL);
             EXPECT_EQ(textOf(b.turn_id), "t1");
             EXPECT_EQ(b.outcome.value, PELKO_OUTCOME_WITHDRAWN);
             EXPECT_EQ(b.decided_by.length, 0u);
             EXPECT_FALSE(b.phase.present);
         }},
        {"control success closes a question",
         {{itemMergeLine("question", ask)},
          {itemMergeLine("control", R"(,"request_id":"r1","control_status":"success")")}},
         false,
         PELKO_STEP_STOPPED,
         PELKO_REQUEST_CLOSED,
         [](const pelko_item_body& b, const pelko_projection_item&) {
             // A control line changes the state of the question but does not turn the item into a
             // control item. Success without an outcome closes the request. In the following rows
             // an outcome sent along makes it decided, and cancelled makes it withdrawn.
             EXPECT_EQ(b.kind, PELKO_KIND_QUESTION);
             EXPECT_EQ(b.outcome.value, PELKO_OUTCOME_CLOSED);
         }},
        {"control success with an outcome",
         {{itemMergeLine("approval", ask)},
          {itemMergeLine("control",
                         R"(,"request_id":"r1","control_status":"success","outcome":"approved")")}},
         false,
         PELKO_STEP_SUCCEEDED,
         PELKO_REQUEST_DECIDED},
        {"control cancelled withdraws",
         {{itemMergeLine("approval", ask)},
          {itemMergeLine("control", R"(,"request_id":"r1","control_status":"cancelled")")}},
         false,
         PELKO_STEP_STOPPED,
         PELKO_REQUEST_WITHDRAWN},
        {"an answer sent",
         {{itemMergeLine("question", ask)},
          {itemMergeLine(
              "control",
              R"(,"request_id":"r1","control_status":"request","tool_status":"running")")}},
         true,
         PELKO_STEP_WAITING,
         PELKO_REQUEST_ANSWER_SENT,
         [](const pelko_item_body& b, const pelko_projection_item&) {
             // Sending an answer is not yet a decision. No outcome is recorded, and the step keeps
             // waiting until the result is known.
             EXPECT_FALSE(b.outcome.present);
         }},
        {"control failed reopens",
         {{itemMergeLine("question", ask)},
          {itemMergeLine("question", ask + R"(,"outcome":"answered","answer":"yes","at":5)")},
          {itemMergeLine(
              "control",
              R"(,"request_id":"r1","control_status":"failed","tool_status":"failed")")}},
         true,
         PELKO_STEP_WAITING,
         PELKO_REQUEST_ANSWER_REJECTED,
         [](const pelko_item_body& b, const pelko_projection_item&) {
             // A failed delivery takes the recorded decision back: outcome, answer and the time 5
             // are all cleared. The rejected delivery is what separates this state from a question
             // nobody has answered yet.
             EXPECT_FALSE(b.outcome.present);
             EXPECT_EQ(b.answer.length, 0u);
             EXPECT_FALSE(b.has_decided_at);
             EXPECT_EQ(b.delivery.value, PELKO_DELIVERY_REJECTED);
             EXPECT_EQ(b.kind, PELKO_KIND_QUESTION);
         }},
        {"no data keeps the detail and texts, {} replaces the detail only",
         {{itemMergeLine("tool_call", R"(,"tool_id":"x1","data":{"command":"ls","stdout":"o",)"
                                      R"("old_string":"a","new_string":"b","n":1.50})")},
          {itemMergeLine("tool_call", R"(,"tool_id":"x1")")}},
         false,
         kNone,
         kNone,
         [](const pelko_item_body& b, const pelko_projection_item& p) {
             // The detail keeps the JSON text as it was sent, so 1.50 does not become 1.5 and the
             // members stay in order.
             EXPECT_EQ(
                 textOf(b.detail),
                 R"({"command":"ls","stdout":"o","old_string":"a","new_string":"b","n":1.50})");
             EXPECT_EQ(std::string(reinterpret_cast<const char*>(p.command.data),
                                   static_cast<std::size_t>(p.command.length)),
                       "ls");
             EXPECT_EQ(textOf(b.output), "o");
             // The diff is derived from old_string and new_string: one old line and one new line
             // give a single hunk with the counts 1,1 on both sides.
             EXPECT_EQ(textOf(b.diff), "@@ -1,1 +1,1 @@\n-a\n+b\n");
         }},
        {"{} replaces the detail and keeps the texts",
         {{itemMergeLine("tool_call", R"(,"tool_id":"x1","data":{"command":"ls"})")},
          {itemMergeLine("tool_call", R"(,"tool_id":"x1","data":{})")}},
         false,
         kNone,
         kNone,
         [](const pelko_item_body& b, const pelko_projection_item&) {
             // An empty object counts as data and replaces the detail, whereas a line without data
             // leaves it alone. The command extracted earlier survives both.
             EXPECT_EQ(textOf(b.detail), "{}");
             EXPECT_EQ(textOf(b.command), "ls");
         }},
        {"a first line without data",
         {{itemMergeLine("message")}},
         false,
         kNone,
         kNone,
         [](const pelko_item_body& b, const pelko_projection_item&) {
             // A body that never received data holds the JSON text null as its detail, not an
             // empty string.
             EXPECT_EQ(textOf(b.detail), "null");
         }},
        {"retry at 6,000",
         {{itemMergeLine("status",
                         R"(,"at":1000,"notice":{"reason":"rate_limit","recovery":"automatic",)"
                         R"("resets_at":7,"retry_delay_ms":5000})")}},
         false,
         kNone,
         kNone,
         [](const pelko_item_body&, const pelko_projection_item& p) {
             EXPECT_EQ(p.notice_reason, 1);
             EXPECT_EQ(p.notice_recovery, 1);
             // The reset time is scaled by 1000, from 7 to 7000. The retry time is the line's own
             // time plus the delay: 1000 + 5000 = 6000.
             EXPECT_EQ(p.resets_at, 7000);
             EXPECT_EQ(p.retry_at, 6000);
         }},
        {"a notice without an admission time has no retry",
         {{itemMergeLine("turn", R"(,"notice":{"reason":"billing","recovery":"stopped",)"
                                 R"("retry_delay_ms":5000})")}},
         false,
         kNone,
         kNone,
         [](const pelko_item_body&, const pelko_projection_item& p) {
             EXPECT_EQ(p.notice_reason, 4);
             EXPECT_EQ(p.resets_at, 0);
             // The delay of 5000 has no starting time to be added to, so no retry time is derived.
             EXPECT_EQ(p.retry_at, 0);
         }},
        {"no notice leaves the caller's values",
         {{itemMergeLine("turn")}},
         false,
         kNone,
         kNone,
         [](const pelko_item_body&, const pelko_projection_item& p) {
             // These are the presets from publish. Without a notice, nothing may be written over
             // them.
             EXPECT_EQ(p.notice_reason, -1);
             EXPECT_EQ(p.notice_recovery, -1);
         }},
        {"a first completed line lasted 0",
         {{itemMergeLine("tool_call", call + R"("completed","at":5000)")}},
         false,
         PELKO_STEP_SUCCEEDED,
         kNone,
         [](const pelko_item_body&, const pelko_projection_item& p) {
             // The only line both admits and finishes the step, so the duration is 5000 - 5000 =
             // 0. The flag shows that this 0 is a real duration and not a missing one.
             EXPECT_TRUE(p.has_duration);
             EXPECT_EQ(p.duration, 0);
         }},
        {"a step lasts from its admission",
         {{itemMergeLine("tool_call", call + R"("running","at":1000)")},
          {itemMergeLine("tool_call", call + R"("completed","at":4000)")},
          {itemMergeLine("tool_call", call + R"("completed","at":9000)")}},
         false,
         PELKO_STEP_SUCCEEDED,
         kNone,
         [](const pelko_item_body& b, const pelko_projection_item& p) {
             // The clock runs from the first line to the first completed one: 4000 - 1000 = 3000.
             // The repeated completed line at 9000 does not stretch it to 8000. In the next row a
             // durationMs of 12 in the data takes precedence over the 3000 computed from the
             // times.
             EXPECT_EQ(b.admitted_at, 1000);
             EXPECT_EQ(p.duration, 3000);
         }},
        {"a reported duration wins",
         {{itemMergeLine("tool_call", call + R"("running","at":1000)")},
          {itemMergeLine("tool_call", call + R"("completed","at":4000,"data":{"durationMs":12})")}},
         false,
         PELKO_STEP_SUCCEEDED,
         kNone,
         [](const pelko_item_body&, const pelko_projection_item& p) { EXPECT_EQ(p.duration, 12); }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        Item item;
        for (const Step& step : row.steps) {
            SCOPED_TRACE(step.line);
            EXPECT_EQ(item.apply(step.line), step.reason);
        }
        const pelko_projection_item published = item.publish(row.pending);
        EXPECT_EQ(published.step_state, row.step);
        EXPECT_EQ(published.request_state, row.request);
        if (row.check)
            row.check(item.body(), published);
        EXPECT_FALSE(item.allocator().misuse());
    }
}

// Every allocation of a merge may fail: each failure is out_of_memory, gives back every copy it
// made and leaves the existing version as it was.
TEST(ItemMerge, AnAllocatorFailingAtEachStepLeavesTheExistingVersion) {
    Item item;
    ASSERT_EQ(
        item.apply(itemMergeLine("tool_call", R"(,"turn_id":"t","tool_id":"x1","name":"Edit",)"
                                              R"("tool_status":"running","path":"/a",)"
                                              R"("data":{"command":"ls","stdout":"out"})")),
        0);
    // Copied into strings of their own, so the later comparisons do not depend on the memory under
    // test.
    const std::string before_detail = textOf(item.body().detail);
    const std::string before_command = textOf(item.body().command);
    // What the existing version alone holds. After each failed merge the count has to be back at
    // exactly this number.
    const std::size_t held = item.allocator().live();

    // Carries many texts, a command given as an array and a two-line edit, so that the merge has
    // to allocate repeatedly. The status also changes from running to completed, which would
    // reveal a merge that writes into the existing body.
    const NormalizedLine next(itemMergeLine(
        "tool_call", R"(,"turn_id":"t","tool_id":"x1","tool_status":"completed",)"
                     R"("risk_action":"rm","review_reason":"why","data":{"command":["rm","-r"],)"
                     R"("output":"done","old_string":"a\nb","new_string":"a\nc","exitCode":1})"));
    ASSERT_EQ(next.event.reason, 0);
    CountingAllocator& allocator = item.allocator();
    pelko_item_body merged;
    // With -1 no allocation fails. This complete run shows how many allocations the merge makes.
    allocator.failAt(-1);
    ASSERT_EQ(pelko_projection_merge_item(&merged, allocator.get(), &next.event, &item.body()),
              PELKO_OK);
    const std::size_t needed = allocator.allocations();
    pelko_item_body_release(allocator.get(), &merged);
    // Guards against a loop that passes because it has hardly anything to try.
    ASSERT_GT(needed, 5u);
    for (std::size_t n = 0; n < needed; ++n) {
        SCOPED_TRACE(n);
        // Counts from zero: 0 fails the first allocation and needed - 1 the last one.
        allocator.failAt(static_cast<long>(n));
        pelko_item_body body;
        EXPECT_EQ(pelko_projection_merge_item(&body, allocator.get(), &next.event, &item.body()),
                  PELKO_OVER_LIMIT);
        EXPECT_EQ(body.reason, PELKO_LINE_OUT_OF_MEMORY);
        // The failed body is not released here, so it must not be left pointing at memory that was
        // already given back.
        EXPECT_EQ(body.command.data, nullptr);
        EXPECT_EQ(allocator.live(), held);
        EXPECT_EQ(textOf(item.body().detail), before_detail);
        EXPECT_EQ(textOf(item.body().command), before_command);
        // The refused line said completed; the existing version must still say running.
        EXPECT_EQ(item.body().tool_status.value, PELKO_TOOL_RUNNING);
    }
    EXPECT_FALSE(allocator.misuse());
    allocator.failAt(-1);
}

TEST(ItemMerge, RefusesBadArguments) {
    const NormalizedLine normalized(itemMergeLine("message"));
    CountingAllocator allocator;
    pelko_item_body body;
    // The null in last place is valid, as it means there is no existing body. Each of these calls
    // has exactly one bad argument, so the refusal can be traced to it.
    EXPECT_EQ(pelko_projection_merge_item(nullptr, allocator.get(), &normalized.event, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_projection_merge_item(&body, nullptr, &normalized.event, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_projection_merge_item(&body, allocator.get(), nullptr, nullptr),
              PELKO_BAD_ARGUMENT);
    // Normalization refuses this kind, and the merge must not build an item from a refused event.
    const NormalizedLine refused(itemMergeLine("nothing"));
    EXPECT_EQ(pelko_projection_merge_item(&body, allocator.get(), &refused.event, nullptr),
              PELKO_BAD_ARGUMENT);
    // None of the refusals may leave an allocation behind, since no body is released in this test.
    EXPECT_EQ(allocator.live(), 0u);
}

} // namespace
