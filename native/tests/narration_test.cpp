#include <array>
#include <cstring>
#include <gtest/gtest.h>
#include <pelko/narration.h>
#include <string>
#include <vector>

namespace {

using State = std::vector<uint8_t>;

const std::string kAnswer = "Hello world. Second part.";

struct Attempt {
    uint8_t byte;
};
constexpr Attempt kFirst{0x06};
constexpr Attempt kSecond{0x07};

pelko_native_bytes view(const std::string& text) {
    return {reinterpret_cast<const uint8_t*>(text.data()), static_cast<ptrdiff_t>(text.size())};
}

// A request of the one answer of these tests: identifiers 1 to 5, one byte repeated.
struct Request {
    pelko_narration_request r{};
    std::string observation;
    std::string section;

    explicit Request(uint32_t action) {
        std::memset(r.target.host, 1, 16);
        std::memset(r.target.session, 2, 16);
        std::memset(r.target.incarnation, 3, 16);
        std::memset(r.turn, 4, 16);
        std::memset(r.message, 5, 32);
        std::memset(r.generation, kFirst.byte, 16);
        r.action = action;
    }
    Request& observe(std::string text, uint64_t sequence = 1) {
        observation = std::move(text);
        r.observation_sequence = sequence;
        r.observation_matches = 1;
        return *this;
    }
    Request& speak(uint64_t start, uint64_t end, std::string text) {
        r.section_start = start;
        r.section_end = end;
        section = std::move(text);
        return *this;
    }
    Request& attempt(Attempt a) {
        std::memset(r.generation, a.byte, 16);
        return *this;
    }
};

struct Applied {
    pelko_status status;
    State state;
    pelko_narration_result result;
};

Applied runOn(Request request, const State& prior) {
    request.r.observation = view(request.observation);
    request.r.section = view(request.section);
    State out(PELKO_NARRATION_STATE_SIZE, 0xEE);
    pelko_narration_result result{};
    const pelko_status status = pelko_narration_apply(
        &request.r, prior.empty() ? nullptr : prior.data(), static_cast<ptrdiff_t>(prior.size()),
        out.data(), static_cast<ptrdiff_t>(out.size()), &result);
    if (status != PELKO_OK) {
        EXPECT_EQ(out, State(PELKO_NARRATION_STATE_SIZE, 0xEE)) << "written on a refusal";
        return {status, prior, result};
    }
    return {status, out, result};
}

State step(uint32_t action, const State& prior, Request request) {
    request.r.action = action;
    const Applied applied = runOn(std::move(request), prior);
    EXPECT_EQ(applied.status, PELKO_OK) << "action " << action;
    return applied.state;
}

Request claimHello() {
    return Request(PELKO_NARRATION_CLAIM).observe(kAnswer).speak(0, 5, "Hello");
}

// A state of every stage, reached through the machine itself.
State stateIn(uint32_t stage) {
    const State ready = step(PELKO_NARRATION_INSPECT, {}, Request(PELKO_NARRATION_INSPECT));
    const State claimed = step(PELKO_NARRATION_CLAIM, ready, claimHello());
    const State uncertain =
        step(PELKO_NARRATION_RECOVER, claimed, Request(PELKO_NARRATION_RECOVER));
    switch (stage) {
    case PELKO_NARRATION_READY:
        return ready;
    case PELKO_NARRATION_CLAIMED:
        return claimed;
    case PELKO_NARRATION_COMPLETED:
        return step(PELKO_NARRATION_COMPLETE, claimed,
                    Request(PELKO_NARRATION_COMPLETE).speak(0, 5, "Hello"));
    case PELKO_NARRATION_UNCERTAIN:
        return uncertain;
    case PELKO_NARRATION_ACKNOWLEDGED:
        return step(PELKO_NARRATION_ACKNOWLEDGE, uncertain, Request(PELKO_NARRATION_ACKNOWLEDGE));
    case PELKO_NARRATION_CORRECTED:
        return step(PELKO_NARRATION_OBSERVE, claimed,
                    Request(PELKO_NARRATION_OBSERVE).observe("Jello world. Second part.", 2));
    default:
        return step(PELKO_NARRATION_STOP, ready, Request(PELKO_NARRATION_STOP));
    }
}

// The request each action is given when it fits: the answer unchanged, the next section to
// claim, the first section and attempt to complete, the first section under a new attempt to
// repeat.
Request fitting(uint32_t action) {
    Request request(action);
    switch (action) {
    case PELKO_NARRATION_OBSERVE:
        return request.observe(kAnswer);
    case PELKO_NARRATION_CLAIM:
        return request.observe(kAnswer).speak(5, 11, " world").attempt(kSecond);
    case PELKO_NARRATION_COMPLETE:
        return request.speak(0, 5, "Hello");
    case PELKO_NARRATION_REPEAT_SECTION:
        return request.observe(kAnswer).speak(0, 5, "Hello").attempt(kSecond);
    default:
        return request;
    }
}

uint32_t stageOf(const State& state) {
    return static_cast<uint32_t>(state[208]) << 24 | static_cast<uint32_t>(state[209]) << 16 |
           static_cast<uint32_t>(state[210]) << 8 | state[211];
}

TEST(NarrationApply, TheTransitionTable) {
    // Next stage, or 100 + the status of refusal.
    constexpr uint32_t R = 0, C = 1, D = 2, U = 3, A = 4, X = 5, P = 6, busy = 110, stale = 118;
    constexpr uint32_t table[7][8] = {
        // observe claim complete recover acknowledge repeat inspect stop
        {R, C, stale, R, stale, stale, R, P},    // ready
        {C, busy, D, U, stale, stale, C, U},     // claimed
        {D, C, stale, D, stale, stale, D, P},    // completed
        {U, busy, stale, U, A, C, U, P},         // uncertain
        {A, C, stale, A, stale, stale, A, P},    // acknowledged
        {X, busy, stale, X, stale, stale, X, X}, // corrected
        {P, busy, stale, P, A, stale, P, P},     // paused
    };
    for (uint32_t stage = 0; stage < 7; ++stage) {
        const State prior = stateIn(stage);
        ASSERT_EQ(stageOf(prior), stage);
        for (uint32_t action = 0; action < 8; ++action) {
            const Applied applied = runOn(fitting(action), prior);
            const uint32_t got =
                applied.status == PELKO_OK ? applied.result.stage : 100 + applied.status;
            EXPECT_EQ(got, table[stage][action]) << "stage " << stage << " action " << action;
            if (applied.status == PELKO_OK) {
                EXPECT_EQ(stageOf(applied.state), applied.result.stage);
            }
        }
    }
}

uint8_t hexValue(char c) {
    return static_cast<uint8_t>(c <= '9' ? c - '0' : c - 'a' + 10);
}

State fromHex(const std::string& hex) {
    State bytes;
    for (size_t i = 0; i + 1 < hex.size(); i += 2)
        bytes.push_back(static_cast<uint8_t>(hexValue(hex[i]) << 4 | hexValue(hex[i + 1])));
    return bytes;
}

TEST(NarrationApply, AClaimedStateIsStoredByteForByte) {
    const std::string repeat16 = [] {
        std::string all;
        for (const char* b : {"01", "02", "03", "04"})
            for (int i = 0; i < 16; ++i)
                all += b;
        for (int i = 0; i < 32; ++i)
            all += "05";
        for (int i = 0; i < 16; ++i)
            all += "06";
        return all;
    }();
    const std::string helloDigest =
        "185f8db32271fe25f561a6fc938b2e264306ec304eda518007d1764826381969";
    const State expected = fromHex(repeat16 + helloDigest + helloDigest +
                                   "0000000000000000" // start
                                   "0000000000000005" // end
                                   "0000000000000001" // sequence
                                   "0000000000000000" // completed end
                                   "00000001"         // stage claimed
                                   "00000001");       // version
    ASSERT_EQ(expected.size(), 216u);
    const Applied applied = runOn(claimHello(), {});
    ASSERT_EQ(applied.status, PELKO_OK);
    EXPECT_EQ(applied.state, expected);
    EXPECT_EQ(applied.result.end, 5u);
    EXPECT_EQ(applied.result.sequence, 1u);
    // And it reads back unchanged.
    EXPECT_EQ(step(PELKO_NARRATION_INSPECT, expected, Request(PELKO_NARRATION_INSPECT)), expected);
}

void put(State& state, size_t at, size_t width, uint64_t value) {
    for (size_t i = 0; i < width; ++i)
        state[at + width - 1 - i] = static_cast<uint8_t>(value >> (8 * i));
}

TEST(NarrationApply, UnreadableStatesAndStatesOfAnotherAnswerAreRefused) {
    struct Damage {
        const char* name;
        void (*apply)(State&);
        pelko_status status;
    };
    const Damage damages[] = {
        {"215 bytes", [](State& s) { s.pop_back(); }, PELKO_BAD_ARGUMENT},
        {"217 bytes", [](State& s) { s.push_back(0); }, PELKO_BAD_ARGUMENT},
        {"version 2", [](State& s) { put(s, 212, 4, 2); }, PELKO_BAD_ARGUMENT},
        {"stage 7", [](State& s) { put(s, 208, 4, 7); }, PELKO_BAD_ARGUMENT},
        {"zero host", [](State& s) { std::fill(s.begin(), s.begin() + 16, 0); },
         PELKO_BAD_ARGUMENT},
        {"zero message", [](State& s) { std::fill(s.begin() + 64, s.begin() + 96, 0); },
         PELKO_BAD_ARGUMENT},
        {"start after end", [](State& s) { put(s, 176, 8, 6); }, PELKO_BAD_ARGUMENT},
        {"end past the answer", [](State& s) { put(s, 184, 8, 524'289); }, PELKO_BAD_ARGUMENT},
        {"completed past end", [](State& s) { put(s, 200, 8, 6); }, PELKO_BAD_ARGUMENT},
        {"zero sequence", [](State& s) { put(s, 192, 8, 0); }, PELKO_BAD_ARGUMENT},
        {"zero generation", [](State& s) { std::fill(s.begin() + 96, s.begin() + 112, 0); },
         PELKO_BAD_ARGUMENT},
        {"another turn", [](State& s) { s[48] = 9; }, PELKO_WRONG_TARGET},
        {"another message", [](State& s) { s[95] = 9; }, PELKO_WRONG_TARGET},
        {"another incarnation", [](State& s) { s[40] = 9; }, PELKO_WRONG_TARGET},
    };
    for (const Damage& damage : damages) {
        State state = stateIn(PELKO_NARRATION_CLAIMED);
        damage.apply(state);
        for (uint32_t action = 0; action < 8; ++action) {
            EXPECT_EQ(runOn(fitting(action), state).status, damage.status)
                << damage.name << " action " << action;
        }
    }
    State longest = stateIn(PELKO_NARRATION_CLAIMED);
    put(longest, 184, 8, 524'288);
    EXPECT_EQ(runOn(Request(PELKO_NARRATION_INSPECT), longest).status, PELKO_OK);
}

TEST(NarrationApply, AChangedAnswerIsCorrectedAndKeepsItsSequence) {
    const State claimed = stateIn(PELKO_NARRATION_CLAIMED);
    for (const std::string& text : {std::string("Hell"), std::string("Jello world.")}) {
        for (uint32_t action :
             {PELKO_NARRATION_OBSERVE, PELKO_NARRATION_CLAIM, PELKO_NARRATION_REPEAT_SECTION}) {
            Request request = fitting(action);
            request.observe(text, 9);
            const Applied applied = runOn(request, claimed);
            ASSERT_EQ(applied.status, PELKO_OK) << text << " " << action;
            EXPECT_EQ(applied.result.stage, PELKO_NARRATION_CORRECTED);
            EXPECT_EQ(applied.result.sequence, 1u);
        }
    }
    // Text after the claimed end may change freely.
    const Applied grown =
        runOn(Request(PELKO_NARRATION_OBSERVE).observe("Hello there, all new.", 4), claimed);
    EXPECT_EQ(grown.result.stage, PELKO_NARRATION_CLAIMED);
    EXPECT_EQ(grown.result.sequence, 4u);
}

TEST(NarrationApply, ObservationsSectionsAndAttemptsThatDoNotFitAreRefused) {
    const State ready = stateIn(PELKO_NARRATION_READY);
    const State completed = stateIn(PELKO_NARRATION_COMPLETED);
    const State claimed = stateIn(PELKO_NARRATION_CLAIMED);
    const State uncertain = stateIn(PELKO_NARRATION_UNCERTAIN);
    Request notMatching = fitting(PELKO_NARRATION_OBSERVE);
    notMatching.r.observation_matches = 0;
    struct Case {
        const char* name;
        Request request;
        const State& prior;
        pelko_status status;
    };
    const Case cases[] = {
        {"same sequence", Request(PELKO_NARRATION_OBSERVE).observe(kAnswer, 1), completed,
         PELKO_OK},
        {"lower sequence", Request(PELKO_NARRATION_OBSERVE).observe(kAnswer, 1),
         step(PELKO_NARRATION_OBSERVE, completed,
              Request(PELKO_NARRATION_OBSERVE).observe(kAnswer, 5)),
         PELKO_BAD_ARGUMENT},
        {"sequence 0", Request(PELKO_NARRATION_OBSERVE).observe(kAnswer, 0), ready,
         PELKO_BAD_ARGUMENT},
        {"not this answer", notMatching, ready, PELKO_BAD_ARGUMENT},
        {"observation not UTF-8", Request(PELKO_NARRATION_OBSERVE).observe("a\x80"), ready,
         PELKO_BAD_ARGUMENT},
        {"claim before the last end",
         Request(PELKO_NARRATION_CLAIM).observe(kAnswer).speak(4, 11, "o world"), completed,
         PELKO_BAD_ARGUMENT},
        {"empty claim", Request(PELKO_NARRATION_CLAIM).observe(kAnswer).speak(5, 5, "x"), completed,
         PELKO_BAD_ARGUMENT},
        {"claim past the text", Request(PELKO_NARRATION_CLAIM).observe(kAnswer).speak(5, 26, "x"),
         completed, PELKO_BAD_ARGUMENT},
        {"claim without section text",
         Request(PELKO_NARRATION_CLAIM).observe(kAnswer).speak(5, 6, ""), completed,
         PELKO_BAD_ARGUMENT},
        {"section of 2049 bytes",
         Request(PELKO_NARRATION_CLAIM).observe(kAnswer).speak(5, 6, std::string(2'049, 's')),
         completed, PELKO_BAD_ARGUMENT},
        {"section of 2048 bytes",
         Request(PELKO_NARRATION_CLAIM).observe(kAnswer).speak(5, 6, std::string(2'048, 's')),
         completed, PELKO_OK},
        {"claim without attempt",
         Request(PELKO_NARRATION_CLAIM).observe(kAnswer).speak(5, 6, "w").attempt({0}), completed,
         PELKO_BAD_ARGUMENT},
        {"complete twice", fitting(PELKO_NARRATION_COMPLETE), completed, PELKO_STALE},
        {"complete under another attempt", fitting(PELKO_NARRATION_COMPLETE).attempt(kSecond),
         claimed, PELKO_STALE},
        {"complete other text", Request(PELKO_NARRATION_COMPLETE).speak(0, 5, "Hellp"), claimed,
         PELKO_STALE},
        {"repeat under the same attempt", fitting(PELKO_NARRATION_REPEAT_SECTION).attempt(kFirst),
         uncertain, PELKO_STALE},
        {"repeat other text",
         Request(PELKO_NARRATION_REPEAT_SECTION)
             .observe(kAnswer)
             .speak(0, 5, "Hellp")
             .attempt(kSecond),
         uncertain, PELKO_STALE},
        {"repeat without text",
         Request(PELKO_NARRATION_REPEAT_SECTION).observe(kAnswer).attempt(kSecond), uncertain,
         PELKO_BAD_ARGUMENT},
        {"acknowledge in ready", Request(PELKO_NARRATION_ACKNOWLEDGE), ready, PELKO_STALE},
    };
    for (const Case& c : cases) {
        const Applied applied = runOn(c.request, c.prior);
        EXPECT_EQ(applied.status, c.status) << c.name;
        if (c.status != PELKO_OK) {
            EXPECT_EQ(applied.state, c.prior) << c.name;
        }
    }
    // A refused claim does not even take the observation's sequence.
    EXPECT_EQ(
        runOn(Request(PELKO_NARRATION_CLAIM).observe(kAnswer, 8).speak(5, 5, "x"), completed).state,
        completed);
}

TEST(NarrationApply, ABadCallIsRefusedBeforeAnyState) {
    Request request(PELKO_NARRATION_INSPECT);
    State out(216);
    pelko_narration_result result{};
    EXPECT_EQ(pelko_narration_apply(&request.r, nullptr, 0, out.data(), 215, &result),
              PELKO_OUTPUT_TOO_SMALL);
    EXPECT_EQ(pelko_narration_apply(nullptr, nullptr, 0, out.data(), 216, &result),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_narration_apply(&request.r, nullptr, 0, out.data(), 216, nullptr),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_narration_apply(&request.r, nullptr, 5, out.data(), 216, &result),
              PELKO_BAD_ARGUMENT);
    EXPECT_EQ(pelko_narration_apply(&request.r, out.data(), 216, out.data(), 216, &result),
              PELKO_BAD_ARGUMENT);
    request.r.observation_matches = 2;
    EXPECT_EQ(pelko_narration_apply(&request.r, nullptr, 0, out.data(), 216, &result),
              PELKO_BAD_ARGUMENT);
    request.r.observation_matches = 0;
    request.r.action = 8;
    EXPECT_EQ(pelko_narration_apply(&request.r, nullptr, 0, out.data(), 216, &result),
              PELKO_BAD_ARGUMENT);
    request.r.action = PELKO_NARRATION_INSPECT;
    std::memset(request.r.turn, 0, 16);
    EXPECT_EQ(pelko_narration_apply(&request.r, nullptr, 0, out.data(), 216, &result),
              PELKO_BAD_ARGUMENT);
}

TEST(NarrationApply, AFreshStateIsReadyWithTheRequestsIdentifiers) {
    const Applied fresh = runOn(Request(PELKO_NARRATION_INSPECT), {});
    ASSERT_EQ(fresh.status, PELKO_OK);
    State expected(216, 0);
    for (size_t i = 0; i < 96; ++i)
        expected[i] = static_cast<uint8_t>(i < 64 ? i / 16 + 1 : 5);
    expected[215] = 1;
    EXPECT_EQ(fresh.state, expected);
    EXPECT_EQ(fresh.result.stage, PELKO_NARRATION_READY);
}

} // namespace
