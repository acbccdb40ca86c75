// The composer's attachments: files attached from this device, staged and uploaded at once,
// resumed uploads, discards and files the host imports. Attaches and uploads may overlap one
// another and a send, so each undoes exactly its own share of the counts on every path: one
// step of `stagingAttachments`, and the one identifier it put into `uploading`.

#include "core-client/session_controller/core_session_composer_attachments.h"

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

local_client::assets::AssetProgress CoreSessionAttachments::uploadProgressReporter(Controller& c) {
    std::weak_ptr<CoreSessionController> weak = c.weak_from_this();
    return [weak, main = c.main_](const CoreAssetRecord& record) -> Awaitable<void> {
        auto show = [&weak, &record]() -> Awaitable<void> {
            // A report that comes after the controller is gone finds nothing to lock and is
            // dropped.
            if (const auto self = weak.lock())
                updateUploadProgress(*self, record);
            co_return;
        };
        co_await async::runOn(main, show);
    };
}

void CoreSessionAttachments::updateUploadProgress(Controller& c, const CoreAssetRecord& record) {
    // A report can arrive after endUpload has removed the identifier. Without this check it would
    // put back a progress entry that no upload is left to erase.
    if (!record.transfer || !c.state_.uploading.contains(record.assetID))
        return;
    const CoreAssetTransfer& transfer = *record.transfer;
    // Exactly 1'048'576 bytes still shows nothing. This also keeps a size of zero away from the
    // division below.
    if (transfer.size <= kProgressShownAbove)
        return;
    auto progress = c.state_.uploadProgress;
    // An offset of 3'145'728 in a file of 4'194'304 bytes gives 0.75; an offset beyond the size is
    // held at 1.0.
    progress[record.assetID] =
        std::min(1.0, static_cast<double>(transfer.offset) / static_cast<double>(transfer.size));
    c.set(&State::uploadProgress, std::move(progress));
}

// Works on fresh copies with no suspension before they are set, so the entries of other uploads
// survive. Erasing an absent key does nothing, which covers small files that never had a progress
// entry.
void CoreSessionAttachments::endUpload(Controller& c, const CoreIdentity& assetID) {
    auto uploading = c.state_.uploading;
    uploading.erase(assetID);
    c.set(&State::uploading, std::move(uploading));
    auto progress = c.state_.uploadProgress;
    progress.erase(assetID);
    c.set(&State::uploadProgress, std::move(progress));
}

Awaitable<void> CoreSessionAttachments::attach(Controller& c, Bytes content, std::string name,
                                               std::string mime) {
    if (!c.state_.canControl)
        co_return;
    auto self = c.shared_from_this();
    c.setError(std::nullopt);
    // Covers the whole attach, upload included, so hasActiveMutation counts it as busy from here
    // until the last line lowers the count.
    c.set(&State::stagingAttachments, c.state_.stagingAttachments + 1);

    // Stays empty if staging, listing or the presentation check fails; endUpload is then skipped,
    // as no identifier was entered.
    std::optional<CoreIdentity> uploaded;
    auto steps = [&]() -> Awaitable<void> {
        const CoreAssetRecord staged =
            co_await c.session_->stage(std::move(content), std::move(name), std::move(mime));
        auto listed = co_await c.session_->attachments();
        // Released meanwhile: the stored record stays, and nothing is shown or sent.
        co_await c.checkStillPresented();
        c.set(&State::attachments, std::move(listed));
        // Copied only now, after the awaits: a copy taken earlier would drop an identifier that an
        // overlapping upload added since.
        auto uploading = c.state_.uploading;
        uploading.insert(staged.assetID);
        c.set(&State::uploading, std::move(uploading));
        uploaded = staged.assetID;
        const auto progress = uploadProgressReporter(c);
        (void)co_await c.session_->upload(staged, progress);
        co_await c.refreshReceipts();
    };
    // The failure comes back as a value, a cancellation too, so the cleanup below also follows an
    // attach that was cut short.
    const auto failure = co_await async::failureOf(steps, CancellationIs::returned);
    co_await c.showFailure(failure);
    if (uploaded)
        endUpload(c, *uploaded);
    // Lowers the count as it is now, not as it was at the start. Two overlapping attaches take it
    // from 2 to 1 to 0, whichever ends first.
    c.set(&State::stagingAttachments, c.state_.stagingAttachments - 1);
}

Awaitable<void> CoreSessionAttachments::resumeAttachment(Controller& c, CoreIdentity assetID) {
    // One upload for each identifier: were a second let in, the first to end would erase the entry
    // while the other still ran.
    if (!c.state_.canControl || c.state_.uploading.contains(assetID))
        co_return;
    // The caller passes only a reference, so this keeps the controller alive across the awaits.
    auto self = c.shared_from_this();
    c.setError(std::nullopt);
    auto uploading = c.state_.uploading;
    uploading.insert(assetID);
    c.set(&State::uploading, std::move(uploading));

    auto steps = [&]() -> Awaitable<void> {
        const auto progress = uploadProgressReporter(c);
        (void)co_await c.session_->resumeAttachment(assetID, progress);
        co_await c.refreshReceipts();
    };
    const auto failure = co_await async::failureOf(steps, CancellationIs::returned);
    co_await c.showFailure(failure);
    endUpload(c, assetID);
}

Awaitable<void> CoreSessionAttachments::discardAttachment(Controller& c, CoreIdentity assetID,
                                                          bool checking) {
    if (!c.state_.canControl || c.state_.isSending)
        co_return;
    auto self = c.shared_from_this();
    c.set(&State::isSending, true);
    c.setError(std::nullopt);

    auto steps = [&]() -> Awaitable<void> {
        // Two statements: g++ 12 destroys the temporary of a co_await inside a conditional
        // expression twice.
        std::optional<CoreAssetRecord> record;
        // Holds a value once either call has returned; if the call throws, the lines after it are
        // not reached.
        if (checking)
            record = co_await c.session_->checkAttachmentDiscard(assetID);
        else
            record = co_await c.session_->discardAttachment(assetID);
        // Done before the discard is judged, so the receipts are up to date even when it turns out
        // to be refused.
        co_await c.refreshReceipts();
        if (!record->discardedAt)
            throw CoreAssetError(CoreAssetErrorCase::discardRefused);
    };
    const auto failure = co_await async::failureOf(steps, CancellationIs::returned);
    co_await c.showFailure(failure);
    c.set(&State::isSending, false);
}

Awaitable<void> CoreSessionAttachments::importAttachment(Controller& c, std::string source) {
    if (!c.state_.canControl || c.state_.presentationReleased || c.state_.isSending)
        co_return;
    auto self = c.shared_from_this();
    c.set(&State::isSending, true);
    c.setError(std::nullopt);
    // Made once for the call, outside the steps, which only refer to it.
    const Uuid commandID = Uuid::random();

    auto steps = [&]() -> Awaitable<void> {
        (void)co_await c.session_->importAttachment(std::move(source), commandID);
        co_await c.refreshReceipts();
    };
    // As with a discard, the failure is returned rather than thrown, so isSending is lowered after
    // a cancelled import too.
    const auto failure = co_await async::failureOf(steps, CancellationIs::returned);
    co_await c.showFailure(failure);
    c.set(&State::isSending, false);
}

} // namespace pelko
