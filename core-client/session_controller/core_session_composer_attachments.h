#pragma once

// A session controller's composer attachments: files attached from this device, staged and
// uploaded at once, resumed uploads, discards and files the host imports. None throws: a failure
// becomes the error line, followed by the note, and nothing happens while this device may not
// control the session. Attaching and resuming run beside a send and beside each other, each
// counting and keying only its own share of `stagingAttachments` and `uploading`; discarding and
// importing take the in-flight guard. Confined to the controller's main executor.
//
//   co_await CoreSessionAttachments::attach(*controller, bytes, "plan.txt", "text/plain");
//   co_await CoreSessionAttachments::discardAttachment(*controller, assetID, false);

#include "core-client/local_client/local_core_assets.h"
#include "core-client/session_controller/core_session_controller.h"
#include "core/async/task.h"
#include "core/attachments/asset_record.h"

#include <string>

namespace pelko {

struct CoreSessionAttachments {
    using Controller = CoreSessionController;
    using State = CoreSessionController::State;

    static async::Awaitable<void> attach(Controller& c, Bytes content, std::string name,
                                         std::string mime);
    // Nothing while an upload of the attachment runs.
    static async::Awaitable<void> resumeAttachment(Controller& c, CoreIdentity assetID);
    // With `checking`, settles a discard sent before from its receipt instead of sending one; a
    // record that comes back without its discard time is CoreAssetError discardRefused.
    static async::Awaitable<void> discardAttachment(Controller& c, CoreIdentity assetID,
                                                    bool checking);
    // Has the host import the file it holds at `source`.
    static async::Awaitable<void> importAttachment(Controller& c, std::string source);
    // Shows how far an upload of this controller has come, for files over 1 MiB only.
    static void updateUploadProgress(Controller& c, const CoreAssetRecord& record);

  private:
    // The progress callback of this controller's uploads: it holds the controller weakly and
    // reaches it on the main executor for each report.
    static local_client::assets::AssetProgress uploadProgressReporter(Controller& c);
    // The end of one upload of `assetID`, on every path.
    static void endUpload(Controller& c, const CoreIdentity& assetID);
};

} // namespace pelko
