#include <cstring>
#include <gtest/gtest.h>
#include <pelko/voice_turn.h>
#include <string>
#include <vector>

namespace {

pelko_native_bytes voiceTurnBytes(const std::string& s) {
    return {reinterpret_cast<const std::uint8_t*>(s.data()), static_cast<std::ptrdiff_t>(s.size())};
}

std::string text(pelko_native_bytes v) {
    return v.length == 0 ? std::string()
                         : std::string(reinterpret_cast<const char*>(v.data), v.length);
}

struct Call {
    std::string id, name, arguments;
};

struct Result {
    pelko_status status;
    std::uint32_t effect;
    std::uint64_t revision;
    std::string text;
};

// One voice turn state with a scratch as large as a face would lend for small results.
struct Turn {
    Turn() : memory(PELKO_VOICE_TURN_SIZE / 8 + 1), scratch(1 << 18) {
        EXPECT_EQ(pelko_voice_turn_init(block(), PELKO_VOICE_TURN_SIZE), PELKO_OK);
    }
    void* block() { return memory.data(); }

    Result apply(pelko_voice_turn_event e, const std::vector<Call>& calls = {}) {
        std::vector<pelko_voice_turn_call> records;
        for (const Call& c : calls)
            records.push_back(
                {voiceTurnBytes(c.id), voiceTurnBytes(c.name), voiceTurnBytes(c.arguments)});
        e.calls = records.data();
        if (e.call_count == 0)
            e.call_count = static_cast<std::uint32_t>(calls.size());
        pelko_voice_turn_outcome out;
        const pelko_status status =
            pelko_voice_turn_apply(block(), &e, scratch.data(), scratch.size(), &out);
        return {status, out.effect, out.revision, text(out.text)};
    }
    Result heard(bool person, const std::string& words, std::uint64_t start, std::uint64_t end) {
        pelko_voice_turn_event e{};
        e.kind = PELKO_VOICE_TURN_HEARD;
        e.flags = person ? 1 : 0;
        e.at_ms = start;
        e.end_ms = end;
        e.text = voiceTurnBytes(words);
        return apply(e);
    }
    Result announce(const std::string& id, std::uint64_t at, bool answerable = true) {
        pelko_voice_turn_event e{};
        e.kind = PELKO_VOICE_TURN_ANNOUNCE;
        e.flags = answerable ? 1 : 0;
        e.at_ms = at;
        e.text = voiceTurnBytes(id);
        return apply(e);
    }
    Result begin(const std::string& id, std::uint64_t at) {
        pelko_voice_turn_event e{};
        e.kind = PELKO_VOICE_TURN_BEGIN;
        e.at_ms = at;
        e.text = voiceTurnBytes(id);
        return apply(e);
    }
    // Announces and begins a request; returns its revision.
    std::uint64_t request(const std::string& id, std::uint64_t at = 1000) {
        announce(id, at);
        return begin(id, at).revision;
    }
    Result simple(std::uint32_t kind, std::uint64_t revision, std::uint32_t flags = 0) {
        pelko_voice_turn_event e{};
        e.kind = kind;
        e.revision = revision;
        e.flags = flags;
        return apply(e);
    }
    Result respond(std::uint64_t revision, const std::vector<Call>& calls,
                   std::uint32_t flags = 1) {
        pelko_voice_turn_event e{};
        e.kind = PELKO_VOICE_TURN_RESPOND;
        e.revision = revision;
        e.flags = flags;
        e.state = 1;
        return apply(e, calls);
    }
    Result deliver(std::uint64_t revision, const std::string& json, bool confirm = false) {
        pelko_voice_turn_event e{};
        e.kind = PELKO_VOICE_TURN_DELIVER;
        e.revision = revision;
        e.flags = confirm ? 1 : 0;
        e.text = voiceTurnBytes(json);
        return apply(e);
    }
    pelko_voice_turn_snapshot snapshot() {
        pelko_voice_turn_snapshot s{};
        EXPECT_EQ(pelko_voice_turn_read(block(), &s), PELKO_OK);
        return s;
    }
    pelko_voice_turn_batch batch() {
        pelko_voice_turn_batch b{};
        EXPECT_EQ(pelko_voice_turn_batch_read(block(), &b), PELKO_OK);
        return b;
    }
    std::vector<pelko_voice_turn_result> results() {
        std::uint32_t n = 0;
        EXPECT_EQ(pelko_voice_turn_result_count(block(), &n), PELKO_OK);
        std::vector<pelko_voice_turn_result> out(n);
        for (std::uint32_t i = 0; i < n; ++i)
            EXPECT_EQ(pelko_voice_turn_result_at(block(), i, &out[i]), PELKO_OK);
        return out;
    }
    std::string requestText(std::uint64_t revision) {
        std::vector<std::uint8_t> buffer(48000);
        std::size_t n = 0;
        const pelko_status status =
            pelko_voice_turn_request_text(block(), revision, buffer.data(), buffer.size(), &n);
        return status == PELKO_OK ? std::string(reinterpret_cast<const char*>(buffer.data()), n)
                                  : "status " + std::to_string(status);
    }

    std::vector<std::uint64_t> memory;
    std::vector<std::uint8_t> scratch;
};

const Call kRead{"c1", "read_agent", R"({"agent":"S1"})"};
const Call kRead2{"c2", "read_agent", R"({"agent":"S2"})"};
const Call kSend{"c9", "send", R"({"agent":"S1","text":"go"})"};

// Tool results.

std::uint64_t key(const std::string& name, const std::string& arguments) {
    return pelko_voice_turn_read_key(voiceTurnBytes(name), voiceTurnBytes(arguments));
}

TEST(VoiceToolResults, ReadKeysFollowTheWyhashOfNameZeroAndArgumentsOutsideStrings) {
    struct Row {
        std::string name, arguments;
        std::uint64_t key;
    };
    // Computed from the hash's published steps, seed 0 and its four default constants, over
    // the name, a zero byte and the arguments without whitespace outside strings, lowest bit set.
    const Row rows[] = {
        {"read_agent", R"({"agent":"S1"})", 0x4b4c139699ea0197},
        {"list_sessions", "{}", 0xbd0ab970a320dd01},
        {"list_sessions", "{ }", 0xbd0ab970a320dd01},
        {"history", R"({"agent": "S2", "after": 10, "note": "a \" b"})", 0x77ca3f5c25588091},
        {"read_agent", R"({"agent":")" + std::string(25, 'x') + R"("})", 0x7fbe46726c2e32b9},
        {"read_agent", R"({"agent":")" + std::string(27, 'x') + R"("})", 0xccbb5df41731927d},
        {"read_agent", R"({"agent":")" + std::string(73, 'x') + R"("})", 0x6d9001e2835d08b5},
        {"history", R"({"agent":")" + std::string(100, 'y') + R"("})", 0xca3cde2966546f47},
    };
    for (const Row& r : rows)
        EXPECT_EQ(key(r.name, r.arguments), r.key) << r.name << " " << r.arguments;
}

TEST(VoiceToolResults, ReadKeysCompareReadsUpToSpacingBetweenMembers) {
    EXPECT_EQ(key("read_agent", R"({"agent":"S1","offset":2})"),
              key("read_agent", "{ \"agent\" :\t\"S1\",\r\n \"offset\": 2 }"));
    EXPECT_NE(key("read_agent", R"({"agent":"S1"})"), key("read_agent", R"({"agent":"S1 "})"));
    EXPECT_NE(key("read_agent", R"({"agent":"S1","offset":2})"),
              key("read_agent", R"({"offset":2,"agent":"S1"})"));
    EXPECT_NE(key("read_agent", "{}"), key("history", "{}"));
    EXPECT_EQ(key("read_agent", ""), 0u);
    EXPECT_EQ(key("send", R"({"agent":"S1"})"), 0u);
    EXPECT_EQ(key("Read_agent", R"({"agent":"S1"})"), 0u);
}

TEST(VoiceToolResults, NoticesAreFixedCompactObjects) {
    EXPECT_EQ(
        text(pelko_voice_turn_notice_not_alone()),
        R"({"state":"refused","error":"proposal_not_alone","notice":"Not run: a proposal or action must be alone in its response. The reads of that response ran; propose it again now, alone."})");
    EXPECT_EQ(pelko_voice_turn_notice_not_alone().length, 181);
    EXPECT_EQ(
        text(pelko_voice_turn_notice_already_read()),
        R"({"state":"already_read","notice":"Not run: the same read with the same arguments is already in tool_results for this request. Use those results now: answer the person, or propose the action they asked for."})");
    EXPECT_EQ(pelko_voice_turn_notice_already_read().length, 207);
}

TEST(VoiceToolResults, EighteenErrorStatesWithTheirCodesAndWhetherSpoken) {
    const struct {
        const char* state;
        bool spoken;
    } rows[] = {{"ambiguous", true},
                {"unknown_agent", false},
                {"unknown_computer", true},
                {"wrong_computer", true},
                {"folder_on_another_computer", true},
                {"already_queued", false},
                {"queued_task_not_found", false},
                {"proposal_waiting", false},
                {"already_delivered", false},
                {"computer_unreachable", true},
                {"invalid_arguments", false},
                {"unknown_folder", false},
                {"secret", true},
                {"nothing_waiting", true},
                {"session_ended", true},
                {"relay_without_findings", false},
                {"each_addressed", false},
                {"needs_named_confirmation", true}};
    for (std::int32_t code = 0; code < 18; ++code) {
        std::uint32_t spoken = 9;
        EXPECT_EQ(pelko_voice_tool_error_code(voiceTurnBytes(rows[code].state), &spoken), code);
        EXPECT_EQ(spoken, rows[code].spoken ? 1u : 0u) << rows[code].state;
    }
    for (const char* other : {"AMBIGUOUS", "ambiguous ", "", "secre", "refused"})
        EXPECT_EQ(pelko_voice_tool_error_code(voiceTurnBytes(other), nullptr), -1) << other;
}

std::string say(const std::string& result) {
    std::vector<std::uint8_t> scratch(1 << 16);
    pelko_native_bytes out{};
    const std::uint32_t found =
        pelko_voice_turn_say(voiceTurnBytes(result), scratch.data(), scratch.size(), &out);
    return found != 0 ? text(out) : "<none>";
}

TEST(VoiceToolResults, SpokenTextOfAResult) {
    EXPECT_EQ(say(R"({"state":"ambiguous","say":"Which agent, S1 or S2?","more":1})"),
              "Which agent, S1 or S2?");
    EXPECT_EQ(say(R"({"say":"Line\none","state":"computer_unreachable"})"), "Line\none");
    EXPECT_EQ(say(R"({"state":"ambiguous","say":")" + std::string(2048, 'a') + R"("})"),
              std::string(2048, 'a'));
    const std::string none[] = {
        R"({"state":"unknown_agent","say":"Which agent?"})",
        R"({"state":"ambiguous","say":")" + std::string(2049, 'a') + R"("})",
        R"({"state":"AMBIGUOUS","say":"Which agent?"})",
        R"({"state":"ambiguous","say":5})",
        R"({"state":"ambiguous","say":""})",
        R"({"state":"ambiguous"})",
        R"(["ambiguous","say"])",
        R"({"state":"ambiguous","say":"x")",
    };
    for (const std::string& r : none)
        EXPECT_EQ(say(r), "<none>") << r;
}

TEST(VoiceToolResults, MessageCarriesTheCanonicalResultOrNothingWhenTooLong) {
    std::vector<std::uint8_t> scratch(1 << 17);
    pelko_native_bytes message{};
    ASSERT_EQ(pelko_voice_turn_write_result(voiceTurnBytes("c\"1"), voiceTurnBytes("read_agent"),
                                            voiceTurnBytes(R"({"z":[ 1 ],"a":"\u0001"})"),
                                            scratch.data(), scratch.size(), &message),
              PELKO_OK);
    EXPECT_EQ(text(message),
              R"({"call_id":"c\"1","name":"read_agent","result":{"a":"\u0001","z":[1]}})");
    const std::string large = "\"" + std::string(48000, 'x') + "\"";
    ASSERT_EQ(pelko_voice_turn_write_result(voiceTurnBytes("c1"), voiceTurnBytes("history"),
                                            voiceTurnBytes(large), scratch.data(), scratch.size(),
                                            &message),
              PELKO_OK);
    EXPECT_EQ(message.length, 0);
    EXPECT_EQ(pelko_voice_turn_write_result(voiceTurnBytes("c1"), voiceTurnBytes("history"),
                                            voiceTurnBytes("{"), scratch.data(), scratch.size(),
                                            &message),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_voice_turn_write_result(voiceTurnBytes("c1"), voiceTurnBytes("history"),
                                            voiceTurnBytes("{}"), scratch.data(), 48000, &message),
              PELKO_OUTPUT_TOO_SMALL);
}

// The turn.

TEST(VoiceTurn, BlockChecks) {
    EXPECT_EQ(pelko_voice_turn_size(), 155984u);
    std::vector<std::uint64_t> memory(PELKO_VOICE_TURN_SIZE / 8 + 1);
    EXPECT_EQ(pelko_voice_turn_init(nullptr, PELKO_VOICE_TURN_SIZE), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_voice_turn_init(memory.data(), PELKO_VOICE_TURN_SIZE - 1), PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_voice_turn_init(reinterpret_cast<std::uint8_t*>(memory.data()) + 4,
                                    PELKO_VOICE_TURN_SIZE),
              PELKO_BAD_ARGUMENT);
    ASSERT_EQ(pelko_voice_turn_init(memory.data(), PELKO_VOICE_TURN_SIZE), PELKO_OK);
    std::uint8_t magic[8];
    std::memcpy(magic, memory.data(), 8);
    EXPECT_EQ(std::string(magic, magic + 8),
              "1TVoklep"); // the big-endian number, little-endian bytes
    pelko_voice_turn_snapshot snapshot;
    pelko_voice_turn_event e{};
    e.kind = PELKO_VOICE_TURN_DROP;
    pelko_voice_turn_outcome out;
    std::vector<std::uint64_t> moved(memory);
    EXPECT_EQ(pelko_voice_turn_read(moved.data(), &snapshot), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_voice_turn_apply(moved.data(), &e, nullptr, 0, &out), PELKO_REFUSED_STATE);
    memory[0] ^= 1;
    EXPECT_EQ(pelko_voice_turn_read(memory.data(), &snapshot), PELKO_REFUSED_STATE);
    EXPECT_EQ(pelko_voice_turn_apply(nullptr, &e, nullptr, 0, &out), PELKO_BAD_ARGUMENT);
}

TEST(VoiceTurn, EventChecksRefuseBadFieldsWithoutChange) {
    Turn t;
    const std::uint64_t r = t.request("i1");
    pelko_voice_turn_event e{};
    e.kind = 14;
    EXPECT_EQ(t.apply(e).status, PELKO_BAD_ARGUMENT);
    e.kind = PELKO_VOICE_TURN_DROP;
    e.state = 4;
    EXPECT_EQ(t.apply(e).status, PELKO_BAD_ARGUMENT);
    e.state = 0;
    e.text = {nullptr, 3};
    EXPECT_EQ(t.apply(e).status, PELKO_BAD_ARGUMENT);
    pelko_voice_turn_event respond{};
    respond.kind = PELKO_VOICE_TURN_RESPOND;
    respond.revision = r;
    respond.flags = 1;
    respond.state = 1;
    respond.call_count = 2;
    pelko_voice_turn_outcome out;
    EXPECT_EQ(pelko_voice_turn_apply(t.block(), &respond, t.scratch.data(), t.scratch.size(), &out),
              PELKO_BAD_ARGUMENT);
    // The outcome may not lie in the scratch or the block.
    e = {};
    e.kind = PELKO_VOICE_TURN_DROP;
    EXPECT_EQ(pelko_voice_turn_apply(t.block(), &e, t.scratch.data(), t.scratch.size(),
                                     reinterpret_cast<pelko_voice_turn_outcome*>(t.scratch.data())),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(t.heard(true, "\xff", 1, 2).status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(t.heard(true, "ok", 5, 4).status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(t.snapshot().fragment_count, 0u);
    EXPECT_EQ(t.snapshot().revision, r);
}

TEST(VoiceTurn, AnnounceAndBegin) {
    Turn t;
    struct Row {
        const char* id;
        std::uint64_t at;
        bool answerable;
        std::uint32_t effect;
    };
    EXPECT_EQ(t.begin("never", 10).status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(t.announce("", 1).status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(t.announce(std::string(201, 'a'), 1).status, PELKO_BAD_ARGUMENT);
    for (const Row& row : {Row{"a", 100, true, PELKO_VOICE_EFFECT_PREPARE},
                           Row{"a", 100, true, PELKO_VOICE_EFFECT_IGNORE},
                           Row{"b", 100, false, PELKO_VOICE_EFFECT_IGNORE}}) {
        const Result r = t.announce(row.id, row.at, row.answerable);
        EXPECT_EQ(r.effect, row.effect) << row.id;
        EXPECT_EQ(r.revision, 0u);
    }
    Result b = t.begin("a", 500);
    EXPECT_EQ(b.effect, PELKO_VOICE_EFFECT_BEGIN);
    EXPECT_EQ(b.revision, 1u);
    EXPECT_EQ(b.text, "");
    Result old = t.announce("c", 499);
    EXPECT_EQ(old.effect, PELKO_VOICE_EFFECT_SUPERSEDED);
    EXPECT_EQ(old.revision, 1u);
    EXPECT_EQ(t.announce("d", 500).effect, PELKO_VOICE_EFFECT_PREPARE);
    // A begin while the request is active and open reports the one it replaces.
    b = t.begin("d", 600);
    EXPECT_EQ(b.text, "a");
    EXPECT_EQ(b.revision, 2u);
    t.simple(PELKO_VOICE_TURN_CLOSE, 0);
    EXPECT_EQ(t.begin("c", 700).text, "");
    std::uint32_t seen = 0;
    EXPECT_EQ(pelko_voice_turn_has_seen(t.block(), voiceTurnBytes("b"), &seen), PELKO_OK);
    EXPECT_EQ(seen, 1u);
    EXPECT_EQ(pelko_voice_turn_has_seen(t.block(), voiceTurnBytes("e"), &seen), PELKO_OK);
    EXPECT_EQ(seen, 0u);
    for (int i = 4; i < 128; ++i)
        ASSERT_EQ(t.announce("id" + std::to_string(i), 1).status, PELKO_OK);
    EXPECT_EQ(t.announce("one more", 1).status, PELKO_OVER_LIMIT);
    EXPECT_EQ(t.snapshot().seen_count, 128u);
}

TEST(VoiceTurn, RequestWordsAndFragments) {
    Turn t;
    t.heard(true, "one ", 100, 150);
    t.heard(false, "reply ", 150, 160);
    t.heard(true, "two ", 200, 250);
    t.heard(true, "three", 300, 350);
    const std::uint64_t first = t.request("i1", 100);
    EXPECT_EQ(t.requestText(first), "one ");
    t.announce("i2", 200);
    const std::uint64_t second = t.begin("i2", 200).revision;
    // With the previous cutoff at 100 only what started after it counts.
    EXPECT_EQ(t.requestText(second), "two ");
    EXPECT_EQ(t.requestText(first), "status 3");
    EXPECT_EQ(text(t.snapshot().person_text), "one two three");
    EXPECT_EQ(text(t.snapshot().assistant_text), "reply ");
    pelko_voice_turn_fragment f{};
    ASSERT_EQ(pelko_voice_turn_fragment_at(t.block(), 1, &f), PELKO_OK);
    EXPECT_EQ(f.speaker, 1u);
    EXPECT_EQ(text(f.text), "reply ");
    EXPECT_EQ(pelko_voice_turn_fragment_at(t.block(), 4, &f), PELKO_BAD_ARGUMENT);
    std::uint8_t small[2];
    std::size_t n = 0;
    EXPECT_EQ(pelko_voice_turn_request_text(t.block(), second, small, sizeof small, &n),
              PELKO_OUTPUT_TOO_SMALL);
    // A fragment over 12,000 bytes empties the heard fragments; the transcript keeps its tail.
    t.heard(true, std::string(12001, 'x'), 400, 500);
    EXPECT_EQ(t.snapshot().fragment_count, 0u);
    EXPECT_EQ(t.snapshot().person_text.length, 12000);
    t.simple(PELKO_VOICE_TURN_CLOSE, 0);
    EXPECT_EQ(t.requestText(t.snapshot().revision), "status 3");
    EXPECT_EQ(t.snapshot().request_id.data, nullptr);
}

TEST(VoiceTurn, FragmentsKeepTheLast64AndTheTranscriptStartsOnACharacter) {
    Turn t;
    for (int i = 0; i < 70; ++i)
        t.heard(false, "w" + std::to_string(i), i, i);
    EXPECT_EQ(t.snapshot().fragment_count, 64u);
    pelko_voice_turn_fragment f{};
    ASSERT_EQ(pelko_voice_turn_fragment_at(t.block(), 0, &f), PELKO_OK);
    EXPECT_EQ(text(f.text), "w6");
    Turn u;
    u.heard(true, std::string(11999, 'a'), 0, 0);
    u.heard(true, "\xc3\xa9\xc3\xa9", 0, 0); // drops 3 bytes: "a" and a lone continuation byte
    EXPECT_EQ(text(u.snapshot().person_text), std::string(11996, 'a') + "\xc3\xa9\xc3\xa9");
}

std::string stopCase(const std::string& words) {
    Turn t;
    t.heard(true, words, 10, 20);
    const std::uint64_t r = t.request("i", 50);
    const Result out = t.simple(PELKO_VOICE_TURN_INFER, r);
    return out.effect == PELKO_VOICE_EFFECT_CONCLUDE ? "conclude" : "infer";
}

TEST(VoiceTurn, StopPhrases) {
    const struct {
        std::string words, effect;
    } rows[] = {{"stop.", "conclude"},
                {"  SHUT \t  UP!  ", "conclude"},
                {"Be quiet", "conclude"},
                {"stop talking?", "conclude"},
                {"stop speaking", "conclude"},
                {"quiet", "conclude"},
                {"stop now", "infer"},
                {"stop, talking", "infer"},
                {"please stop", "infer"},
                {"stop" + std::string(130, ' '), "infer"},
                {"stop .", "conclude"},
                {std::string("stop\0", 5), "infer"},
                {std::string("stop\0.", 6), "infer"},
                {"", "infer"}};
    for (const auto& row : rows)
        EXPECT_EQ(stopCase(row.words), row.effect) << "[" << row.words << "]";
}

TEST(VoiceTurn, PacingToTheEighthPass) {
    Turn t;
    const std::uint64_t r = t.request("i");
    std::vector<std::uint32_t> effects;
    effects.push_back(t.simple(PELKO_VOICE_TURN_INFER, r).effect);
    // Responses that only hold a refused proposal pair give the next pass each time.
    for (int i = 0; i < 8; ++i)
        effects.push_back(t.respond(r, {{"a" + std::to_string(i), "send", "{}"},
                                        {"b" + std::to_string(i), "stop", "{}"}})
                              .effect);
    const std::vector<std::uint32_t> expected = {
        PELKO_VOICE_EFFECT_INFER, PELKO_VOICE_EFFECT_PROGRESS, PELKO_VOICE_EFFECT_INFER,
        PELKO_VOICE_EFFECT_INFER, PELKO_VOICE_EFFECT_INFER,    PELKO_VOICE_EFFECT_INFER,
        PELKO_VOICE_EFFECT_INFER, PELKO_VOICE_EFFECT_CONCLUDE, PELKO_VOICE_EFFECT_CLARIFY};
    EXPECT_EQ(effects, expected);
    // With review or spoken reported there is no progress.
    Turn u;
    const std::uint64_t v = u.request("i");
    u.simple(PELKO_VOICE_TURN_INFER, v);
    EXPECT_EQ(u.respond(v, {{"a", "send", "{}"}, {"b", "stop", "{}"}}, 1 | PELKO_VOICE_TURN_REVIEW)
                  .effect,
              PELKO_VOICE_EFFECT_INFER);
    EXPECT_EQ(u.respond(v, {{"c", "send", "{}"}, {"d", "stop", "{}"}}, 1 | PELKO_VOICE_TURN_SPOKEN)
                  .effect,
              PELKO_VOICE_EFFECT_INFER);
}

TEST(VoiceTurn, ResponseChecks) {
    Turn t;
    const std::uint64_t r = t.request("i");
    const std::vector<Call> bad[] = {
        {{"c1", "read_agent", "{}"}, {"c1", "history", "{}"}},
        {{"c1", "read_agent", "{}"}, {"c2", "weather", "{}"}},
        {{"", "read_agent", "{}"}},
        {{"c1", "", "{}"}},
        {{std::string(257, 'i'), "read_agent", "{}"}},
        {{"c1", std::string(65, 'n'), "{}"}},
        {{"c1", "read_\xff", "{}"}},
        std::vector<Call>(7, Call{"x", "read_agent", "{}"}),
    };
    for (std::size_t i = 0; i < std::size(bad); ++i) {
        std::vector<Call> calls = bad[i];
        if (i == 7) {
            for (std::size_t k = 0; k < calls.size(); ++k)
                calls[k].id = "x" + std::to_string(k);
        }
        EXPECT_EQ(t.respond(r, calls).status, PELKO_MALFORMED) << i;
    }
    EXPECT_EQ(t.respond(r, {kRead}, 0).status, PELKO_MALFORMED); // not the operation asked for
    pelko_voice_turn_event pending{};
    pending.kind = PELKO_VOICE_TURN_RESPOND;
    pending.revision = r;
    pending.flags = 1;
    pending.state = 0;
    EXPECT_EQ(t.apply(pending, {kRead}).status, PELKO_MALFORMED);
    pelko_voice_turn_event check{};
    check.kind = PELKO_VOICE_TURN_CHECK;
    check.flags = 1;
    check.state = 1;
    EXPECT_EQ(t.apply(check, {kRead, kRead2}).status, PELKO_OK);
    EXPECT_EQ(t.apply(check, {kRead, kRead}).status, PELKO_MALFORMED);
    // The same unknown name alone is accepted and invoked.
    EXPECT_EQ(t.respond(r, {{"c1", "weather", "{}"}}).effect, PELKO_VOICE_EFFECT_INVOKE);
    // Six calls are the most.
    std::vector<Call> six;
    for (int i = 0; i < 6; ++i)
        six.push_back({"r" + std::to_string(i), "read_agent",
                       R"({"agent":"S)" + std::to_string(i) + R"("})"});
    EXPECT_EQ(t.respond(r, six).effect, PELKO_VOICE_EFFECT_INVOKE);
    EXPECT_EQ(t.batch().accepted, 6u);
}

TEST(VoiceTurn, AProposalBesideAReadIsRefusedInEitherOrder) {
    for (const bool sendFirst : {false, true}) {
        Turn t;
        const std::uint64_t r = t.request("i");
        const std::vector<Call> calls =
            sendFirst ? std::vector<Call>{kSend, kRead} : std::vector<Call>{kRead, kSend};
        const Result out = t.respond(r, calls);
        EXPECT_EQ(out.effect, PELKO_VOICE_EFFECT_INVOKE);
        EXPECT_EQ(out.revision, r);
        const pelko_voice_turn_batch b = t.batch();
        EXPECT_EQ(b.accepted, 1u);
        EXPECT_EQ(b.accepted_mask, sendFirst ? 2u : 1u);
        EXPECT_EQ(text(b.call_id[0]), "c1");
        const auto stored = t.results();
        ASSERT_EQ(stored.size(), 1u);
        EXPECT_EQ(
            text(stored[0].message),
            R"({"call_id":"c9","name":"send","result":{"error":"proposal_not_alone","notice":"Not run: a proposal or action must be alone in its response. The reads of that response ran; propose it again now, alone.","state":"refused"}})");
        EXPECT_EQ(stored[0].key, 0u);
        EXPECT_EQ(t.deliver(r, R"({"agent":"S1","state":"idle"})").effect,
                  PELKO_VOICE_EFFECT_INFER);
        EXPECT_EQ(text(t.results()[1].call_id), "c1");
    }
    Turn lone;
    const std::uint64_t r = lone.request("i");
    EXPECT_EQ(lone.respond(r, {kSend}).effect, PELKO_VOICE_EFFECT_INVOKE);
}

TEST(VoiceTurn, TwoAcceptedCallsDeliverInOrder) {
    Turn t;
    const std::uint64_t r = t.request("i");
    t.simple(PELKO_VOICE_TURN_INFER, r);
    ASSERT_EQ(t.respond(r, {kRead, kRead2}).effect, PELKO_VOICE_EFFECT_INVOKE);
    Result first = t.deliver(r, R"({"ok":1})", true);
    EXPECT_EQ(first.effect, PELKO_VOICE_EFFECT_NONE);
    EXPECT_EQ(first.revision, r);
    EXPECT_EQ(t.deliver(r, R"({"ok":2})").effect, PELKO_VOICE_EFFECT_CONFIRM);
    EXPECT_EQ(t.snapshot().flags & PELKO_VOICE_TURN_ACTIVE, 0u);
    EXPECT_EQ(t.deliver(r, R"({"ok":3})").status, PELKO_BAD_ARGUMENT);
    const auto stored = t.results();
    ASSERT_EQ(stored.size(), 2u);
    EXPECT_EQ(text(stored[1].message), R"({"call_id":"c2","name":"read_agent","result":{"ok":2}})");
    EXPECT_EQ(stored[1].key, pelko_voice_turn_read_key(voiceTurnBytes("read_agent"),
                                                       voiceTurnBytes(kRead2.arguments)));
    EXPECT_EQ(stored[1].response, 1u);
}

TEST(VoiceTurn, ALoneCallsSayIsToldOnlyForSpokenStates) {
    const struct {
        std::string result;
        std::uint32_t effect;
        std::string text;
    } rows[] = {
        {R"({"state":"computer_unreachable","say":"The computer is offline."})",
         PELKO_VOICE_EFFECT_TELL, "The computer is offline."},
        {R"({"state":"unknown_agent","say":"No such agent."})", PELKO_VOICE_EFFECT_INFER, ""},
        {R"({"state":"idle"})", PELKO_VOICE_EFFECT_INFER, ""}};
    for (const auto& row : rows) {
        Turn t;
        const std::uint64_t r = t.request("i");
        t.respond(r, {kRead});
        const Result out = t.deliver(r, row.result);
        EXPECT_EQ(out.effect, row.effect) << row.result;
        EXPECT_EQ(out.text, row.text);
        EXPECT_EQ(out.revision, r);
    }
    // With two calls a spoken state is not told.
    Turn t;
    const std::uint64_t r = t.request("i");
    t.respond(r, {kRead, kRead2});
    t.deliver(r, "{}");
    EXPECT_EQ(t.deliver(r, rows[0].result).effect, PELKO_VOICE_EFFECT_INFER);
}

TEST(VoiceTurn, RepeatedReadsAreAnsweredWithANoticeThenConcluded) {
    Turn t;
    const std::uint64_t r = t.request("i");
    t.simple(PELKO_VOICE_TURN_INFER, r);
    t.respond(r, {kRead});
    t.deliver(r, R"({"agent":"S1"})");
    const Call spaced{"c5", "read_agent", R"({ "agent" : "S1" })"};
    EXPECT_EQ(t.respond(r, {spaced}).effect, PELKO_VOICE_EFFECT_INFER); // warned, next pass
    EXPECT_EQ(t.batch().repeated_mask, 1u);
    EXPECT_EQ(
        text(t.results().back().message),
        R"({"call_id":"c5","name":"read_agent","result":{"notice":"Not run: the same read with the same arguments is already in tool_results for this request. Use those results now: answer the person, or propose the action they asked for.","state":"already_read"}})");
    EXPECT_EQ(t.respond(r, {{"c6", "read_agent", kRead.arguments}}).effect,
              PELKO_VOICE_EFFECT_CONCLUDE);
    EXPECT_EQ(t.respond(r, {kRead2}).effect, PELKO_VOICE_EFFECT_CLARIFY);
    EXPECT_EQ(t.respond(r, {}).effect, PELKO_VOICE_EFFECT_TELL);
    // An empty argument text is never keyed, so never repeated.
    Turn u;
    const std::uint64_t v = u.request("i");
    u.respond(v, {{"e1", "list_sessions", ""}});
    u.deliver(v, "[]");
    EXPECT_EQ(u.respond(v, {{"e2", "list_sessions", ""}}).effect, PELKO_VOICE_EFFECT_INVOKE);
}

TEST(VoiceTurn, TheStoreHolds64ResultsAndEmptiesOnBegin) {
    Turn t;
    const std::uint64_t r = t.request("i");
    for (int i = 0; i < 64; ++i) {
        t.simple(PELKO_VOICE_TURN_INFER, r);
        ASSERT_EQ(t.respond(r, {{"k" + std::to_string(i), "read_agent",
                                 "{\"n\":" + std::to_string(i) + "}"}})
                      .effect,
                  PELKO_VOICE_EFFECT_INVOKE);
        ASSERT_EQ(t.deliver(r, "{}").status, PELKO_OK) << i;
    }
    t.simple(PELKO_VOICE_TURN_INFER, r);
    t.respond(r, {{"k64", "read_agent", "{\"n\":64}"}});
    EXPECT_EQ(t.deliver(r, "{}").status, PELKO_OVER_LIMIT);
    EXPECT_EQ(t.results().size(), 64u);
    t.announce("j", 2000);
    t.begin("j", 2000);
    EXPECT_TRUE(t.results().empty());
}

TEST(VoiceTurn, OldestTextsGoFirstAndSuchAReadRunsAgain) {
    Turn t;
    const std::uint64_t r = t.request("i");
    const std::string big = "\"" + std::string(20000, 'b') + "\"";
    for (int i = 0; i < 3; ++i) {
        t.respond(r, {{"k" + std::to_string(i), "history", "{\"n\":" + std::to_string(i) + "}"}});
        ASSERT_EQ(t.deliver(r, big).status, PELKO_OK);
    }
    const auto stored = t.results();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].present, 0u);
    EXPECT_EQ(stored[1].present, 1u);
    EXPECT_EQ(stored[2].present, 1u);
    EXPECT_EQ(text(stored[1].call_id), "k1");
    EXPECT_EQ(text(stored[1].message).substr(0, 40), R"({"call_id":"k1","name":"history","result)");
    EXPECT_EQ(t.respond(r, {{"again", "history", "{\"n\":0}"}}).effect, PELKO_VOICE_EFFECT_INVOKE);
    EXPECT_EQ(t.respond(r, {{"again2", "history", "{\"n\":2}"}}).effect, PELKO_VOICE_EFFECT_INFER);
}

TEST(VoiceTurn, AMessageTooLongIsStoredWithoutTextAndEmptiesTheAreaNext) {
    Turn t;
    const std::uint64_t r = t.request("i");
    t.respond(r, {{"k0", "history", "{\"n\":0}"}});
    t.deliver(r, "{}");
    t.respond(r, {{"k1", "history", "{\"n\":1}"}});
    t.deliver(r, "\"" + std::string(48000, 'x') + "\"");
    t.respond(r, {{"k2", "history", "{\"n\":2}"}});
    t.deliver(r, "{}");
    const auto stored = t.results();
    ASSERT_EQ(stored.size(), 3u);
    EXPECT_EQ(stored[0].present + stored[1].present, 0u);
    EXPECT_EQ(stored[2].present, 1u);
    EXPECT_EQ(t.respond(r, {{"k3", "history", "{\"n\":1}"}}).effect, PELKO_VOICE_EFFECT_INVOKE);
}

TEST(VoiceTurn, ResultsThatDoNotReadOrFitAreRefusedWithNothingStored) {
    Turn t;
    const std::uint64_t r = t.request("i");
    t.respond(r, {kRead});
    EXPECT_EQ(t.deliver(r, "{\"a\":").status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(t.deliver(r, std::string(129, '[') + std::string(129, ']')).status,
              PELKO_BAD_ARGUMENT);
    t.scratch.resize(48000);
    EXPECT_EQ(t.deliver(r, "{}").status, PELKO_OUTPUT_TOO_SMALL);
    EXPECT_TRUE(t.results().empty());
    t.scratch.resize(1 << 18);
    EXPECT_EQ(t.deliver(r, "{}").effect, PELKO_VOICE_EFFECT_INFER);
}

TEST(VoiceTurn, AFailedRespondGivesThePendingBatchUp) {
    Turn t;
    const std::uint64_t r = t.request("i");
    // Fill the store to 63, leaving room for one notice.
    for (int i = 0; i < 63; ++i) {
        t.simple(PELKO_VOICE_TURN_INFER, r);
        t.respond(r,
                  {{"k" + std::to_string(i), "read_agent", "{\"n\":" + std::to_string(i) + "}"}});
        ASSERT_EQ(t.deliver(r, "{}").status, PELKO_OK);
    }
    t.simple(PELKO_VOICE_TURN_INFER, r);
    ASSERT_EQ(
        t.respond(r, {{"old1", "read_agent", "{\"n\":100}"}, {"old2", "read_agent", "{\"n\":101}"}})
            .effect,
        PELKO_VOICE_EFFECT_INVOKE);
    // The new response's first call overwrites slot 0, then its two notices overflow the store.
    EXPECT_EQ(
        t.respond(r, {{"new1", "history", "{\"n\":1}"}, {"s1", "send", "{}"}, {"s2", "stop", "{}"}})
            .status,
        PELKO_OVER_LIMIT);
    EXPECT_EQ(t.batch().accepted, 0u);
    EXPECT_EQ(t.batch().pending, 0u);
    EXPECT_EQ(t.deliver(r, "{}").status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(text(t.results().back().call_id), "s1");
}

TEST(VoiceTurn, ARespondWithTooLittleScratchChangesNothing) {
    Turn t;
    const std::uint64_t r = t.request("i");
    t.scratch.resize(48000);
    EXPECT_EQ(t.respond(r, {kRead, kSend}).status, PELKO_OUTPUT_TOO_SMALL);
    EXPECT_TRUE(t.results().empty());
    EXPECT_EQ(t.batch().response, 0u);
    EXPECT_EQ(t.batch().accepted_mask, 0u);
    // Run again with more, as a face does: one response counted, one notice stored.
    t.scratch.resize(1 << 17);
    EXPECT_EQ(t.respond(r, {kRead, kSend}).effect, PELKO_VOICE_EFFECT_INVOKE);
    EXPECT_EQ(t.batch().response, 1u);
    EXPECT_EQ(t.results().size(), 1u);
}

TEST(VoiceTurn, HoldKeepResumeDropAndSettle) {
    Turn t;
    const std::uint64_t r = t.request("req");
    t.respond(r, {kRead});
    EXPECT_EQ(t.simple(PELKO_VOICE_TURN_HOLD, r, 1).effect, PELKO_VOICE_EFFECT_NONE);
    EXPECT_NE(t.snapshot().flags & PELKO_VOICE_TURN_HELD, 0u);
    t.simple(PELKO_VOICE_TURN_KEEP, r, 1);
    EXPECT_NE(t.snapshot().flags & PELKO_VOICE_TURN_HELD, 0u);
    pelko_voice_turn_event resume{};
    resume.kind = PELKO_VOICE_TURN_RESUME;
    resume.revision = r;
    const std::string late = R"({"late":true})";
    resume.text = voiceTurnBytes(late);
    Result out = t.apply(resume);
    EXPECT_EQ(out.effect, PELKO_VOICE_EFFECT_REPLAN);
    EXPECT_EQ(out.text, "req");
    EXPECT_EQ(t.apply(resume).effect, PELKO_VOICE_EFFECT_NONE); // no longer held
    // Hold without its conditions, keep without its flag and drop give pending results up.
    t.respond(r, {{"h1", "history", "{\"q\":1}"}, {"h2", "history", "{\"q\":2}"}});
    t.simple(PELKO_VOICE_TURN_HOLD, r, 1);
    EXPECT_EQ(t.deliver(r, "{}").status, PELKO_BAD_ARGUMENT);
    t.respond(r, {{"x", "read_agent", "{\"q\":1}"}});
    t.simple(PELKO_VOICE_TURN_KEEP, r, 0);
    EXPECT_EQ(t.deliver(r, "{}").status, PELKO_BAD_ARGUMENT);
    t.respond(r, {{"y", "read_agent", "{\"q\":2}"}});
    EXPECT_EQ(t.simple(PELKO_VOICE_TURN_DROP, 999).effect, PELKO_VOICE_EFFECT_NONE); // never stale
    EXPECT_EQ(t.deliver(r, "{}").status, PELKO_BAD_ARGUMENT);
    EXPECT_EQ(t.simple(PELKO_VOICE_TURN_SETTLE, r).effect, PELKO_VOICE_EFFECT_NONE);
    EXPECT_EQ(t.snapshot().flags & PELKO_VOICE_TURN_ACTIVE, 0u);
}

TEST(VoiceTurn, EventsOfAnEarlierRevisionAreStale) {
    Turn t;
    const std::uint64_t r = t.request("i");
    t.respond(r, {kRead});
    t.simple(PELKO_VOICE_TURN_INTERRUPT, 0);
    EXPECT_EQ(t.snapshot().revision, r + 1);
    for (const std::uint32_t kind :
         {PELKO_VOICE_TURN_INFER, PELKO_VOICE_TURN_RESPOND, PELKO_VOICE_TURN_DELIVER,
          PELKO_VOICE_TURN_HOLD, PELKO_VOICE_TURN_KEEP, PELKO_VOICE_TURN_RESUME,
          PELKO_VOICE_TURN_SETTLE}) {
        pelko_voice_turn_event e{};
        e.kind = kind;
        e.revision = r;
        e.flags = 1;
        e.state = 1;
        const std::string json = "{}";
        e.text = voiceTurnBytes(json);
        const Result out = t.apply(e, kind == PELKO_VOICE_TURN_RESPOND ? std::vector<Call>{kRead2}
                                                                       : std::vector<Call>{});
        EXPECT_EQ(out.effect, PELKO_VOICE_EFFECT_STALE) << kind;
        EXPECT_EQ(out.revision, 0u);
    }
    EXPECT_NE(t.snapshot().flags & PELKO_VOICE_TURN_OPEN, 0u);
    t.simple(PELKO_VOICE_TURN_CLOSE, 0);
    EXPECT_EQ(t.snapshot().flags & PELKO_VOICE_TURN_OPEN, 0u);
    EXPECT_EQ(t.snapshot().revision, r + 2);
}

} // namespace
