#pragma once

// Writes a voice trace's records to the log ("voice.trace", and "voice.core" for the policy's
// diagnostics) and turns each span into a signpost interval named after its stage, under the
// voice-trace category rather than the engine's "performance" one.
//
//   CoreVoiceTraceLogger logger;
//   logger.log(record);   // one or two lines, then the span's interval begins or ends

#include "core/base/uuid.h"
#include "core/platform/signposter.h"
#include "core/voice/voice_trace_records.h"

#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>

namespace pelko {

class CoreVoiceTraceLogger {
  public:
    CoreVoiceTraceLogger();

    // Never fails; formats a line only when its level is enabled.
    void log(const CoreVoiceTraceRecord& record);

    // The fixed interval name of a stage ("Voice barge-in").
    static std::string_view intervalName(CoreVoiceTraceStage stage);

    std::size_t openIntervals() const { return intervals_.size(); }

  private:
    void logCore(const CoreVoiceDiagnostic& diagnostic, std::string_view trace,
                 std::string_view proposal) const;
    void signpost(const CoreVoiceTraceRecord& record, std::string_view trace,
                  std::string_view related);

    // The trace text of the last record: a logger serves one trace.
    const std::string& traceText(const Uuid& trace);

    platform::Signposter signposter_;
    std::optional<Uuid> textOf_;
    std::string traceText_;
    std::unordered_map<Uuid, platform::SignpostInterval> intervals_;
};

} // namespace pelko
