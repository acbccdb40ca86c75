#include "core-client/addressing/connection_path.h"

#include "core/base/enum_names.h"

#include <array>
#include <utility>

namespace pelko {
namespace {

using Kind = CoreConnectionPath::Kind;

constexpr EnumNames<CorePathCandidateState, 4> kStates{{
    {CorePathCandidateState::inUse, "in_use"},
    {CorePathCandidateState::ready, "ready"},
    {CorePathCandidateState::waiting, "waiting"},
    {CorePathCandidateState::wrongKey, "wrong_key"},
}};
static_assert(namesEveryCase(kStates, CorePathCandidateState::wrongKey));

constexpr EnumNames<Kind, 4> kKinds{{
    {Kind::local, "local"},
    {Kind::direct, "direct"},
    {Kind::relay, "relay"},
    {Kind::none, "none"},
}};
static_assert(namesEveryCase(kKinds, Kind::none));

} // namespace

std::string_view rawValue(CorePathCandidateState state) {
    return enumName(state, kStates);
}

std::optional<CorePathCandidateState> corePathCandidateState(std::string_view raw) {
    return enumFromName(raw, kStates);
}

std::string_view CoreConnectionPath::rawValue(Kind kind) {
    return enumName(kind, kKinds);
}

std::optional<Kind> CoreConnectionPath::kindFrom(std::string_view raw) {
    return enumFromName(raw, kKinds);
}

} // namespace pelko
