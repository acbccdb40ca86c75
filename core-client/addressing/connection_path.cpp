#include "core-client/addressing/connection_path.h"

#include <array>
#include <utility>

namespace pelko {
namespace {

using Kind = CoreConnectionPath::Kind;

constexpr std::array<std::pair<CorePathCandidateState, std::string_view>, 4> kStates{{
    {CorePathCandidateState::inUse, "in_use"},
    {CorePathCandidateState::ready, "ready"},
    {CorePathCandidateState::waiting, "waiting"},
    {CorePathCandidateState::wrongKey, "wrong_key"},
}};

constexpr std::array<std::pair<Kind, std::string_view>, 4> kKinds{{
    {Kind::local, "local"},
    {Kind::direct, "direct"},
    {Kind::relay, "relay"},
    {Kind::none, "none"},
}};

} // namespace

std::string_view rawValue(CorePathCandidateState state) {
    for (const auto& [value, raw] : kStates)
        if (value == state)
            return raw;
    return {};
}

std::optional<CorePathCandidateState> corePathCandidateState(std::string_view raw) {
    for (const auto& [value, text] : kStates)
        if (text == raw)
            return value;
    return std::nullopt;
}

std::string_view CoreConnectionPath::rawValue(Kind kind) {
    for (const auto& [value, raw] : kKinds)
        if (value == kind)
            return raw;
    return {};
}

std::optional<Kind> CoreConnectionPath::kindFrom(std::string_view raw) {
    for (const auto& [value, text] : kKinds)
        if (text == raw)
            return value;
    return std::nullopt;
}

} // namespace pelko
