/*
 * Builds the errors of the host protocol's client, classes them and words them for people. The
 * factories store a case plus whatever payload it has; kind() reduces that to a payload-free
 * class, and errorDescription() picks a sentence from the case. Host and refused errors hand their
 * code to LocalCoreProtocol for wording, while cases without payload use the localized constants
 * here. A new case therefore needs a decision in both switches.
 */
#include "core-client/protocol_error/local_core_error.h"

#include "core-client/protocol_error/refusal_texts.h"
#include "core/base/enum_names.h"
#include "core/platform/pelko_copy.h"

#include <array>
#include <utility>

namespace pelko {
namespace {

using Kind = LocalCoreError::Kind;

// Used in both directions, by rawValue and localCoreErrorKind, so each name must be unique. The
// size 10 has to grow with the rows.
constexpr EnumNames<Kind, 10> kKindNames{{
    {Kind::unavailable, "unavailable"},
    {Kind::peerIdentity, "peerIdentity"},
    {Kind::invalidEnvelope, "invalidEnvelope"},
    {Kind::wrongResponse, "wrongResponse"},
    {Kind::host, "host"},
    {Kind::refused, "refused"},
    {Kind::disconnected, "disconnected"},
    {Kind::timedOut, "timedOut"},
    {Kind::alreadyReserved, "alreadyReserved"},
    {Kind::confirmationRequired, "confirmationRequired"},
}};
// The last enumerator of Kind is named here; a case appended after it must replace this argument
// as well as get a row.
static_assert(namesEveryCase(kKindNames, Kind::confirmationRequired));

using platform::LocalizedText;

// Shared as the third field of each text below.
constexpr std::string_view kComment = "LocalCoreProtocol: errorDescription.";

constexpr LocalizedText kUnavailable{
    "g.317dfe3d644385aba7df",
    "Pelko can’t reach this computer. Check that it’s on and running Pelko.", kComment};
constexpr LocalizedText kPeerIdentity{
    "g.38526dff8b1a760dc8e6",
    "Pelko on this Mac belongs to another user account. Nothing was sent.", kComment};
constexpr LocalizedText kUnreadable{
    "g.9838b84ac8a2033bc89f", "The computer sent a reply Pelko couldn’t read. Nothing was applied.",
    kComment};
constexpr LocalizedText kDisconnected{
    "g.5f3f35b93fe39e505ce3", "The computer disconnected. Nothing will be sent again by itself.",
    kComment};
constexpr LocalizedText kTimedOut{
    "g.697b7d4625bc3315560a",
    "The computer didn’t answer in time. Check whether it arrived before trying "
    "again.",
    kComment};
constexpr LocalizedText kAlreadyReserved{
    "g.04562c37b4852ac91243",
    "This was already sent once. Check whether it arrived; it wasn’t sent again.", kComment};

} // namespace

std::string_view rawValue(LocalCoreError::Kind kind) {
    return enumName(kind, kKindNames);
}

std::optional<LocalCoreError::Kind> localCoreErrorKind(std::string_view raw) {
    return enumFromName(raw, kKindNames);
}

LocalCoreError LocalCoreError::host(std::string code) {
    LocalCoreError error(Case::host);
    error.text_ = std::move(code);
    return error;
}

LocalCoreError LocalCoreError::refused(std::string code) {
    LocalCoreError error(Case::refused);
    error.text_ = std::move(code);
    return error;
}

LocalCoreError LocalCoreError::confirmationRequired(CoreRepoRisk risk,
                                                    std::optional<std::string> line) {
    LocalCoreError error(Case::confirmationRequired);
    error.risk_ = std::move(risk);
    error.line_ = std::move(line);
    return error;
}

LocalCoreError LocalCoreError::repositoryFilterRefused(std::string filter) {
    // The filter name shares text_ with the refusal codes, so check errorCase() before reading
    // refusalCode() or filter().
    LocalCoreError error(Case::repositoryFilterRefused);
    error.text_ = std::move(filter);
    return error;
}

LocalCoreError::Kind LocalCoreError::kind() const {
    switch (case_) {
    case Case::host:
        return Kind::host;
    case Case::refused:
        return Kind::refused;
    case Case::confirmationRequired:
        return Kind::confirmationRequired;
    case Case::repositoryFilterRefused:
        // Kind has no class of its own for a refused filter, so it is counted as an ordinary
        // refusal.
        return Kind::refused;
    case Case::unavailable:
        return Kind::unavailable;
    case Case::peerIdentity:
        return Kind::peerIdentity;
    case Case::invalidEnvelope:
        return Kind::invalidEnvelope;
    case Case::wrongResponse:
        return Kind::wrongResponse;
    case Case::disconnected:
        return Kind::disconnected;
    case Case::timedOut:
        return Kind::timedOut;
    case Case::alreadyReserved:
        return Kind::alreadyReserved;
    }
    // Each enumerator returns above. Without a default label, compilers can warn when a new case
    // is left out of the switch.
    return Kind::host;
}

std::string LocalCoreError::errorDescription() const {
    switch (case_) {
    case Case::host:
    case Case::refused:
        // A known code gets its own sentence; an unknown one gets the generic sentence that
        // carries the code.
        return LocalCoreProtocol::refusalText(text_);
    case Case::confirmationRequired:
        // The sentence uses the reason and action of the risk; the stored command line stays out
        // and is read through line().
        return PelkoCopy::confirmToRunItNothingWas_c0bf8e(risk_.reason, risk_.action);
    case Case::repositoryFilterRefused:
        // The name is turned into a Git configuration section, so "lfs" is shown as "filter.lfs".
        return PelkoCopy::thisRepositoryRequiresAGitFilter_456363("filter." + text_);
    case Case::unavailable:
        return platform::localized(kUnavailable);
    case Case::peerIdentity:
        return platform::localized(kPeerIdentity);
    case Case::invalidEnvelope:
    // Both cases mean an unusable reply, so people read one sentence while kind() still tells them
    // apart.
    case Case::wrongResponse:
        return platform::localized(kUnreadable);
    case Case::disconnected:
        return platform::localized(kDisconnected);
    case Case::timedOut:
        return platform::localized(kTimedOut);
    case Case::alreadyReserved:
        return platform::localized(kAlreadyReserved);
    }
    return LocalCoreProtocol::genericRefusalText(text_);
}

bool LocalCoreError::isUnknownRefusal() const {
    // Other cases have wording of their own and carry no code to look up, so they are ruled out
    // first.
    if (case_ != Case::host && case_ != Case::refused)
        return false;
    // Recognition works by comparing sentences: "SessionEnded" yields its own text and gives
    // false, while a code found in no table yields the generic text twice and gives true.
    return errorDescription() == LocalCoreProtocol::genericRefusalText(text_);
}

} // namespace pelko
