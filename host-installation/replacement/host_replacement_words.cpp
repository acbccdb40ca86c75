#include "host-installation/replacement/host_replacement_words.h"

#include "core/platform/pelko_copy.h"
#include "core/platform/strings_table.h"
#include "host-installation/replacement/host_replacement_words_texts.h"

#include <vector>

namespace pelko {

using platform::localized;
using Phase = HostReplacementRecord::Phase;
using Step = HostReplacementWords::Step;
using StepState = HostReplacementWords::StepState;

std::string HostReplacementWords::title(Step step) {
    switch (step) {
    case Step::review:
        return localized(host_replacement_words_texts::kReviewStep);
    case Step::create:
        return localized(host_replacement_words_texts::kCreateStep);
    case Step::install:
        return localized(host_replacement_words_texts::kInstallStep);
    case Step::start:
        return localized(host_replacement_words_texts::kStartStep);
    case Step::ready:
        break;
    }
    return localized(host_replacement_words_texts::kReadyStep);
}

std::array<std::pair<Step, StepState>, 5> HostReplacementWords::steps(Phase phase, bool failed) {
    // The step in progress: reviewed is at the review, creating at create, and so on; a ready
    // replacement has every step done and a dismissed one none.
    std::optional<std::size_t> now;
    std::size_t done = 0;
    switch (phase) {
    case Phase::reviewed:
        now = 0;
        break;
    case Phase::creating:
        now = 1;
        break;
    case Phase::installing:
        now = 2;
        break;
    case Phase::starting:
        now = 3;
        break;
    case Phase::ready:
        done = kSteps.size();
        break;
    case Phase::dismissed:
        break;
    }
    if (now)
        done = *now;
    std::array<std::pair<Step, StepState>, 5> track{};
    for (std::size_t i = 0; i < kSteps.size(); ++i) {
        StepState state = StepState::upcoming;
        if (i < done)
            state = StepState::done;
        else if (now && i == *now)
            state = failed ? StepState::failed : StepState::current;
        track[i] = {kSteps[i], state};
    }
    return track;
}

std::optional<std::string> HostReplacementWords::action(Phase phase) {
    switch (phase) {
    case Phase::reviewed:
        return localized(host_replacement_words_texts::kCreateAndStart);
    case Phase::creating:
    case Phase::installing:
    case Phase::starting:
        return localized(host_replacement_words_texts::kContinue);
    case Phase::ready:
    case Phase::dismissed:
        break;
    }
    return std::nullopt;
}

std::array<std::string, 4> HostReplacementWords::points(std::string_view computer) {
    return {PelkoCopy::theOldHostOnCanT_530ac0(computer),
            PelkoCopy::theOldHostSHistoryAnd_f9b9bc(computer),
            localized(host_replacement_words_texts::kSessionsStay),
            PelkoCopy::eachDevicePairsWithTheNew_de00c5(computer)};
}

std::string HostReplacementWords::details(const HostReplacementRecord& record) {
    std::vector<std::string> lines{
        PelkoCopy::operation_b66016(record.id.string()),
        PelkoCopy::phase_b83ce8(rawValue(record.phase)),
        PelkoCopy::oldHost_e00036(record.originalIdentity.host),
        PelkoCopy::oldKey_df4b75(record.originalIdentity.publicKey),
        PelkoCopy::oldState_456b71(record.originalIdentity.stateDirectory),
        PelkoCopy::oldDataErased_46aaba(record.originalErased ? "true" : "false"),
        PelkoCopy::newService_7ad28e(record.replacementName),
        PelkoCopy::newState_e72bb1(record.replacementState),
    };
    if (record.creation && record.creation->host)
        lines.push_back(PelkoCopy::newHost_4e52d0(*record.creation->host));
    std::string text;
    for (const auto& line : lines) {
        if (!text.empty())
            text += '\n';
        text += line;
    }
    return text;
}

} // namespace pelko
