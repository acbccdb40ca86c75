#include "core/reachability/core_candidate_endpoint.h"

#include <array>
#include <utility>

namespace pelko {
namespace {

using Source = CoreCandidateEndpoint::Source;
using Interface = CoreCandidateEndpoint::Interface;

constexpr std::array<std::pair<Source, std::string_view>, 4> kSources{{
    {Source::invitation, "invitation"},
    {Source::discovered, "discovered"},
    {Source::peerProfile, "peer_profile"},
    {Source::relay, "relay"},
}};

constexpr std::array<std::pair<Interface, std::string_view>, 5> kInterfaces{{
    {Interface::wifi, "wifi"},
    {Interface::ethernet, "ethernet"},
    {Interface::thunderbolt, "thunderbolt"},
    {Interface::loopback, "loopback"},
    {Interface::other, "other"},
}};

template <class E, std::size_t N>
std::string_view rawOf(E value, const std::array<std::pair<E, std::string_view>, N>& table) {
    for (const auto& [v, raw] : table)
        if (v == value)
            return raw;
    return {};
}

template <class E, std::size_t N>
std::optional<E> fromRaw(std::string_view raw,
                         const std::array<std::pair<E, std::string_view>, N>& table) {
    for (const auto& [v, text] : table)
        if (text == raw)
            return v;
    return std::nullopt;
}

} // namespace

std::string_view CoreCandidateEndpoint::rawValue(Source source) {
    return rawOf(source, kSources);
}
std::string_view CoreCandidateEndpoint::rawValue(Interface interface) {
    return rawOf(interface, kInterfaces);
}
std::optional<Source> CoreCandidateEndpoint::sourceFrom(std::string_view raw) {
    return fromRaw(raw, kSources);
}
std::optional<Interface> CoreCandidateEndpoint::interfaceFrom(std::string_view raw) {
    return fromRaw(raw, kInterfaces);
}

} // namespace pelko
