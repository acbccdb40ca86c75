/*
 * Feeds JSON event lines to the line normaliser and checks the reason, the status and the fields
 * that come back. Small builders put lines together from one shared head, and NormalizedLine holds
 * the event, status and arena of a single run. A large table fixes which lines are refused and
 * why, and two further tests compare kept and default values field by field. The arena tests first
 * measure what a line uses, then repeat it with less room, and check the published size bound
 * against heavy lines. The last test calls the C function directly, to reach arguments that must
 * be refused.
 */
#include "native/tests/event_line_test_support.h"

#include <gtest/gtest.h>
#include <pelko/event_line.h>
#include <string>

namespace {

using pelko::test_support::NormalizedLine;
using pelko::test_support::textOf;

// It stops after the colon of the third member, so its user has to add a quoted kind and the
// closing brace.
const std::string kHead = R"({"version":1,"provider":"claude","kind":)";

// A line of the given kind with more members after the three required ones.
std::string line(const std::string& kind, const std::string& extra = "") {
    // `extra` goes in as raw text and must bring its own leading comma: kind "turn" with ,"at":1
    // ends the line in "kind":"turn","at":1}. Nothing is escaped, which lets a caller build broken
    // JSON as well.
    return kHead + "\"" + kind + "\"" + extra + "}";
}

std::string message(const std::string& extra = "") {
    return line("message", extra);
}

std::string nested(const std::string& open, const std::string& close, int depth) {
    std::string text;
    for (int i = 0; i < depth; ++i)
        text += open;
    for (int i = 0; i < depth; ++i)
        text += close;
    return text;
}

// A message line of exactly `size` bytes, padded in its text.
std::string lineOfSize(std::size_t size) {
    // With an empty text the line is 60 bytes, and the rest is filled with x, so a size of 100
    // adds 40 of them. A size below 60 would wrap around, since both numbers are unsigned.
    const std::string shell = message(R"(,"text":"")");
    return message(R"(,"text":")" + std::string(size - shell.size(), 'x') + "\"");
}

// The number goes into native_id, so entries differ and one can be recognised by its place in the
// list.
std::string tokenUsage(int i) {
    return R"({"native_session":"s","native_id":"r)" + std::to_string(i) +
           R"(","basis":"message","counts":{"input":1}})";
}

std::string tokenModels(int count) {
    std::string list;
    for (int i = 0; i < count; ++i)
        list += (i == 0 ? "" : ",") + tokenUsage(i);
    return R"(,"token_models":[)" + list + "]";
}

// 64 lower-case hex digits, the form a content id from claude must have. The table also tries an
// upper-case digit and a short id, both refused, and a short id from codex, which passes.
const std::string kHex64(64, 'a');

// Some rows hold two faults, to fix which one is reported. A session id over 256 bytes is an
// invalid field by itself, but together with version 2 the line is reported as an unsupported
// version, and together with a bad notice word as that bad word. A line gets a single reason, so
// changing the order of the checks changes the answers expected here.
TEST(EventLine, ReasonsAndStatuses) {
    struct Row {
        const char* what;
        std::string text;
        // 0 means that the line is accepted. Reasons are finer than statuses: a repeated member,
        // bad syntax and a wrong field all share PELKO_MALFORMED.
        std::uint16_t reason;
        pelko_status status;
    };
    // Several limits are tried from both sides. The top object is a level of its own, so 31 arrays
    // inside data reach depth 32 and pass, while 32 reach depth 33 and fail. A notice's resets_at
    // must still fit a signed 64-bit number when multiplied by 1000: 9223372036854775 gives
    // 9223372036854775000, just below the largest value 9223372036854775807, and 9223372036854776
    // goes past it.
    const Row rows[] = {
        {"empty", "", PELKO_LINE_SIZE, PELKO_OVER_LIMIT},
        {"one byte over", lineOfSize(PELKO_EVENT_LINE_MAX + 1), PELKO_LINE_SIZE, PELKO_OVER_LIMIT},
        {"the largest line", lineOfSize(PELKO_EVENT_LINE_MAX), 0, PELKO_OK},
        {"not UTF-8", message(",\"text\":\"\xff\""), PELKO_LINE_NOT_UTF8, PELKO_MALFORMED},
        {"32 nested arrays", nested("[", "]", 32), PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"33 nested arrays", nested("[", "]", 33), PELKO_LINE_TOO_DEEP, PELKO_MALFORMED},
        {"32 levels with data", message(",\"data\":" + nested("[", "]", 31)), 0, PELKO_OK},
        {"33 levels with data", message(",\"data\":" + nested("[", "]", 32)), PELKO_LINE_TOO_DEEP,
         PELKO_MALFORMED},
        {"brackets in strings", message(R"(,"text":"]]}}\"[[")"), 0, PELKO_OK},
        {"close at depth 0", "]{}", PELKO_LINE_UNBALANCED, PELKO_MALFORMED},
        {"close after the object", message() + "}", PELKO_LINE_UNBALANCED, PELKO_MALFORMED},
        {"version 2", R"({"version":2,"provider":"claude","kind":"message"})",
         PELKO_LINE_UNSUPPORTED_VERSION, PELKO_UNSUPPORTED_VERSION},
        {"version as text", R"({"version":"1","provider":"claude","kind":"message"})",
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"version 1.0", R"({"version":1.0,"provider":"claude","kind":"message"})",
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"version past 16 bits", R"({"version":65537,"provider":"claude","kind":"message"})",
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"no version", R"({"provider":"claude","kind":"message"})", PELKO_LINE_INVALID_FIELD,
         PELKO_MALFORMED},
        {"unknown provider", R"({"version":1,"provider":"Claude","kind":"message"})",
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"unknown kind", line("messages"), PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"extra key set to null", message(R"(,"extra":null)"), PELKO_LINE_INVALID_FIELD,
         PELKO_MALFORMED},
        {"kind twice", message(R"(,"kind":"message")"), PELKO_LINE_DUPLICATE_MEMBER,
         PELKO_MALFORMED},
        {"repeated member inside data", message(R"(,"data":{"a":[{"b":1,"b":2}]})"),
         PELKO_LINE_DUPLICATE_MEMBER, PELKO_MALFORMED},
        {"a lone brace", "{", PELKO_LINE_JSON_INCOMPLETE, PELKO_MALFORMED},
        {"three blanks", "   ", PELKO_LINE_JSON_INCOMPLETE, PELKO_MALFORMED},
        {"cut inside a string", R"({"version":1,"provider":"cla)", PELKO_LINE_JSON_INCOMPLETE,
         PELKO_MALFORMED},
        {"cut inside a literal", R"({"version":1,"server_side":tr)", PELKO_LINE_JSON_INCOMPLETE,
         PELKO_MALFORMED},
        {"empty object, blank, letter", "{} a", PELKO_LINE_JSON_SYNTAX, PELKO_MALFORMED},
        {"a wrong literal", R"({"version":1,"server_side":trux})", PELKO_LINE_JSON_SYNTAX,
         PELKO_MALFORMED},
        {"array at the top", "[1]", PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"ignored keys",
         message(R"(,"cost_microusd":1.5,"cost_basis":[1],"token_usage_error":{"x":null},)"
                 R"("lifecycle_digest":"z","native_thread":true,"native_turn":null,"output":-3e9)"),
         0, PELKO_OK},
        {"content id of claude", message(R"(,"content_id":")" + kHex64 + "\""), 0, PELKO_OK},
        {"content id with upper case", message(R"(,"content_id":"A)" + kHex64.substr(1) + "\""),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"short content id of claude", message(R"(,"content_id":"abc")"), PELKO_LINE_INVALID_FIELD,
         PELKO_MALFORMED},
        {"short content id of codex",
         R"({"version":1,"provider":"codex","kind":"message","content_id":"item-1"})", 0, PELKO_OK},
        {"question without request id", line("question"), PELKO_LINE_INVALID_FIELD,
         PELKO_MALFORMED},
        {"question with request id", line("question", R"(,"request_id":"q1")"), 0, PELKO_OK},
        {"tool result without tool id", line("tool_result"), PELKO_LINE_INVALID_FIELD,
         PELKO_MALFORMED},
        {"exit status on a command", line("command", R"(,"exit_status":0)"),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"exit status on a status", line("status", R"(,"exit_status":-2147483648)"), 0, PELKO_OK},
        {"exit status past 32 bits", line("status", R"(,"exit_status":2147483648)"),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"notice on a message",
         message(R"(,"notice":{"reason":"rate_limit","recovery":"automatic"})"),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"notice on a status",
         line("status", R"(,"notice":{"reason":"rate_limit","recovery":"automatic",)"
                        R"("resets_at":9223372036854775,"retry_delay_ms":4294967295})"),
         0, PELKO_OK},
        {"notice without recovery", line("turn", R"(,"notice":{"reason":"billing"})"),
         PELKO_LINE_NOTICE_MISSING, PELKO_MALFORMED},
        {"notice reason of another word",
         line("turn", R"(,"notice":{"reason":"tired","recovery":"automatic"})"),
         PELKO_LINE_NOTICE_WORD, PELKO_MALFORMED},
        {"notice resets past milliseconds",
         line("turn", R"(,"notice":{"reason":"billing","recovery":"stopped",)"
                      R"("resets_at":9223372036854776})"),
         PELKO_LINE_NOTICE_INVALID, PELKO_MALFORMED},
        {"notice resets negative",
         line("turn", R"(,"notice":{"reason":"billing","recovery":"stopped","resets_at":-1})"),
         PELKO_LINE_NOTICE_INVALID, PELKO_MALFORMED},
        {"notice retry past 32 bits",
         line("turn", R"(,"notice":{"reason":"billing","recovery":"stopped",)"
                      R"("retry_delay_ms":4294967296})"),
         PELKO_LINE_NOTICE_INVALID, PELKO_MALFORMED},
        {"notice with another member",
         line("turn", R"(,"notice":{"reason":"billing","recovery":"stopped","why":null})"),
         PELKO_LINE_NOTICE_INVALID, PELKO_MALFORMED},
        {"notice not an object", line("turn", R"(,"notice":"billing")"), PELKO_LINE_NOTICE_INVALID,
         PELKO_MALFORMED},
        {"at 0", message(R"(,"at":0)"), PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"at 1", message(R"(,"at":1)"), 0, PELKO_OK},
        {"block index -0", message(R"(,"block_index":-0)"), 0, PELKO_OK},
        {"block index -1", message(R"(,"block_index":-1)"), PELKO_LINE_INVALID_FIELD,
         PELKO_MALFORMED},
        {"block index 2^32", message(R"(,"block_index":4294967296)"), PELKO_LINE_INVALID_FIELD,
         PELKO_MALFORMED},
        {"truncation end at start",
         message(R"(,"truncated_values":[{"start":4,"end":4,"decoded_bytes":2,"kept_bytes":1}])"),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"truncation kept above decoded",
         message(R"(,"truncated_values":[{"start":4,"end":5,"decoded_bytes":2,"kept_bytes":3}])"),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"truncation without kept bytes",
         message(R"(,"truncated_values":[{"start":4,"end":5,"decoded_bytes":2}])"),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"token models 64", message(tokenModels(64)), 0, PELKO_OK},
        {"token models 65", message(tokenModels(65)), PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"a bad token usage",
         message(R"(,"token_usage":{"native_session":"s","native_id":"r","basis":"turn",)"
                 R"("counts":{}})"),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"session id of 256 bytes", message(R"(,"session_id":")" + std::string(256, 's') + "\""), 0,
         PELKO_OK},
        {"session id of 257 bytes", message(R"(,"session_id":")" + std::string(257, 's') + "\""),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"a long session id waits for the version",
         R"({"version":2,"provider":"claude","kind":"message","session_id":")" +
             std::string(257, 's') + "\"}",
         PELKO_LINE_UNSUPPORTED_VERSION, PELKO_UNSUPPORTED_VERSION},
        {"a long session id waits for the notice",
         line("turn", R"(,"session_id":")" + std::string(257, 's') +
                          R"(","notice":{"reason":"late","recovery":"stopped"})"),
         PELKO_LINE_NOTICE_WORD, PELKO_MALFORMED},
        {"a NUL in the session id", message(R"(,"session_id":"a\u0000b")"),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"an empty identifier", message(R"(,"turn_id":"")"), PELKO_LINE_INVALID_FIELD,
         PELKO_MALFORMED},
        {"a risk action of 65 bytes", message(R"(,"risk_action":")" + std::string(65, 'r') + "\""),
         PELKO_LINE_INVALID_FIELD, PELKO_MALFORMED},
        {"server side as text", message(R"(,"server_side":"true")"), PELKO_LINE_INVALID_FIELD,
         PELKO_MALFORMED},
        {"a number with an exponent", message(R"(,"request_number":1e3)"), PELKO_LINE_INVALID_FIELD,
         PELKO_MALFORMED},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // Three times the text plus 64 KiB is room enough for these rows. With too little, out of
        // memory would take the place of the reason the row expects.
        NormalizedLine normalized(row.text, row.text.size() * 3 + 65536);
        EXPECT_EQ(normalized.event.reason, row.reason);
        EXPECT_EQ(normalized.status, row.status);
        // The status is checked twice, as returned by the run and as derived from the reason
        // alone, so the two cannot drift apart.
        EXPECT_EQ(pelko_event_line_status(row.reason), row.status);
    }
}

// The long line is left without its closing brace, so that it can be ended in two ways: with a
// second "mode", which is refused, or with the brace alone, which is accepted and then read field
// by field.
TEST(EventLine, KeepsEveryField) {
    // Every key but the ignored ones, each with a value that is kept.
    const std::string every =
        R"({"version":1,"provider":"codex","kind":"status","scope":"historical",)"
        R"("session_id":"sess","turn_id":"t1","event_id":"e1","message_id":"m1",)"
        R"("content_id":"c1","parent_tool_id":"p1","tool_id":"x1","request_id":"r1",)"
        R"("request_number":-9223372036854775808,"block_index":-0,"exit_status":-5,)"
        R"("provider_record_bytes":18446744073709551615,"at":1700000000000,)"
        R"("role":"assistant","phase":"uncertain","tool_status":"interrupted",)"
        R"("control_status":"cancelled","origin":"background","mode":"delta",)"
        R"("server_side":true,"outcome":"closed","decided_locally":false,"can_approve":true,)"
        R"("risk":"destructive","name":"","text":"hi\n","decided_by":"me","answer":"yes",)"
        R"("review_reason":"rr","risk_reason":"kr","risk_action":"ka","path":"/p",)"
        R"("data":{"k":[1,2]},"notice":{"reason":"provider_error","recovery":"warning",)"
        R"("resets_at":-0},"truncated_values":[{"start":0,"end":9,"decoded_bytes":9,)"
        R"("kept_bytes":9,"field":"text","wire_bytes":12}])";
    // "mode" twice is refused even though the second one is null.
    const NormalizedLine twice(every + R"(,"mode":null})");
    EXPECT_EQ(twice.event.reason, PELKO_LINE_DUPLICATE_MEMBER);

    const NormalizedLine accepted(every + "}");
    const pelko_normalized_event& e = accepted.event;
    ASSERT_EQ(e.reason, 0);
    EXPECT_EQ(e.provider, PELKO_PROVIDER_CODEX);
    EXPECT_EQ(e.kind, PELKO_KIND_STATUS);
    EXPECT_EQ(e.scope, PELKO_SCOPE_HISTORICAL);
    EXPECT_EQ(textOf(e.session_id), "sess");
    EXPECT_EQ(textOf(e.turn_id), "t1");
    EXPECT_EQ(textOf(e.request_id), "r1");
    EXPECT_EQ(e.request_number, INT64_MIN);
    // The line says -0, which is read as 0. The flag is what tells this from a missing index.
    EXPECT_TRUE(e.has_block_index);
    EXPECT_EQ(e.block_index, 0u);
    EXPECT_EQ(e.exit_status, -5);
    // The largest unsigned 64-bit number must come back exactly. It would not if numbers went
    // through a double, which cannot hold it.
    EXPECT_EQ(e.provider_record_bytes, UINT64_MAX);
    EXPECT_EQ(e.at, 1700000000000);
    EXPECT_EQ(e.role.value, PELKO_ROLE_ASSISTANT);
    EXPECT_EQ(e.phase.value, PELKO_PHASE_UNCERTAIN);
    EXPECT_EQ(e.tool_status.value, PELKO_TOOL_INTERRUPTED);
    EXPECT_EQ(e.control_status.value, PELKO_CONTROL_CANCELLED);
    EXPECT_EQ(e.origin.value, PELKO_ORIGIN_BACKGROUND);
    EXPECT_EQ(e.outcome.value, PELKO_OUTCOME_CLOSED);
    EXPECT_EQ(e.risk.value, PELKO_RISK_DESTRUCTIVE);
    EXPECT_TRUE(e.delta);
    EXPECT_TRUE(e.server_side);
    // An explicit false is present with value 0 and so differs from a missing key. A plain flag
    // such as server_side reads as false in both cases.
    EXPECT_TRUE(e.decided_locally.present);
    EXPECT_EQ(e.decided_locally.value, 0);
    EXPECT_EQ(e.can_approve.value, 1);
    EXPECT_TRUE(e.name.present);
    EXPECT_EQ(e.name.length, 0u);
    // The raw string puts a backslash and an n into the line; the JSON escape comes back decoded,
    // as one newline.
    EXPECT_EQ(textOf(e.text), "hi\n");
    EXPECT_EQ(textOf(e.path), "/p");
    ASSERT_NE(e.data, nullptr);
    EXPECT_EQ(pelko_json_kind(e.data), PELKO_JSON_OBJECT);
    EXPECT_TRUE(e.notice.present);
    // 9 and 3 are the numbers for "provider_error" and "warning". They are written out here, so
    // renumbering either word breaks this check.
    EXPECT_EQ(e.notice.reason, 9);
    EXPECT_EQ(e.notice.recovery, 3);
    EXPECT_TRUE(e.notice.has_resets_at);
    EXPECT_EQ(e.notice.resets_at, 0);
    ASSERT_EQ(e.truncated_count, 1u);
    EXPECT_EQ(e.truncated_values[0].end, 9u);
    EXPECT_EQ(textOf(e.truncated_values[0].field), "text");
    EXPECT_EQ(e.truncated_values[0].wire_bytes, 12u);
}

TEST(EventLine, AbsentKeysTakeTheirDefaults) {
    // For these known keys null is the same as leaving the key out. It is no general pass: an
    // unknown key set to null is refused in the table above, and a null repeat of "mode" counts as
    // a duplicate.
    const NormalizedLine normalized(message(R"(,"scope":null,"role":null,"data":null)"));
    const pelko_normalized_event& e = normalized.event;
    ASSERT_EQ(e.reason, 0);
    EXPECT_EQ(e.version, 1);
    EXPECT_EQ(e.scope, PELKO_SCOPE_TURN);
    EXPECT_FALSE(e.delta);
    EXPECT_FALSE(e.server_side);
    EXPECT_FALSE(e.role.present);
    EXPECT_FALSE(e.turn_id.present);
    EXPECT_EQ(e.session_id.length, 0u);
    // For data a null pointer is the sign of a missing value, where role and turn_id have a
    // present flag.
    EXPECT_EQ(e.data, nullptr);
    EXPECT_FALSE(e.notice.present);
    EXPECT_EQ(e.token_usage.input, 0u);
    EXPECT_EQ(e.token_model_count, 0u);
    EXPECT_EQ(e.truncated_count, 0u);
}

TEST(EventLine, TokenModelsAreRead) {
    const NormalizedLine normalized(message(tokenModels(3)));
    ASSERT_EQ(normalized.event.reason, 0);
    ASSERT_EQ(normalized.event.token_model_count, 3u);
    EXPECT_EQ(textOf(normalized.event.token_models[2].native_id), "r2");
    EXPECT_EQ(normalized.event.token_models[2].input, 1u);
}

// Every arena too small for a line ends in out_of_memory; none writes past it or crashes.
TEST(EventLine, AnArenaTooSmallIsOutOfMemory) {
    const std::string text =
        message(tokenModels(2) + R"(,"data":{"a":[1,2,3]},"truncated_values":[)"
                                 R"({"start":0,"end":1,"decoded_bytes":1,"kept_bytes":1}])");
    std::size_t needed = 0;
    {
        // One run with plenty of room measures how much the line uses. The block ends that run
        // before the small ones start; only the number is kept.
        const NormalizedLine ample(text);
        ASSERT_EQ(ample.event.reason, 0);
        needed = ample.arena.used;
    }
    // `needed` is a sharp boundary: one byte less must still fail, and the run after the loop
    // shows that exactly this size succeeds. There is one full run per byte, so a longer line
    // makes this test slower in two ways.
    for (std::size_t size = 1; size < needed; ++size) {
        SCOPED_TRACE(size);
        NormalizedLine small(text, size);
        EXPECT_EQ(small.event.reason, PELKO_LINE_OUT_OF_MEMORY);
        EXPECT_EQ(small.status, PELKO_OVER_LIMIT);
        EXPECT_LE(small.arena.used, size);
    }
    NormalizedLine exact(text, needed);
    EXPECT_EQ(exact.event.reason, 0);
}

// The bound holds the worst lines: a wide truncation list, many small members, full token models.
TEST(EventLine, TheArenaBoundIsEnough) {
    // With its comma, "{}" costs three bytes of text, yet each one is a separate object, so 20000
    // of them make a line of about 60000 bytes with very many values.
    std::string empties;
    for (int i = 0; i < 20000; ++i)
        empties += i == 0 ? "{}" : ",{}";
    // Each member brings its own leading comma and follows "a":1. The keys are the numbers
    // themselves, all different, because a repeat would get the line refused as a duplicate.
    std::string members;
    for (int i = 0; i < 20000; ++i)
        members += ",\"" + std::to_string(i) + "\":0";
    const std::string lines[] = {
        message(R"(,"truncated_values":[)" + empties + "]"),
        message(R"(,"data":{"a":1)" + members + "}"),
        message(R"(,"data":[)" + empties + "]"),
        message(tokenModels(64)),
        message(R"(,"data":")" + std::string(100000, 'x') + "\""),
    };
    for (const std::string& text : lines) {
        // The bound is worked out from the text length alone, so a caller can size the arena
        // before reading the line.
        NormalizedLine normalized(text, pelko_event_line_arena_bound(text.size()));
        // Only running out of memory counts as a failure here. The first line, for one, has
        // truncation entries without their required members and is not acceptable anyway.
        EXPECT_NE(normalized.event.reason, PELKO_LINE_OUT_OF_MEMORY);
    }
}

TEST(EventLine, RefusesBadArguments) {
    pelko_normalized_event event;
    std::uint8_t memory[64];
    pelko_line_arena arena{memory, sizeof memory, 0};
    const auto* text = reinterpret_cast<const std::uint8_t*>("{}");
    EXPECT_EQ(pelko_projection_normalize_line(nullptr, &arena, text, 2), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_projection_normalize_line(&event, nullptr, text, 2), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_projection_normalize_line(&event, &arena, nullptr, 2), PELKO_BAD_ARGUMENT);
    // 65 bytes used out of 64: the space left, 64 - 65, would wrap in unsigned arithmetic, so such
    // an arena must be refused.
    arena.used = sizeof memory + 1;
    EXPECT_EQ(pelko_projection_normalize_line(&event, &arena, text, 2), PELKO_BAD_ARGUMENT);
    // Set back to 0 so that the next refusal is due to the text alone. That text lies inside the
    // arena's own memory, where it could be overwritten while it is being read.
    arena.used = 0;
    EXPECT_EQ(pelko_projection_normalize_line(&event, &arena, memory, 2), PELKO_BAD_ARGUMENT);
}

} // namespace
