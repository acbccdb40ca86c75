#pragma once

// The share inbox: items (a text and up to eight files for one saved session) handed from a
// sender in one process to the client application in another, through a folder both reach. Each
// item is an envelope folder named by its id, written in a private staging folder and published
// with one rename; every read checks what it reads again. Every operation holds a lease of the
// privacy gate beside the inbox, so an erasure never runs in the middle of one, and an inbox made
// before an erasure refuses to work after it.
//
//   auto inbox = CoreShareInbox::appGroup();                  // storage without a container
//   auto envelope = inbox.submit(inbox.destinations()[0], "text", files);
//   for (const auto& waiting : inbox.envelopes()) {          // newest first
//       auto data = inbox.attachmentData(waiting);             // checked against the digests
//       inbox.remove(waiting);                                 // draftConflict when gone
//   }
//
// Synchronous, callable from any thread and from several processes at once. Submissions take a
// lock file beside the inbox around their count and their publishing rename, so two senders
// never leave more envelopes than a listing accepts.

#include "core-storage/privacy/core_privacy_gate.h"
#include "core-storage/share_inbox/share_records.h"

#include <exception>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string_view>
#include <vector>

namespace pelko::storage {

class CoreShareInbox {
  public:
    static constexpr std::string_view kAppGroup = "group.ai.vornhale.pelko";
    static constexpr std::string_view kInboxFolder = "CoreShareInbox";
    static constexpr std::string_view kPrivacyFolder = "PelkoPrivacy";
    static constexpr std::string_view kCatalogFile = "CoreShared/sessions.json";
    static constexpr std::string_view kEnvelopeFile = "candidate.json";
    static constexpr std::string_view kStagingPrefix = ".pending-";
    // An envelope folder being removed is renamed to this and its id first.
    static constexpr std::string_view kRemovingPrefix = ".removing-";

    static constexpr std::size_t kLongestText = 65'536;
    static constexpr std::size_t kMostFiles = 8;
    static constexpr std::uint64_t kMostFileBytes = 33'554'432;
    static constexpr std::size_t kMostEnvelopes = 32;
    static constexpr std::size_t kMostEntries = 63;
    static constexpr std::uint64_t kLongestEnvelope = 262'144;
    static constexpr std::uint64_t kLongestCatalog = 4'194'304;

    // An inbox on `directory`; never fails: a privacy failure is kept and thrown by every
    // operation.
    explicit CoreShareInbox(std::filesystem::path directory);

    // The inbox in the application group's container: `container` when given (a setting),
    // otherwise "group.ai.vornhale.pelko" in the user's XDG data folder. CoreDatabaseError
    // `storage` when there is no such folder. Nothing is created.
    static CoreShareInbox appGroup(const std::optional<std::filesystem::path>& container = {});
    static std::optional<std::filesystem::path> defaultContainer();

    const std::filesystem::path& directory() const { return directory_; }
    const CorePrivacyGate& privacyGate() const { return privacyGate_; }

    // The catalog's sessions in file order; none without a catalog file.
    std::vector<CoreShareDestination> destinations() const;
    CoreShareEnvelope submit(const CoreShareDestination& destination, std::string_view text,
                             const std::vector<CoreShareFile>& files) const;
    // The waiting envelopes, newest first.
    std::vector<CoreShareEnvelope> envelopes() const;
    // The envelope's files in attachment order, each checked against its descriptor.
    std::vector<Bytes> attachmentData(const CoreShareEnvelope& envelope) const;
    void remove(const CoreShareEnvelope& envelope) const;

    // Runs with the name of each step a test may stop at ("remove.hidden": the envelope's folder
    // renamed away, not yet deleted; "remove.deleting": its `candidate.json` deleted, the rest
    // not yet; "submit.counted": the count passed, under the lock).
    void setStepHookForTesting(std::function<void(std::string_view)> hook);

  private:
    std::unique_ptr<CorePrivacyLease> acquireLease() const;
    void prepareDirectory() const;
    CoreShareEnvelope readEnvelope(const std::filesystem::path& folder) const;
    void step(std::string_view name) const;

    std::filesystem::path directory_;
    CorePrivacyGate privacyGate_;
    std::optional<Uuid> privacyEpoch_;
    std::exception_ptr privacyFailure_;
    std::shared_ptr<std::function<void(std::string_view)>> stepHook_;
};

} // namespace pelko::storage
