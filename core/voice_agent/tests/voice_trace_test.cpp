#include "core/async/clock.h"
#include "core/platform/logger.h"
#include "core/voice_agent/voice_trace.h"

#include <boost/asio/io_context.hpp>
#include <cmath>
#include <gtest/gtest.h>
#include <limits>
#include <memory>
#include <thread>
#include <vector>

namespace pelko {
namespace {

using VoiceTraceStage = CoreVoiceTrace::Stage;
using Event = CoreVoiceTrace::Event;
using Outcome = CoreVoiceTrace::Outcome;
using Failure = CoreVoiceTrace::Failure;
using namespace std::chrono_literals;

const Uuid kTraceID = *Uuid::parse("0A1B2C3D-0000-4000-8000-00000000000F");
const Uuid kProposal = *Uuid::parse("AAAAAAAA-BBBB-4CCC-8DDD-EEEEEEEEEEEE");

// A trace on a test-driven main executor and a virtual clock, keeping what its observer saw.
struct VoiceTraceFixture {
    boost::asio::io_context io;
    async::VirtualClock clock;
    std::shared_ptr<platform::MemoryLogSink> sink = std::make_shared<platform::MemoryLogSink>();
    platform::ScopedLogSink scoped{sink};
    std::shared_ptr<std::vector<CoreVoiceTrace::Record>> seen =
        std::make_shared<std::vector<CoreVoiceTrace::Record>>();
    std::shared_ptr<CoreVoiceTrace> trace = CoreVoiceTrace::make(
        io.get_executor(), kTraceID, false,
        [seen = seen](const CoreVoiceTrace::Record& r) { seen->push_back(r); }, clock);

    // Teardown is posted to the main executor, and it reads the clock.
    ~VoiceTraceFixture() {
        trace.reset();
        io.restart();
        io.run();
    }
};

TEST(CoreVoiceTraceTest, NewTraceSnapshotAndOrigin) {
    VoiceTraceFixture f;
    EXPECT_EQ(f.trace->originMilliseconds(), 1'700'000'000'000);
    const auto s = f.trace->snapshot();
    EXPECT_EQ(s.version, 2);
    EXPECT_EQ(s.traceID, kTraceID);
    EXPECT_EQ(s.overwrittenRecords, 0u);
    EXPECT_EQ(s.refusedSpans, 0u);
    EXPECT_EQ(s.activeSpans, 0);
    EXPECT_FALSE(s.serviceSession);
    EXPECT_TRUE(s.records.empty());
    EXPECT_THROW(CoreVoiceTrace::make(f.io.get_executor(), Uuid(), false), std::invalid_argument);
}

TEST(CoreVoiceTraceTest, ResolutionsRecordTheirCodesAndValues) {
    const struct {
        double seconds;
        std::uint64_t milliseconds;
    } rows[] = {{1.0625, 1063},
                {0.0004, 0},
                {-2, 0},
                {2.4996, 2500},
                {std::numeric_limits<double>::quiet_NaN(), 0}};
    for (const auto& row : rows) {
        VoiceTraceFixture f;
        f.trace->resolveProposal(kProposal, CoreVoiceTrace::ProposalEnd::abandoned, row.seconds);
        ASSERT_EQ(f.seen->size(), 1u);
        const auto& r = f.seen->back();
        EXPECT_EQ(r.value, row.milliseconds) << row.seconds;
        EXPECT_EQ(r.code, 5u);
        EXPECT_EQ(r.outcome, Outcome::cancelled);
        EXPECT_EQ(r.relatedID, kProposal);
        EXPECT_EQ(r.stage, VoiceTraceStage::proposal);
        EXPECT_EQ(r.event, Event::resolved);
    }
    VoiceTraceFixture f;
    f.trace->resolveProposal(kProposal, CoreVoiceTrace::ProposalEnd::confirmed, 1);
    f.trace->resolveBargeIn(CoreVoiceTrace::BargeInEnd::backchannel, 7);
    f.trace->resolveBargeIn(CoreVoiceTrace::BargeInEnd::stopWord, 2);
    ASSERT_EQ(f.seen->size(), 3u);
    EXPECT_EQ((*f.seen)[0].outcome, Outcome::succeeded);
    EXPECT_EQ((*f.seen)[1].outcome, Outcome::none);
    EXPECT_EQ((*f.seen)[1].code, 4u);
    EXPECT_EQ((*f.seen)[1].value, 7u);
    EXPECT_FALSE((*f.seen)[1].relatedID);
    EXPECT_EQ((*f.seen)[2].outcome, Outcome::succeeded);
}

TEST(CoreVoiceTraceTest, SpanEventsAsPointsAndASecondBindingWriteNothing) {
    VoiceTraceFixture f;
    f.trace->record(VoiceTraceStage::audioInput, Event::began);
    f.trace->record(VoiceTraceStage::audioInput, Event::ended);
    EXPECT_TRUE(f.seen->empty());
    EXPECT_TRUE(f.sink->records().empty());

    f.trace->record(VoiceTraceStage::audioOutput, Event::muted, kProposal, Failure::audio, 3, 9,
                    CoreVoiceTrace::SystemFailure{CoreVoiceTrace::SystemDomain::audio, -50});
    const auto first = *CoreVoiceServiceSessionID::make(std::string(64, 'a'));
    f.trace->bind(first);
    f.trace->bind(*CoreVoiceServiceSessionID::make(std::string(64, 'b')));
    ASSERT_EQ(f.seen->size(), 2u);
    EXPECT_EQ((*f.seen)[0].sequence, 1u);
    EXPECT_FALSE((*f.seen)[0].serviceSession);
    EXPECT_EQ((*f.seen)[0].systemFailure,
              (CoreVoiceTrace::SystemFailure{CoreVoiceTrace::SystemDomain::audio, -50}));
    EXPECT_EQ((*f.seen)[1].event, Event::linked);
    EXPECT_EQ((*f.seen)[1].serviceSession, first);
    EXPECT_EQ(f.trace->serviceSession(), first);
    // The same record in a later snapshot carries the binding.
    const auto s = f.trace->snapshot();
    ASSERT_EQ(s.records.size(), 2u);
    EXPECT_EQ(s.records[0].serviceSession, first);
    EXPECT_EQ(s.serviceSession, first);
}

TEST(CoreVoiceTraceTest, SpansAndTheRingLimits) {
    VoiceTraceFixture f;
    const Uuid related = kProposal;
    const Uuid span = f.trace->beginSpan(VoiceTraceStage::readback, related);
    f.clock.advance(1500us);
    f.trace->endSpan(span, Outcome::succeeded, Failure::none);
    f.trace->endSpan(span, Outcome::failed, Failure::other);
    ASSERT_EQ(f.seen->size(), 2u);
    const auto& ended = f.seen->back();
    EXPECT_EQ(ended.event, Event::ended);
    EXPECT_EQ(ended.stage, VoiceTraceStage::readback);
    EXPECT_EQ(ended.relatedID, related);
    EXPECT_EQ(ended.spanID, span);
    EXPECT_EQ(ended.durationMicroseconds, 1500u);
    EXPECT_EQ(ended.elapsedMicroseconds, 1500u);

    std::vector<Uuid> open;
    for (std::size_t i = 0; i < CoreVoiceTrace::spanLimit; ++i)
        open.push_back(f.trace->beginSpan(VoiceTraceStage::tool));
    const auto before = f.seen->size();
    const Uuid refused = f.trace->beginSpan(VoiceTraceStage::tool);
    EXPECT_FALSE(refused.isNil());
    EXPECT_EQ(f.seen->size(), before);
    f.trace->endSpan(refused, Outcome::succeeded, Failure::none);
    EXPECT_EQ(f.seen->size(), before);
    auto s = f.trace->snapshot();
    EXPECT_EQ(s.refusedSpans, 1u);
    EXPECT_EQ(s.activeSpans, 32);
    f.trace->endSpan(open[0], Outcome::succeeded, Failure::none);
    f.trace->beginSpan(VoiceTraceStage::tool);
    EXPECT_EQ(f.trace->snapshot().activeSpans, 32);

    for (int i = 0; i < 257; ++i)
        f.trace->record(VoiceTraceStage::inference, Event::counters);
    s = f.trace->snapshot();
    ASSERT_EQ(s.records.size(), CoreVoiceTrace::recordLimit);
    EXPECT_EQ(s.overwrittenRecords, s.records.front().sequence - 1);
    EXPECT_EQ(s.records.back().sequence, s.records.front().sequence + 255);
}

TEST(CoreVoiceTraceTest, FiledDiagnosticsLiveAsLongAsTheirRecord) {
    VoiceTraceFixture f;
    CoreVoiceDiagnostic d;
    d.sequence = 1;
    d.proposalID = kProposal;
    f.trace->append(f.trace->nativeRecord(VoiceTraceStage::core, Event::coreTransition, kProposal),
                    d);
    f.trace->append(f.trace->nativeRecord(VoiceTraceStage::core, Event::began),
                    d); // refused: not filed
    ASSERT_EQ(f.seen->size(), 1u);
    EXPECT_EQ(f.seen->front().core, d);
    EXPECT_EQ(f.trace->filedDiagnostics(), 1u);
    EXPECT_EQ(f.trace->snapshot().records.front().core, d);
    for (std::size_t i = 0; i < CoreVoiceTrace::recordLimit - 1; ++i)
        f.trace->record(VoiceTraceStage::inference, Event::counters);
    EXPECT_EQ(f.trace->snapshot().records.front().core, d);
    EXPECT_EQ(f.trace->filedDiagnostics(), 1u);
    f.trace->record(VoiceTraceStage::inference, Event::counters);
    EXPECT_EQ(f.trace->filedDiagnostics(), 1u); // pruned only by a snapshot
    EXPECT_FALSE(f.trace->snapshot().records.front().core);
    EXPECT_EQ(f.trace->filedDiagnostics(), 0u);
}

TEST(CoreVoiceTraceTest, ObserverRecordingFromItsCallbackIsDeliveredAfterTheCurrentRecord) {
    VoiceTraceFixture f;
    std::vector<std::uint64_t> order;
    std::weak_ptr<CoreVoiceTrace> self;
    auto trace = CoreVoiceTrace::make(
        f.io.get_executor(), kTraceID, false,
        [&](const CoreVoiceTrace::Record& r) {
            order.push_back(r.sequence);
            if (r.sequence == 1)
                self.lock()->record(VoiceTraceStage::cleanup, Event::phase);
            if (r.sequence == 1)
                order.push_back(0); // the nested record has not been delivered yet
        },
        f.clock);
    self = trace;
    trace->record(VoiceTraceStage::session, Event::phase);
    EXPECT_EQ(order, (std::vector<std::uint64_t>{1, 0, 2}));
    trace->record(VoiceTraceStage::session, Event::phase);
    EXPECT_EQ(order.back(), 3u);
}

TEST(CoreVoiceTraceTest, TeardownClosesOpenSpansOnTheMainExecutor) {
    for (bool elsewhere : {false, true}) {
        VoiceTraceFixture f;
        for (int i = 0; i < 3; ++i)
            f.trace->beginSpan(VoiceTraceStage::audioInput);
        f.seen->clear();
        auto last = std::move(f.trace);
        if (elsewhere)
            std::thread([dropped = std::move(last)]() mutable { dropped.reset(); }).join();
        else
            last.reset();
        EXPECT_TRUE(f.seen->empty()) << "teardown ran off the main executor";
        f.io.run();
        ASSERT_EQ(f.seen->size(), 3u) << elsewhere;
        for (const auto& r : *f.seen) {
            EXPECT_EQ(r.event, Event::ended);
            EXPECT_EQ(r.outcome, Outcome::cancelled);
            EXPECT_EQ(r.failure, Failure::cancelled);
        }
        const auto lines = f.sink->records();
        ASSERT_FALSE(lines.empty());
        EXPECT_NE(lines.back().message.find("event=ended outcome=cancelled"), std::string::npos);
    }
}

TEST(CoreVoiceTraceTest, RefusesUseOffTheMainThread) {
    VoiceTraceFixture f;
    std::thread([&] {
        EXPECT_THROW(f.trace->record(VoiceTraceStage::session, Event::phase), std::logic_error);
        EXPECT_THROW(f.trace->beginSpan(VoiceTraceStage::session), std::logic_error);
        EXPECT_THROW(f.trace->snapshot(), std::logic_error);
        EXPECT_THROW(CoreVoiceTrace::redact("plain"), std::logic_error);
    }).join();
    EXPECT_TRUE(f.seen->empty());
    EXPECT_EQ(f.trace->snapshot().records.size(), 0u);
}

TEST(CoreVoiceTraceTest, RedactionOfTexts) {
    EXPECT_EQ(CoreVoiceTrace::redact(""), "");
    EXPECT_EQ(CoreVoiceTrace::redact("Authorization: Bearer Ab3dE6gH9jK2mN5pQ8sT1vW4yZ7bC0"),
              "Authorization: Bearer [redacted]");
    EXPECT_EQ(CoreVoiceTrace::redact("plain"), "plain");
}

} // namespace
} // namespace pelko
