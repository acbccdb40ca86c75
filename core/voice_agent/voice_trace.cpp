/*
 * Stamps spans and point records of a voice session with the microseconds since the trace was made
 * and stores them in a native block. beginSpan and endSpan write spans, while append takes the
 * point records that record, bind and the two resolve methods build with nativeRecord. The ring's
 * stored copy, which carries the sequence number, goes through makeRecord to deliver. Diagnostics
 * and the service session are kept beside the ring and joined to a record only on conversion, and
 * snapshot converts the same way.
 */
#include "core/voice_agent/voice_trace.h"

#include "core/base/utf8.h"
#include "core/platform/main_thread.h"

#include <boost/asio/post.hpp>
#include <chrono>
#include <cmath>
#include <cstring>
#include <stdexcept>
#include <vector>

namespace pelko {
namespace {

void copyTraceId(std::uint8_t (&out)[16], const Uuid& id) {
    std::memcpy(out, id.octets().data(), 16);
}

// The flag alone decides whether an id exists; the bytes are not inspected.
std::optional<Uuid> idFrom(std::uint32_t present, const std::uint8_t (&bytes)[16]) {
    if (present == 0)
        return std::nullopt;
    Uuid::Octets octets{};
    std::memcpy(octets.data(), bytes, 16);
    return Uuid(octets);
}

// count() is a bare tick number, and the division by 1000 in elapsedMicroseconds relies on those
// ticks being nanoseconds.
std::uint64_t nanosecondsOf(const async::Clock& clock) {
    return static_cast<std::uint64_t>(clock.now().time_since_epoch().count());
}

} // namespace

std::shared_ptr<CoreVoiceTrace> CoreVoiceTrace::make(async::MainExecutor main, Uuid id,
                                                     bool batching, Observer observer,
                                                     const async::Clock& clock) {
    auto* trace = new CoreVoiceTrace(id, batching, std::move(observer), clock);
    // The last reference may go on any thread; teardown delivers records, so it runs on main.
    return std::shared_ptr<CoreVoiceTrace>(trace, [main](CoreVoiceTrace* last) {
        // The unique_ptr in the handler frees the trace even if the handler is destroyed without
        // running. The explicit reset makes teardown happen while the handler runs.
        boost::asio::post(
            main, [owned = std::unique_ptr<CoreVoiceTrace>(last)]() mutable { owned.reset(); });
    });
}

// The clock is held by reference and is read again when teardown closes spans, so it must outlive
// the posted teardown, not just the last shared reference.
CoreVoiceTrace::CoreVoiceTrace(Uuid id, bool batching, Observer observer, const async::Clock& clock)
    : id_(id), clock_(clock), storage_(CoreStorage::Kind::voiceTrace),
      observer_(std::move(observer)) {
    origin_ = nanosecondsOf(clock_);
    originMilliseconds_ =
        std::chrono::duration_cast<std::chrono::milliseconds>(clock_.wallNow().time_since_epoch())
            .count();
    const pelko_status status = storage_.initialize([&](void* block, std::size_t size) {
        return pelko_voice_trace_init(block, size, id_.octets().data(), originMilliseconds_,
                                      batching ? 1 : 0);
    });
    if (status != PELKO_OK)
        throw std::invalid_argument("a voice trace needs a non-nil id and a clock after 1970");
}

CoreVoiceTrace::~CoreVoiceTrace() {
    // Peeking and ending repeat until no open span is left. The bound keeps teardown finite even
    // if a span could not be closed.
    for (std::size_t i = 0; i < spanLimit; ++i) {
        Uuid::Octets open{};
        std::uint32_t found = 0;
        storage_.withBlock([&](void* block, std::size_t) {
            return pelko_voice_trace_peek_span(block, open.data(), &found);
        });
        if (found == 0)
            break;
        try {
            // The native block closes the span before the observer is called, so a throwing
            // observer does not bring the same span back on the next pass.
            endSpan(Uuid(open), Outcome::cancelled, Failure::cancelled);
        } catch (...) {
            // An observer's failure must not stop the other spans from closing.
        }
    }
}

namespace {

// A free function because the static redact needs the check too and has no trace to call
// checkConfined on.
void requireMain() {
    if (!platform::onMainThread())
        throw std::logic_error("a voice trace is used only on the main executor");
}

} // namespace

void CoreVoiceTrace::checkConfined() const {
    requireMain();
}

std::uint64_t CoreVoiceTrace::elapsedMicroseconds() const {
    const std::uint64_t now = nanosecondsOf(clock_);
    // A clock reading before the origin gives 0 instead of wrapping to a huge unsigned value. The
    // division truncates: 1999 ns is 1 microsecond.
    return now >= origin_ ? (now - origin_) / 1000 : 0;
}

Uuid CoreVoiceTrace::beginSpan(Stage stage, std::optional<Uuid> related) {
    checkConfined();
    const Uuid span = Uuid::random();
    Uuid::Octets relatedBytes{};
    if (related)
        relatedBytes = related->octets();
    pelko_voice_trace_record stored{};
    std::uint32_t found = 0;
    storage_.withBlock([&](void* block, std::size_t) {
        return pelko_voice_trace_begin_span(block, span.octets().data(), voiceTraceCode(stage),
                                            related ? relatedBytes.data() : nullptr,
                                            elapsedMicroseconds(), &stored, &found);
    });
    // Without a stored record there is nothing to log or observe, yet the caller still gets an id
    // it can pass to endSpan.
    if (found == 1)
        deliver(makeRecord(stored));
    return span;
}

void CoreVoiceTrace::endSpan(const Uuid& span, Outcome outcome, Failure failure,
                             std::optional<SystemFailure> systemFailure) {
    checkConfined();
    pelko_voice_trace_record stored{};
    std::uint32_t found = 0;
    storage_.withBlock([&](void* block, std::size_t) {
        return pelko_voice_trace_end_span(
            block, span.octets().data(), voiceTraceCode(outcome), voiceTraceCode(failure),
            systemFailure ? voiceTraceCode(systemFailure->domain) : 0,
            systemFailure ? systemFailure->code : 0, elapsedMicroseconds(), &stored, &found);
    });
    if (found == 1)
        deliver(makeRecord(stored));
}

// The time is taken here, not in append, so a caller that appends later keeps the moment the
// record was built. Fields not set here stay zero.
pelko_voice_trace_record CoreVoiceTrace::nativeRecord(Stage stage, Event event,
                                                      std::optional<Uuid> related) const {
    pelko_voice_trace_record record{};
    record.stage = voiceTraceCode(stage);
    record.event = voiceTraceCode(event);
    if (related) {
        record.has_related = 1;
        copyTraceId(record.related_id, *related);
    }
    record.elapsed_us = elapsedMicroseconds();
    return record;
}

void CoreVoiceTrace::append(const pelko_voice_trace_record& record,
                            std::optional<CoreVoiceDiagnostic> core) {
    checkConfined();
    pelko_voice_trace_record stored{};
    const pelko_status status = storage_.withBlock([&](void* block, std::size_t) {
        return pelko_voice_trace_append(block, &record, &stored);
    });
    if (status != PELKO_OK)
        return;
    // Filed under the sequence the ring just assigned, and before deliver, because makeRecord
    // finds the diagnostic by that number.
    if (core)
        cores_.insert_or_assign(stored.sequence, std::move(*core));
    deliver(makeRecord(stored));
}

void CoreVoiceTrace::record(Stage stage, Event event, std::optional<Uuid> related, Failure failure,
                            std::uint32_t code, std::uint64_t value,
                            std::optional<SystemFailure> systemFailure) {
    auto r = nativeRecord(stage, event, related);
    r.failure = voiceTraceCode(failure);
    r.code = code;
    r.value = value;
    if (systemFailure) {
        r.system_domain = voiceTraceCode(systemFailure->domain);
        r.system_code = systemFailure->code;
    }
    append(r);
}

std::uint64_t CoreVoiceTrace::proposalMilliseconds(double seconds) {
    // For example, 2.0625 s is 2062.5 ms and becomes 2063, while 0.0004 s becomes 0.
    const double milliseconds = std::round(seconds * 1000.0);
    // Written as a negated comparison so that NaN, which compares false with everything, also
    // gives 0.
    if (!(milliseconds > 0))
        return 0;
    // The constant is 2 to the power 64, the first double too large for the result. Converting it
    // or anything above would be undefined, so such values saturate.
    if (milliseconds >= 18446744073709551616.0)
        return ~std::uint64_t{0};
    return static_cast<std::uint64_t>(milliseconds);
}

void CoreVoiceTrace::resolveProposal(const Uuid& proposal, ProposalEnd end, double seconds) {
    auto r = nativeRecord(Stage::proposal, Event::resolved, proposal);
    // Every end but confirmed counts as cancelled; the code field keeps which end it was.
    r.outcome =
        voiceTraceCode(end == ProposalEnd::confirmed ? Outcome::succeeded : Outcome::cancelled);
    r.code = static_cast<std::uint32_t>(end);
    r.value = proposalMilliseconds(seconds);
    append(r);
}

void CoreVoiceTrace::resolveBargeIn(BargeInEnd end, std::uint64_t value) {
    auto r = nativeRecord(Stage::bargeIn, Event::resolved);
    // These two ends leave the outcome at none; the others count as succeeded.
    const bool open = end == BargeInEnd::backchannel || end == BargeInEnd::undecided;
    r.outcome = voiceTraceCode(open ? Outcome::none : Outcome::succeeded);
    r.code = static_cast<std::uint32_t>(end);
    r.value = value;
    append(r);
}

void CoreVoiceTrace::bind(const CoreVoiceServiceSessionID& serviceSession) {
    checkConfined();
    if (serviceSession_)
        return;
    // Set before the append so that the linked record itself already carries the session, which
    // the logger needs to write its service session line.
    serviceSession_ = serviceSession;
    append(nativeRecord(Stage::session, Event::linked));
}

CoreVoiceTrace::Record CoreVoiceTrace::makeRecord(const pelko_voice_trace_record& stored) const {
    Record r;
    r.traceID = id_;
    r.sequence = stored.sequence;
    r.elapsedMicroseconds = stored.elapsed_us;
    // The ring holds only codes of the vocabularies.
    r.stage = *voiceTraceFromCode<Stage>(stored.stage);
    r.event = *voiceTraceFromCode<Event>(stored.event);
    r.outcome = *voiceTraceFromCode<Outcome>(stored.outcome);
    r.failure = *voiceTraceFromCode<Failure>(stored.failure);
    r.spanID = idFrom(stored.has_span, stored.span_id);
    r.relatedID = idFrom(stored.has_related, stored.related_id);
    r.code = stored.code;
    r.value = stored.value;
    r.durationMicroseconds = stored.duration_us;
    if (auto core = cores_.find(stored.sequence); core != cores_.end())
        r.core = core->second;
    // This is the binding at conversion time, so a snapshot taken after bind shows the session on
    // records stored before it too.
    r.serviceSession = serviceSession_;
    if (auto domain = voiceTraceFromCode<SystemDomain>(stored.system_domain))
        r.systemFailure = SystemFailure{*domain, stored.system_code};
    return r;
}

void CoreVoiceTrace::deliver(Record record) {
    // An observer that makes a record lands here again. If it does so while handling record 7,
    // record 8 is queued and the outer loop delivers it once the observer returns from 7.
    if (delivering_) {
        pending_.push_back(std::move(record));
        return;
    }
    delivering_ = true;
    // Clears the flag also when the observer throws; otherwise later records would be queued and
    // never delivered.
    struct Reset {
        bool& flag;
        ~Reset() { flag = false; }
    } reset{delivering_};
    // No reference into pending_ is held across a callback, which may append to it.
    for (;;) {
        logger_.log(record);
        if (observer_)
            observer_(record);
        if (pending_.empty())
            break;
        record = std::move(pending_.front());
        pending_.pop_front();
    }
}

CoreVoiceTrace::Snapshot CoreVoiceTrace::snapshot() {
    checkConfined();
    pelko_voice_trace_summary summary{};
    std::vector<pelko_voice_trace_record> stored;
    // Only raw records are copied while the block is held; they are converted afterwards. If the
    // summary fails, the snapshot has no records and zero counts.
    storage_.withBlock([&](void* block, std::size_t) {
        if (pelko_voice_trace_summarize(block, &summary) != PELKO_OK)
            return;
        stored.reserve(summary.records);
        for (std::uint32_t i = 0; i < summary.records; ++i) {
            pelko_voice_trace_record r{};
            if (pelko_voice_trace_read(block, i, &r) != PELKO_OK)
                break;
            stored.push_back(r);
        }
    });
    Snapshot s;
    s.traceID = id_;
    s.overwrittenRecords = summary.overwritten;
    s.refusedSpans = summary.refused_spans;
    s.activeSpans = summary.active_spans;
    s.serviceSession = serviceSession_;
    s.records.reserve(stored.size());
    for (const auto& r : stored)
        s.records.push_back(makeRecord(r));
    // Diagnostics older than the first record read can no longer be joined to anything. If that
    // record has sequence 45, entries up to 44 go. This relies on index 0 being the oldest record;
    // an empty ring prunes nothing.
    if (!s.records.empty())
        cores_.erase(cores_.begin(), cores_.lower_bound(s.records.front().sequence));
    return s;
}

std::string CoreVoiceTrace::redact(std::string_view text) {
    // Like every other operation of the trace, also the one that needs no trace.
    requireMain();
    // The marker can be longer than the secret it replaces, so the output gets more room than the
    // input.
    std::vector<std::uint8_t> out(text.size() + 4096, 0);
    std::uint64_t written = 0;
    if (pelko_voice_trace_redact(reinterpret_cast<const std::uint8_t*>(text.data()), text.size(),
                                 out.data(), out.size(), &written) != PELKO_OK) {
        return {};
    }
    std::string copy(reinterpret_cast<const char*>(out.data()), written);
    // Text that is no longer valid UTF-8 after redaction is dropped whole rather than passed on
    // damaged.
    return isValidUTF8(copy) ? copy : std::string();
}

} // namespace pelko
