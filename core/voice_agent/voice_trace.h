#pragma once

// The bounded trace of one voice session: spans, point records, resolutions of spoken proposals
// and barge-ins, and the binding to the voice service's session. Records live in a native ring
// (the 256 latest, 32 open spans); each one it accepts is logged, then handed to the observer.
// The trace is confined to the main executor, and so is its teardown, which closes the spans
// still open as cancelled, wherever the last reference goes.
//
//   auto trace = CoreVoiceTrace::make(main, Uuid::random(), false, [](const auto& record) {});
//   Uuid span = trace->beginSpan(CoreVoiceTrace::Stage::socketStartup);
//   trace->endSpan(span, CoreVoiceTrace::Outcome::succeeded, CoreVoiceTrace::Failure::none);
//   boost::json::object exported = trace->snapshot().toJSON();

#include "core/async/clock.h"
#include "core/async/main_executor.h"
#include "core/base/uuid.h"
#include "core/native/core_storage.h"
#include "core/voice/voice_diagnostic.h"
#include "core/voice/voice_trace_records.h"
#include "core/voice_agent/voice_trace_logger.h"

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <pelko/voice_trace.h>
#include <string>
#include <string_view>

namespace pelko {

class CoreVoiceTrace {
  public:
    using Stage = CoreVoiceTraceStage;
    using Event = CoreVoiceTraceEvent;
    using Outcome = CoreVoiceTraceOutcome;
    using Failure = CoreVoiceTraceFailure;
    using SystemDomain = CoreVoiceTraceSystemDomain;
    using SystemFailure = CoreVoiceTraceSystemFailure;
    using ProposalEnd = CoreVoiceTraceProposalEnd;
    using BargeInEnd = CoreVoiceTraceBargeInEnd;
    using Record = CoreVoiceTraceRecord;
    using Snapshot = CoreVoiceTraceSnapshot;
    using Observer = std::function<void(const Record&)>;
    using BatchCallback = std::function<void(CoreVoiceTrace&)>;

    static constexpr std::size_t recordLimit = PELKO_VOICE_TRACE_RECORDS;
    static constexpr std::size_t spanLimit = PELKO_VOICE_TRACE_SPANS;

    // Made on the main executor's thread, and used only there. The id must not be nil. The last
    // reference may go on any thread: teardown is posted to `main`.
    static std::shared_ptr<CoreVoiceTrace>
    make(async::MainExecutor main, Uuid id, bool batching, Observer observer = {},
         const async::Clock& clock = async::SystemClock::shared());

    ~CoreVoiceTrace();
    CoreVoiceTrace(const CoreVoiceTrace&) = delete;
    CoreVoiceTrace& operator=(const CoreVoiceTrace&) = delete;

    const Uuid& id() const { return id_; }
    std::int64_t originMilliseconds() const { return originMilliseconds_; }
    const std::optional<CoreVoiceServiceSessionID>& serviceSession() const {
        return serviceSession_;
    }
    // Never called by the trace itself.
    BatchCallback onBatch;

    // Returns the span's id also when the ring refused it (32 open): closing it then does nothing.
    Uuid beginSpan(Stage stage, std::optional<Uuid> related = std::nullopt);
    void endSpan(const Uuid& span, Outcome outcome, Failure failure,
                 std::optional<SystemFailure> systemFailure = std::nullopt);
    // A point record with outcome none; the span events began and ended are dropped.
    void record(Stage stage, Event event, std::optional<Uuid> related = std::nullopt,
                Failure failure = Failure::none, std::uint32_t code = 0, std::uint64_t value = 0,
                std::optional<SystemFailure> systemFailure = std::nullopt);
    void resolveProposal(const Uuid& proposal, ProposalEnd end, double seconds);
    void resolveBargeIn(BargeInEnd end, std::uint64_t value);
    // Binds once; a later call changes nothing and records nothing.
    void bind(const CoreVoiceServiceSessionID& serviceSession);
    Snapshot snapshot();

    // A copy with its secrets replaced by "[redacted]"; the empty text when that fails.
    static std::string redact(std::string_view text);

    // For the voice policy: a point record stamped now, and its append with a diagnostic.
    pelko_voice_trace_record nativeRecord(Stage stage, Event event,
                                          std::optional<Uuid> related = std::nullopt) const;
    void append(const pelko_voice_trace_record& record,
                std::optional<CoreVoiceDiagnostic> core = std::nullopt);

    // Milliseconds of a resolved proposal: rounded half away from zero, 0 below 0 or for NaN.
    static std::uint64_t proposalMilliseconds(double seconds);

    // Diagnostics filed with records and not yet pruned by a snapshot.
    std::size_t filedDiagnostics() const { return cores_.size(); }

  private:
    CoreVoiceTrace(Uuid id, bool batching, Observer observer, const async::Clock& clock);

    // Throws std::logic_error off the main thread, the main executor's.
    void checkConfined() const;
    std::uint64_t elapsedMicroseconds() const;
    Record makeRecord(const pelko_voice_trace_record& stored) const;
    // Logger first, then observer; a record made during delivery waits for the current one.
    void deliver(Record record);

    Uuid id_;
    std::int64_t originMilliseconds_ = 0;
    std::uint64_t origin_ = 0;
    const async::Clock& clock_;
    CoreStorage storage_;
    std::map<std::uint64_t, CoreVoiceDiagnostic> cores_;
    std::optional<CoreVoiceServiceSessionID> serviceSession_;
    CoreVoiceTraceLogger logger_;
    Observer observer_;
    std::deque<Record> pending_;
    bool delivering_ = false;
};

} // namespace pelko
