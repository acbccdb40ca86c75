#pragma once

// What the replacement view shows of a replacement: its five-step track with each step's state,
// the steps' titles, the primary action of a phase, the review sheet's points and the Copy
// Details text. Ids, keys and paths appear only in the details, never in the track or points.
//
//   for (auto [step, state] : HostReplacementWords::steps(record.phase, record.id == failed))
//       row(HostReplacementWords::title(step), state);
//   copy(HostReplacementWords::details(record));

#include "host-installation/replacement_records/host_replacement_records.h"

#include <array>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

namespace pelko {

struct HostReplacementWords {
    HostReplacementWords() = delete;

    enum class Step { review, create, install, start, ready };
    enum class StepState { done, current, failed, upcoming };
    static constexpr std::array<Step, 5> kSteps{Step::review, Step::create, Step::install,
                                                Step::start, Step::ready};

    static std::string title(Step step);
    // The state of every step, in step order; the step in progress is `failed` when `failed`.
    static std::array<std::pair<Step, StepState>, 5> steps(HostReplacementRecord::Phase phase,
                                                           bool failed);
    // The title of the phase's primary action; none for a closed replacement.
    static std::optional<std::string> action(HostReplacementRecord::Phase phase);
    // The review sheet's four points, about the computer named `computer`.
    static std::array<std::string, 4> points(std::string_view computer);
    // One labelled line per value, joined by line feeds; the fresh host's line only once known.
    static std::string details(const HostReplacementRecord& record);
};

} // namespace pelko
