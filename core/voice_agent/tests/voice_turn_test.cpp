#include "core/base/testing/error_case.h"
#include "core/voice/voice_policy_error.h"
#include "core/voice_agent/voice_turn.h"

#include <boost/asio/io_context.hpp>
#include <gtest/gtest.h>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace pelko {
namespace {

using Effect = CoreVoiceTurn::Effect;
using Speaker = CoreVoiceTurn::Speaker;
using Call = CoreVoiceTurn::Call;
using Response = CoreVoiceTurn::Response;
using FailureCase = CoreVoiceTurnFailure::Case;

template <class Body> std::optional<FailureCase> failureOf(Body&& body) {
    return test_support::errorCaseOf<CoreVoiceTurnFailure>(std::forward<Body>(body));
}

template <class Body> std::optional<CoreVoicePolicyError::Case> limitOf(Body&& body) {
    return test_support::errorCaseOf<CoreVoicePolicyError>(std::forward<Body>(body));
}

// A turn on a test-driven main executor.
struct VoiceTurnFixture {
    VoiceTurnFixture() : turn(CoreVoiceTurn::make(io.get_executor())) {}
    ~VoiceTurnFixture() {
        turn.reset();
        io.restart();
        io.run();
    }
    std::uint64_t request(const std::string& id = "item-1", std::uint64_t at = 1000) {
        EXPECT_EQ(turn->announce(id, at, true), Effect::prepare);
        return turn->begin(id, at).revision;
    }

    boost::asio::io_context io;
    std::shared_ptr<CoreVoiceTurn> turn;
};

Response responseOf(std::vector<Call> calls) {
    return {true, CoreVoiceTurn::InferenceState::completed, std::move(calls)};
}

const Call kRead{"c1", "read_agent", R"({"agent":"S1"})"};
const Call kSend{"c2", "send", R"({"agent":"S1","text":"run the tests"})"};

TEST(CoreVoiceTurn, AScriptedRequestRunsItsReadAndSpeaksTheResult) {
    VoiceTurnFixture f;
    f.turn->hear(Speaker::person, "what is S1 doing", 100, 900);
    f.turn->hear(Speaker::assistant, "let me look", 950, 990);
    const std::uint64_t r = f.request();
    EXPECT_EQ(f.turn->requestID(), "item-1");
    EXPECT_EQ(f.turn->requestText(r), "what is S1 doing");
    EXPECT_EQ(f.turn->infer(r), Effect::infer);
    EXPECT_EQ(f.turn->receive(responseOf({kSend, kRead}), r, {}), Effect::invoke);
    const std::vector<CoreVoiceTurn::AcceptedCall> accepted = {{1, "c1", "read_agent"}};
    EXPECT_EQ(f.turn->accepted(), accepted);
    const CoreVoiceTurn::Outcome told =
        f.turn->deliver(R"({"say":"S1 is offline.","state":"computer_unreachable"})", r, false);
    EXPECT_EQ(told, (CoreVoiceTurn::Outcome{Effect::tell, r, "S1 is offline."}));
    const auto results = f.turn->results();
    ASSERT_EQ(results.size(), 2u);
    EXPECT_EQ(results[0].callID, "c2");
    EXPECT_EQ(results[0].name, "send");
    EXPECT_EQ(
        results[1].message,
        R"({"call_id":"c1","name":"read_agent","result":{"say":"S1 is offline.","state":"computer_unreachable"}})");
    EXPECT_EQ(results[1].response, 1u);
    const std::vector<CoreVoiceTurn::Fragment> heard = {
        {Speaker::person, 100, 900, "what is S1 doing"},
        {Speaker::assistant, 950, 990, "let me look"}};
    EXPECT_EQ(f.turn->fragments(), heard);
    EXPECT_EQ(f.turn->transcript(Speaker::assistant), "let me look");
}

TEST(CoreVoiceTurn, ReadingsAroundARequest) {
    VoiceTurnFixture f;
    EXPECT_EQ(f.turn->requestID(), std::nullopt);
    EXPECT_EQ(f.turn->cutoff(), std::nullopt);
    EXPECT_EQ(f.turn->transcript(Speaker::person), "");
    EXPECT_EQ(f.turn->announce("quiet", 5, false), Effect::ignore);
    EXPECT_TRUE(f.turn->hasSeen("quiet"));
    EXPECT_FALSE(f.turn->hasSeen("other"));
    const CoreVoiceTurn::Outcome begun = [&] {
        f.turn->announce("item", 50, true);
        return f.turn->begin("item", 50);
    }();
    EXPECT_EQ(begun, (CoreVoiceTurn::Outcome{Effect::begin, 1, std::nullopt}));
    EXPECT_EQ(f.turn->cutoff(), 50u);
    EXPECT_TRUE(f.turn->isActive());
    EXPECT_EQ(f.turn->seenCount(), 2u);
    EXPECT_FALSE(f.turn->settle(0));
    EXPECT_TRUE(f.turn->isActive());
    EXPECT_TRUE(f.turn->settle(1));
    EXPECT_FALSE(f.turn->isActive());
    EXPECT_EQ(failureOf([&] { f.turn->requestText(0); }), FailureCase::invalidEvent);
    f.turn->close();
    EXPECT_EQ(f.turn->requestID(), std::nullopt);
    EXPECT_EQ(failureOf([&] { f.turn->requestText(f.turn->revision()); }),
              FailureCase::invalidEvent);
}

TEST(CoreVoiceTurn, StatusesBecomeErrors) {
    VoiceTurnFixture f;
    EXPECT_EQ(failureOf([&] { f.turn->begin("never announced", 1); }), FailureCase::invalidEvent);
    EXPECT_EQ(failureOf([&] { f.turn->hear(Speaker::person, "\xff", 1, 2); }),
              FailureCase::invalidEvent);
    const std::uint64_t r = f.request();
    EXPECT_EQ(failureOf([&] {
                  f.turn->receive(responseOf({kRead, kRead}), r, {});
              }),
              FailureCase::invalidResponse);
    EXPECT_EQ(failureOf([&] {
                  f.turn->check({false, CoreVoiceTurn::InferenceState::completed, {kRead}});
              }),
              FailureCase::invalidResponse);
    EXPECT_NO_THROW(f.turn->check(responseOf({kRead})));
    EXPECT_EQ(failureOf([&] { f.turn->deliver("{}", r, false); }), FailureCase::invalidEvent);
    f.turn->receive(responseOf({kRead}), r, {});
    EXPECT_EQ(failureOf([&] { f.turn->deliver("not json", r, false); }), FailureCase::invalidEvent);
    for (int i = 0; i < 127; ++i)
        f.turn->announce("id" + std::to_string(i), 1, false);
    EXPECT_EQ(limitOf([&] { f.turn->announce("one too many", 1, false); }),
              CoreVoicePolicyError::Case::limit);
    EXPECT_EQ(f.turn->infer(r + 5), Effect::stale);
}

TEST(CoreVoiceTurn, ScratchStartsAtTheTextsShareAndDoublesWhenTheCoreAsks) {
    VoiceTurnFixture f;
    const std::uint64_t r = f.request();
    f.turn->receive(responseOf({kRead}), r, {});
    // 10,000 bytes of one-letter strings: their value nodes need more than the first scratch
    // leaves beside the message area, and less than the second.
    std::string result = "[";
    for (int i = 0; i < 2498; ++i)
        result += "\"a\",";
    result += "\"aaaa\"]";
    ASSERT_EQ(result.size(), 10000u);
    EXPECT_EQ(f.turn->deliver(result, r, false).effect, Effect::infer);
    const std::vector<std::size_t> sizes = {145536, 291072};
    EXPECT_EQ(f.turn->scratchSizes(), sizes);
    f.turn->receive(responseOf({{"c3", "history", "{}"}}), r, {});
    f.turn->deliver("{}", r, false);
    EXPECT_EQ(f.turn->scratchSizes(), std::vector<std::size_t>{65536 + 16});
}

TEST(CoreVoiceTurn, ScratchStopsAt64MiB) {
    VoiceTurnFixture f;
    const std::uint64_t r = f.request();
    f.turn->receive(responseOf({kRead}), r, {});
    // 2 MiB of one-digit elements: nearly 80 bytes of tree per 2 bytes of text.
    std::string result(2 * 1024 * 1024 + 1, ',');
    result.front() = '[';
    result.back() = ']';
    for (std::size_t i = 1; i + 1 < result.size(); i += 2)
        result[i] = '1';
    EXPECT_EQ(limitOf([&] { f.turn->deliver(result, r, false); }),
              CoreVoicePolicyError::Case::limit);
    EXPECT_GE(f.turn->scratchSizes().back(), std::size_t{67108864});
    EXPECT_LT(f.turn->scratchSizes().back(), std::size_t{2} * 67108864);
}

TEST(CoreVoiceTurn, OutcomeCodesPast13ReadAsNone) {
    const std::string bad = "\xc3";
    for (const std::uint32_t code : {14u, 99u, 0xffffffffu}) {
        pelko_voice_turn_outcome native{code, 0, 7, {nullptr, 0}};
        EXPECT_EQ(CoreVoiceTurn::outcomeOf(native),
                  (CoreVoiceTurn::Outcome{Effect::none, 7, std::nullopt}));
    }
    pelko_voice_turn_outcome invalid{
        7, 0, 1, {reinterpret_cast<const std::uint8_t*>(bad.data()), 1}};
    EXPECT_EQ(CoreVoiceTurn::outcomeOf(invalid).text, std::nullopt);
}

TEST(CoreVoiceTurn, NativeCallsShareOneBufferInOrder) {
    struct Seen {
        std::size_t count = 0;
        std::vector<std::ptrdiff_t> lengths;
        std::vector<std::ptrdiff_t> offsets;
    };
    auto run = [](const std::vector<Call>& calls) {
        Seen seen;
        const std::uint32_t status = CoreVoiceTurn::withNativeCalls(
            calls, [&](const pelko_voice_turn_call* records, std::size_t n) {
                seen.count = n;
                const std::uint8_t* base = n != 0 ? records[0].call_id.data : nullptr;
                for (std::size_t i = 0; i < n; ++i) {
                    for (const pelko_native_bytes& b :
                         {records[i].call_id, records[i].name, records[i].arguments}) {
                        seen.lengths.push_back(b.length);
                        seen.offsets.push_back(b.data - base);
                    }
                }
                return 42u;
            });
        EXPECT_EQ(status, 42u);
        return seen;
    };
    EXPECT_EQ(run({}).count, 0u);
    const Seen empty = run({{"", "", ""}});
    EXPECT_EQ(empty.lengths, (std::vector<std::ptrdiff_t>{0, 0, 0}));
    EXPECT_EQ(empty.offsets, (std::vector<std::ptrdiff_t>{0, 0, 0}));
    const Seen two = run({{"id", "caf\xc3\xa9", "{}"}, {"x", "send", "[1]"}});
    EXPECT_EQ(two.lengths, (std::vector<std::ptrdiff_t>{2, 5, 2, 1, 4, 3}));
    EXPECT_EQ(two.offsets, (std::vector<std::ptrdiff_t>{0, 2, 7, 9, 10, 14}));
}

TEST(CoreVoiceTurnDeathTest, ACallFromAnotherThreadStopsTheProgram) {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    EXPECT_DEATH(
        {
            VoiceTurnFixture f;
            std::thread other([&] { f.turn->revision(); });
            other.join();
        },
        "ran off the main executor");
}

} // namespace
} // namespace pelko
