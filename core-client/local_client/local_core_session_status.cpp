// Reads of one session: its status (plain, timed, bound to a connection generation, and for a
// following command), its state log and activity, and a fresh target for a new session.

#include "core-client/local_client/core_error_class.h"
#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/json/json_number_text.h"
#include "core/reachability/core_read_recovery.h"

namespace pelko::local_client::sessions {

using async::Awaitable;
using Reply = LocalCoreClient::Reply;
using Stage = runtime_timing::Stage;

namespace {

LocalCoreRequest statusRequest(const CoreSessionTarget& target) {
    LocalCoreRequest request("session.status", Uuid::random());
    request.target = LocalCoreTarget(target);
    return request;
}

// The records under "state_log", their numbers exactly as written.
std::vector<json::ExactValue> stateLogRecords(ByteView body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    const json::NumberTextDocument document = json::parseKeepingNumberText(text);
    json::ObjectReader reader(document.value);
    std::size_t index = 0;
    return reader.list("state_log", [&](const boost::json::value& value, const std::string&) {
        return json::ExactValue::fromJSON(document, value, "/state_log/" + std::to_string(index++));
    });
}

Awaitable<LocalCoreStatus> statusInGenerationOnStrand(LocalCoreClient& client,
                                                      const CoreSessionTarget& target,
                                                      Uuid generation) {
    Reply reply = co_await client.sendHandingOverOwnerProof(statusRequest(target), generation);
    co_return LocalCoreStatus::fromResponse(reply.response, target);
}

} // namespace

// ---- Status ---------------------------------------------------------------------------------
Awaitable<LocalCoreStatus> statusOnStrand(LocalCoreClient& client,
                                          const CoreSessionTarget& target) {
    Reply reply = co_await client.sendProvingOwner(statusRequest(target));
    co_return LocalCoreStatus::fromResponse(reply.response, target);
}

Awaitable<LocalCoreStatus> sessionStatus(LocalCoreClient& client, CoreSessionTarget target) {
    auto body = [&client, &target]() { return statusOnStrand(client, target); };
    co_return co_await client.onStrand(body);
}

Awaitable<LocalCoreStatus> timedSessionStatus(LocalCoreClient& client, CoreSessionTarget target) {
    auto body = [&client, &target]() {
        return CoreTimingSpan::measureAsync(Stage::statusBody, statusOnStrand(client, target));
    };
    co_return co_await client.onStrand(body);
}

Awaitable<LocalCoreStatus> sessionStatusInGeneration(LocalCoreClient& client,
                                                     CoreSessionTarget target, Uuid generation) {
    auto body = [&client, &target, generation]() {
        return statusInGenerationOnStrand(client, target, generation);
    };
    co_return co_await client.onStrand(body);
}

// ---- The read before a command --------------------------------------------------------------

Awaitable<DispatchStatus> dispatchStatusOnStrand(LocalCoreClient& client,
                                                 const CoreSessionTarget& target) {
    // Local data is not erased while the session is read.
    auto lease = co_await client.connectionLease();
    const Uuid generation = client.connectionGeneration();
    // One recovery for the whole read, whether or not a connection was there at the start: a
    // read that fails right after connecting may be sent once more like any other.
    CoreReadRecovery recovery;
    for (;;) {
        if (client.generationMoved(generation))
            throw LocalCoreError::disconnected();
        if (!client.connection()) {
            co_await async::throwIfCancelled();
            co_await client.connectOnStrand();
            if (client.generationMoved(generation) || !client.connection())
                throw LocalCoreError::disconnected();
        }
        LocalCoreDispatchPreparation preparation{client.connection(), generation, target};
        std::exception_ptr failure;
        try {
            LocalCoreStatus status = co_await CoreTimingSpan::measureAsync(
                Stage::statusBody, statusInGenerationOnStrand(client, target, generation));
            client.checkPreparation(preparation, target);
            co_return DispatchStatus{std::move(status), std::move(preparation)};
        } catch (...) {
            // Kept for the recovery below, which rethrows it unless the read may be retried.
            failure = std::current_exception();
        }
        if (client.generationMoved(generation))
            throw LocalCoreError::disconnected();
        co_await async::throwIfCancelled();
        if (!recovery.mayRetry("session.status", errorClass(failure)))
            std::rethrow_exception(failure);
    }
}

Awaitable<DispatchStatus> sessionStatusForDispatch(LocalCoreClient& client,
                                                   CoreSessionTarget target) {
    auto body = [&client, &target]() { return dispatchStatusOnStrand(client, target); };
    co_return co_await client.onStrand(body);
}

// ---- State log and activity -----------------------------------------------------------------

Awaitable<std::vector<json::ExactValue>> sessionStateLog(LocalCoreClient& client,
                                                         CoreSessionTarget target) {
    auto body = [&client, &target]() -> Awaitable<std::vector<json::ExactValue>> {
        LocalCoreRequest request = statusRequest(target);
        request.stateLog = true;
        Reply reply = co_await client.sendProvingOwner(request);
        checkReplyTarget(reply.response, target);
        if (!reply.response.rawBody)
            throw LocalCoreError::wrongResponse();
        co_return stateLogRecords(*reply.response.rawBody);
    };
    co_return co_await client.onStrand(body);
}

Awaitable<std::vector<json::ExactValue>> sessionActivity(LocalCoreClient& client,
                                                         CoreSessionTarget target) {
    auto body = [&client, &target]() -> Awaitable<std::vector<json::ExactValue>> {
        LocalCoreRequest request("session.activity", Uuid::random());
        request.target = LocalCoreTarget(target);
        Reply reply = co_await client.sendProvingOwner(request);
        checkReplyTarget(reply.response, target);
        if (!reply.response.activity)
            throw LocalCoreError::wrongResponse();
        co_return std::move(*reply.response.activity);
    };
    co_return co_await client.onStrand(body);
}

// ---- New sessions ---------------------------------------------------------------------------

Awaitable<CoreSessionTarget> newSessionTarget(LocalCoreClient& client) {
    auto body = [&client]() -> Awaitable<CoreSessionTarget> {
        if (!client.connectedHost()) {
            co_await client.connectOnStrand();
            if (!client.connectedHost())
                throw LocalCoreError::disconnected();
        }
        const CoreIdentity session = CoreIdentity::random();
        const CoreIdentity incarnation = CoreIdentity::random();
        co_return CoreSessionTarget{*client.connectedHost(), session, incarnation};
    };
    co_return co_await client.onStrand(body);
}

} // namespace pelko::local_client::sessions
