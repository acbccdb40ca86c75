/*
 * Performs the feed's GET and sorts the result three ways: a status 200 yields the body, an
 * unusable answer becomes this module's own error, and other transport errors go on unchanged for
 * the controller to word.
 */
#include "host-installation/updates/host_update_feed_fetcher.h"

#include "core/platform/strings_table.h"

namespace pelko {
namespace {

constexpr platform::LocalizedText kBadServerResponse{
    "g.5a1f0c7e93b24d68e021", "The update server sent an answer that could not be used.",
    "HostUpdateFetchError.badServerResponse: the feed's answer was not status 200 or too large."};

} // namespace

std::string HostUpdateFetchError::description() const {
    return platform::localized(kBadServerResponse);
}

async::Awaitable<Bytes> HostUpdateFeedFetcher::fetch(std::string url) {
    CoreRelayHTTPRequest request;
    request.method = "GET";
    request.url = std::move(url);
    request.timeout = settings_.timeout;
    request.headers.emplace_back("User-Agent", settings_.userAgent);
    CoreRelayHTTPResponse answer;
    try {
        answer = co_await http_.request(std::move(request), settings_.bodyLimit);
    } catch (const CoreRelayHTTPError& error) {
        // An answer that is not HTTP, or a feed larger than any real one, is the server's fault.
        if (error.errorCase() == CoreRelayHTTPErrorCase::tooLarge ||
            error.errorCase() == CoreRelayHTTPErrorCase::badResponse)
            throw HostUpdateFetchError(HostUpdateFetchErrorCase::badServerResponse);
        // Rethrows the same exception, so its case and cause survive; a time-out, for instance,
        // still arrives as timedOut.
        throw;
    }
    if (answer.status != 200)
        throw HostUpdateFetchError(HostUpdateFetchErrorCase::badServerResponse);
    // A member of a local variable is not moved implicitly on return, so the explicit move avoids
    // copying the body.
    co_return std::move(answer.body);
}

} // namespace pelko
