/*
 * Draws a replacement's progress as a row of steps, each with a title and, unless it is still to
 * come, a mark. HostReplacementWords decides which state each step has for a phase and a failure;
 * the code here pairs those states with titles, then gives each step its id, look and state word.
 * Nothing is stored, so the same phase and failure flag lead to the same states.
 */
#include "app/replacement_views/host_replacement_track.h"

#include "app/design_system/pelko_design_system.h"

namespace pelko::app {

using Step = HostReplacementWords::Step;
using StepState = HostReplacementWords::StepState;

std::array<HostReplacementTrackStep, 5> replacementTrackSteps(HostReplacementRecord::Phase phase,
                                                              bool failed) {
    // The loop runs over the pairs and writes without a bounds check, so there must be no more
    // than five of them.
    std::array<HostReplacementTrackStep, 5> out{};
    const auto pairs = HostReplacementWords::steps(phase, failed);
    for (std::size_t i = 0; i < pairs.size(); ++i)
        out[i] = {pairs[i].first, HostReplacementWords::title(pairs[i].first), pairs[i].second};
    return out;
}

// These names end up in node ids, such as "replacementSheet.track.install", so renaming one
// changes the id that a lookup has to use.
std::string_view stepName(Step step) {
    switch (step) {
    case Step::review:
        return "review";
    case Step::create:
        return "create";
    case Step::install:
        return "install";
    case Step::start:
        return "start";
    case Step::ready:
        return "ready";
    }
    // Reached only by a value outside the listed steps, which would then share the review step's
    // id.
    return "review";
}

// The word becomes the step node's value, so the state can be read without its symbol or tone.
std::string_view stepStateName(StepState state) {
    switch (state) {
    case StepState::done:
        return "done";
    case StepState::current:
        return "current";
    case StepState::failed:
        return "failed";
    case StepState::upcoming:
        return "upcoming";
    }
    return "upcoming";
}

namespace {

// `symbol` points at a string literal and must not be null, since replacementTrackNode reads its
// first character; an empty one means no mark.
struct StepLook {
    const char* symbol;
    NodeTone tone;
};

StepLook lookOf(StepState state) {
    switch (state) {
    case StepState::done:
        return {"checkmark.circle.fill", NodeTone::Positive};
    case StepState::current:
        return {"arrow.clockwise", NodeTone::Accent};
    case StepState::failed:
        return {"xmark.circle", NodeTone::Destructive};
    case StepState::upcoming:
        // Leaves the switch for the unmarked look below, which also serves a value outside the
        // enum.
        break;
    }
    return {"", NodeTone::Secondary};
}

} // namespace

Node replacementTrackNode(std::string id, HostReplacementRecord::Phase phase, bool failed) {
    std::vector<Node> steps;
    for (const auto& step : replacementTrackSteps(phase, failed)) {
        const std::string stepID = id + "." + std::string(stepName(step.step));
        const StepLook look = lookOf(step.state);
        std::vector<Node> parts;
        // An upcoming step has no mark, so its title is its only child.
        if (*look.symbol != '\0') {
            Node mark = literal(stepID + ".symbol", NodeRole::Symbol, "");
            mark.symbol = look.symbol;
            mark.tone = look.tone;
            parts.push_back(std::move(mark));
        }
        Node title =
            styled(literal(stepID + ".title", NodeRole::Caption, step.title), PelkoType::caption);
        title.tone = look.tone;
        if (step.state == StepState::upcoming)
            title = muted(std::move(title));
        parts.push_back(std::move(title));
        Node node = group(stepID, NodeRole::Row, std::move(parts));
        // The row itself carries the title and state, so neither has to be gathered from its
        // children.
        node.text = step.title;
        node.value = std::string(stepStateName(step.state));
        node.accessibleLabel = step.title;
        steps.push_back(std::move(node));
    }
    steps.push_back(literal(id + ".spacer", NodeRole::Spacer, ""));
    // `id` is moved only here, after the step ids and the spacer's have been made from it.
    return group(std::move(id), NodeRole::Row, std::move(steps));
}

} // namespace pelko::app
