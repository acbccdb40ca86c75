// Question payloads of every provider, the review of a pending request in a status reply, and
// the check of decision commands against a review.
#include "native/src/json_canonical_internal.h"
#include "native/src/questions_internal.h"
#include "native/testing/status_reply_builder.h"

#include <cstring>
#include <functional>
#include <gtest/gtest.h>
#include <pelko/digest.h>
#include <pelko/json_input.h>
#include <pelko/questions.h>
#include <string>
#include <vector>

namespace pelko::test_support {
namespace {

// Short names for the provider codes. The tests also pass a bare 4, which is refused as a provider
// with status 1.
constexpr std::uint32_t kClaude = PELKO_AGENT_CLAUDE;
constexpr std::uint32_t kAcp = PELKO_AGENT_ACP;
constexpr std::uint32_t kCodex = PELKO_AGENT_CODEX;
constexpr std::uint32_t kOpencode = PELKO_AGENT_OPENCODE;

// The pointer lies in the string's own storage, so it holds until the string dies or changes; a
// temporary argument lasts to the end of the call. data() is not null even for an empty string, so
// the empty-input rows test a length of 0 and not a null pointer.
const std::uint8_t* bytes(const std::string& s) {
    return reinterpret_cast<const std::uint8_t*>(s.data());
}
ptrdiff_t length(const std::string& s) {
    return static_cast<ptrdiff_t>(s.size());
}
// A view of length 0 gives an empty string without touching b.data, so an absent header or
// description can be compared with "" whatever its pointer is. The bytes are copied, so the result
// stays valid after the scratch is reused.
std::string text(pelko_native_bytes b) {
    return b.length == 0 ? std::string()
                         : std::string(reinterpret_cast<const char*>(b.data),
                                       static_cast<std::size_t>(b.length));
}

// The text of before goes in ahead of "questions" with no separator added, so it must end in a
// comma unless it is empty. With no entries the result is {"questions":[]}, the payload of the "no
// questions" row.
std::string questionsOf(const std::string& entries, const std::string& before = "") {
    return "{" + before + R"("questions":[)" + entries + "]}";
}
// Builds n questions without ids, so their answer keys are their texts: two give
// {"question":"Q0"},{"question":"Q1"}. The extra text follows the closing quote of the question
// directly, so it has to start with a comma.
std::string numberedQuestions(int n, const std::string& extra = "") {
    std::string out;
    for (int i = 0; i < n; ++i)
        out += std::string(i ? "," : "") + R"({"question":"Q)" + std::to_string(i) + "\"" + extra +
               "}";
    return out;
}
// Builds the options array, brackets included. With n = 2 it is [{"label":"O0"},{"label":"O1"}],
// and with n = 0 it is [].
std::string numberedOptions(int n) {
    std::string out = "[";
    for (int i = 0; i < n; ++i)
        out += std::string(i ? "," : "") + R"({"label":"O)" + std::to_string(i) + "\"}";
    return out + "]";
}

// Pads with spaces after the closing brace, which JSON allows, so the size changes but the meaning
// does not. A size below the present length would cut the text instead.
std::string padded(std::string json, std::size_t size) {
    json.resize(size, ' ');
    return json;
}

// One read of a payload together with the memory it needs. The scratch is lent to the reader and
// the list's records may point into it, so take what is needed from the list before reading again
// or dropping the object.
struct Questions {
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(PELKO_QUESTION_SCRATCH);
    // Starts empty, so that a count of 0 after a refused read shows that no list was handed out.
    pelko_voice_question_list list{nullptr, 0};
    pelko_status read(std::uint32_t provider, const std::string& input) {
        return pelko_voice_questions_read(provider, bytes(input), length(input), scratch.data(),
                                          ptrdiff_t(scratch.size()), &list);
    }
};

// One row of the payload table. When status is not 0 the fields after it are not looked at, so the
// refused rows leave them out.
struct QuestionCase {
    const char* name;
    std::uint32_t provider;
    std::string payload;
    pelko_status status;
    int count = 1;
    // The answer key expected of the first question; the keys of later questions are not compared.
    std::string key = "";
    // Expected fields of the first question, where -1 means not checked. The row "32 options"
    // gives -1, -1, -1, 32 and so tests the option count alone. header is a length in bytes, not a
    // text. The order must match the seen and want arrays in the loop below.
    int secret = -1, multiple = -1, custom = -1, options = -1, header = -1;
};

TEST(VoiceQuestionsTest, PayloadsOfEveryProvider) {
    // The longest id that is accepted. The next row adds one more k inside its literal, which
    // makes 16,385 bytes and is refused.
    const std::string id16384(16384, 'k');
    // The mode decides how a codex question gets its custom flag. In tool mode it is set by a true
    // isOther or by the lack of options, and clear when options stand beside a false isOther. In
    // followup mode it is set even with options and a false isOther. The word is matched exactly:
    // "Tool" is refused.
    const std::string tool = R"("pelkoQuestionMode":"tool",)";
    const std::string followup = R"("pelkoQuestionMode":"followup",)";
    const std::string twoOptions = R"("options":[{"label":"A"},{"label":"B"}])";
    // Status 1 refuses the content and 6 the size: an empty input, or one over 262,144 bytes.
    // Flags differ by provider. Claude stays custom with isOther false; opencode is custom unless
    // isOther is false, and reports secret as 0 even when isSecret is true; codex reports multiple
    // as 0 even when multiSelect is true. The repeated-member rows come in a short and a long
    // form: in the long one m3 returns as the 18th member, while its twin ends in m18 and is
    // accepted.
    const std::vector<QuestionCase> cases = {
        {"no id: the text is the key", kClaude, questionsOf(R"({"question":"Pick one"})"), 0, 1,
         "Pick one", 0, 0, 1, 0, 0},
        {"null id: the text is the key", kClaude,
         questionsOf(R"({"id":null,"question":"Pick one"})"), 0, 1, "Pick one"},
        {"the id is the key", kClaude, questionsOf(R"({"id":"q7","question":"Pick one"})"), 0, 1,
         "q7"},
        {"equal ids", kClaude,
         questionsOf(R"({"id":"a","question":"x"},{"id":"a","question":"y"})"), 1},
        {"an id equal to another's text", kClaude,
         questionsOf(R"({"question":"a"},{"id":"a","question":"y"})"), 1},
        {"id of 16,384 bytes", kClaude,
         questionsOf(R"({"id":")" + id16384 + R"(","question":"x"})"), 0, 1, id16384},
        {"id of 16,385 bytes", kClaude,
         questionsOf(R"({"id":")" + id16384 + R"(k","question":"x"})"), 1},
        {"empty id", kClaude, questionsOf(R"({"id":"","question":"x"})"), 1},
        {"id of another form", kClaude, questionsOf(R"({"id":7,"question":"x"})"), 1},
        {"empty text", kClaude, questionsOf(R"({"question":""})"), 1},
        {"text missing", kClaude, questionsOf(R"({"header":"h"})"), 1},
        {"32 questions", kClaude, questionsOf(numberedQuestions(32)), 0, 32, "Q0"},
        {"33 questions", kClaude, questionsOf(numberedQuestions(33)), 1},
        {"no questions", kClaude, questionsOf(""), 1},
        {"an entry that is no object", kClaude, questionsOf(R"("Pick one")"), 1},
        {"32 options", kClaude,
         questionsOf(R"({"question":"x","options":)" + numberedOptions(32) + "}"), 0, 1, "x", -1,
         -1, -1, 32},
        {"33 options", kClaude,
         questionsOf(R"({"question":"x","options":)" + numberedOptions(33) + "}"), 1},
        {"null options", kClaude, questionsOf(R"({"question":"x","options":null})"), 0, 1, "x", -1,
         -1, -1, 0},
        {"empty options", kClaude, questionsOf(R"({"question":"x","options":[]})"), 0, 1, "x", -1,
         -1, -1, 0},
        {"an empty label", kClaude, questionsOf(R"({"question":"x","options":[{"label":""}]})"), 1},
        {"a label of 4,097 bytes", kClaude,
         questionsOf(R"({"question":"x","options":[{"label":")" + std::string(4097, 'l') +
                     R"("}]})"),
         1},
        {"a description of another form", kClaude,
         questionsOf(R"({"question":"x","options":[{"label":"a","description":1}]})"), 1},
        {"header of 256 bytes", kClaude,
         questionsOf(R"({"question":"x","header":")" + std::string(256, 'h') + R"("})"), 0, 1, "x",
         -1, -1, -1, -1, 256},
        {"header of 257 bytes", kClaude,
         questionsOf(R"({"question":"x","header":")" + std::string(257, 'h') + R"("})"), 1},
        {"claude flags", kClaude,
         questionsOf(R"({"question":"x","isSecret":true,"multiSelect":true,"isOther":false})"), 0,
         1, "x", 1, 1, 1},
        {"isSecret null", kClaude, questionsOf(R"({"question":"x","isSecret":null})"), 0, 1, "x",
         0},
        {"isSecret a string", kClaude, questionsOf(R"({"question":"x","isSecret":"yes"})"), 1},
        {"multiSelect a number", kClaude, questionsOf(R"({"question":"x","multiSelect":1})"), 1},
        {"codex without a mode", kCodex, questionsOf(R"({"question":"x"})"), 1},
        {"codex with another mode word", kCodex,
         questionsOf(R"({"question":"x"})", R"("pelkoQuestionMode":"Tool",)"), 1},
        {"codex followup is custom", kCodex,
         questionsOf(R"({"question":"x","isOther":false,"multiSelect":true,)" + twoOptions + "}",
                     followup),
         0, 1, "x", 0, 0, 1, 2},
        {"codex tool with options is not custom", kCodex,
         questionsOf(R"({"question":"x","isOther":false,)" + twoOptions + "}", tool), 0, 1, "x", 0,
         0, 0},
        {"codex tool with isOther", kCodex,
         questionsOf(R"({"question":"x","isOther":true,)" + twoOptions + "}", tool), 0, 1, "x", -1,
         -1, 1},
        {"codex tool without options", kCodex,
         questionsOf(R"({"question":"x","isOther":false})", tool), 0, 1, "x", -1, -1, 1},
        {"codex tool with null options", kCodex,
         questionsOf(R"({"question":"x","options":null})", tool), 0, 1, "x", -1, -1, 1},
        {"codex secret", kCodex, questionsOf(R"({"question":"x","isSecret":true})", tool), 0, 1,
         "x", 1},
        {"codex isOther a string", kCodex, questionsOf(R"({"question":"x","isOther":"no"})", tool),
         1},
        {"opencode without isOther", kOpencode,
         questionsOf(R"({"question":"x","isSecret":true,)" + twoOptions + "}"), 0, 1, "x", 0, 0, 1},
        {"opencode isOther false", kOpencode,
         questionsOf(R"({"question":"x","isOther":false,"multiSelect":true})"), 0, 1, "x", 0, 1, 0},
        {"opencode isOther null", kOpencode, questionsOf(R"({"question":"x","isOther":null})"), 0,
         1, "x", -1, -1, 1},
        {"acp", kAcp, questionsOf(R"({"question":"x"})"), 1},
        {"provider 4", 4, questionsOf(R"({"question":"x"})"), 1},
        {"a NUL byte", kClaude, questionsOf(R"({"question":"a\u0000b"})"), 1},
        {"bytes that are not UTF-8", kClaude, questionsOf("{\"question\":\"a\xff\"}"), 1},
        {"a repeated member", kClaude, questionsOf(R"({"question":"a","question":"b"})"), 1},
        {"a repeated member among many", kClaude,
         questionsOf(numberedQuestions(1), R"("m1":1,"m2":2,"m3":3,"m4":4,"m5":5,"m6":6,)"
                                           R"("m7":7,"m8":8,"m9":9,"m10":0,"m11":1,"m12":2,)"
                                           R"("m13":3,"m14":4,"m15":5,"m16":6,"m17":7,"m3":0,)"),
         1},
        {"many distinct members", kClaude,
         questionsOf(numberedQuestions(1), R"("m1":1,"m2":2,"m3":3,"m4":4,"m5":5,"m6":6,)"
                                           R"("m7":7,"m8":8,"m9":9,"m10":0,"m11":1,"m12":2,)"
                                           R"("m13":3,"m14":4,"m15":5,"m16":6,"m17":7,"m18":0,)"),
         0, 1, "Q0"},
        {"a top level that is no object", kClaude, "[1]", 1},
        {"malformed JSON", kClaude, R"({"questions":[)", 1},
        {"an empty input", kClaude, "", 6},
        {"an input of 262,145 bytes", kClaude, padded(questionsOf(numberedQuestions(1)), 262145),
         6},
        {"an input of 262,144 bytes", kClaude, padded(questionsOf(numberedQuestions(1)), 262144), 0,
         1, "Q0"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new object for each row, so neither scratch contents nor a list from an earlier row
        // can make a later one pass.
        Questions q;
        // The assertion ends the whole test on a mismatch, because the checks below would read
        // records that a failed read did not fill.
        ASSERT_EQ(q.read(c.provider, c.payload), c.status);
        if (c.status != 0) {
            EXPECT_EQ(q.list.count, 0u); // untouched
            continue;
        }
        ASSERT_EQ(q.list.count, std::uint64_t(c.count));
        // The answer limit is a property of the record and is the same for each question, so it is
        // checked over the full count and not just on the first.
        for (std::uint64_t i = 0; i < q.list.count; ++i)
            EXPECT_EQ(q.list.questions[i].max_text_bytes, 16384u);
        const pelko_voice_question& first = q.list.questions[0];
        EXPECT_EQ(text(first.answer_key), c.key);
        // The flags and lengths are brought to int so that one loop can compare them with
        // expectations that may be -1. Both arrays list secret, multiple, custom, option count and
        // header length in this order; a new field must go at the same place in each and raise the
        // loop's limit of 5.
        const int seen[] = {int(first.secret), int(first.multiple), int(first.custom),
                            int(first.option_count), int(first.header.length)};
        const int want[] = {c.secret, c.multiple, c.custom, c.options, c.header};
        for (int k = 0; k < 5; ++k) {
            if (want[k] >= 0) {
                EXPECT_EQ(seen[k], want[k]) << "field " << k;
            }
        }
    }
}

// Checks the texts themselves, which the table above mostly checks by length or count. Escapes
// must come out decoded (\" as a plain quote), options must keep their order, and a missing
// description must read as empty. The first question has no id and so is keyed by its title; the
// second is keyed by q2.
TEST(VoiceQuestionsTest, RecordsCarryEveryTextInOrder) {
    Questions q;
    const std::string input =
        questionsOf(R"({"question":"Which \"DB\"?","header":"Database","options":[)"
                    R"({"label":"SQLite","description":"Local"},{"label":"Postgres"}]},)"
                    R"({"id":"q2","question":"Why?"})");
    ASSERT_EQ(q.read(kClaude, input), 0u);
    ASSERT_EQ(q.list.count, 2u);
    const pelko_voice_question& a = q.list.questions[0];
    EXPECT_EQ(text(a.title), "Which \"DB\"?");
    EXPECT_EQ(text(a.answer_key), "Which \"DB\"?");
    EXPECT_EQ(text(a.header), "Database");
    ASSERT_EQ(a.option_count, 2u);
    EXPECT_EQ(text(a.options[0].label), "SQLite");
    EXPECT_EQ(text(a.options[0].description), "Local");
    EXPECT_EQ(text(a.options[1].label), "Postgres");
    EXPECT_EQ(text(a.options[1].description), "");
    EXPECT_EQ(text(q.list.questions[1].answer_key), "q2");
    EXPECT_EQ(text(q.list.questions[1].title), "Why?");
}

// The regions lent to the reader must be present and must not overlap. Status 1 stands for a bad
// region and 2 for a scratch that is too short; the shared list must still be empty after the
// refusals.
TEST(VoiceQuestionsTest, RefusesBadRegionsAndAShortScratch) {
    const std::string input = questionsOf(R"({"question":"x"})");
    std::vector<std::uint8_t> scratch(PELKO_QUESTION_SCRATCH);
    pelko_voice_question_list list{nullptr, 0};
    const auto size = static_cast<ptrdiff_t>(scratch.size());
    EXPECT_EQ(pelko_voice_questions_read(kClaude, bytes(input), length(input), scratch.data(), size,
                                         nullptr),
              1u);
    // The length is 4 because a length of 0 is a size fault with a status of its own, 6. With 4,
    // the null pointer is what gets refused.
    EXPECT_EQ(pelko_voice_questions_read(kClaude, nullptr, 4, scratch.data(), size, &list), 1u);
    // Here the input is bytes 16 to 23 of the scratch itself. The reader writes to the scratch
    // while it still needs the input, so an overlap would destroy the payload as it is read.
    EXPECT_EQ(
        pelko_voice_questions_read(kClaude, scratch.data() + 16, 8, scratch.data(), size, &list),
        1u);
    // A list placed in the scratch could be overwritten by the records it is meant to point to, so
    // this is refused although the memory is large enough.
    auto* inside = reinterpret_cast<pelko_voice_question_list*>(scratch.data() + 64);
    EXPECT_EQ(pelko_voice_questions_read(kClaude, bytes(input), length(input), scratch.data(), size,
                                         inside),
              1u);
    // All regions are valid here and 64 bytes is simply too little, which must be told apart from
    // a bad argument, since a caller can cure it with a larger scratch.
    EXPECT_EQ(
        pelko_voice_questions_read(kClaude, bytes(input), length(input), scratch.data(), 64, &list),
        2u);
    EXPECT_EQ(list.count, 0u);
}

// The smallest scratch with which a payload is read to its end, or to a refusal other than the
// scratch running out (a scratch that fits reads the same payload at any larger size).
std::size_t scratchThreshold(const std::string& input) {
    // Binary search in which sizes below low are known to be too small and high is either known to
    // suffice or still the full size. As mid stays below high, the full size is not tried; a
    // result of PELKO_QUESTION_SCRATCH therefore means that no probed size was enough.
    std::size_t low = 0, high = PELKO_QUESTION_SCRATCH;
    std::vector<std::uint8_t> scratch(PELKO_QUESTION_SCRATCH);
    while (low < high) {
        const std::size_t mid = low + (high - low) / 2;
        pelko_voice_question_list list{nullptr, 0};
        // Only the status for a short scratch moves low up. Another refusal counts as having had
        // enough room, and the test below depends on that, since both of its payloads are refused
        // for a repeated key.
        if (pelko_voice_questions_read(kClaude, bytes(input), length(input), scratch.data(),
                                       ptrdiff_t(mid), &list) == PELKO_OUTPUT_TOO_SMALL)
            low = mid + 1;
        else
            high = mid;
    }
    return low;
}

// Both payloads are refused for the key k, and they differ in one letter of a member name, so
// their trees take equal room. Were the 32 option records set aside before the key is compared,
// the first payload would need more scratch than the second and the thresholds would differ.
TEST(VoiceQuestionsTest, ARepeatedAnswerKeyIsRefusedBeforeTheEntryTakesScratch) {
    // The same tree either way: "optionz" is a member the reader passes over.
    const std::string repeated =
        questionsOf(R"({"question":"a","id":"k"},{"question":"b","id":"k",)"
                    R"("options":)" +
                    numberedOptions(32) + "}");
    const std::string passedOver =
        questionsOf(R"({"question":"a","id":"k"},{"question":"b","id":"k","optionz":)" +
                    numberedOptions(32) + "}");
    Questions q;
    EXPECT_EQ(q.read(kClaude, repeated), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(scratchThreshold(repeated), scratchThreshold(passedOver));
}

// --- review ---

struct Review {
    std::vector<std::uint8_t> scratch = std::vector<std::uint8_t>(PELKO_REVIEW_SCRATCH);
    pelko_request_review record{};
    // Kept as a member so that the later calls present the same id that prepare was given. A test
    // may replace it before prepare to try an id that breaks the rules.
    std::string id = StatusReplyBuilder::kRequestID;

    // The target is taken by value and its address passed on, so it is valid for the length of the
    // call. The default is the one the builder writes into its replies; a mismatch is made by
    // changing the reply.
    pelko_status prepare(std::uint32_t provider, const std::string& reply,
                         pelko_target target = StatusReplyBuilder::target()) {
        return pelko_request_review_prepare(&target, provider, bytes(id), length(id), bytes(reply),
                                            length(reply), scratch.data(),
                                            ptrdiff_t(scratch.size()), &record);
    }
    // Takes a reply of its own, not one remembered from prepare, so a test can pass a changed
    // reply and see whether the record notices it.
    pelko_status questions(const std::string& reply, pelko_voice_question_list* out) {
        return pelko_request_review_questions(&record, bytes(id), length(id), bytes(reply),
                                              length(reply), scratch.data(),
                                              ptrdiff_t(scratch.size()), out);
    }
    // Checks a command against the record and a reply. The status is 0 when the decision may go
    // out; no list comes back, as the scratch is working memory here.
    pelko_status check(const std::string& reply, const std::string& command) {
        return pelko_request_review_check(&record, bytes(id), length(id), bytes(reply),
                                          length(reply), bytes(command), length(command),
                                          scratch.data(), ptrdiff_t(scratch.size()));
    }
};

using Change = std::function<void(StatusReplyBuilder&)>;

// Runs prepare alone on replies that each differ from a good one in a single respect. A provider
// or target that is readable but not the expected one gives 7, a request that is not there or no
// longer pending gives 16, a wrong form gives 1, and too many bytes give 6.
TEST(RequestReviewTest, RepliesAndTheirStatuses) {
    pelko_target other = StatusReplyBuilder::target();
    // One flipped bit is certain to differ from the expected session and leaves the target well
    // formed, which is why the row expects 7 (another target) and not 1 (a bad one).
    other.session[0] ^= 1;
    std::string upper = StatusReplyBuilder::targetJSON(StatusReplyBuilder::target());
    for (char& c : upper)
        c = (c >= 'a' && c <= 'f') ? char(c - 32) : c;
    // Three rows meet the size limits at different places: an entry whose note alone is 262,144
    // bytes goes over with its quotes and other members, a log of 1,100,000 bytes passes 1 MiB
    // (1,048,576), and one of 2,097,152 bytes passes 2 MiB with the rest of the reply. They all
    // give 6.
    const struct {
        const char* name;
        std::uint32_t provider;
        Change change;
        pelko_status status;
    } cases[] = {
        {"claude as sent", kClaude, [](auto&) {}, 0},
        {"codex as sent", kCodex, [](auto&) {}, 0},
        {"opencode as sent", kOpencode, [](auto&) {}, 0},
        {"acp question as sent", kAcp, [](auto&) {}, 0},
        {"ok false", kClaude, [](auto& b) { b.top.set("ok", "false"); }, 1},
        {"ok absent", kClaude, [](auto& b) { b.top.erase("ok"); }, 1},
        {"ok as text", kClaude, [](auto& b) { b.top.set("ok", "\"true\""); }, 1},
        {"another session", kClaude,
         [&](auto& b) { b.top.set("target", StatusReplyBuilder::targetJSON(other)); }, 7},
        {"an upper-case target", kClaude, [&](auto& b) { b.top.set("target", upper); }, 1},
        {"no target", kClaude, [](auto& b) { b.top.erase("target"); }, 1},
        {"another provider", kClaude, [](auto& b) { b.top.set("provider", "\"codex\""); }, 7},
        {"the provider in other case", kClaude,
         [](auto& b) { b.top.set("provider", "\"Claude\""); }, 7},
        {"no provider", kClaude, [](auto& b) { b.top.erase("provider"); }, 1},
        {"a provider of another form", kClaude, [](auto& b) { b.top.set("provider", "0"); }, 1},
        {"no pending requests", kClaude, [](auto& b) { b.omitPending = true; }, 1},
        {"pending requests of another form", kClaude,
         [](auto& b) {
             // Keeps the builder's own pending requests out of the reply, so that the object set
             // next is the one that is read. With both present the first would count.
             b.omitPending = true;
             b.top.set("pending_requests", "{}");
         },
         1},
        {"the id in no entry", kClaude, [](auto& b) { b.request().set("id", "\"toolu_other\""); },
         16},
        {"the id twice", kClaude, [](auto& b) { b.entries.push_back(b.request()); }, 1},
        {"an entry without an id", kClaude, [](auto& b) { b.entries[0].erase("id"); }, 1},
        {"an entry that is no object", kClaude,
         [](auto& b) {
             b.entries.push_back({});
             b.omitPending = true;
             // The array holds the wanted request first and then the number 3. The refusal shows
             // that reading goes on to the end of the array and does not stop at the matching
             // entry.
             b.top.set("pending_requests", "[" + b.entries[1].json() + ",3]");
         },
         1},
        {"answered", kClaude, [](auto& b) { b.request().set("state", "\"answered\""); }, 16},
        {"no state", kClaude, [](auto& b) { b.request().erase("state"); }, 1},
        {"another kind word", kClaude, [](auto& b) { b.request().set("kind", "\"Question\""); }, 1},
        {"no input", kClaude, [](auto& b) { b.request().erase("input"); }, 1},
        {"an input that is no object", kClaude, [](auto& b) { b.request().set("input", "[]"); }, 1},
        {"a re-encoding over 262,144 bytes", kClaude,
         [](auto& b) { b.request().set("note", "\"" + std::string(262144, 'n') + "\""); }, 6},
        {"a reply over 1 MiB", kClaude,
         [](auto& b) { b.top.set("log", "\"" + std::string(1100000, 'l') + "\""); }, 6},
        {"a reply over 2 MiB", kClaude,
         [](auto& b) { b.top.set("log", "\"" + std::string(2097152, 'l') + "\""); }, 6},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // For acp the row starts from an approval request; the other providers start from a
        // question.
        StatusReplyBuilder b = c.provider == kAcp ? StatusReplyBuilder::approval(c.provider)
                                                  : StatusReplyBuilder::question(c.provider);
        c.change(b);
        Review review;
        EXPECT_EQ(review.prepare(c.provider, b.json()), c.status);
    }
}

// These ids break the rules for an id: empty, 257 bytes, and one holding a NUL. The expected
// status is 1 and not 16, so they are refused as arguments rather than searched for and not found.
TEST(RequestReviewTest, RefusesRequestIdsOutsideTheirRules) {
    const std::string reply = StatusReplyBuilder::question(kClaude).json();
    // The last id is built with its length, 3, because a plain literal would end at the NUL and
    // leave just "a".
    for (const std::string& id : {std::string(), std::string(257, 'i'), std::string("a\0b", 3)}) {
        Review review;
        review.id = id;
        EXPECT_EQ(review.prepare(kClaude, reply), 1u) << id.size();
    }
}

TEST(RequestReviewTest, ApprovabilityByProvider) {
    // What makes a request approvable depends on the provider. Claude needs an input that is not
    // empty; codex needs pelkoReview.complete to be the literal true, not the text "true";
    // opencode needs a patterns array with an entry; acp needs a non-empty rawInput or content,
    // and that inside toolCall. The input is well formed in each row, so prepare succeeds and just
    // the flag changes.
    const struct {
        std::uint32_t provider;
        const char* input;
        std::uint32_t can_approve;
    } cases[] = {
        {kClaude, "{}", 0},
        {kClaude, R"({"tool_name":"Bash"})", 1},
        {kCodex, R"({"command":"ls"})", 0},
        {kCodex, R"({"pelkoReview":{"complete":false}})", 0},
        {kCodex, R"({"pelkoReview":{"complete":"true"}})", 0},
        {kCodex, R"({"pelkoReview":{"complete":true}})", 1},
        {kOpencode, R"({"patterns":[]})", 0},
        {kOpencode, R"({"patterns":"git *"})", 0},
        {kOpencode, R"({"patterns":["git *"]})", 1},
        {kAcp, R"({"toolCall":{"rawInput":{},"content":[]}})", 0},
        {kAcp, R"({"toolCall":{"rawInput":{"command":"ls"},"content":[]}})", 1},
        {kAcp, R"({"toolCall":{"rawInput":{},"content":[{"type":"diff"}]}})", 1},
        {kAcp, R"({"rawInput":{"command":"ls"}})", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.input);
        StatusReplyBuilder b = StatusReplyBuilder::approval(c.provider);
        b.request().set("input", c.input);
        Review review;
        ASSERT_EQ(review.prepare(c.provider, b.json()), 0u);
        EXPECT_EQ(review.record.kind, 1u);
        EXPECT_EQ(review.record.can_approve, c.can_approve);
        // The count starts at 7, so the 0 expected below must have been written by the call. An
        // approval has no questions, and asking for them is not an error.
        pelko_voice_question_list list{nullptr, 7};
        EXPECT_EQ(review.questions(b.json(), &list), 0u);
        EXPECT_EQ(list.count, 0u);
    }
    // The counterpart of the rows above: a question has kind 0 and cannot be approved, although
    // its input is not empty.
    Review question;
    ASSERT_EQ(question.prepare(kClaude, StatusReplyBuilder::question(kClaude).json()), 0u);
    EXPECT_EQ(question.record.kind, 0u);
    EXPECT_EQ(question.record.can_approve, 0u);
}

// Prepares from an unchanged reply, changes it and asks again. A change in the entry under review
// gives 16, down to an added null member or a countdown that moved on by a second; changes to
// another entry or to the reply's title do not count. A changed provider gives 7, as it does in
// prepare.
TEST(RequestReviewTest, AnyChangeToTheEntryIsSeenLater) {
    const struct {
        const char* name;
        Change change;
        pelko_status status;
    } cases[] = {
        {"nothing", [](auto&) {}, 0},
        {"the risk reason", [](auto& b) { b.request().set("risk_reason", "\"Deletes data\""); },
         16},
        {"the seconds left", [](auto& b) { b.request().set("veto_seconds_left", "41"); }, 16},
        {"a member added", [](auto& b) { b.request().set("extra", "null"); }, 16},
        {"a member's escape", [](auto& b) { b.request().set("confirmation_label", "\"Answer!\""); },
         16},
        {"the question",
         [](auto& b) { b.request().set("input", questionsOf(R"({"question":"Y?"})")); }, 16},
        {"the kind", [](auto& b) { b.request().set("kind", "\"approval\""); }, 16},
        {"no longer pending", [](auto& b) { b.request().set("state", "\"answered\""); }, 16},
        {"gone", [](auto& b) { b.entries.pop_back(); }, 16},
        {"another entry", [](auto& b) { b.entries[0].set("state", "\"denied\""); }, 0},
        {"the reply's title", [](auto& b) { b.top.set("title", "\"Renamed\""); }, 0},
        {"another provider now", [](auto& b) { b.top.set("provider", "\"codex\""); }, 7},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusReplyBuilder b = StatusReplyBuilder::question(kClaude);
        Review review;
        ASSERT_EQ(review.prepare(kClaude, b.json()), 0u);
        // The change has to come after prepare. Made earlier, it would be part of what the record
        // describes and would not be noticed.
        c.change(b);
        pelko_voice_question_list list{nullptr, 0};
        EXPECT_EQ(review.questions(b.json(), &list), c.status);
        if (c.status == 0) { // read before the scratch is lent again
            ASSERT_EQ(list.count, 1u);
            EXPECT_EQ(text(list.questions[0].title), "Which database should the migration target?");
        }
        // Denying is allowed for questions and approvals alike, so the status tells whether the
        // reply still matches the record and nothing about the decision. This call reuses the
        // scratch, which ends the life of the list read above.
        EXPECT_EQ(review.check(b.json(), decisionCommand("session.deny").json()), c.status);
    }
}

// Review builds only what it reads of a reply; everything else must still be refused exactly as
// the whole parse refuses it, and of repeated names the first counts, as a lookup finds it.
TEST(RequestReviewTest, TheWholeReplyIsCheckedAndTheFirstOfANameCounts) {
    // nested(2) is [[]]. The reply object, its pending_requests array and the entry are three
    // levels already, so 29 more reach level 32, the deepest accepted, and 30 more reach level 33,
    // which is refused.
    const auto nested = [](int n) { return std::string(n, '[') + std::string(n, ']'); };
    // Most malformed values are put into the first entry or an unread member, places whose content
    // the result does not need, so a reader that skipped them loosely would accept the reply. set
    // replaces a member, whereas emplace_back on the member list adds a second one of the same
    // name, as the rows on repeated names need.
    const struct {
        const char* name;
        Change change;
        pelko_status status;
    } cases[] = {
        {"a bad escape in an earlier entry", [](auto& b) { b.entries[0].set("note", R"("\x")"); },
         1},
        {"a lone low surrogate there", [](auto& b) { b.entries[0].set("note", R"("\udc00")"); }, 1},
        {"a high surrogate alone there", [](auto& b) { b.entries[0].set("note", R"("\ud800x")"); },
         1},
        {"a raw control byte there", [](auto& b) { b.entries[0].set("note", "\"a\x01b\""); }, 1},
        {"broken UTF-8 there", [](auto& b) { b.entries[0].set("note", "\"\xc3\x28\""); }, 1},
        {"a leading zero there", [](auto& b) { b.entries[0].set("note", "01"); }, 1},
        {"a bare fraction there", [](auto& b) { b.entries[0].set("note", "1."); }, 1},
        {"a bare exponent there", [](auto& b) { b.entries[0].set("note", "[1e]"); }, 1},
        {"a cut literal there", [](auto& b) { b.entries[0].set("note", "tru"); }, 1},
        {"a trailing comma there", [](auto& b) { b.entries[0].set("note", "[1,]"); }, 1},
        {"a missing colon there", [](auto& b) { b.entries[0].set("note", R"({"a" 1})"); }, 1},
        {"escapes and numbers there, well formed",
         [](auto& b) { b.entries[0].set("note", R"(["\u00e9\ud83d\ude00\/\n",-0.5e+10,{}])"); }, 0},
        {"an earlier entry as deep as allowed",
         [&](auto& b) { b.entries[0].set("note", nested(29)); }, 0},
        {"an earlier entry one level deeper",
         [&](auto& b) { b.entries[0].set("note", nested(30)); }, 1},
        {"a top-level member not read, malformed",
         [](auto& b) { b.top.set("usage", R"({"a":1,})"); }, 1},
        {"a bad escape in a member's name",
         [](auto& b) { b.top.members.emplace_back("t\\q", "1"); }, 1},
        {"bytes after the reply",
         [](auto& b) {
             b.omitPending = false;
             // The raw value closes the reply object after the 1, so that the 2 and whatever the
             // builder still writes, its own closing brace included, are left over behind a
             // finished value.
             b.top.members.emplace_back("x", "1} 2");
         },
         1},
        {"an escaped id name counts as the id",
         [](auto& b) {
             b.request().erase("id");
             b.request().members.emplace(b.request().members.begin(), "\\u0069d",
                                         quotedText(StatusReplyBuilder::kRequestID));
         },
         0},
        {"the id after other members",
         [](auto& b) {
             b.request().erase("id");
             b.request().set("id", quotedText(StatusReplyBuilder::kRequestID));
         },
         0},
        {"an entry's second id does not count",
         [](auto& b) {
             // The other entry now also carries the wanted id, but as its second one. If it
             // counted, two entries would match and the reply would be refused, as in the row "the
             // id twice" further up.
             b.entries[0].members.emplace_back("id", quotedText(StatusReplyBuilder::kRequestID));
         },
         0},
        {"nor the entry under review's",
         [](auto& b) { b.request().members.emplace_back("id", quotedText("toolu_other")); }, 0},
        {"an entry whose first id is no string",
         [](auto& b) { b.entries[0].members.emplace(b.entries[0].members.begin(), "id", "7"); }, 1},
        {"the first ok counts", [](auto& b) { b.top.members.emplace_back("ok", "false"); }, 0},
        {"and refuses when false",
         [](auto& b) {
             // The reverse of the row before: false stands first and a later true must not repair
             // it. Together the two rows rule out both a last-one-wins lookup and one that accepts
             // an ok found at either place.
             b.top.set("ok", "false");
             b.top.members.emplace_back("ok", "true");
         },
         1},
        {"the first target counts", [](auto& b) { b.top.members.emplace_back("target", "null"); },
         0},
        {"the first provider counts",
         [](auto& b) { b.top.members.emplace_back("provider", "\"codex\""); }, 0},
        {"the first pending requests count",
         [](auto& b) { b.top.members.emplace_back("pending_requests", "[]"); }, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusReplyBuilder b = StatusReplyBuilder::question(kClaude);
        c.change(b);
        const std::string reply = b.json();
        Review review;
        EXPECT_EQ(review.prepare(kClaude, reply), c.status);
        // Reading the questions from the same reply shows that the later call picks the same first
        // names and the same entry as prepare did; a difference would end in 16 or 7.
        if (c.status == 0) {
            pelko_voice_question_list list{nullptr, 0};
            EXPECT_EQ(review.questions(reply, &list), 0u);
        }
    }
}

// The digest of the entry's compact re-encoding as review writes it while reading the reply, or
// (when the scratch lends it too little room) from the entry's tree after: either is the tree of
// the entry, parsed whole, written again.
TEST(RequestReviewTest, TheDigestIsThatOfTheEntryWrittenAgain) {
    // The rows are forms in which the bytes received and the bytes written again can differ:
    // escapes that have a shorter form, space between tokens, an escaped name, and numbers such as
    // 1E2 or one of 23 digits. A digest taken over the raw bytes of the entry would fail on some
    // of them.
    const struct {
        const char* name;
        Change change;
    } cases[] = {
        {"as sent", [](auto&) {}},
        {"escapes",
         [](auto& b) {
             b.request().set("note", R"("a\u0041\/\n\"\\\u00e9\ud83d\ude00\u0001\u001f\t")");
         }},
        {"an escaped name", [](auto& b) { b.request().set("n\\u0061me\\n", "1"); }},
        {"numbers",
         [](auto& b) { b.request().set("note", "[-0.5e+10,12345678901234567890123,0,-0,1E2]"); }},
        {"nesting and space",
         [](auto& b) {
             b.request().set("note", " { \"a\" : [ ] , \"b\" : { } , \"c\" : [ [ 1 , [ true , "
                                     "false , null ] ] , { \"d\" : \"\" } ] } ");
         }},
        {"a long text",
         [](auto& b) { b.request().set("note", quotedText(std::string(3000, 'x'))); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        StatusReplyBuilder b = StatusReplyBuilder::question(kClaude);
        c.change(b);
        const std::string reply = b.json();
        // The parser builds its tree in this buffer, so it must stay alive and unchanged until the
        // entry has been written out below.
        std::vector<std::uint8_t> tree(pelko_json_scratch_bound(reply.size()) + 64);
        const pelko_json_value* root = nullptr;
        ASSERT_EQ(pelko_json_parse(tree.data(), tree.size(), bytes(reply), length(reply), &root),
                  0u);
        // The request under review is the second entry the builder writes, hence the step from the
        // first to the next. If the builder changes that order, this takes the digest of the wrong
        // entry.
        const pelko_json_value* entry =
            pelko_json_next(pelko_json_first(native::json_member(root, "pending_requests")));
        std::vector<std::uint8_t> encoding(65536);
        native::JsonWriter writer(encoding.data(), encoding.size());
        ASSERT_EQ(native::pelko_projection_validate_item(writer, entry), 0u);
        std::uint8_t expected[32];
        ASSERT_EQ(pelko_digest_sha256(writer.data(), ptrdiff_t(writer.length()), expected), 0u);
        // Both scratch sizes must succeed and give the same 32 bytes. A record made with little
        // room has to match one made with plenty, or a later check would report a change that did
        // not happen.
        for (const std::size_t scratch : {std::size_t{PELKO_REVIEW_SCRATCH}, std::size_t{16384}}) {
            SCOPED_TRACE(scratch);
            Review review;
            // Has to happen before prepare, which passes on the current size of the scratch.
            review.scratch.resize(scratch);
            ASSERT_EQ(review.prepare(kClaude, reply), 0u);
            EXPECT_EQ(std::memcmp(review.record.digest, expected, 32), 0);
        }
    }
}

// Goes the full way from a reply to its question records, where the payload table calls the reader
// directly.
TEST(RequestReviewTest, QuestionsOfEveryProviderAsTheirReviewReadsThem) {
    for (const std::uint32_t provider : {kClaude, kCodex, kOpencode}) {
        SCOPED_TRACE(provider);
        const std::string reply = StatusReplyBuilder::question(provider).json();
        Review review;
        ASSERT_EQ(review.prepare(provider, reply), 0u);
        pelko_voice_question_list list{nullptr, 0};
        ASSERT_EQ(review.questions(reply, &list), 0u);
        ASSERT_EQ(list.count, 1u);
        EXPECT_EQ(list.questions[0].option_count, 2u);
        // Claude's questions are custom whatever isOther says. For the other two the builder's
        // payload, which has two options, leaves the flag clear.
        EXPECT_EQ(list.questions[0].custom, provider == kClaude ? 1u : 0u);
    }
    // An acp question is reviewed, but its payload is not readable.
    const std::string reply = StatusReplyBuilder::question(kAcp).json();
    Review review;
    ASSERT_EQ(review.prepare(kAcp, reply), 0u);
    pelko_voice_question_list list{nullptr, 0};
    // prepare accepted this reply, but the payload reader refuses the acp provider, as its own row
    // in the payload table shows. The request can thus be denied or answered without its questions
    // being listed.
    EXPECT_EQ(review.questions(reply, &list), 1u);
}

TEST(RequestReviewTest, RefusesBadRecordsAndRegions) {
    const std::string reply = StatusReplyBuilder::question(kClaude).json();
    Review review;
    // A successful prepare comes first, so that the calls below fail for the one argument they get
    // wrong.
    ASSERT_EQ(review.prepare(kClaude, reply), 0u);
    EXPECT_EQ(review.prepare(4, reply), 1u);
    pelko_voice_question_list list{nullptr, 0};
    EXPECT_EQ(pelko_request_review_questions(nullptr, bytes(review.id), length(review.id),
                                             bytes(reply), length(reply), review.scratch.data(),
                                             ptrdiff_t(review.scratch.size()), &list),
              1u);
    EXPECT_EQ(pelko_request_review_questions(&review.record, bytes(review.id), length(review.id),
                                             bytes(reply), length(reply), review.scratch.data(),
                                             ptrdiff_t(review.scratch.size()), nullptr),
              1u);
    // As with the reader itself, the list may not lie in the scratch it is filled from.
    auto* inside = reinterpret_cast<pelko_voice_question_list*>(review.scratch.data() + 8);
    EXPECT_EQ(pelko_request_review_questions(&review.record, bytes(review.id), length(review.id),
                                             bytes(reply), length(reply), review.scratch.data(),
                                             ptrdiff_t(review.scratch.size()), inside),
              1u);
    pelko_request_review foreign = review.record;
    // The copy keeps the real record intact while a provider code that is not known is tried. The
    // record's own provider is checked, since this call takes no provider as an argument.
    foreign.provider = 4;
    EXPECT_EQ(pelko_request_review_check(&foreign, bytes(review.id), length(review.id),
                                         bytes(reply), length(reply), bytes(reply), length(reply),
                                         review.scratch.data(), ptrdiff_t(review.scratch.size())),
              1u);
    // The record must outlive the scratch contents to be of use in later calls, so a place inside
    // the scratch is refused.
    auto* record_inside = reinterpret_cast<pelko_request_review*>(review.scratch.data() + 8);
    const pelko_target target = StatusReplyBuilder::target();
    EXPECT_EQ(pelko_request_review_prepare(&target, kClaude, bytes(review.id), length(review.id),
                                           bytes(reply), length(reply), review.scratch.data(),
                                           ptrdiff_t(review.scratch.size()), record_inside),
              1u);
    // A scratch too small for the reply's value tree.
    EXPECT_EQ(pelko_request_review_prepare(&target, kClaude, bytes(review.id), length(review.id),
                                           bytes(reply), length(reply), review.scratch.data(), 256,
                                           &review.record),
              2u);
}

// --- decision check ---

TEST(DecisionCheckTest, OperationTable) {
    const std::pair<const char*, std::int32_t> table[] = {
        {"session.start", 0},
        {"session.input", 1},
        {"session.message", 2},
        {"session.interrupt", 3},
        {"session.stop", 4},
        {"session.answer", 5},
        {"session.approve", 6},
        {"session.deny", 7},
        {"attention.handled", 8},
        {"session.kill", 9},
        {"session.resize", 10},
        {"session.resume", 11},
        {"session.configure", 12},
        {"session.permission", 12},
        {"host.accounts.configure", 13},
        {"host.accounts.login", 14},
        {"host.accounts.code", 14},
        {"host.accounts.disconnect", 15},
        {"host.accounts.cancel", 16},
        {"notification.configure", 17},
        {"host.rename", 18},
        {"host.pause", 19},
        {"host.storage.reset", 20},
        {"device.enroll", 21},
        {"repo.ship", 22},
        {"session.unqueue", 23},
        {"grant.create", 24},
        {"grant.revoke", 25},
        {"repo.approve_hooks", 26},
        {"session.status", -1},
        {"Session.deny", -1},
        {"session.deny ", -1},
        {"host.accounts.disconnectx", -1},
        {"", -1},
    };
    // The approval must be one that can be approved. Otherwise session.approve would give 17 and
    // not the 0 expected for code 6.
    const std::string reply = StatusReplyBuilder::approval(kClaude).json();
    Review review;
    ASSERT_EQ(review.prepare(kClaude, reply), 0u);
    for (const auto& [op, code] : table) {
        SCOPED_TRACE(op);
        const std::string name = op;
        EXPECT_EQ(native::command_op_lookup({bytes(name), name.size()}), code);
        // Just approve (6) and deny (7) decide an approval. The other words give 1, whether they
        // are unknown, belong to another matter, or are session.answer, which needs a question.
        const pelko_status expected = code == 6 || code == 7 ? 0u : 1u;
        EXPECT_EQ(review.check(reply, decisionCommand(op).json()), expected);
    }
}

// Makes n labels of exactly each bytes, the index first and then s as filler: selectionsOf(2, 4)
// is ["0sss","1sss"]. The index keeps them distinct, which matters because equal selections are
// refused. The size must not be below the digits of the largest index, as the unsigned subtraction
// would wrap round.
std::string selectionsOf(int n, std::size_t each) {
    std::string out = "[";
    for (int i = 0; i < n; ++i) {
        std::string label = std::to_string(i) + std::string(each - std::to_string(i).size(), 's');
        out += std::string(i ? "," : "") + quotedText(label);
    }
    return out + "]";
}

// One row of the decision table: the request to set up, the change to make to a good command, and
// the status check must give. Besides the two forms named below, an input of "{}" stands for an
// approval whose input is empty and which cannot be approved.
struct DecisionCase {
    const char* name;
    std::uint32_t provider;
    std::string input; // the question payload; empty for the provider's approval
    std::function<void(JsonMembers&)> command;
    pelko_status status;
};

// Sets the answers member to raw JSON, so a row can pass malformed shapes and even null. The list
// is captured by value because the function runs later, in the test's loop, when the caller's
// temporary string is gone.
std::function<void(JsonMembers&)> answers(const std::string& list) {
    return [list](JsonMembers& c) { c.set("answers", list); };
}
// Sets data as a quoted JSON string, unlike answers, which takes JSON as it stands. Rows that need
// data of another type set it themselves.
std::function<void(JsonMembers&)> data(const std::string& text) {
    return [text](JsonMembers& c) { c.set("data", quotedText(text)); };
}

TEST(DecisionCheckTest, AnswersApprovalsAndDenials) {
    // There is no id, so an answer must name this question by its text, Q?.
    const std::string one = questionsOf(R"({"question":"Q?"})");
    // With ids the keys are a and b. An answer that names the first question by its text, A?, is
    // refused.
    const std::string two = questionsOf(R"({"id":"a","question":"A?"},{"id":"b","question":"B?"})");
    const std::string three = questionsOf(numberedQuestions(3));
    const std::string choose = R"("options":[{"label":"SQLite"},{"label":"Postgres"}])";
    const std::string multi = questionsOf(R"({"question":"Q?","multiSelect":true})");
    const std::string secret = questionsOf(R"({"question":"Q?","isSecret":true})");
    // The pelkoOpenCodeQuestion member brings in the opencode rules, not the provider: the acp row
    // with this payload refuses MySQL just as opencode does. As isOther is false, an answer must
    // be one of the two labels, and multiSelect allows both at once.
    const std::string opencodeClosed =
        questionsOf(R"({"question":"Q?","isOther":false,"multiSelect":true,)" + choose + "}",
                    R"("pelkoOpenCodeQuestion":{},)");
    // Without isOther a text that is no label is accepted, and without multiSelect a second
    // selection is refused even when both are labels.
    const std::string opencodeOpen =
        questionsOf(R"({"question":"Q?",)" + choose + "}", R"("pelkoOpenCodeQuestion":null,)");
    // Closed and without options: there is no label that an answer could match, so a text is
    // refused.
    const std::string opencodeNoOptions =
        questionsOf(R"({"question":"Q?","isOther":false})", R"("pelkoOpenCodeQuestion":1,)");
    // The codex rules hang on the mode member in the same way. In tool mode with a false isOther
    // the text must be a label, and one selection counts as the text. The same question in
    // followup mode takes any text, as does a codex request with no mode member.
    const std::string codexClosed = questionsOf(
        R"({"question":"Q?","isOther":false,)" + choose + "}", R"("pelkoQuestionMode":"tool",)");
    // Shows the order of two checks. An answer to a secret gives 17, but an empty one gives 1 here
    // because the text is looked at first; for claude the secret comes first, and an empty answer
    // gives 17 too.
    const std::string codexSecret =
        questionsOf(R"({"question":"Q?","isOther":false,"isSecret":true,)" + choose + "}",
                    R"("pelkoQuestionMode":"tool",)");
    const std::string answerQ = R"({"question":"Q?","text":"yes"})";
    // Replaces the word of the command that the loop has prepared. The pointer is kept, not the
    // text, so it must be given a string literal or something else that lives as long as the
    // table.
    const auto op = [](const char* name) {
        return [name](JsonMembers& c) { c.set("op", quotedText(name)); };
    };
    // Applies a and then b to the same command, so b wins if both set the same member. Both are
    // copied into the result, since the arguments are temporaries.
    const auto both = [](auto a, auto b) {
        return [a, b](JsonMembers& c) {
            a(c);
            b(c);
        };
    };
    pelko_target other = StatusReplyBuilder::target();
    // Differs in the incarnation where the earlier test differs in the session, so a comparison of
    // sessions alone would not be enough to give 7.
    other.incarnation[3] ^= 1;
    // The 32-selection rows fix the joined length. With 510 bytes each, 32 * 510 = 16,320 plus 31
    // separators of 2 bytes makes 16,382, within 16,384; with 511 bytes it is 16,352 + 62 = 16,414
    // and too long. Status 17 means a decision the request does not permit: approving a question
    // or an unapprovable request, or answering a secret. A null id is refused here, although the
    // payload reader falls back to the text.
    const std::vector<DecisionCase> cases = {
        {"deny a question", kClaude, one, op("session.deny"), 0},
        {"deny an approval", kCodex, "", op("session.deny"), 0},
        {"approve an approval", kOpencode, "", op("session.approve"), 0},
        {"approve a question", kClaude, one, op("session.approve"), 17},
        {"answer an approval", kClaude, "", both(op("session.answer"), data("yes")), 1},
        {"approve what is not approvable", kClaude, "{}", op("session.approve"), 17},
        {"answers", kClaude, one, answers("[" + answerQ + "]"), 0},
        {"data", kClaude, one, data("yes"), 0},
        {"answers and data", kClaude, one, both(answers("[" + answerQ + "]"), data("yes")), 1},
        {"neither answers nor data", kClaude, one, [](auto&) {}, 1},
        {"null answers and data", kClaude, one,
         both([](auto& c) { c.set("answers", "null"); }, data("yes")), 0},
        {"data of another form", kClaude, one, [](auto& c) { c.set("data", "1"); }, 1},
        {"data for two questions", kClaude, two, data("yes"), 1},
        {"two answers for three questions", kAcp, three,
         answers(R"([{"question":"Q0","text":"x"},{"question":"Q1","text":"y"}])"), 1},
        {"three answers for three questions", kAcp, three,
         answers(R"([{"question":"Q2","text":"z"},{"question":"Q0","text":"x"},)"
                 R"({"question":"Q1","text":"y"}])"),
         0},
        {"an answer with another member", kClaude, one,
         answers(R"([{"question":"Q?","text":"yes","label":"x"}])"), 1},
        {"two answers to one question", kClaude, two,
         answers(R"([{"question":"a","text":"x"},{"question":"a","text":"y"}])"), 1},
        {"an answer naming no question", kClaude, two,
         answers(R"([{"question":"a","text":"x"},{"question":"c","text":"y"}])"), 1},
        {"an answer by a question's text when it has an id", kClaude, two,
         answers(R"([{"question":"A?","text":"x"},{"question":"b","text":"y"}])"), 1},
        {"a null text", kClaude, one, answers(R"([{"question":"Q?","text":null}])"), 1},
        {"no question member", kClaude, one, answers(R"([{"text":"x"}])"), 1},
        {"empty answers", kClaude, one, answers("[]"), 1},
        {"an answer that is no object", kClaude, one, answers(R"(["x"])"), 1},
        {"a question with a null id", kClaude, questionsOf(R"({"id":null,"question":"Q?"})"),
         answers("[" + answerQ + "]"), 1},
        {"repeated questions", kAcp, questionsOf(R"({"question":"Q?"},{"id":"Q?","question":"x"})"),
         answers(R"([{"question":"Q?","text":"x"},{"question":"Q?","text":"y"}])"), 1},
        {"claude: empty text", kClaude, one, data(""), 1},
        {"claude: text of 16,385 bytes", kClaude, one, data(std::string(16385, 't')), 1},
        {"claude: text of 16,384 bytes", kClaude, one, data(std::string(16384, 't')), 0},
        {"claude: two selections, one choice", kClaude, one,
         answers(R"([{"question":"Q?","selections":["a","b"]}])"), 1},
        {"claude: two selections, multiSelect", kClaude, multi,
         answers(R"([{"question":"Q?","selections":["a","b"]}])"), 0},
        {"claude: equal selections", kClaude, multi,
         answers(R"([{"question":"Q?","selections":["a","a"]}])"), 1},
        {"claude: text beside selections", kClaude, multi,
         answers(R"([{"question":"Q?","text":"x","selections":["a"]}])"), 1},
        {"claude: null selections are none", kClaude, one,
         answers(R"([{"question":"Q?","text":"x","selections":null}])"), 0},
        {"claude: empty selections", kClaude, one,
         answers(R"([{"question":"Q?","selections":[]}])"), 1},
        {"claude: a selection of another form", kClaude, one,
         answers(R"([{"question":"Q?","selections":[1]}])"), 1},
        {"claude: 33 selections", kClaude, multi,
         answers(R"([{"question":"Q?","selections":)" + selectionsOf(33, 4) + "}]"), 1},
        {"claude: 32 selections joined within 16,384 bytes", kClaude, multi,
         answers(R"([{"question":"Q?","selections":)" + selectionsOf(32, 510) + "}]"), 0},
        {"claude: 32 selections joined past 16,384 bytes", kClaude, multi,
         answers(R"([{"question":"Q?","selections":)" + selectionsOf(32, 511) + "}]"), 1},
        {"claude: a selection that is no label", kClaude,
         questionsOf(R"({"question":"Q?",)" + choose + "}"),
         answers(R"([{"question":"Q?","selections":["MySQL"]}])"), 0},
        {"claude: a secret", kClaude, secret, data("hunter2"), 17},
        {"claude: an empty secret", kClaude, secret, data(""), 17},
        {"opencode: a label", kOpencode, opencodeClosed, data("Postgres"), 0},
        {"opencode: no label, closed", kOpencode, opencodeClosed, data("MySQL"), 1},
        {"opencode: no label, open", kOpencode, opencodeOpen, data("MySQL"), 0},
        {"opencode: no options, closed", kOpencode, opencodeNoOptions, data("MySQL"), 1},
        {"opencode: two labels selected", kOpencode, opencodeClosed,
         answers(R"([{"question":"Q?","selections":["SQLite","Postgres"]}])"), 0},
        {"opencode: a selection that is no label", kOpencode, opencodeClosed,
         answers(R"([{"question":"Q?","selections":["SQLite","MySQL"]}])"), 1},
        {"opencode: two selections, one choice", kOpencode, opencodeOpen,
         answers(R"([{"question":"Q?","selections":["SQLite","Postgres"]}])"), 1},
        {"opencode rules for the acp provider too", kAcp, opencodeClosed, data("MySQL"), 1},
        {"codex: a label", kCodex, codexClosed, data("SQLite"), 0},
        {"codex: the other label", kCodex, codexClosed, data("Postgres"), 0},
        {"codex: no label", kCodex, codexClosed, data("MySQL"), 1},
        {"codex: one selection is the text", kCodex, codexClosed,
         answers(R"([{"question":"Q?","selections":["SQLite"]}])"), 0},
        {"codex: two selections", kCodex, codexClosed,
         answers(R"([{"question":"Q?","selections":["SQLite","Postgres"]}])"), 1},
        {"codex: a secret", kCodex, codexSecret, data("SQLite"), 17},
        {"codex: an empty secret", kCodex, codexSecret, data(""), 1},
        {"codex: followup takes any text", kCodex,
         questionsOf(R"({"question":"Q?","isOther":false,)" + choose + "}",
                     R"("pelkoQuestionMode":"followup",)"),
         data("MySQL"), 0},
        {"no marker: any text", kCodex, one, data("anything at all"), 0},
        {"no marker: an empty text", kAcp, one, data(""), 1},
        {"no marker: text of 16,385 bytes", kAcp, one, data(std::string(16385, 't')), 1},
        {"another provider request", kClaude, one,
         both(data("yes"), [](auto& c) { c.set("provider_request_id", "\"toolu_other\""); }), 16},
        {"another target", kClaude, one,
         both(data("yes"),
              [&](auto& c) { c.set("target", StatusReplyBuilder::targetJSON(other)); }),
         7},
        {"no target", kClaude, one, both(data("yes"), [](auto& c) { c.erase("target"); }), 1},
        {"no provider request", kClaude, one,
         both(data("yes"), [](auto& c) { c.erase("provider_request_id"); }), 1},
        {"no op", kClaude, one, both(data("yes"), [](auto& c) { c.erase("op"); }), 1},
        {"an op of another form", kClaude, one, [](auto& c) { c.set("op", "5"); }, 1},
        {"a repeated op", kClaude, one,
         [](auto& c) {
             // Adds a second op beside the one already there. A command with a repeated member is
             // refused, unlike a reply, where the first of a name counts.
             c.members.emplace_back("op", quotedText("session.deny"));
             // Gives the command a good answer, so that the repeated op is the one thing left to
             // refuse.
             c.set("data", "\"yes\"");
         },
         1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // An empty input takes the provider's own approval as the builder makes it; a payload
        // takes a question and puts its input in place of the builder's.
        StatusReplyBuilder b = c.input.empty() ? StatusReplyBuilder::approval(c.provider)
                                               : StatusReplyBuilder::question(c.provider);
        if (!c.input.empty() && c.input != "{}")
            b.request().set("input", c.input);
        // Starts again from an approval, because the line above made a question of this row, the
        // input not being empty. Its empty object is what makes the claude request unapprovable.
        if (c.input == "{}") {
            b = StatusReplyBuilder::approval(c.provider);
            b.request().set("input", "{}");
        }
        const std::string reply = b.json();
        Review review;
        // prepare must succeed in every row, including those whose questions repeat a key or have
        // a null id. It does not judge the questions in the input; those are refused when a
        // command is checked, which is what the status of the row stands for.
        ASSERT_EQ(review.prepare(c.provider, reply), 0u);
        // The command starts as the natural one for the request, approve or answer, and the row's
        // change is applied after it, so that op() can replace the word. An answer has neither
        // answers nor data until the row adds one.
        JsonMembers command = decisionCommand(
            c.input.empty() || c.input == "{}" ? "session.approve" : "session.answer");
        c.command(command);
        // The reply is the one the record was made from, so a 16 or 7 here comes from the
        // command's own request id or target and not from a changed entry.
        EXPECT_EQ(review.check(reply, command.json()), c.status);
    }
}

// Covers the command as a region and as a whole. An empty one is a size fault, 6, as with an empty
// payload; an array is well-formed JSON but no object, which gives 1.
TEST(DecisionCheckTest, RefusesEmptyAndOverlappingCommands) {
    const std::string reply = StatusReplyBuilder::approval(kClaude).json();
    Review review;
    ASSERT_EQ(review.prepare(kClaude, reply), 0u);
    EXPECT_EQ(review.check(reply, ""), 6u);
    EXPECT_EQ(review.check(reply, "[]"), 1u);
    // The command is the first 8 bytes of the scratch. Building the reply's values there would
    // overwrite it before it is read, so the overlap is refused.
    EXPECT_EQ(pelko_request_review_check(&review.record, bytes(review.id), length(review.id),
                                         bytes(reply), length(reply), review.scratch.data(), 8,
                                         review.scratch.data(), ptrdiff_t(review.scratch.size())),
              1u);
    EXPECT_EQ(pelko_request_review_check(nullptr, bytes(review.id), length(review.id), bytes(reply),
                                         length(reply), bytes(reply), length(reply),
                                         review.scratch.data(), ptrdiff_t(review.scratch.size())),
              1u);
}

} // namespace
} // namespace pelko::test_support
