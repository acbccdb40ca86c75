/*
 * Judges bytes bound for a terminal by passing them, with the project root, to the native command
 * review and reading its risk back as a CoreApprovalRisk. Both review paths copy their texts
 * through CoreRepoBindings::Strings, check the native status, decode the risk and then release the
 * copies. The static review works on locals alone, while CoreTerminalReviewer carries state in
 * block_, which its constructor initialises and its mutex guards in later calls.
 */
#include "core/terminal/terminal_review.h"

#include "core/errors/noise_error.h"
#include "core/repository/repo_bindings.h"

#include <pelko/repo.h>

namespace pelko {

namespace {

constexpr std::size_t kPhraseSize = PELKO_COMMAND_REVIEW_PHRASE_MIN;

// The native answer read as the repository family reads its risks.
CoreApprovalRisk riskOf(const pelko_command_risk& risk) {
    // Repacked as a pelko_repo_risk so that decodeRisk alone interprets the three native fields.
    const CoreRepoRisk read =
        CoreRepoBindings::decodeRisk(pelko_repo_risk{risk.destructive, risk.reason, risk.action});
    CoreApprovalRisk out;
    out.level =
        read.destructive ? CoreApprovalRisk::Level::destructive : CoreApprovalRisk::Level::normal;
    out.reason = read.reason;
    out.action = read.action;
    return out;
}

const std::uint8_t* addressOf(const pelko_native_bytes& bytes) {
    return bytes.data;
}

std::size_t lengthOf(const pelko_native_bytes& bytes) {
    return static_cast<std::size_t>(bytes.length);
}

} // namespace

CoreApprovalRisk CoreTerminalReview::review(std::string_view input, std::string_view projectRoot) {
    CoreRepoBindings::Strings strings;
    const pelko_native_bytes typed = strings.copy(input);
    const pelko_native_bytes root = strings.copy(projectRoot);
    std::array<std::uint8_t, kPhraseSize> phrase{};
    pelko_command_risk risk{};
    NoiseError::check(pelko_command_review(addressOf(typed), lengthOf(typed), addressOf(root),
                                           lengthOf(root), phrase.data(), phrase.size(), &risk));
    // Decoded before the release, so the native answer is not read once the copies are gone.
    CoreApprovalRisk out = riskOf(risk);
    strings.release();
    return out;
}

CoreTerminalReviewer::CoreTerminalReviewer() {
    // A refusal throws out of the constructor, so no reviewer exists whose block failed to
    // initialise.
    NoiseError::check(pelko_command_reviewer_init(block_.data(), block_.size()));
}

CoreApprovalRisk CoreTerminalReviewer::review(std::string_view input,
                                              std::string_view projectRoot) {
    CoreRepoBindings::Strings strings;
    const pelko_native_bytes typed = strings.copy(input);
    const pelko_native_bytes root = strings.copy(projectRoot);
    std::array<std::uint8_t, kPhraseSize> phrase{};
    pelko_command_risk risk{};
    // Taken after the texts are copied, so the copying holds up no other caller.
    const std::lock_guard lock(mutex_);
    NoiseError::check(pelko_command_reviewer_review(
        block_.data(), block_.size(), addressOf(typed), lengthOf(typed), addressOf(root),
        lengthOf(root), phrase.data(), phrase.size(), &risk));
    CoreApprovalRisk out = riskOf(risk);
    strings.release();
    return out;
}

// A finding leaves the block as it was, so input let through anyway has to come through here, or
// the next review would judge a line that lacks it.
void CoreTerminalReviewer::typed(std::string_view input, std::string_view projectRoot) {
    CoreRepoBindings::Strings strings;
    const pelko_native_bytes bytes = strings.copy(input);
    const pelko_native_bytes root = strings.copy(projectRoot);
    const std::lock_guard lock(mutex_);
    NoiseError::check(pelko_command_reviewer_typed(block_.data(), block_.size(), addressOf(bytes),
                                                   lengthOf(bytes), addressOf(root),
                                                   lengthOf(root)));
}

} // namespace pelko
