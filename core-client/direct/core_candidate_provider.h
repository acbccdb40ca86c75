#pragma once

// The direct candidates of a host and the providers that hand them to a best path. A candidate
// is one address and port at which the host may be reached, with where it was learnt, on which
// interface and when. Providers never fail: knowing nothing is an empty list.
//
//   CoreFixedCandidates fixed({candidate});
//   auto found = co_await fixed.candidates(hostID, hostPublicKey);

#include "core-client/addressing/network_endpoint.h"
#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/identity/core_identity.h"
#include "core/reachability/core_candidate_endpoint.h"

#include <chrono>
#include <string>
#include <vector>

namespace pelko {

// The value of a candidate endpoint; its vocabularies are CoreCandidateEndpoint's, which the
// layers below the addressing records share.
struct CoreDirectCandidate {
    CoreIdentity hostID;
    CoreNetworkEndpoint endpoint;
    std::string interfaceName; // empty when the interface has no name
    CoreCandidateEndpoint::Interface interface = CoreCandidateEndpoint::Interface::other;
    CoreCandidateEndpoint::Source source = CoreCandidateEndpoint::Source::discovered;
    // When it was last seen; the distant past for one never seen, such as a saved address.
    std::chrono::system_clock::time_point seenAt = std::chrono::system_clock::time_point::min();

    friend bool operator==(const CoreDirectCandidate&, const CoreDirectCandidate&) = default;
};

class CoreCandidateProvider {
  public:
    virtual ~CoreCandidateProvider() = default;
    // The host's candidates as this provider knows them; the key may help recognise the host.
    virtual async::Awaitable<std::vector<CoreDirectCandidate>>
    candidates(const CoreIdentity& hostID, ByteView hostPublicKey) = 0;
};

// The provider of a best path that is given none: it knows nothing.
class CoreNoDiscovery final : public CoreCandidateProvider {
  public:
    async::Awaitable<std::vector<CoreDirectCandidate>> candidates(const CoreIdentity& hostID,
                                                                  ByteView hostPublicKey) override;
};

// A fixed list, offered to the embedding application: each host gets its own entries, in the
// list's order, duplicates kept (the best path removes them).
class CoreFixedCandidates final : public CoreCandidateProvider {
  public:
    explicit CoreFixedCandidates(std::vector<CoreDirectCandidate> list) : list_(std::move(list)) {}

    const std::vector<CoreDirectCandidate>& list() const { return list_; }
    async::Awaitable<std::vector<CoreDirectCandidate>> candidates(const CoreIdentity& hostID,
                                                                  ByteView hostPublicKey) override;

  private:
    std::vector<CoreDirectCandidate> list_;
};

} // namespace pelko
