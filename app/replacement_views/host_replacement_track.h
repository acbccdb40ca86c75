#pragma once

// Where one host replacement stands, as five steps (Review setup · Create · Install · Start ·
// Ready), each done, current, failed or upcoming. The step node's `value` names its state, so
// tests and the renderer read the same thing.
//
//   Node track = replacementTrackNode("replacement.row.<id>.track", record.phase,
//                                     state.failed == record.id);

#include "app/foundation/view_node.h"
#include "host-installation/replacement/host_replacement_words.h"

#include <array>
#include <string>
#include <string_view>

namespace pelko::app {

struct HostReplacementTrackStep {
    HostReplacementWords::Step step;
    std::string title;
    HostReplacementWords::StepState state;

    friend bool operator==(const HostReplacementTrackStep&,
                           const HostReplacementTrackStep&) = default;
};

std::array<HostReplacementTrackStep, 5> replacementTrackSteps(HostReplacementRecord::Phase phase,
                                                              bool failed);
std::string_view stepName(HostReplacementWords::Step step);
std::string_view stepStateName(HostReplacementWords::StepState state);

// A row of the five steps, "<id>.<step>" each, with a symbol and the step's title.
Node replacementTrackNode(std::string id, HostReplacementRecord::Phase phase, bool failed);

} // namespace pelko::app
