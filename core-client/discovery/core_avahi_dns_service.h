#pragma once

// DNS-SD on Linux through the Avahi daemon's client library: a service browser, a service
// resolver that looks up no address, and record browsers for a target's A and AAAA records.
// Avahi calls back on its own poll thread; every reply is posted to the strand given to
// connect(), and every request is made under the poll's lock.

#include "core-client/discovery/core_dns_service.h"

#include <map>
#include <memory>
#include <mutex>

namespace pelko {

class CoreAvahiDnsService final : public CoreDnsService {
  public:
    CoreAvahiDnsService();
    ~CoreAvahiDnsService() override;
    CoreAvahiDnsService(const CoreAvahiDnsService&) = delete;
    CoreAvahiDnsService& operator=(const CoreAvahiDnsService&) = delete;

    // False when the daemon cannot be reached.
    bool connect(async::Strand executor, Replies replies) override;
    void disconnect() override;
    Request browse(std::string_view type, std::string_view domain) override;
    Request resolve(std::uint32_t interfaceIndex, std::string_view name, std::string_view type,
                    std::string_view domain) override;
    Request lookUpAddresses(std::uint32_t interfaceIndex, std::string_view host) override;
    void release(Request request) override;

    struct State;

  private:
    std::unique_ptr<State> state_;
};

} // namespace pelko
