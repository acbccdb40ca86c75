#pragma once

// Fetches the update feed: one GET through the HTTP client, a 20-second time-out over the whole
// request, User-Agent "pelko-host-setup", no cache. Only a status 200 gives the body; any other
// status, or a body over the size cap, is a bad server response. Transport errors
// (CoreRelayHTTPError) pass through.
//
//   HostUpdateFeedFetcher fetcher(http);
//   Bytes feed = co_await fetcher.fetch("https://updates.example/feed.json");

#include "core/async/task_context.h"
#include "core/base/bytes.h"
#include "core/base/error.h"
#include "core/http/relay_http.h"

#include <chrono>
#include <string>

namespace pelko {

enum class HostUpdateFetchErrorCase {
    badServerResponse, // a status other than 200, an answer that is not HTTP, a body over the cap
};

class HostUpdateFetchError final : public CaseError<HostUpdateFetchErrorCase> {
  public:
    using Case = HostUpdateFetchErrorCase;
    using CaseError::CaseError;
    std::string description() const override;
    std::string_view domain() const override { return "HostUpdateFetchError"; }
};

struct HostUpdateFeedFetcherSettings {
    std::chrono::milliseconds timeout{20000};
    std::size_t bodyLimit = 1024 * 1024;
    std::string userAgent = "pelko-host-setup";
};

class HostUpdateFeedFetcher {
  public:
    explicit HostUpdateFeedFetcher(CoreRelayHTTP& http, HostUpdateFeedFetcherSettings settings = {})
        : http_(http), settings_(std::move(settings)) {}

    async::Awaitable<Bytes> fetch(std::string url);

  private:
    CoreRelayHTTP& http_;
    HostUpdateFeedFetcherSettings settings_;
};

} // namespace pelko
