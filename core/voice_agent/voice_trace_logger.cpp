/*
 * Turns trace records into log lines and signpost intervals. A record with a core diagnostic takes
 * a path of its own: one line in the core log, with no signpost. Any other record gets a level
 * from its outcome, failure and event, is written in the matching line format, and then goes to
 * signpost. There a began record opens an interval that the ended record of the same span closes,
 * so the two must arrive in that order.
 */
#include "core/voice_agent/voice_trace_logger.h"

#include "core/diagnostics/pelko_log.h"

#include <array>
#include <string>

namespace pelko {
namespace {

using Event = CoreVoiceTraceEvent;
using Failure = CoreVoiceTraceFailure;
using platform::LogLevel;

// Indexed by the numeric stage code without a bounds check, so the order must follow the codes of
// CoreVoiceTraceStage, and a new stage needs its name at the same position.
constexpr std::array<std::string_view, 20> kIntervalNames{
    "Voice session",
    "Voice funding refresh",
    "Voice microphone authorization",
    "Voice audio preparation",
    "Voice audio start",
    "Voice funding open",
    "Voice funding close",
    "Voice socket startup",
    "Voice audio input",
    "Voice audio output",
    "Voice inference",
    "Voice tool",
    "Voice protected readback",
    "Voice confirmation transcription",
    "Voice command receipt",
    "Voice receipt lookup",
    "Voice cleanup",
    "Voice core",
    "Voice proposal",
    "Voice barge-in",
};

// The argument lists in log and logCore must match these formats in order and number. Numeric
// values are turned into decimal text before they are passed.
constexpr std::string_view kFailureLine =
    "trace=%{public}s seq=%{public}llu t_us=%{public}llu stage=%{public}s event=%{public}s "
    "outcome=%{public}s failure=%{public}s span=%{public}s related=%{public}s code=%{public}u "
    "value=%{public}llu us=%{public}llu";
constexpr std::string_view kOutcomeLine =
    "trace=%{public}s seq=%{public}llu t_us=%{public}llu stage=%{public}s event=%{public}s "
    "outcome=%{public}s span=%{public}s related=%{public}s code=%{public}u value=%{public}llu "
    "us=%{public}llu";
constexpr std::string_view kShortLine =
    "trace=%{public}s seq=%{public}llu t_us=%{public}llu stage=%{public}s event=%{public}s "
    "span=%{public}s related=%{public}s";
constexpr std::string_view kDomainLine =
    "trace=%{public}s span=%{public}s domain=%{public}s code=%{public}ld";
constexpr std::string_view kServiceSessionLine = "trace=%{public}s serviceSession=%{public}s";
// Here seq is the diagnostic's own sequence, not the trace record's; lost is its overwritten count
// and receipt its command state.
constexpr std::string_view kCoreLine =
    "trace=%{public}s seq=%{public}llu lost=%{public}llu operation=%{public}s "
    "proposal=%{public}s status=%{public}d tool=%{public}u stage=%{public}u receipt=%{public}u "
    "observation=%{public}u";

std::string idText(const std::optional<Uuid>& id) {
    return id ? id->string() : std::string("-");
}

} // namespace

// Signposts share the subsystem and category of the voice trace log, so both appear under the same
// heading.
CoreVoiceTraceLogger::CoreVoiceTraceLogger()
    : signposter_(pelko_log::voiceTrace().subsystem(), pelko_log::voiceTrace().category()) {}

std::string_view CoreVoiceTraceLogger::intervalName(CoreVoiceTraceStage stage) {
    return kIntervalNames[voiceTraceCode(stage)];
}

// Remembers the text of the last trace id, so a run of records from one trace formats it once. The
// returned reference keeps that text only until a different id is asked for.
const std::string& CoreVoiceTraceLogger::traceText(const Uuid& trace) {
    if (textOf_ != trace) {
        traceText_ = trace.string();
        textOf_ = trace;
    }
    return traceText_;
}

void CoreVoiceTraceLogger::log(const CoreVoiceTraceRecord& record) {
    const std::string& trace = traceText(record.traceID);
    const std::string related = idText(record.relatedID);
    // The related id is passed on as the proposal of the core line. Returning here also skips the
    // level choice and the signpost.
    if (record.core) {
        logCore(*record.core, trace, related);
        return;
    }
    const std::string span = idText(record.spanID);
    const auto& logger = pelko_log::voiceTrace();
    // An extra line that ties the trace id to the service session; the linked record still gets
    // its ordinary line below.
    if (record.event == Event::linked && record.serviceSession &&
        logger.isEnabled(LogLevel::info)) {
        logger.info(kServiceSessionLine, {trace, record.serviceSession->rawValue()});
    }
    // A cancelled failure alone is not an error: a span closed at teardown has outcome and failure
    // both cancelled and is logged at info. A failed outcome is an error whatever the failure
    // says.
    const bool failed = record.outcome == CoreVoiceTraceOutcome::failed ||
                        (record.failure != Failure::none && record.failure != Failure::cancelled);
    const bool shortLine = record.event == Event::began || record.event == Event::firstFrame;
    // Failure wins over the short form, so a firstFrame record with a real failure is written at
    // error level with the full line.
    const LogLevel level =
        failed ? LogLevel::error : (shortLine ? LogLevel::debug : LogLevel::info);
    // Numbers are formatted only when the level is on, which keeps disabled logging cheap. The
    // signpost call stays outside because intervals do not depend on log levels.
    if (logger.isEnabled(level)) {
        const std::string seq = std::to_string(record.sequence);
        const std::string elapsed = std::to_string(record.elapsedMicroseconds);
        const auto stage = voiceTraceRaw(record.stage);
        const auto event = voiceTraceRaw(record.event);
        if (failed || !shortLine) {
            const std::string code = std::to_string(record.code);
            const std::string value = std::to_string(record.value);
            const std::string duration = std::to_string(record.durationMicroseconds);
            const auto outcome = voiceTraceRaw(record.outcome);
            if (failed) {
                logger.error(kFailureLine,
                             {trace, seq, elapsed, stage, event, outcome,
                              voiceTraceRaw(record.failure), span, related, code, value, duration});
                // The failure line has no room for the system error, so its domain and code follow
                // on a second line, linked by trace and span id.
                if (record.systemFailure) {
                    logger.error(kDomainLine,
                                 {trace, span, voiceTraceRaw(record.systemFailure->domain),
                                  std::to_string(record.systemFailure->code)});
                }
            } else {
                logger.info(kOutcomeLine, {trace, seq, elapsed, stage, event, outcome, span,
                                           related, code, value, duration});
            }
        } else {
            logger.debug(kShortLine, {trace, seq, elapsed, stage, event, span, related});
        }
    }
    signpost(record, trace, related);
}

void CoreVoiceTraceLogger::logCore(const CoreVoiceDiagnostic& d, std::string_view trace,
                                   std::string_view proposal) const {
    const auto& logger = pelko_log::voiceCore();
    if (!logger.isEnabled(LogLevel::notice))
        return;
    logger.notice(kCoreLine, {trace, std::to_string(d.sequence), std::to_string(d.overwritten),
                              CoreVoiceDiagnostic::operationName(d.operation), proposal,
                              std::to_string(d.status), std::to_string(d.tool),
                              std::to_string(d.proposalStage), std::to_string(d.commandState),
                              std::to_string(d.observation)});
}

void CoreVoiceTraceLogger::signpost(const CoreVoiceTraceRecord& record, std::string_view trace,
                                    std::string_view related) {
    // Point records have no span and therefore no interval.
    if (!record.spanID)
        return;
    const bool enabled = signposter_.isEnabled();
    if (record.event == Event::began) {
        // Kept even when signposts are off, so an interval opened later ends in step.
        intervals_[*record.spanID] = signposter_.beginInterval(
            intervalName(record.stage),
            enabled ? "trace=" + std::string(trace) + " related=" + std::string(related)
                    : std::string());
    } else if (record.event == Event::ended) {
        auto found = intervals_.find(*record.spanID);
        // An end whose beginning was not seen here has no interval to close and is ignored.
        if (found == intervals_.end())
            return;
        // Copied out first, because erasing the entry invalidates the iterator.
        const platform::SignpostInterval interval = found->second;
        intervals_.erase(found);
        signposter_.endInterval(interval,
                                enabled ? "outcome=" + std::string(voiceTraceRaw(record.outcome))
                                        : std::string());
    }
}

} // namespace pelko
