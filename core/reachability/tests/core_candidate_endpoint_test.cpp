// Every case of a candidate's two vocabularies with its raw text, both ways.
#include "core/reachability/core_candidate_endpoint.h"

#include <gtest/gtest.h>
#include <utility>

namespace pelko {
namespace {

using Source = CoreCandidateEndpoint::Source;
using Interface = CoreCandidateEndpoint::Interface;

TEST(CoreCandidateEndpoint, EveryCaseHasItsRawTextBothWays) {
    // The tables are written by hand, so a new enumerator is covered only once it has a row here.
    const std::pair<Source, const char*> sources[] = {
        {Source::invitation, "invitation"},
        {Source::discovered, "discovered"},
        {Source::peerProfile, "peer_profile"},
        {Source::relay, "relay"},
    };
    for (const auto& [source, raw] : sources) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(CoreCandidateEndpoint::rawValue(source), raw);
        EXPECT_EQ(CoreCandidateEndpoint::sourceFrom(raw), source);
        // The two vocabularies share no text, so a word of one must find nothing in the other. The
        // second loop checks the same from the interface side.
        EXPECT_FALSE(CoreCandidateEndpoint::interfaceFrom(raw).has_value());
    }
    const std::pair<Interface, const char*> interfaces[] = {
        {Interface::wifi, "wifi"},
        {Interface::ethernet, "ethernet"},
        {Interface::thunderbolt, "thunderbolt"},
        {Interface::loopback, "loopback"},
        {Interface::other, "other"},
    };
    for (const auto& [interface, raw] : interfaces) {
        SCOPED_TRACE(raw);
        EXPECT_EQ(CoreCandidateEndpoint::rawValue(interface), raw);
        EXPECT_EQ(CoreCandidateEndpoint::interfaceFrom(raw), interface);
        EXPECT_FALSE(CoreCandidateEndpoint::sourceFrom(raw).has_value());
    }
    // Each text is one small step from a valid one: a capital, a trailing newline, a hyphen for
    // the underscore, all capitals, a leading space. Matching must therefore neither fold case nor
    // trim nor accept a mere prefix.
    for (const char* raw : {"Invitation", "discovered\n", "peer-profile", "ETHERNET", " other"}) {
        SCOPED_TRACE(raw);
        EXPECT_FALSE(CoreCandidateEndpoint::sourceFrom(raw).has_value());
        EXPECT_FALSE(CoreCandidateEndpoint::interfaceFrom(raw).has_value());
    }
}

} // namespace
} // namespace pelko
