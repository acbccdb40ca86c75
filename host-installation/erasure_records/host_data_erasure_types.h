#pragma once

// The values a reviewed erasure of a stopped host's data carries between the daemon's
// `state-data` answers, the erasure controller and the review journal, and `validate`, the rule
// that ties a daemon record to the saved operation that asked for it.
//
// Two JSON forms: the daemon form (read only) has snake_case keys, converted to lower camel case
// (json::camelCaseKeys) before matching; the saved form uses the field names, and is written pretty
// with sorted keys. In both, an absent key and a null read as an absent optional, unknown keys are
// ignored, and any other fault throws the JSON layer's JsonError unchanged.
//
//   auto record = HostDataErasureRecord::fromDaemonJSON(json::parse(answer));
//   validate(record, intent.id, intent.stateDirectory);   // HostServiceError::invalid
//   std::string file = json::write(intent.toJSON(), json::WriteOptions::prettySorted());

#include "core/base/bytes.h"
#include "core/base/uuid.h"
#include "core/json/json_values.h"

#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

namespace pelko {

// True when `text` is exactly 2 x `byteCount` lower-case hexadecimal digits.
bool isLowercaseHex(std::string_view text, std::size_t byteCount);

struct HostDataCounts {
    std::uint64_t sessions = 0;
    std::uint64_t receipts = 0;
    std::uint64_t unresolvedReceipts = 0;
    std::uint64_t pairedDevices = 0;
    std::uint64_t attachments = 0;

    static HostDataCounts fromJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostDataCounts&, const HostDataCounts&) = default;
};

struct HostDataInspection {
    std::int64_t version = 0;
    std::string stateDirectory;
    std::string host;
    std::string publicKey;
    bool clean = false;
    HostDataCounts counts;

    static HostDataInspection fromJSON(const boost::json::value& value);
    static HostDataInspection fromDaemonJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostDataInspection& a, const HostDataInspection& b);
};

struct RetainedWorkspaces {
    std::uint64_t device = 0;
    std::uint64_t inode = 0;
    std::uint64_t checkouts = 0;

    static RetainedWorkspaces fromJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const RetainedWorkspaces&, const RetainedWorkspaces&) = default;
};

struct HostDataReview {
    std::string operationId;
    std::string host;
    std::string publicKey;
    std::string stateDirectory;
    std::uint64_t directoryDevice = 0;
    std::uint64_t directoryInode = 0;
    std::string launchGeneration;
    HostDataCounts counts;
    std::uint64_t files = 0;
    std::uint64_t bytes = 0;
    std::string manifestDigest;
    std::optional<RetainedWorkspaces> retainedWorkspaces;

    static HostDataReview fromJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostDataReview& a, const HostDataReview& b);
};

struct HostDataErasureRecord {
    // Ordered: the journal lets a saved record only move forward.
    enum class Phase { reviewed, erasing, complete };

    std::int64_t version = 0;
    Phase phase = Phase::reviewed;
    std::string fingerprint;
    HostDataReview review;

    static HostDataErasureRecord fromJSON(const boost::json::value& value);
    static HostDataErasureRecord fromDaemonJSON(const boost::json::value& value);
    // The daemon's `review`, `status` and `erase` answers: JSON null means no record.
    static std::optional<HostDataErasureRecord>
    optionalFromDaemonJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostDataErasureRecord& a, const HostDataErasureRecord& b);
};

std::string_view rawValue(HostDataErasureRecord::Phase phase);

// One saved erasure operation: the content of one journal file, named after `id`.
struct HostDataErasureIntent {
    Uuid id;
    std::string stateDirectory;
    json::Date createdAt;
    std::optional<HostDataErasureRecord> record;
    bool attempted = false;

    // Empty: only so that coroutines can return an intent.
    HostDataErasureIntent() = default;
    HostDataErasureIntent(Uuid id, std::string stateDirectory, json::Date createdAt)
        : id(id), stateDirectory(std::move(stateDirectory)), createdAt(createdAt) {}

    static HostDataErasureIntent fromJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostDataErasureIntent& a, const HostDataErasureIntent& b);
};

// The content of a saved journal file as its checked intent: the saved form, in a file named
// `fileName` (the upper-case id and ".json"), its record put through `validate`. Throws the JSON
// layer's error for a file that does not decode, HostServiceError::invalid otherwise.
HostDataErasureIntent decodeSavedIntent(ByteView bytes, std::string_view fileName);

// The review's operation id for `id`: 32 lower-case digits, no hyphens.
std::string operationIdText(const Uuid& id);

// Checks a decoded record against its saved operation; throws HostServiceError::invalid with
// one message whichever rule fails. Phase, counts, sizes, device, inode and retained workspaces
// are not looked at.
void validate(const HostDataErasureRecord& record, const Uuid& operationId,
              std::string_view stateDirectory);

} // namespace pelko
