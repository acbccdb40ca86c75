// Reads of one session: its status (plain, timed, bound to a connection generation, and for a
// following command), its state log and activity, and a fresh target for a new session.

#include "core-client/local_client/core_error_class.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/json/json_number_text.h"
#include "core/reachability/core_read_recovery.h"

namespace pelko {

using async::Awaitable;
using Stage = CoreRuntimeTiming::Stage;

namespace {

LocalCoreRequest statusRequest(const CoreSessionTarget& target) {
    LocalCoreRequest request("session.status", Uuid::random());
    request.target = LocalCoreTarget(target);
    return request;
}

// The records under "state_log", their numbers exactly as written.
std::vector<CoreVoiceJSON> stateLogRecords(ByteView body) {
    const std::string_view text(reinterpret_cast<const char*>(body.data()), body.size());
    const json::NumberTextDocument document = json::parseKeepingNumberText(text);
    json::ObjectReader reader(document.value);
    std::size_t index = 0;
    return reader.list("state_log", [&](const boost::json::value& value, const std::string&) {
        return CoreVoiceJSON::fromJSON(document, value, "/state_log/" + std::to_string(index++));
    });
}

} // namespace

// ---- Status ---------------------------------------------------------------------------------

Awaitable<LocalCoreStatus> LocalCoreClient::sessionStatus(CoreSessionTarget target) {
    auto body = [this, &target]() { return statusOnStrand(target); };
    co_return co_await hop(body);
}

Awaitable<LocalCoreStatus> LocalCoreClient::timedSessionStatus(CoreSessionTarget target) {
    auto body = [this, &target]() {
        return CoreTimingSpan::measureAsync(Stage::statusBody, statusOnStrand(target));
    };
    co_return co_await hop(body);
}

Awaitable<LocalCoreStatus> LocalCoreClient::statusOnStrand(const CoreSessionTarget& target) {
    Reply reply = co_await sendProvingOwner(statusRequest(target));
    co_return LocalCoreStatus::fromResponse(reply.response, target);
}

Awaitable<LocalCoreStatus> LocalCoreClient::sessionStatusInGeneration(CoreSessionTarget target,
                                                                      Uuid generation) {
    auto body = [this, &target, generation]() {
        return statusInGenerationOnStrand(target, generation);
    };
    co_return co_await hop(body);
}

Awaitable<LocalCoreStatus>
LocalCoreClient::statusInGenerationOnStrand(const CoreSessionTarget& target, Uuid generation) {
    Reply reply = co_await sendHandingOverOwnerProof(statusRequest(target), generation);
    co_return LocalCoreStatus::fromResponse(reply.response, target);
}

// ---- The read before a command --------------------------------------------------------------

Awaitable<LocalCoreClient::DispatchStatus>
LocalCoreClient::sessionStatusForDispatch(CoreSessionTarget target) {
    auto body = [this, &target]() { return dispatchStatusOnStrand(target); };
    co_return co_await hop(body);
}

Awaitable<LocalCoreClient::DispatchStatus>
LocalCoreClient::dispatchStatusOnStrand(const CoreSessionTarget& target) {
    // Local data is not erased while the session is read.
    auto lease = co_await connectionLease();
    const Uuid generation = connectionGeneration_;
    if (generationMoved(generation))
        throw LocalCoreError::disconnected();
    CoreReadRecovery recovery;
    if (socket_) {
        LocalCoreDispatchPreparation preparation{socket_, generation, target};
        std::exception_ptr failure;
        try {
            LocalCoreStatus status = co_await CoreTimingSpan::measureAsync(
                Stage::statusBody, statusInGenerationOnStrand(target, generation));
            checkPreparation(preparation, target);
            co_return DispatchStatus{std::move(status), std::move(preparation)};
        } catch (...) {
            // Kept for the recovery below, which rethrows it unless the read may be retried.
            failure = std::current_exception();
        }
        if (generationMoved(generation))
            throw LocalCoreError::disconnected();
        co_await async::throwIfCancelled();
        if (!recovery.mayRetry("session.status", errorClass(failure)))
            std::rethrow_exception(failure);
    }
    // Without a connection at the start there is one read only, after connecting.
    co_await async::throwIfCancelled();
    co_await connectOnStrand();
    if (generationMoved(generation) || !socket_)
        throw LocalCoreError::disconnected();
    LocalCoreDispatchPreparation preparation{socket_, generation, target};
    LocalCoreStatus status = co_await CoreTimingSpan::measureAsync(
        Stage::statusBody, statusInGenerationOnStrand(target, generation));
    checkPreparation(preparation, target);
    co_return DispatchStatus{std::move(status), std::move(preparation)};
}

// ---- State log and activity -----------------------------------------------------------------

Awaitable<std::vector<CoreVoiceJSON>> LocalCoreClient::sessionStateLog(CoreSessionTarget target) {
    auto body = [this, &target]() -> Awaitable<std::vector<CoreVoiceJSON>> {
        LocalCoreRequest request = statusRequest(target);
        request.stateLog = true;
        Reply reply = co_await sendProvingOwner(request);
        checkReplyTarget(reply.response, target);
        if (!reply.response.rawBody)
            throw LocalCoreError::wrongResponse();
        co_return stateLogRecords(*reply.response.rawBody);
    };
    co_return co_await hop(body);
}

Awaitable<std::vector<CoreVoiceJSON>> LocalCoreClient::sessionActivity(CoreSessionTarget target) {
    auto body = [this, &target]() -> Awaitable<std::vector<CoreVoiceJSON>> {
        LocalCoreRequest request("session.activity", Uuid::random());
        request.target = LocalCoreTarget(target);
        Reply reply = co_await sendProvingOwner(request);
        checkReplyTarget(reply.response, target);
        if (!reply.response.activity)
            throw LocalCoreError::wrongResponse();
        co_return std::move(*reply.response.activity);
    };
    co_return co_await hop(body);
}

// ---- New sessions ---------------------------------------------------------------------------

Awaitable<CoreSessionTarget> LocalCoreClient::newSessionTarget() {
    auto body = [this]() -> Awaitable<CoreSessionTarget> {
        if (!host_) {
            co_await connectOnStrand();
            if (!host_)
                throw LocalCoreError::disconnected();
        }
        const CoreIdentity session = CoreIdentity::random();
        const CoreIdentity incarnation = CoreIdentity::random();
        co_return CoreSessionTarget{*host_, session, incarnation};
    };
    co_return co_await hop(body);
}

} // namespace pelko
