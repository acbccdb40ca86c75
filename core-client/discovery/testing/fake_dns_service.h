#pragma once

// A DNS-SD service that a test drives: it records every request the browser makes and hands
// the test's replies to the browser on its strand, waiting until they were handled.
//
//   auto service = std::make_shared<FakeDnsService>();
//   service->deliver(CoreDnsService::BrowseReply{...});

#include "core-client/discovery/core_dns_service.h"

#include <boost/asio/post.hpp>
#include <future>
#include <mutex>
#include <set>
#include <vector>

namespace pelko::test_support {

class FakeDnsService final : public CoreDnsService {
  public:
    struct Started {
        Request request;
        std::uint32_t interfaceIndex;
        std::string name; // the instance for a resolve, the host for an address lookup
    };

    // Set before start to make the step fail.
    bool refuseConnection = false;
    bool refuseBrowse = false;

    bool connect(async::Strand executor, Replies replies) override {
        std::lock_guard guard(mutex_);
        if (refuseConnection)
            return false;
        strand_.emplace(std::move(executor));
        replies_ = std::move(replies);
        connected_ = true;
        return true;
    }
    void disconnect() override {
        std::lock_guard guard(mutex_);
        connected_ = false;
        ++disconnects_;
    }
    Request browse(std::string_view type, std::string_view domain) override {
        std::lock_guard guard(mutex_);
        if (refuseBrowse)
            return 0;
        browsed_.push_back(std::string(type) + " " + std::string(domain));
        return ++next_;
    }
    Request resolve(std::uint32_t interfaceIndex, std::string_view name, std::string_view,
                    std::string_view) override {
        std::lock_guard guard(mutex_);
        resolves_.push_back({++next_, interfaceIndex, std::string(name)});
        return next_;
    }
    Request lookUpAddresses(std::uint32_t interfaceIndex, std::string_view host) override {
        std::lock_guard guard(mutex_);
        lookups_.push_back({++next_, interfaceIndex, std::string(host)});
        return next_;
    }
    void release(Request request) override {
        std::lock_guard guard(mutex_);
        released_.insert(request);
    }

    // Hands a reply to the browser on its strand and returns once it was handled.
    void deliver(const Reply& reply) {
        std::promise<void> handled;
        Replies replies;
        {
            std::lock_guard guard(mutex_);
            replies = replies_;
        }
        boost::asio::post(*strand_, [&] {
            replies(reply);
            handled.set_value();
        });
        handled.get_future().get();
    }

    std::vector<Started> resolves() const {
        std::lock_guard guard(mutex_);
        return resolves_;
    }
    std::vector<Started> addressLookups() const {
        std::lock_guard guard(mutex_);
        return lookups_;
    }
    std::vector<std::string> browsed() const {
        std::lock_guard guard(mutex_);
        return browsed_;
    }
    bool released(Request request) const {
        std::lock_guard guard(mutex_);
        return released_.contains(request);
    }
    bool connected() const {
        std::lock_guard guard(mutex_);
        return connected_;
    }
    int disconnects() const {
        std::lock_guard guard(mutex_);
        return disconnects_;
    }

  private:
    mutable std::mutex mutex_;
    std::optional<async::Strand> strand_;
    Replies replies_;
    bool connected_ = false;
    int disconnects_ = 0;
    Request next_ = 0;
    std::vector<std::string> browsed_;
    std::vector<Started> resolves_;
    std::vector<Started> lookups_;
    std::set<Request> released_;
};

} // namespace pelko::test_support
