// What a person types into a session: a line for a terminal, a message with its attachments for
// an agent, sent over the connection the session's status was just read on.

#include "core-client/local_client/local_core_sessions.h"
#include "core-client/protocol_error/local_core_error.h"
#include "core-client/sessions/core_session_error.h"
#include "core-storage/assets/asset_operations.h"
#include "core-storage/assets/asset_records.h"
#include "core-storage/database/core_conversation_database.h"
#include "core/attachments/asset_message.h"
#include "core/diagnostics/core_timing_span.h"
#include "core/text/unicode_text.h"

#include <algorithm>

namespace pelko::local_client::sessions {

using async::Awaitable;
using Receipt = LocalCoreClient::Receipt;
using Reply = LocalCoreClient::Reply;

namespace {

// Sends typed input to a session as a command reserved under the caller's id. `sendInput` reads
// the status first and lets the provider choose: a terminal gets a line, anything else takes the
// message path, which `message` enters directly. Text alone goes straight to the reserved send.
// With attachments the status is read, an ACP agent's host must first approve the message, and the
// digest and the binding tie the files to the command before it is sent.
constexpr std::string_view kMediaCapability = "acp_media_v1";

Awaitable<void> checkMessageOnStrand(LocalCoreClient& client, const std::string& text,
                                     const std::vector<CoreAssetDescriptor>& attachments,
                                     const CoreSessionTarget& target, const Uuid& commandID) {
    const CoreIdentity host = co_await client.connectOnStrand();
    Reply hello = co_await client.freshHello();
    const auto& words = hello.response.capabilities;
    // The host is compared in the form this client writes it: lower-case hexadecimal.
    const bool offersMedia =
        target.host == host && hello.response.host && *hello.response.host == host.text() &&
        words && std::find(words->begin(), words->end(), kMediaCapability) != words->end();
    if (!offersMedia)
        throw LocalCoreError::refused("ACPMediaUpgradeRequired");
    LocalCoreRequest request("session.message.check", Uuid::random());
    request.target = LocalCoreTarget(target);
    request.data = text;
    request.assets = asset_message::encode(attachments, target);
    request.commandID = commandID.string();
    Reply reply = co_await client.sendHandingOverOwnerProof(request, client.connectionGeneration());
    checkReplyTarget(reply.response, target);
    // Anything but an explicit true fails, so a reply that merely arrives for the right target
    // does not count as approval.
    if (reply.response.mediaChecked != true)
        throw LocalCoreError::wrongResponse();
}

// Agents that speak the Agent Client Protocol are named "acp" or "acp:" and the agent, in any
// case and with any white space around.
bool speaksACP(std::string_view provider) {
    std::string key(text::trimmingWhiteSpace(provider));
    // Folds ASCII letters only, independent of the locale. " ACP:Foo " becomes "acp:foo" and
    // matches, while "acpx" does not, as the prefix needs its colon.
    for (char& c : key)
        if (c >= 'A' && c <= 'Z')
            c = static_cast<char>(c - 'A' + 'a');
    return key == "acp" || key.starts_with("acp:");
}

// "session.message": the text alone, or with its attachments checked, digested together with
// the text and bound to the command inside its reservation, after the caller's hook.
Awaitable<CorePendingCommand>
sendMessageOnStrand(LocalCoreClient& client, std::string text, const CoreSessionTarget& target,
                    const std::vector<CoreAssetDescriptor>& attachments, const Uuid& commandID,
                    std::optional<LocalCoreDispatchPreparation> preparation,
                    ReservedHook onReserved) {
    // Encoded before the reservation, so a failure here leaves no reserved command behind.
    std::vector<std::string> assets = asset_message::encode(attachments, target);
    LocalCoreRequest request("session.message", commandID);
    request.target = LocalCoreTarget(target);
    request.data = text;
    if (attachments.empty()) {
        Receipt receipt = co_await client.sendReservedOnStrand(
            std::move(request), 0, std::nullopt, std::move(preparation), std::move(onReserved));
        co_return std::move(receipt.command);
    }

    // Reached only with attachments, so a plain text message costs no status read here.
    LocalCoreStatus current = co_await CoreTimingSpan::measureAsync(
        runtime_timing::Stage::statusBody, statusOnStrand(client, target));
    // Runs before the reservation under the same command id: when the host refuses, the error
    // leaves this function with nothing reserved. Other providers skip the check.
    if (speaksACP(current.provider))
        co_await checkMessageOnStrand(client, text, attachments, target, commandID);
    request.assets = std::move(assets);
    const auto sum = asset_message::digest(text, target, attachments);
    // The attachments are bound to the command right after its reservation; a refusal there
    // settles the command as failed before anything is sent.
    auto database = client.database();
    // The caller's hook runs first, and if it throws, nothing is bound. Text and attachments are
    // captured by value, so the hook does not depend on this function's variables.
    ReservedHook bind = [caller = std::move(onReserved), database, attachments,
                         text](const CorePendingCommand& command) -> Awaitable<void> {
        if (caller)
            co_await caller(command);
        // Capturing by reference is enough here, because the hook stays suspended until the
        // database job is done.
        co_await database->run([&](storage::CoreConversationDatabase& d) {
            storage::assets::bindAssetsToMessage(d, attachments, text, command);
        });
    };
    Receipt receipt = co_await client.sendReservedOnStrand(
        std::move(request), 0, Bytes(sum.begin(), sum.end()), std::move(preparation), bind);
    co_return std::move(receipt.command);
}

} // namespace

Awaitable<CorePendingCommand> sendInput(LocalCoreClient& client, std::string text,
                                        CoreSessionTarget target,
                                        std::vector<CoreAssetDescriptor> attachments,
                                        Uuid commandID, ReservedHook onReserved) {
    auto body = [&client, &text, &target, &attachments, &commandID,
                 &onReserved]() -> Awaitable<CorePendingCommand> {
        DispatchStatus read = co_await dispatchStatusOnStrand(client, target);
        // Compared exactly, unlike the ACP name: "Terminal" would take the message path.
        if (read.status.provider == "terminal") {
            // Thrown before a request is built, so no command is reserved for it.
            if (!attachments.empty())
                throw CoreSessionError(CoreSessionError::Case::terminalAttachments);
            // A terminal takes whole lines.
            if (!text.ends_with('\n'))
                text.push_back('\n');
            LocalCoreRequest request("session.input", commandID);
            request.target = LocalCoreTarget(target);
            request.data = text;
            // The size is taken after the newline was added: "ls" is sent as three bytes, and an
            // empty text as a single newline. The preparation from the status read is handed on,
            // tying this send to that read.
            Receipt receipt = co_await client.sendReservedOnStrand(
                std::move(request), text.size(), std::nullopt, std::move(read.preparation),
                std::move(onReserved));
            co_return std::move(receipt.command);
        }

        co_return co_await sendMessageOnStrand(client, std::move(text), target, attachments,
                                               commandID, std::move(read.preparation),
                                               std::move(onReserved));
    };
    co_return co_await client.onStrand(body);
}

Awaitable<CorePendingCommand> message(LocalCoreClient& client, std::string text,
                                      CoreSessionTarget target, Uuid commandID,
                                      std::vector<CoreAssetDescriptor> assets,
                                      ReservedHook authorizeDispatch) {
    auto body = [&client, &text, &target, &commandID, &assets,
                 &authorizeDispatch]() -> Awaitable<CorePendingCommand> {
        // No status is read beforehand, so there is no preparation to pass and no terminal test:
        // the text goes out as a message without an added newline.
        co_return co_await sendMessageOnStrand(client, std::move(text), target, assets, commandID,
                                               std::nullopt, std::move(authorizeDispatch));
    };
    co_return co_await CoreTimingSpan::measureAsync(runtime_timing::Stage::messageBody,
                                                    client.onStrand(body));
}

Awaitable<void> checkSessionMessage(LocalCoreClient& client, std::string text,
                                    std::vector<CoreAssetDescriptor> attachments,
                                    CoreSessionTarget target, Uuid commandID) {
    // A plain lambda that returns the check's awaitable; its references point at this coroutine's
    // parameters, which stay alive until the await below ends.
    auto body = [&client, &text, &attachments, &target, &commandID]() {
        return checkMessageOnStrand(client, text, attachments, target, commandID);
    };
    co_await client.onStrand(body);
}

} // namespace pelko::local_client::sessions
