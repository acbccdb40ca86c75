#pragma once

// The values of a host-key rotation on a stopped host: the daemon's `trust-generation` readouts
// (a status, a retirement review), the saved review that holds them with every attempted step,
// and the checks that tie a readout to its review.
//
// Two JSON forms: the daemon's readouts have snake_case keys, renamed to the field names
// (json::camelCaseKeys) before they are read; the journal file uses the field names and is
// written pretty with sorted keys. Raw values of enumerations are the same texts in both. An
// absent key and a null read as an absent optional, unknown keys are ignored, and every other
// fault is the JSON layer's JsonError. Value domains are not checked while decoding: the
// `validate` functions do that.
//
//   auto status = HostTrustStatus::fromDaemonJSON(json::parse(output));
//   status.validate(review);                     // HostServiceError invalid, or NoiseError
//   review.status = status;
//   review.validate();                           // the rules of a saved review
//   auto file = json::write(review.toJSON(), json::WriteOptions::prettySorted());
//
// Equality compares every field in order, texts exactly (the embedded inspection keeps its own
// equality).

#include "core/base/uuid.h"
#include "core/json/json_values.h"
#include "core/trust/core_trust_context.h"
#include "host-installation/erasure_records/host_data_erasure_types.h"

#include <array>
#include <boost/json/value.hpp>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace pelko {

struct HostTrustIntent;

enum class HostTrustReason { proactive, suspectedCompromise };
enum class HostTrustAction { prepare, publish, retire, abandon };

inline constexpr std::array<HostTrustReason, 2> kHostTrustReasons{
    HostTrustReason::proactive, HostTrustReason::suspectedCompromise};

// "proactive", "suspected_compromise"; "prepare", "publish", "retire", "abandon".
std::string_view rawValue(HostTrustReason reason);
std::string_view rawValue(HostTrustAction action);
// The case whose raw value is exactly `raw`, or nothing.
std::optional<HostTrustReason> hostTrustReasonFrom(std::string_view raw);
std::optional<HostTrustAction> hostTrustActionFrom(std::string_view raw);

// The generation a rotation replaces, as the daemon reports it (its kind as text).
struct HostTrustPreviousGeneration {
    std::string kind;
    std::string id;
    std::uint32_t serial = 0;
    std::string publicKey;

    static HostTrustPreviousGeneration fromJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostTrustPreviousGeneration&,
                           const HostTrustPreviousGeneration&) = default;
};

struct HostTrustStatus {
    // The daemon's record of one key operation.
    struct Record {
        std::int64_t version = 0;
        std::string operationId;
        std::string stateDirectory;
        std::uint64_t directoryDevice = 0;
        std::uint64_t directoryInode = 0;
        std::string anchorHost;
        std::string anchorPublicKey;
        HostTrustPreviousGeneration previous;
        HostTrustReason reason = HostTrustReason::proactive;
        std::uint8_t ordinal = 0;
        std::string phase; // "key_pending", "claimed" or "abandoned"
        std::optional<std::string> fence;

        static Record fromJSON(const boost::json::value& value);
        boost::json::value toJSON() const;
        friend bool operator==(const Record&, const Record&) = default;
    };

    Record record;
    bool active = false;
    std::optional<std::string> recovery; // "retired" once the old key is retired
    std::optional<std::string> context;  // the canonical trust context, unpadded base64url
    std::optional<std::string> contextDigest;

    static HostTrustStatus fromJSON(const boost::json::value& value);
    static HostTrustStatus fromDaemonJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostTrustStatus&, const HostTrustStatus&) = default;

    // The parsed context, or nothing when the status has none. Refuses (HostServiceError
    // invalid) a context that is not unpadded base64url in its one canonical form, a digest that
    // is missing or not the context's own in lower-case hex, and a digest or a fence without a
    // context; the context parser's NoiseError passes through.
    std::optional<CoreTrustContext> trustContext() const;

    // Whether this readout belongs to `review`: same operation, state directory, host, previous
    // key and reason, an ordinal of 1 to 64, a known phase, a well-formed anchor key, and a
    // context present exactly while the phase is "claimed" and agreeing with the record.
    // Throws HostServiceError invalid, or the context parser's error.
    void validate(const HostTrustIntent& review) const;
};

struct HostTrustGrant {
    enum class Role { predecessor, candidate };

    // The generation granted; its kind is a number here (1 legacy, 2 generation).
    struct Generation {
        std::uint32_t kind = 0;
        std::string id;
        std::uint32_t serial = 0;

        static Generation fromJSON(const boost::json::value& value);
        boost::json::value toJSON() const;
        friend bool operator==(const Generation&, const Generation&) = default;
    };

    Role role = Role::predecessor;
    Generation generation;
    std::string device;
    std::string name;
    std::string state;      // "pending", "approved" or "revoked"
    std::string permission; // "view" or "control"
    std::string ceiling;    // "view" or "control"
    std::string enrollmentCommandId;

    // "<role>:<generation id>:<serial in decimal>:<device>".
    std::string id() const;

    static HostTrustGrant fromJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostTrustGrant&, const HostTrustGrant&) = default;
};

std::string_view rawValue(HostTrustGrant::Role role);
std::optional<HostTrustGrant::Role> hostTrustGrantRoleFrom(std::string_view raw);

// Which devices retiring the old key affects.
struct HostTrustRetirementReview {
    std::string operationId;
    std::string host;
    std::string contextDigest;
    std::uint64_t grantRevision = 0;
    std::string inventoryDigest;
    std::uint64_t devices = 0;
    std::optional<std::uint64_t> candidateApprovedDevices; // present exactly with `grants`
    std::optional<std::vector<HostTrustGrant>> grants;

    static HostTrustRetirementReview fromJSON(const boost::json::value& value);
    static HostTrustRetirementReview fromDaemonJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostTrustRetirementReview&,
                           const HostTrustRetirementReview&) = default;

    // Whether this readout belongs to `review` and its saved status: same operation, host and
    // context digest, a well-formed inventory digest, at most 128 devices, and, when grants are
    // listed, at most 128 distinct grants whose counts match and whose generations are those of
    // the saved status's context. Throws HostServiceError invalid, or the context parser's error.
    void validate(const HostTrustIntent& review) const;
};

// What a retire attempt carries of the retirement review the owner confirmed.
struct HostTrustRetirementReference {
    std::string inventoryDigest;
    std::uint64_t grantRevision = 0;

    static HostTrustRetirementReference fromJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostTrustRetirementReference&,
                           const HostTrustRetirementReference&) = default;
};

// One host-key operation as its journal file keeps it.
struct HostTrustIntent {
    // One step about to run, saved before the daemon is asked.
    struct Attempt {
        Uuid id;
        HostTrustAction action = HostTrustAction::prepare;
        std::optional<std::string> contextDigest;
        std::optional<HostTrustRetirementReference> retirement; // retire steps only

        static Attempt fromJSON(const boost::json::value& value);
        boost::json::value toJSON() const;
        friend bool operator==(const Attempt&, const Attempt&) = default;
    };

    static constexpr std::size_t kMaxAttempts = 128;

    std::int64_t version = 1;
    Uuid id;
    Uuid retirementID;
    HostDataInspection inspection;
    HostTrustReason reason = HostTrustReason::proactive;
    json::Date createdAt;
    // The fields below may change from one save to the next, within the journal's rules.
    std::uint64_t revision = 0;
    std::optional<HostTrustStatus> status;
    std::optional<HostTrustRetirementReview> retirement;
    std::vector<Attempt> attempts;
    bool outcomeUncertain = false;
    bool dismissed = false;
    std::optional<bool> completionObserved; // a file without the key reads as absent

    // The saved form: field names as keys.
    static HostTrustIntent fromJSON(const boost::json::value& value);
    boost::json::value toJSON() const;
    friend bool operator==(const HostTrustIntent&, const HostTrustIntent&) = default;

    // The operation id given to the daemon: `id` as 32 lower-case digits without hyphens.
    std::string operationId() const { return operationIdText(id); }

    // Finished: dismissed, completion observed, or a status showing the old key retired or the
    // operation abandoned. Every other review is open.
    bool isFinished() const;

    // The rules of a saved review (version, ids, inspection, attempts, flags) and then the
    // checks of its status and retirement review. Throws HostServiceError invalid, or the
    // context parser's error.
    void validate() const;
};

// The refusal of every host-key check, and a rule that throws it unless `rule` holds.
[[noreturn]] void throwInvalidTrustReadout();
void requireTrustRule(bool rule);

// Plain readers of untrusted bytes, as the service and the journal use them: the daemon's
// status and retirement review (snake_case keys), and a journal file (field names, then
// `validate`). Failures: JsonError, HostServiceError, NoiseError.
HostTrustStatus readHostTrustStatus(ByteView bytes);
HostTrustRetirementReview readHostTrustRetirementReview(ByteView bytes);
HostTrustIntent readHostTrustIntent(ByteView bytes);

} // namespace pelko
