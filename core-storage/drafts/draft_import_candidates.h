#pragma once

// Draft import candidates: text, and up to eight files, that reached this device from outside the
// composer (shared in, transferred, typed into a notification, handed off) and wait to be applied
// to one session's draft or dismissed. The records, their JSON and their checks, and the
// statements of `draft_import_candidates` and `draft_import_files`, which run inside the scope
// the caller holds.

#include "core-storage/sqlite/core_sqlite.h"
#include "core/attachments/asset_descriptor.h"
#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/identity/core_identity.h"
#include "core/json/json_values.h"
#include "core/push/core_push_notice.h"

#include <boost/json/object.hpp>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko::storage {

// What shows that a reply answers one push notice: the sealed notice as it was delivered, and the
// notice's identifiers. Its form is checked here; the caller authenticated the notice before.
struct CoreNotificationReplyEvidence {
    static constexpr std::size_t kLongestSealed = 408;

    std::string sealed; // unpadded base64url of the sealed record
    Bytes noticeID;     // the notice's dedupID, 32 bytes
    std::uint64_t attentionID = 0;
    std::uint64_t sequence = 0;

    // The evidence of a reply to `notice` delivered as `sealed`.
    static CoreNotificationReplyEvidence of(std::string sealed, const CorePushNotice& notice);
    // `invalidValue` for a `sealed` over 408 bytes, not base64url or not its canonical unpadded
    // form, a notice id of another length than 32 or a zero attention id or sequence; then the
    // decoded bytes must be a push notice record (CorePushError otherwise).
    void validate() const;

    // The id of the candidate a reply becomes: the first 16 bytes of SHA-256 of
    // "pelko-notification-reply-v1", 0, `sealed`, 0 and the text, taken as they are.
    static Uuid replyCandidateID(std::string_view sealed, std::string_view text);

    boost::json::object toJSON() const;
    static CoreNotificationReplyEvidence fromJSON(const boost::json::value& value,
                                                  std::string_view path);

    friend bool operator==(const CoreNotificationReplyEvidence&,
                           const CoreNotificationReplyEvidence&) = default;
};

struct CoreDraftImportCandidate {
    enum class Namespace : std::uint8_t { share = 0, transfer = 1, notification = 2, handoff = 3 };
    enum class State : std::uint8_t { review = 0, applied = 1, dismissed = 2 };
    enum class Mode : std::uint8_t { append = 0, replace = 1 };

    static constexpr std::size_t kLongestText = 65'536;
    static constexpr std::size_t kLongestSourceLabel = 240;
    static constexpr std::size_t kLongestBaseRevision = 128;
    static constexpr std::size_t kMostAttachments = 8;
    static constexpr std::uint64_t kMostFileBytes = 33'554'432;

    // `namespace` in the stored record; the word is taken in C++.
    Namespace nameSpace = Namespace::share;
    Uuid id;
    CoreSessionTarget target;
    std::string text;
    std::string sourceLabel;
    Bytes baseRevision;
    std::vector<CoreAssetDescriptor> attachments;
    json::Date createdAt;
    std::optional<CoreNotificationReplyEvidence> notification;
    State state = State::review;

    static std::string_view rawOf(Namespace value);
    static std::string_view rawOf(State value);

    // "share:" and the id's upper-case text, and so on for each namespace.
    std::string key() const;
    // The revision the staged text is kept under in Draft History: the namespace's raw value
    // followed directly by the id's upper-case text.
    Bytes stagedRevision() const;

    // Every field but `baseRevision` and `state`: whether a second offer is the same offer.
    bool sameContent(const CoreDraftImportCandidate& other) const;

    // The first failure, in this order: limits (`invalidValue`), repeated asset ids, another
    // target's attachment, nothing carried, evidence that does not match the namespace (all
    // `invalidValue`), the evidence's own check and each descriptor's check (their errors).
    void validate() const;

    // The stored record: JSON with the fields' names as keys.
    Bytes encode() const;
    // Every key but "notification" is required; a record that does not decode is `storage`.
    static CoreDraftImportCandidate decode(ByteView record);

    friend bool operator==(const CoreDraftImportCandidate&,
                           const CoreDraftImportCandidate&) = default;
};

// One page of candidates, newest first; `nextBefore` is the row id of the last item when more
// may follow.
struct CoreDraftImportPage {
    static constexpr std::size_t kMostItems = 32;
    static constexpr std::uint64_t kMostRecordBytes = 524'288;

    std::vector<CoreDraftImportCandidate> items;
    std::optional<std::uint64_t> nextBefore;

    friend bool operator==(const CoreDraftImportPage&, const CoreDraftImportPage&) = default;
};

namespace draft_imports {

// The stored candidate, decoded and validated; `storage` when it sits under another key.
std::optional<CoreDraftImportCandidate>
candidate(CoreSQLite& database, CoreDraftImportCandidate::Namespace nameSpace, const Uuid& id);
// Inside the caller's write transaction.
void write(CoreSQLite& database, const CoreDraftImportCandidate& candidate);
void addFile(CoreSQLite& database, const CoreDraftImportCandidate& candidate,
             const CoreIdentity& asset, ByteView data);
std::optional<Bytes> file(CoreSQLite& database, const CoreDraftImportCandidate& candidate,
                          const CoreIdentity& asset);
void dropFiles(CoreSQLite& database, const CoreDraftImportCandidate& candidate);
// Whether the session's revision was sent (retired) or is claimed by a send.
bool revisionSent(CoreSQLite& database, ByteView draftTarget, ByteView revision);
bool revisionClaimed(CoreSQLite& database, ByteView draftTarget, ByteView revision);

// Candidates of every namespace and state, newest first, at most 32 and 512 KiB of records;
// `invalidValue` for a `before` of 0.
CoreDraftImportPage page(CoreSQLite& database, const std::optional<CoreSessionTarget>& target,
                         std::optional<std::uint64_t> before);

} // namespace draft_imports

} // namespace pelko::storage
