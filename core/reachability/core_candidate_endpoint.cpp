/*
 * Converts an endpoint's source and interface to and from their text names. One table per enum
 * serves both directions, so a name written by `rawValue` is the one `sourceFrom` or
 * `interfaceFrom` looks for. The names are separate from the enumerators' spelling: `peerProfile`
 * is written `peer_profile`.
 */
#include "core/reachability/core_candidate_endpoint.h"

#include "core/base/enum_names.h"

#include <array>
#include <utility>

namespace pelko {
namespace {

using Source = CoreCandidateEndpoint::Source;
using Interface = CoreCandidateEndpoint::Interface;

constexpr EnumNames<Source, 4> kSources{{
    {Source::invitation, "invitation"},
    {Source::discovered, "discovered"},
    {Source::peerProfile, "peer_profile"},
    {Source::relay, "relay"},
}};
// Stops the build if the table and the enum drift apart. The last enumerator is passed as the
// bound, so a case added after `relay` needs a new bound, a new row and a larger table size.
static_assert(namesEveryCase(kSources, Source::relay));

constexpr EnumNames<Interface, 5> kInterfaces{{
    {Interface::wifi, "wifi"},
    {Interface::ethernet, "ethernet"},
    {Interface::thunderbolt, "thunderbolt"},
    {Interface::loopback, "loopback"},
    {Interface::other, "other"},
}};
static_assert(namesEveryCase(kInterfaces, Interface::other));

} // namespace

std::string_view CoreCandidateEndpoint::rawValue(Source source) {
    return enumName(source, kSources);
}
std::string_view CoreCandidateEndpoint::rawValue(Interface interface) {
    return enumName(interface, kInterfaces);
}
std::optional<Source> CoreCandidateEndpoint::sourceFrom(std::string_view raw) {
    return enumFromName(raw, kSources);
}
std::optional<Interface> CoreCandidateEndpoint::interfaceFrom(std::string_view raw) {
    return enumFromName(raw, kInterfaces);
}

} // namespace pelko
