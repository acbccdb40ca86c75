// The owner's confirmation of a request the host holds for the owner: the resend under a
// confirmation value, the wait with its prompt, and the withdrawal when the wait ends otherwise.

#include "core-client/local_client/core_error_class.h"
#include "core-client/local_client/local_core_client.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core/async/cancellation.h"
#include "core/bytes/byte_helpers.h"
#include "core/diagnostics/pelko_log.h"
#include "core/reachability/core_read_recovery.h"

#include <boost/asio/this_coro.hpp>

namespace pelko {

namespace asio = async::asio;
using async::Awaitable;
using namespace std::chrono_literals;

namespace {

constexpr std::uint32_t kLongPollMilliseconds = 3000;
constexpr auto kQuickReply = 200ms;
constexpr auto kPauseAfterQuickReply = 500ms;

bool refusedWith(const std::exception_ptr& error, std::string_view code, bool prefix = false) {
    try {
        std::rethrow_exception(error);
    } catch (const LocalCoreError& e) {
        if (e.errorCase() != LocalCoreError::Case::refused)
            return false;
        return prefix ? e.refusalCode().starts_with(code) : e.refusalCode() == code;
    } catch (...) {
        // Only classifies: any other error is no such refusal; the caller keeps it.
        return false;
    }
}

bool isCancellation(const std::exception_ptr& error) {
    try {
        std::rethrow_exception(error);
    } catch (const Cancelled&) {
        return true;
    } catch (...) {
        // Only classifies: any other error is no cancellation; the caller keeps it.
        return false;
    }
}

std::string confirmationValue() {
    std::uint8_t bytes[16];
    coreFillRandom(bytes, sizeof bytes);
    return coreHexString(bytes, sizeof bytes);
}

} // namespace

Awaitable<void> LocalCoreClient::setOwnerPrompt(CoreOwnerPrompt prompt) {
    auto body = [this, &prompt]() -> Awaitable<void> {
        ownerPrompt_ = std::move(prompt);
        co_return;
    };
    co_await hop(body);
}

Awaitable<LocalCoreClient::Reply>
LocalCoreClient::sendWithOwnerConfirmation(LocalCoreRequest request, Uuid generation,
                                           std::optional<LocalCoreDispatchPreparation> preparation,
                                           CoreOwnerPrompt prompt) {
    auto body = [this, &request, generation, &preparation, &prompt]() {
        return sendWithOwnerConfirmationOnStrand(std::move(request), generation,
                                                 std::move(preparation), std::move(prompt));
    };
    co_return co_await hop(body);
}

Awaitable<LocalCoreClient::Reply> LocalCoreClient::sendWithOwnerConfirmationOnStrand(
    LocalCoreRequest request, Uuid generation,
    std::optional<LocalCoreDispatchPreparation> preparation, CoreOwnerPrompt prompt) {
    const std::string value = confirmationValue();
    LocalCoreRequest attached = request;
    attached.attachOwnerConfirmation(value);
    try {
        co_return co_await sendRequest(attached, generation, false, preparation);
    } catch (...) {
        // Rethrown unless the host asks for the owner's confirmation.
        if (!refusedWith(std::current_exception(), "OwnerConfirmationRequired"))
            throw;
    }
    std::exception_ptr waitFailure;
    try {
        co_await waitForOwnerConfirmation(value, generation, prompt);
    } catch (...) {
        // Kept so the prompt hears of the end before the failure is rethrown.
        waitFailure = std::current_exception();
    }
    if (!waitFailure) {
        co_await prompt(CoreOwnerConfirmationEvent::confirmed());
        co_return co_await sendRequest(attached, generation, false, preparation);
    }
    // The host's own verdict on the confirmation stands; nothing is left to withdraw.
    if (refusedWith(waitFailure, "OwnerConfirmation", true))
        std::rethrow_exception(waitFailure);
    pelko_log::logFailure(pelko_log::host(), "owner confirmation wait", waitFailure);
    // A task of its own, so the caller's cancellation does not stop the withdrawal.
    auto self = shared_from_this();
    auto withdraw = [self, value]() { return self->withdrawOwnerConfirmation(value); };
    auto task = async::spawnTask(strand(), async::emptyContext(), withdraw);
    // The caller waits for the withdrawal even when it was cancelled itself: its cancellation
    // is noted, then cleared, since a cancelled coroutine cannot await anything.
    asio::cancellation_state state = co_await asio::this_coro::cancellation_state;
    const bool callerCancelled = state.cancelled() != asio::cancellation_type::none;
    co_await asio::this_coro::reset_cancellation_state();
    co_await task.result();
    if (isCancellation(waitFailure) || callerCancelled)
        throw LocalCoreError::refused("OwnerConfirmationWithdrawn");
    throw LocalCoreError::refused("OwnerConfirmationInterrupted");
}

Awaitable<LocalCoreClient::Reply>
LocalCoreClient::sendHandingOverOwnerProof(const LocalCoreRequest& request, Uuid generation,
                                           std::optional<LocalCoreDispatchPreparation> preparation,
                                           Lease lease) {
    try {
        co_return co_await sendRequest(request, generation, false, preparation, lease);
    } catch (const LocalCoreError& e) {
        const bool handOver = e.errorCase() == LocalCoreError::Case::refused &&
                              e.refusalCode() == "OwnerProofRequired" && ownerPrompt_ &&
                              !request.ownerConfirmation;
        if (!handOver)
            throw;
    }
    co_return co_await sendWithOwnerConfirmationOnStrand(request, generation, preparation,
                                                         ownerPrompt_);
}

Awaitable<LocalCoreClient::Reply> LocalCoreClient::sendProvingOwner(LocalCoreRequest request) {
    auto body = [this, &request]() -> Awaitable<Reply> {
        const Uuid generation = connectionGeneration_;
        CoreReadRecovery recovery;
        for (;;) {
            std::exception_ptr failure;
            std::optional<Reply> reply;
            try {
                reply = co_await sendHandingOverOwnerProof(request, generation);
            } catch (...) {
                // Kept for the recovery below, which rethrows it unless the read may be retried.
                failure = std::current_exception();
            }
            if (generationMoved(generation))
                throw LocalCoreError::disconnected();
            co_await async::throwIfCancelled();
            if (!failure)
                co_return std::move(*reply);
            // Throws the vocabulary's NoiseError for a method it does not know.
            if (!recovery.mayRetry(request.operation, errorClass(failure)))
                std::rethrow_exception(failure);
        }
    };
    co_return co_await hop(body);
}

Awaitable<LocalCoreClient::Reply> LocalCoreClient::sendReadingOwnerProof(LocalCoreRequest request) {
    auto body = [this, &request]() {
        return sendHandingOverOwnerProof(request, connectionGeneration_);
    };
    co_return co_await hop(body);
}

Awaitable<std::optional<CoreIdentity>> LocalCoreClient::knownHost() {
    return turn([](LocalCoreClient& client) { return client.host_; });
}

Awaitable<void> LocalCoreClient::waitForOwnerConfirmation(std::string value, Uuid generation,
                                                          CoreOwnerPrompt prompt) {
    bool prompted = false;
    for (;;) {
        co_await async::throwIfCancelled();
        LocalCoreRequest poll("owner.confirmation.wait", Uuid::random());
        poll.ownerConfirmation = value;
        if (prompted)
            poll.waitMilliseconds = kLongPollMilliseconds;
        const auto sent = clock_->now();
        Reply reply = co_await sendRequest(poll, generation);
        const auto& state = reply.response.state;
        if (state && (*state == "confirmed" || *state == "used"))
            co_return;
        if (!state || *state != "pending")
            throw LocalCoreError::wrongResponse();
        if (!prompted) {
            const auto& phrase = reply.response.phrase;
            if (!phrase || phrase->empty())
                throw LocalCoreError::wrongResponse();
            co_await prompt(
                CoreOwnerConfirmationEvent::waiting(*phrase, reply.response.expiresIn.value_or(0)));
            co_await async::throwIfCancelled();
            prompted = true;
            continue;
        }
        // A host that answers at once is not asked again sooner than the pause.
        if (clock_->now() - sent < kQuickReply) {
            co_await clock_->sleep(kPauseAfterQuickReply);
            co_await async::throwIfCancelled();
        }
    }
}

Awaitable<void> LocalCoreClient::withdrawOwnerConfirmation(std::string value) {
    std::shared_ptr<LocalCoreClient> fresh;
    try {
        fresh = make(strand().get_inner_executor(), profile_, database_, connector_);
    } catch (...) {
        // A detached withdrawal's boundary: its failure is logged, nobody waits for it.
        pelko_log::logFailure(pelko_log::host(), "owner confirmation withdraw",
                              std::current_exception());
        co_return;
    }
    try {
        LocalCoreRequest decline("owner.confirmation.decline", Uuid::random());
        decline.ownerConfirmation = value;
        co_await fresh->sendRequest(decline);
    } catch (...) {
        // A detached withdrawal's boundary: its failure is logged, nobody waits for it.
        pelko_log::logFailure(pelko_log::host(), "owner confirmation withdraw",
                              std::current_exception());
    }
    try {
        co_await fresh->disconnect();
    } catch (...) {
        // A detached withdrawal's boundary: its failure is logged, nobody waits for it.
        pelko_log::logFailure(pelko_log::host(), "owner confirmation withdraw",
                              std::current_exception());
    }
}

} // namespace pelko
