/*
 * Tests the list of voice tools offered to a model and the reader that turns a tool name and its
 * JSON arguments into an invocation record. The list is pinned by size and digest, then parsed
 * line by line. Calls mostly go through one helper, which keeps the arguments and the scratch
 * buffer alive beside the record, because the record's text fields are views into those two.
 * Tables of calls cover the rules of each tool, and further tests cover the rewritten answers, the
 * secret flag, scratch use and bad memory ranges.
 */
#include "native/testing/voice_answers_builder.h"
#include "native/tests/json_test_support.h"

#include <cstring>
#include <gtest/gtest.h>
#include <memory>
#include <pelko/digest.h>
#include <pelko/voice_tools.h>
#include <string>
#include <vector>

namespace {

using pelko::test_support::ParsedJson;

// A borrowed view: a temporary string passed here lasts only to the end of the full expression, so
// results that point into it must not be read later.
pelko_voice_bytes bytes(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), text.size()};
}

// An empty view gives an empty string without its pointer being read.
std::string str(pelko_voice_bytes view) {
    return view.length == 0 ? std::string()
                            : std::string(reinterpret_cast<const char*>(view.data), view.length);
}

std::string toolList() {
    pelko_voice_bytes list{};
    EXPECT_EQ(pelko_voice_tools(&list), PELKO_OK);
    return str(list);
}

// Names come back in document order, which lets callers compare key order as well as key presence.
std::vector<std::string> memberNames(const pelko_json_value* object) {
    std::vector<std::string> names;
    for (auto* m = pelko_json_first(object); m != nullptr; m = pelko_json_next(m)) {
        ptrdiff_t n = 0;
        const uint8_t* name = pelko_json_name(m, &n);
        names.emplace_back(reinterpret_cast<const char*>(name), static_cast<size_t>(n));
    }
    return names;
}

// Starts as null so that a lookup that writes nothing reports no member.
const pelko_json_value* member(const pelko_json_value* object, const char* name) {
    const pelko_json_value* out = nullptr;
    pelko_json_object_member(object, reinterpret_cast<const uint8_t*>(name),
                             static_cast<ptrdiff_t>(std::strlen(name)), &out);
    return out;
}

std::string text(const pelko_json_value* value) {
    ptrdiff_t n = 0;
    const uint8_t* t = pelko_json_text(value, &n);
    return std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(n));
}

// A reading with the arguments and the scratch its views point into.
struct Read {
    // A value outside the statuses expected here, so a status that was never set cannot pass for
    // one.
    pelko_status status = 99;
    pelko_voice_invocation call{};
    // Held by pointer so that the characters keep their address when a Read is moved. A short
    // string stored inside the object itself would move with it and leave the views in call
    // dangling.
    std::unique_ptr<std::string> arguments;
    // Moving a vector hands over its buffer, so views into the scratch also survive a move.
    std::vector<uint8_t> scratch;
};

// Copies the arguments first and reads from the copy, so the views in call stay good for as long
// as the returned Read lives. The name is viewed only during the call; the record identifies the
// tool by number.
Read parse(const std::string& name, const std::string& arguments, size_t scratch = 65536) {
    Read r;
    r.arguments = std::make_unique<std::string>(arguments);
    r.scratch.assign(scratch, 0);
    // Fills the record with a pattern before reading. A field that the reader forgets to set then
    // shows up as garbage instead of a plausible zero, and a refusal can be checked to have
    // written nothing.
    std::memset(&r.call, 0x5A, sizeof r.call);
    r.status = pelko_voice_invocation_parse(bytes(name), bytes(*r.arguments), r.scratch.data(),
                                            r.scratch.size(), &r.call);
    return r;
}

TEST(VoiceToolsTest, ListIsTheFixedTextOfEightFunctions) {
    const std::string list = toolList();
    // Size and digest pin every byte of the list, so a changed word in one description means
    // updating both here.
    ASSERT_EQ(list.size(), 6253u);
    uint8_t digest[32];
    ASSERT_EQ(pelko_digest_sha256(reinterpret_cast<const uint8_t*>(list.data()),
                                  static_cast<ptrdiff_t>(list.size()), digest),
              PELKO_OK);
    static constexpr uint8_t kDigest[32] = {0xe6, 0x11, 0x9f, 0xb8, 0x5e, 0x27, 0x28, 0xe2,
                                            0x19, 0x8e, 0xbb, 0x37, 0xd7, 0x45, 0x1a, 0x52,
                                            0x8e, 0xd1, 0xab, 0x0a, 0xf3, 0xb3, 0xfe, 0x04,
                                            0x8c, 0x26, 0x96, 0x58, 0x5b, 0xdf, 0x90, 0x29};
    EXPECT_EQ(std::memcmp(digest, kDigest, 32), 0);
    EXPECT_EQ(list.substr(0, 2), "[\n");
    EXPECT_EQ(list.substr(list.size() - 2), "\n]");

    // One compact function object per line, keys in their fixed order.
    const std::vector<std::string> names = {"list_sessions", "read_agent", "history", "send",
                                            "start",         "stop",       "answer",  "cancel"};
    std::vector<std::string> lines;
    size_t at = 2;
    // Starts after the opening "[\n" and stops before the closing "\n]". The last object ends at
    // the newline of that closing pair, so find succeeds for it too, and the next start then lies
    // past the loop's bound.
    while (at < list.size() - 2) {
        size_t end = list.find('\n', at);
        std::string line = list.substr(at, end - at);
        // A comma joins each object to the next; without it the line parses as a JSON value of its
        // own.
        if (line.back() == ',')
            line.pop_back();
        lines.push_back(line);
        at = end + 1;
    }
    ASSERT_EQ(lines.size(), names.size());
    for (size_t i = 0; i < lines.size(); ++i) {
        SCOPED_TRACE(names[i]);
        // Descriptions contain spaces, so a line passes when its first space comes after the first
        // quote and colon, that is, after the first key.
        EXPECT_EQ(lines[i].find(' ', 0) == std::string::npos ||
                      lines[i].find("\":") < lines[i].find(' '),
                  true);
        ParsedJson fn(lines[i]);
        ASSERT_EQ(fn.error, 0u);
        EXPECT_EQ(memberNames(fn.root), (std::vector<std::string>{"type", "name", "description",
                                                                  "strict", "parameters"}));
        EXPECT_EQ(text(member(fn.root, "name")), names[i]);
        const auto* parameters = member(fn.root, "parameters");
        EXPECT_EQ(
            memberNames(parameters),
            (std::vector<std::string>{"type", "properties", "required", "additionalProperties"}));
        // Every parameter is required, in property order.
        const auto properties = memberNames(member(parameters, "properties"));
        // Leaving a value out is expressed by null and not by absence, which is why phrase,
        // decision and selections below list null as a type.
        std::vector<std::string> required;
        for (auto* r = pelko_json_first(member(parameters, "required")); r != nullptr;
             r = pelko_json_next(r)) {
            required.push_back(text(r));
        }
        EXPECT_EQ(required, properties);
    }
    // The digest already covers these passages; spelled out, they show which rule of the list a
    // change has touched.
    EXPECT_NE(list.find("{\"type\":\"function\",\"name\":\"stop\",\"description\":\"Propose "
                        "stopping an agent: interrupt ends its current turn, stop ends its "
                        "session. Stop alone means stop speaking, not this.\",\"strict\":true,"),
              std::string::npos);
    EXPECT_NE(list.find("\"phrase\":{\"type\":[\"string\",\"null\"],\"maxLength\":256},"),
              std::string::npos);
    EXPECT_NE(list.find("\"decision\":{\"type\":[\"string\",\"null\"],\"enum\":[\"approve\","
                        "\"deny\",\"always_allow_here\",null],\"description\":\"Use "
                        "always_allow_here only"),
              std::string::npos);
    // The cap of 32 labels is one the reader enforces too: 33 labels are refused further down.
    EXPECT_NE(list.find("\"selections\":{\"type\":[\"array\",\"null\"],\"items\":{\"type\":"
                        "\"string\"},\"minItems\":1,\"maxItems\":32,\"description\":\"Exact "
                        "chosen labels, or null.\"}},\"required\":[\"question\",\"text\","
                        "\"selections\"],\"additionalProperties\":false}"),
              std::string::npos);
    EXPECT_EQ(pelko_voice_tools(nullptr), PELKO_BAD_ARGUMENT);
}

// Here status 0 is an accepted call and 1 a refused one.
struct Case {
    const char* tool;
    std::string arguments;
    pelko_status status;
};

// Numbers travel as strings of digits: 18446744073709551615, the largest 64-bit value, is
// accepted, while one more, a plus sign or a bare JSON number is refused. An offset needs a
// revision beside it. Null and a missing member both leave an optional value out, but a blank
// computer is refused. Unknown and repeated members are refused, as is text after the object other
// than white space.
TEST(VoiceToolsTest, ArgumentsFollowEachToolsRules) {
    // Longest phrase accepted; the row after it adds one more p and is refused. The cursor rows do
    // the same with 160 and 161 characters.
    const std::string phrase256(256, 'p');
    // The text before the x's takes 22 bytes and the closing quote and brace 2, hence 24.
    // Inserting a y at position 22 puts it inside the text value, so the longer call is still
    // valid JSON and fails on length alone.
    const std::string big = "{\"agent\":\"S1\",\"text\":\"" + std::string(16384 - 24, 'x') + "\"}";
    ASSERT_EQ(big.size(), 16384u);
    // An answer carries either a decision or a list of answers, not both and not neither. Text
    // beside selections must be empty or one of the chosen labels: "b" passes with a and b, "c"
    // does not. Repeated labels, a repeated question and blank text without selections are
    // refused, and selections must be present even when null. A task is a capital Q and eight hex
    // digits of either case. Tool names and the values of how match exactly.
    const Case cases[] = {
        {"list_sessions", R"({"computer":null,"after":"0","revision":null,"offset":null})", 0},
        {"list_sessions", R"({"computer":null,"after":"0","revision":null,"offset":"5"})", 1},
        {"list_sessions", R"({"after":"3","revision":"12"})", 0},
        {"list_sessions", R"({"after":"18446744073709551615","revision":"1"})", 0},
        {"list_sessions", R"({"after":"18446744073709551616","revision":"1"})", 1},
        {"list_sessions", R"({"after":"+1","revision":"1"})", 1},
        {"list_sessions", R"({"revision":"abc"})", 1},
        {"list_sessions", R"({"computer":""})", 1},
        {"list_sessions", R"({"computer":"  "})", 1},
        {"list_sessions", R"({"computer":" \t\r\n"})", 1},
        {"list_sessions", R"({"computer":null})", 0},
        {"list_sessions", R"({})", 0},
        {"list_sessions", R"({"after":0})", 1},
        {"read_agent", R"({"agent":"S12345678","offset":"3","revision":"r-abc"})", 0},
        {"read_agent", R"({"agent":"S12345678","offset":"3","revision":null})", 1},
        {"read_agent", R"({"agent":" ","offset":null,"revision":null})", 1},
        {"read_agent", R"({"offset":null,"revision":null})", 1},
        {"read_agent", R"({"agent":null})", 1},
        {"history", "{\"agent\":\"S1\",\"phrase\":\"" + phrase256 + "\",\"cursor\":null}", 0},
        {"history", "{\"agent\":\"S1\",\"phrase\":\"" + phrase256 + "p\",\"cursor\":null}", 1},
        {"history", R"({"agent":"S1","phrase":"a\u0000b","cursor":null})", 1},
        {"history", R"({"agent":"S1","phrase":null,"cursor":"c\td"})", 1},
        {"history", "{\"agent\":\"S1\",\"cursor\":\"" + std::string(160, 'c') + "\"}", 0},
        {"history", "{\"agent\":\"S1\",\"cursor\":\"" + std::string(161, 'c') + "\"}", 1},
        {"send", R"({"agent":"S1","text":"   ","computer":null})", 1},
        {"send", R"({"agent":"S1","text":"run the tests","computer":null})", 0},
        {"send", R"({"agent":"S1","computer":null})", 1},
        {"send", R"({"agent":"S1","text":"x","computer":null,"extra":1})", 1},
        {"send", R"({"agent":"S1","text":"x","agent":"S2"})", 1},
        {"send", R"({"agent":"S1","text":"x"} )", 0},
        {"send", R"({"agent":"S1","text":"x"} x)", 1},
        {"send", R"([{"agent":"S1","text":"x"}])", 1},
        {"send", big, 0},                                      // 16,384 bytes
        {"send", big.substr(0, 22) + "y" + big.substr(22), 1}, // 16,385
        {"send", "", 1},
        {"start", R"({"project":"web","prompt":"","model":null,"effort":"high"})", 1},
        {"start", R"({"project":"web","prompt":"","name":"Codex","provider_id":"codex"})", 0},
        {"start", R"({"project":"web","prompt":"","name":"Codex","provider_id":"openai"})", 1},
        {"start", R"({"project":"web","prompt":"","model":"m","effort":"high","variant":"v"})", 0},
        {"start", R"({"project":" ","prompt":"go"})", 1},
        {"start", R"({"project":"web"})", 1},
        {"stop", R"({"agent":"S1","how":"interrupt"})", 0},
        {"stop", R"({"agent":"S1","how":"Stop"})", 1},
        {"stop", R"({"agent":"S1","how":"none"})", 1},
        {"answer", R"({"agent":"","decision":"approve","answers":null})", 0},
        {"answer", R"({"agent":"","answers":[]})", 1},
        {"answer",
         R"({"agent":"","decision":"approve","answers":[{"question":"q","text":"t","selections":null}]})",
         1},
        {"answer", R"({"agent":"","decision":null,"answers":null})", 1},
        {"answer", R"({"agent":"","decision":"answers"})", 1},
        {"answer", R"({"agent":"","decision":"none"})", 1},
        {"answer",
         R"({"agent":"x","answers":[{"question":"q","text":"b","selections":["a","b"]}]})", 0},
        {"answer",
         R"({"agent":"x","answers":[{"question":"q","text":"c","selections":["a","b"]}]})", 1},
        {"answer", R"({"agent":"x","answers":[{"question":"q","text":"","selections":["a","a"]}]})",
         1},
        {"answer", R"({"agent":"x","answers":[{"question":"q","text":" ","selections":null}]})", 1},
        {"answer",
         R"({"agent":"x","answers":[{"question":"q","text":"t","selections":null},{"question":"q","text":"u","selections":null}]})",
         1},
        {"answer", R"({"agent":"x","answers":[{"question":"q","text":"t"}]})", 1},
        {"answer",
         R"({"agent":"x","answers":[{"question":"q","text":"t","selections":null,"question":"r"}]})",
         1},
        {"cancel", R"({"task":"q0123abcd"})", 1},
        {"cancel", R"({"task":"Q0123ABCD"})", 0},
        {"cancel", R"({"task":"Q0123abcd0"})", 1},
        {"cancel", R"({"task":"Q0123abcg"})", 1},
        {"cancel", R"({"task":null})", 0},
        {"Send", R"({"agent":"S1","text":"x"})", 1},
        {"list_sessions_", R"({})", 1},
    };
    for (const auto& c : cases) {
        // Cut to 120 characters, because some rows carry more than 16,000.
        SCOPED_TRACE(std::string(c.tool) + " " + c.arguments.substr(0, 120));
        EXPECT_EQ(parse(c.tool, c.arguments).status, c.status);
    }
}

// Tools are numbered in the order of the list, from 0 for list_sessions to 7 for cancel. The after
// and offset strings come back as numbers, while revision stays text.
TEST(VoiceToolsTest, FieldsCarryTheArgumentsOfTheirTool) {
    auto list = parse("list_sessions", R"({"computer":"C1","after":"7","revision":"42",
                                           "offset":"9"})");
    ASSERT_EQ(list.status, PELKO_OK);
    EXPECT_EQ(list.call.tool, 0u);
    EXPECT_EQ(list.call.is_read, 1u);
    EXPECT_EQ(list.call.after, 7u);
    EXPECT_EQ(list.call.offset, 9u);
    EXPECT_EQ(str(list.call.revision), "42");
    EXPECT_EQ(str(list.call.computer), "C1");
    // list_sessions has no agent argument. Over the pattern that parse leaves, a length of 0 means
    // the reader itself cleared the field.
    EXPECT_EQ(list.call.agent.length, 0u);

    // The phrase arrives in text and the cursor in command. Outer spaces are kept, and the JSON
    // escape for a tab is decoded to a real one.
    auto history = parse("history", R"({"agent":"S1","phrase":" tab\tkept ","cursor":"c1"})");
    ASSERT_EQ(history.status, PELKO_OK);
    EXPECT_EQ(str(history.call.text), " tab\tkept ");
    EXPECT_EQ(str(history.call.command), "c1");

    // The provider is accepted in capitals and comes back as an empty view, while the name is kept
    // as given. The prompt would arrive in text, here empty.
    auto start = parse("start", R"({"computer":null,"project":"web","name":"Codex",
                                    "prompt":"","model":null,"effort":null,
                                    "provider_id":"CODEX","variant":null})");
    ASSERT_EQ(start.status, PELKO_OK);
    EXPECT_EQ(start.call.is_read, 0u);
    EXPECT_EQ(str(start.call.name), "Codex");
    EXPECT_EQ(start.call.provider_id.length, 0u);
    EXPECT_EQ(start.call.text.length, 0u);

    auto stop = parse("stop", R"({"agent":"S1","how":"stop"})");
    EXPECT_EQ(stop.call.how, 2u);
    // For an answer a blank agent is accepted, unlike for read_agent.
    auto always = parse("answer", R"({"agent":" ","decision":"always_allow_here"})");
    EXPECT_EQ(always.call.decision, 4u);
    auto cancel = parse("cancel", R"({"task":null})");
    ASSERT_EQ(cancel.status, PELKO_OK);
    EXPECT_EQ(cancel.call.queued_task.length, 0u);
    EXPECT_EQ(cancel.call.tool, 7u);
}

// Members come out as question, text, selections whatever order they arrived in, and white space
// between them is dropped. The text "b" of k1 is already one of its labels, so it is emptied; k2
// has no selections and keeps its text, with quotes and newline still escaped. Giving answers sets
// the decision to 3.
TEST(VoiceToolsTest, AnswersAreRewrittenCompactWithTheirLabels) {
    auto r = parse("answer", R"({"agent":"x","computer":null,"answers":[
        {"question":"k1","text":"b","selections":["a","b"]},
        {"selections":null,"text":"say \"hi\"\n","question":"k2"}]})");
    ASSERT_EQ(r.status, PELKO_OK);
    EXPECT_EQ(r.call.decision, 3u);
    EXPECT_EQ(str(r.call.answers), R"([{"question":"k1","text":"","selections":["a","b"]},)"
                                   R"({"question":"k2","text":"say \"hi\"\n","selections":null}])");
    EXPECT_EQ(r.call.secret, 0u);
}

// A match sets the flag but does not refuse the call. It is found in a message, a prompt or the
// text inside an answer.
TEST(VoiceToolsTest, SecretFlagFollowsTheRedactionRules) {
    const struct {
        const char* tool;
        const char* arguments;
        uint32_t secret;
    } cases[] = {
        {"send", R"({"agent":"S1","text":"use password=hunter2 please"})", 1},
        {"send", R"({"agent":"S1","text":"run the tests"})", 0},
        {"start", R"({"project":"p","prompt":"Authorization: Bearer abcdefghijklmnop"})", 1},
        {"answer",
         R"({"agent":"","answers":[{"question":"q","text":"password=hunter2","selections":null}]})",
         1},
        // The redaction rules do not read a history phrase.
        {"history", R"({"agent":"S1","phrase":"password=hunter2"})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.arguments);
        auto r = parse(c.tool, c.arguments);
        ASSERT_EQ(r.status, PELKO_OK);
        EXPECT_EQ(r.call.secret, c.secret);
    }
}

// The decoded text is 20 bytes long, so neither 0 nor 8 bytes of scratch can hold it.
TEST(VoiceToolsTest, ScratchShortageIsItsOwnRefusalAndLeavesTheOutputAlone) {
    // Only what the reading writes takes scratch: a string with escapes, decoded.
    const std::string arguments = R"({"agent":"S1","text":"a \"long\" enough text"})";
    auto none = parse("send", arguments, 0);
    EXPECT_EQ(none.status, PELKO_OUTPUT_TOO_SMALL);
    auto small = parse("send", arguments, 8);
    EXPECT_EQ(small.status, PELKO_OUTPUT_TOO_SMALL);
    // The same pattern that parse writes before the call. The comparison has to come before the
    // direct reads below, which are handed the same record.
    pelko_voice_invocation untouched;
    std::memset(&untouched, 0x5A, sizeof untouched);
    EXPECT_EQ(std::memcmp(&small.call, &untouched, sizeof untouched), 0);
    // The inner reader takes the tool's number, 3 for send, and tells a lack of scratch apart from
    // an invalid call by its own codes.
    EXPECT_EQ(pelko_voice_arguments_read(3, bytes(arguments), nullptr, 0, &small.call),
              PELKO_VOICE_READ_SCRATCH);
    // 8 is one past cancel, the last tool, so the number is refused even with arguments that suit
    // send.
    EXPECT_EQ(pelko_voice_arguments_read(8, bytes(arguments), small.scratch.data(),
                                         small.scratch.size(), &small.call),
              PELKO_VOICE_READ_INVALID);
}

// Valid calls filled almost to the argument limit must fit in PELKO_VOICE_SCRATCH, whether the
// room goes to many answers, many labels or escaped characters. Raising the limit or the caps of
// 32 without the scratch would show up here.
TEST(VoiceToolsTest, EveryCallTheListAllowsReadsInTheEngineScratch) {
    using pelko::test_support::VoiceLabels;
    const struct {
        size_t answers, labels;
        VoiceLabels form;
    } cases[] = {
        {24, 32, VoiceLabels::plain},  {32, 32, VoiceLabels::plain}, {32, 32, VoiceLabels::escaped},
        {1, 32, VoiceLabels::escaped}, {32, 1, VoiceLabels::plain},
    };
    for (const auto& c : cases) {
        const auto call = pelko::test_support::voiceAnswersCall(c.answers, c.labels, c.form);
        SCOPED_TRACE(std::to_string(c.answers) + " answers of " + std::to_string(c.labels) +
                     " labels of " + std::to_string(call.labelLength) + " characters");
        ASSERT_LE(call.arguments.size(), PELKO_VOICE_ARGUMENTS_MAX);
        // Keeps the cases honest: a builder that produced short calls would pass without testing
        // the scratch size.
        ASSERT_GT(call.arguments.size(), PELKO_VOICE_ARGUMENTS_MAX - 1000);
        auto r = parse("answer", call.arguments, PELKO_VOICE_SCRATCH);
        ASSERT_EQ(r.status, PELKO_OK);
        EXPECT_EQ(r.call.decision, 3u);
        // Compared before the second read, which reuses the scratch buffer that these views may
        // point into.
        EXPECT_EQ(str(r.call.answers), call.rewritten);
        pelko_voice_invocation read{};
        EXPECT_EQ(pelko_voice_arguments_read(PELKO_VOICE_TOOL_ANSWER, bytes(call.arguments),
                                             r.scratch.data(), r.scratch.size(), &read),
                  PELKO_VOICE_READ_OK);
    }
}

// A string without escapes is returned as a view of the arguments themselves, so even a scratch of
// zero bytes is enough.
TEST(VoiceToolsTest, PlainStringsNeedNoScratch) {
    auto cancel = parse("cancel", R"({"task":null})", 0);
    ASSERT_EQ(cancel.status, PELKO_OK);
    EXPECT_EQ(cancel.call.tool, PELKO_VOICE_TOOL_CANCEL);
    EXPECT_EQ(cancel.call.queued_task.length, 0u);
    // The temporary string is gone after this statement. Only the returned status is used, so
    // nothing reads a view into it.
    EXPECT_EQ(pelko_voice_arguments_read(PELKO_VOICE_TOOL_CANCEL, bytes(R"({"task":null})"),
                                         nullptr, 0, &cancel.call),
              PELKO_VOICE_READ_OK);
    const std::string arguments = R"({"agent":"S1","text":"run the tests","computer":"C1"})";
    auto send = parse("send", arguments, 0);
    ASSERT_EQ(send.status, PELKO_OK);
    // These views point into the argument copy that send holds, which is why the record is read
    // while send is alive.
    EXPECT_EQ(str(send.call.agent), "S1");
    EXPECT_EQ(str(send.call.text), "run the tests");
    EXPECT_EQ(str(send.call.computer), "C1");
    auto task = parse("cancel", R"({"task":"Q0123abcd"})", 0);
    ASSERT_EQ(task.status, PELKO_OK);
    EXPECT_EQ(str(task.call.queued_task), "Q0123abcd");
}

// An invalid call must be reported as invalid and not as short of scratch, however much its values
// would need if they were decoded.
TEST(VoiceToolsTest, InvalidCallsAreInvalidHoweverLargeTheirValues) {
    // Repeats the item up to the argument limit, then turns the last comma into the first
    // character of the tail. With head "[", item "0" and tail "]}", "[0,0," becomes "[0,0]" and
    // then "[0,0]}". At least one item must fit, or the opening bracket itself would be
    // overwritten.
    auto filled = [](std::string head, const std::string& item, std::string tail) {
        while (head.size() + item.size() + 1 + tail.size() <= PELKO_VOICE_ARGUMENTS_MAX)
            head += item + ",";
        head.back() = tail[0];
        return head + tail.substr(1);
    };
    // Each escape is two bytes in the JSON and one once decoded, so 8000 of them fill 16,000 bytes
    // of arguments.
    auto escapes = [](size_t n) {
        std::string out;
        for (size_t i = 0; i < n; ++i)
            out += "\\n";
        return out;
    };
    using pelko::test_support::VoiceLabels;
    using pelko::test_support::detail::voiceAnswersCallOf;
    // A depth of 2 gives "answers":[[]]. Depths 31 and 40 must end in the same refusal.
    auto nested = [](size_t depth) {
        return R"({"agent":"","answers":)" + std::string(depth, '[') + std::string(depth, ']') +
               "}";
    };
    // The last rows go one past a cap, with 33 answers or 33 labels, or give an array where a
    // string belongs.
    const struct {
        const char* why;
        const char* tool;
        std::string arguments;
    } cases[] = {
        {"unknown member of many values", "cancel", filled(R"({"task":null,"x":[)", "0", "]}")},
        {"unknown member of many objects", "send",
         filled(R"({"agent":"S1","text":"t","extra":[)", "{}", "]}")},
        {"unknown member with escapes", "cancel",
         R"({"x":")" + escapes(8000) + R"(","task":null})"},
        {"unknown member first", "send", R"({"x":")" + escapes(8000) + R"(","agent":"S1"})"},
        {"answers of numbers", "answer", filled(R"({"agent":"","answers":[)", "0", "]}")},
        {"answers of empty objects", "answer", filled(R"({"agent":"","answers":[)", "{}", "]}")},
        {"labels past 32", "answer",
         filled(R"({"agent":"","answers":[{"question":"q","text":"","selections":[)", "\"a\"",
                "]}]}")},
        {"33 answers", "answer", voiceAnswersCallOf(33, 1, VoiceLabels::plain, 4).arguments},
        {"33 labels", "answer", voiceAnswersCallOf(1, 33, VoiceLabels::plain, 4).arguments},
        {"nested arrays as answers", "answer", nested(31)},
        {"answers nested too deep", "answer", nested(40)},
        {"a plain value as an array", "send", filled(R"({"agent":"S1","text":[)", "0", "]}")},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.why);
        // A call over the limit would be refused for its length, and the row would no longer test
        // the reason it names.
        ASSERT_LE(c.arguments.size(), PELKO_VOICE_ARGUMENTS_MAX);
        // What the call carries besides its keys is never read, so no scratch runs out on it.
        for (const size_t scratch : {size_t{PELKO_VOICE_SCRATCH}, size_t{0}})
            EXPECT_EQ(parse(c.tool, c.arguments, scratch).status, PELKO_BAD_ARGUMENT) << scratch;
    }
}

// Each call spoils one range and keeps the rest good. The final call, with every range apart,
// succeeds and so shows that the refusals came from the ranges and not from the arguments.
TEST(VoiceToolsTest, EntryRefusesBadAndOverlappingRanges) {
    std::vector<uint8_t> scratch(4096);
    pelko_voice_invocation out{};
    const std::string args = R"({"task":null})";
    // Kept in a named string because the view made from it is used by all the calls below.
    const std::string cancel = "cancel";
    const pelko_voice_bytes name = bytes(cancel);
    EXPECT_EQ(
        pelko_voice_invocation_parse(name, bytes(args), scratch.data(), scratch.size(), nullptr),
        PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_voice_invocation_parse({nullptr, 3}, bytes(args), scratch.data(),
                                           scratch.size(), &out),
              PELKO_BAD_ARGUMENT);
    // Null scratch is refused here because its length is 5; with length 0 the reader in the
    // earlier test accepts null.
    EXPECT_EQ(pelko_voice_invocation_parse(name, bytes(args), nullptr, 5, &out),
              PELKO_BAD_ARGUMENT);
    // The 13 argument bytes sit at the start of the buffer and the scratch begins at byte 4, so
    // they share bytes 4 to 12. Decoding there could overwrite arguments not yet read.
    std::memcpy(scratch.data(), args.data(), args.size());
    EXPECT_EQ(pelko_voice_invocation_parse(name, {scratch.data(), args.size()}, scratch.data() + 4,
                                           scratch.size() - 4, &out),
              PELKO_BAD_ARGUMENT);
    // The output record lies inside the scratch, 64 bytes in, where writing one would destroy the
    // other.
    EXPECT_EQ(pelko_voice_invocation_parse(
                  name, bytes(args), scratch.data(), scratch.size(),
                  reinterpret_cast<pelko_voice_invocation*>(scratch.data() + 64)),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_voice_invocation_parse(name, bytes(args), scratch.data(), scratch.size(), &out),
              PELKO_OK);
}

} // namespace
