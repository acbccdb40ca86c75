// The composer's attachments: files attached from this device, staged and uploaded at once,
// resumed uploads, discards and files the host imports. Attaches and uploads may overlap one
// another and a send, so each undoes exactly its own share of the counts on every path: one
// step of `stagingAttachments`, and the one identifier it put into `uploading`.

#include "core-client/session_controller/core_session_controller.h"
#include "core/async/cancellation.h"
#include "core/async/failure_of.h"
#include "core/async/run_on.h"
#include "core/attachments/asset_error.h"

#include <algorithm>
#include <utility>

namespace pelko {

using async::Awaitable;
using async::CancellationIs;

namespace {

// Uploads of this size or less end too soon for their progress to be worth showing.
constexpr std::uint64_t kProgressShownAbove = 1'048'576;

} // namespace

local_client::assets::AssetProgress CoreSessionController::uploadProgressReporter() {
    std::weak_ptr<CoreSessionController> weak = weak_from_this();
    return [weak, main = main_](const CoreAssetRecord& record) -> Awaitable<void> {
        auto show = [&weak, &record]() -> Awaitable<void> {
            if (const auto self = weak.lock())
                self->updateUploadProgress(record);
            co_return;
        };
        co_await async::runOn(main, show);
    };
}

void CoreSessionController::updateUploadProgress(const CoreAssetRecord& record) {
    if (!record.transfer || !state_.uploading.contains(record.assetID))
        return;
    const CoreAssetTransfer& transfer = *record.transfer;
    if (transfer.size <= kProgressShownAbove)
        return;
    auto progress = state_.uploadProgress;
    progress[record.assetID] =
        std::min(1.0, static_cast<double>(transfer.offset) / static_cast<double>(transfer.size));
    set(&State::uploadProgress, std::move(progress));
}

void CoreSessionController::endUpload(const CoreIdentity& assetID) {
    auto uploading = state_.uploading;
    uploading.erase(assetID);
    set(&State::uploading, std::move(uploading));
    auto progress = state_.uploadProgress;
    progress.erase(assetID);
    set(&State::uploadProgress, std::move(progress));
}

Awaitable<void> CoreSessionController::attach(Bytes content, std::string name, std::string mime) {
    if (!state_.canControl)
        co_return;
    auto self = shared_from_this();
    setError(std::nullopt);
    set(&State::stagingAttachments, state_.stagingAttachments + 1);

    std::optional<CoreIdentity> uploaded;
    auto steps = [&]() -> Awaitable<void> {
        const CoreAssetRecord staged =
            co_await session_->stage(std::move(content), std::move(name), std::move(mime));
        auto listed = co_await session_->attachments();
        // Released meanwhile: the stored record stays, and nothing is shown or sent.
        co_await checkStillPresented();
        set(&State::attachments, std::move(listed));
        auto uploading = state_.uploading;
        uploading.insert(staged.assetID);
        set(&State::uploading, std::move(uploading));
        uploaded = staged.assetID;
        const auto progress = uploadProgressReporter();
        (void)co_await session_->upload(staged, progress);
        co_await refreshReceipts();
    };
    const auto failure = co_await async::failureOf(steps, CancellationIs::returned);
    co_await showFailure(failure);
    if (uploaded)
        endUpload(*uploaded);
    set(&State::stagingAttachments, state_.stagingAttachments - 1);
}

Awaitable<void> CoreSessionController::resumeAttachment(CoreIdentity assetID) {
    if (!state_.canControl || state_.uploading.contains(assetID))
        co_return;
    auto self = shared_from_this();
    setError(std::nullopt);
    auto uploading = state_.uploading;
    uploading.insert(assetID);
    set(&State::uploading, std::move(uploading));

    auto steps = [&]() -> Awaitable<void> {
        const auto progress = uploadProgressReporter();
        (void)co_await session_->resumeAttachment(assetID, progress);
        co_await refreshReceipts();
    };
    const auto failure = co_await async::failureOf(steps, CancellationIs::returned);
    co_await showFailure(failure);
    endUpload(assetID);
}

Awaitable<void> CoreSessionController::discardAttachment(CoreIdentity assetID, bool checking) {
    if (!state_.canControl || state_.isSending)
        co_return;
    auto self = shared_from_this();
    set(&State::isSending, true);
    setError(std::nullopt);

    auto steps = [&]() -> Awaitable<void> {
        // Two statements: g++ 12 destroys the temporary of a co_await inside a conditional
        // expression twice.
        std::optional<CoreAssetRecord> record;
        if (checking)
            record = co_await session_->checkAttachmentDiscard(assetID);
        else
            record = co_await session_->discardAttachment(assetID);
        co_await refreshReceipts();
        if (!record->discardedAt)
            throw CoreAssetError(CoreAssetErrorCase::discardRefused);
    };
    const auto failure = co_await async::failureOf(steps, CancellationIs::returned);
    co_await showFailure(failure);
    set(&State::isSending, false);
}

Awaitable<void> CoreSessionController::importAttachment(std::string source) {
    if (!state_.canControl || state_.presentationReleased || state_.isSending)
        co_return;
    auto self = shared_from_this();
    set(&State::isSending, true);
    setError(std::nullopt);
    const Uuid commandID = Uuid::random();

    auto steps = [&]() -> Awaitable<void> {
        (void)co_await session_->importAttachment(std::move(source), commandID);
        co_await refreshReceipts();
    };
    const auto failure = co_await async::failureOf(steps, CancellationIs::returned);
    co_await showFailure(failure);
    set(&State::isSending, false);
}

} // namespace pelko
