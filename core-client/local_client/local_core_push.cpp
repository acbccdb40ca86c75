// Push notices and live activities with the host: two reads and three commands.

#include "core-client/local_client/local_core_push.h"

#include "core-client/protocol_error/local_core_error.h"
#include "core/bytes/byte_helpers.h"

namespace pelko::local_client::push {

using async::Awaitable;

namespace {

// Reads and commands take different paths. The two reads run on the client's strand, hand over the
// owner proof for the connection generation current at that moment, and require their own field in
// the reply. The three commands go out under an id the caller supplies and yield the pending
// command that `sendReservedCommand` produced. An authorisation is also compared with the
// registration sent and with the route in the client's profile before it is returned.
constexpr std::uint8_t kLiveActivityPreferences = 15;

// The last non-empty piece of a URL's path. A relay endpoint's URL has neither query nor
// fragment, so its path runs from the first "/" after the authority to the end.
std::string_view lastPathPiece(std::string_view url) {
    // For example, once the scheme is cut, `h/a/eu/` gives the path `/a/eu/`, then `/a/eu` without
    // its trailing slash, and finally `eu`.
    const auto scheme = url.find("://");
    std::string_view rest = scheme == std::string_view::npos ? url : url.substr(scheme + 3);
    const auto slash = rest.find('/');
    // An authority with no path gives an empty piece, which `relayMatches` treats as the global
    // region.
    if (slash == std::string_view::npos)
        return {};
    std::string_view path = rest.substr(slash);
    // A path made only of slashes is emptied here, and the empty view is then returned.
    while (!path.empty() && path.back() == '/')
        path.remove_suffix(1);
    const auto last = path.rfind('/');
    return last == std::string_view::npos ? path : path.substr(last + 1);
}

// The expected region comes from the endpoint's URL alone: a last piece of exactly `eu` means
// Europe, and anything else, `EU` included, means global. A subject without a route version counts
// as legacy, whereas the epoch gets no such default and is compared as it stands.
bool relayMatches(const CoreRelayEndpoint& endpoint, const CorePushSubject& subject) {
    const bool europe = lastPathPiece(endpoint.url()) == "eu";
    const auto expectedRegion =
        europe ? CorePushSubject::Region::europe : CorePushSubject::Region::global;
    return subject.route == coreHexString(endpoint.route()) && subject.region == expectedRegion &&
           subject.routeVersion.value_or(CoreRelayEndpoint::Version::legacy) ==
               endpoint.version() &&
           subject.routeEpoch == endpoint.epoch();
}

Awaitable<CorePendingCommand> sendCommand(LocalCoreClient& client, LocalCoreRequest request,
                                          ReservedHook authorizeDispatch) {
    co_return (co_await client.sendReservedCommand(std::move(request), 0, std::nullopt,
                                                   std::nullopt, std::move(authorizeDispatch)))
        .command;
}

} // namespace

// Compares the token, topic and environment first, whatever the connection, then applies the rule
// for the kind of profile.
bool authorizationMatches(const CoreConnectionProfile& connection, const CorePushRegistration& sent,
                          const CorePushAuthorization& authorization) {
    const CorePushSubject& subject = authorization.subject;
    if (subject.apnsToken != sent.apnsToken || subject.topic != sent.topic ||
        subject.environment != sent.environment)
        return false;
    if (connection.asLocalSocket())
        return false;
    if (connection.asDirect()) {
        // A registration with a device key is accepted on the fields compared above. Without one,
        // the subject must describe a legacy route: a missing version and no epoch pass, while a
        // legacy version with an epoch fails.
        return sent.deviceKey.has_value() ||
               (subject.routeVersion.value_or(CoreRelayEndpoint::Version::legacy) ==
                    CoreRelayEndpoint::Version::legacy &&
                !subject.routeEpoch);
    }
    const auto* relay = connection.asRelay();
    // A profile that is none of the three kinds leaves `relay` null and is answered with false.
    return relay && relayMatches(relay->endpoint(), subject);
}

Awaitable<CorePushHostStatus> pushStatus(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<CorePushHostStatus> {
        LocalCoreRequest request("push.status", Uuid::random());
        // The generation is read inside the body, so it is taken on the strand, right where the
        // send starts.
        LocalCoreClient::Reply reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        // Has to come before the dereference below, which is undefined on an empty optional.
        requireResponse(reply.response.pushStatus.has_value());
        co_return std::move(*reply.response.pushStatus);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePushAuthorization> authorizePush(LocalCoreClient& client,
                                               CorePushRegistration registration) {
    auto body = [&client, &registration]() -> Awaitable<CorePushAuthorization> {
        LocalCoreRequest request("push.authorize", Uuid::random());
        // Copied, not moved, because the reply is compared with `registration` afterwards.
        request.push = registration;
        LocalCoreClient::Reply reply =
            co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
        const auto& authorization = reply.response.pushAuthorization;
        requireResponse(
            authorization.has_value() &&
            authorizationMatches(client.profile().connection, registration, *authorization));
        // Moves through `reply` because `authorization` is a const reference, and moving from that
        // would copy.
        co_return std::move(*reply.response.pushAuthorization);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> registerPush(LocalCoreClient& client,
                                           CorePushRegistration registration, Uuid commandID,
                                           ReservedHook authorizeDispatch) {
    LocalCoreRequest request("push.register", commandID);
    request.push = std::move(registration);
    co_return co_await sendCommand(client, std::move(request), std::move(authorizeDispatch));
}

// `beside` is held by reference, so the caller must keep it alive until this coroutine has run and
// copied its fields.
Awaitable<CorePendingCommand> registerLiveActivities(LocalCoreClient& client,
                                                     CoreLiveActivityTokens tokens,
                                                     const CorePushRegistration& beside,
                                                     Uuid commandID,
                                                     ReservedHook authorizeDispatch) {
    // Starts from an empty registration so that other fields of `beside`, such as its device key
    // and preferences, are not sent along.
    CorePushRegistration live;
    live.apnsToken = beside.apnsToken;
    live.topic = beside.topic;
    live.environment = beside.environment;
    live.preferences = kLiveActivityPreferences;
    live.liveActivity = std::move(tokens);
    LocalCoreRequest request("push.activity", commandID);
    request.push = std::move(live);
    co_return co_await sendCommand(client, std::move(request), std::move(authorizeDispatch));
}

Awaitable<CorePendingCommand> disablePush(LocalCoreClient& client, Uuid commandID,
                                          ReservedHook authorizeDispatch) {
    // The request carries only the operation and the id; no registration is attached.
    co_return co_await sendCommand(client, LocalCoreRequest("push.disable", commandID),
                                   std::move(authorizeDispatch));
}

} // namespace pelko::local_client::push
