#pragma once

// One consistent host-key rotation for tests: a fresh saved review of a stopped host and the
// daemon's readouts that belong to it, in the daemon's own snake_case form, so that each case
// changes one field of a valid readout.
//
//   test_support::HostTrustFixture f;
//   HostTrustIntent review = f.review();
//   auto json = f.daemonStatus("claimed");           // with the rotation's context
//   json["record"].as_object()["ordinal"] = 65;
//   auto status = HostTrustStatus::fromDaemonJSON(json);
//
// The rotation is a TrustRecordBuilder's with the review's id as its operation (bytes 0xE6
// unless set): host bytes 0x1A, a legacy key of bytes 0x5C replaced by generation 1 (id bytes
// 0x4D). Every hexadecimal text holds letters, so an upper-case copy differs.

#include "core/bytes/byte_helpers.h"
#include "host-installation/key_trust_records/host_trust_records.h"
#include "native/testing/trust_record_builder.h"

#include <algorithm>
#include <boost/json/array.hpp>
#include <boost/json/object.hpp>
#include <cstdint>
#include <string>

namespace pelko::test_support {

struct HostTrustFixture {
    TrustRecordBuilder rotation = [] {
        TrustRecordBuilder r;
        r.host = 0x1A;
        r.previousKey = 0x5C;
        r.candidateId = 0x4D;
        r.candidateKey = 0x6E;
        return r;
    }();
    // A host's folder as a Linux desktop has it, beside the default ~/.local/share/Pelko/CoreHost.
    std::string stateDirectory = "/home/ana/.local/share/Pelko/host";

    static std::string hex(std::size_t bytes, std::uint8_t byte) {
        return coreHexString(Bytes(bytes, byte));
    }

    // The review's id, which is also the rotation's operation; any UUID may be set.
    Uuid reviewId = [] {
        Uuid::Octets octets{};
        octets.fill(0xE6);
        return Uuid(octets);
    }();

    Uuid id() const { return reviewId; }
    std::string operationId() const { return operationIdText(reviewId); }
    std::string host() const { return hex(16, rotation.host); }
    std::string publicKey() const { return hex(32, rotation.previousKey); }

    // The rotation's canonical record with the review's id as its operation, and its digest.
    Bytes canonical() const {
        Bytes record = rotation.build();
        if (record.size() >= 52)
            std::copy(reviewId.octets().begin(), reviewId.octets().end(), record.begin() + 36);
        return record;
    }
    std::string context() const { return coreBase64URLEncode(canonical()); }
    std::string contextDigest() const {
        const std::string label = "pelko-trust-generation-review-v1";
        Bytes input(label.begin(), label.end());
        const Bytes record = canonical();
        input.insert(input.end(), record.begin(), record.end());
        return coreHexString(CoreDigest::sha256(input));
    }

    HostDataInspection inspection() const {
        HostDataInspection i;
        i.version = 1;
        i.stateDirectory = stateDirectory;
        i.host = host();
        i.publicKey = publicKey();
        i.clean = true;
        i.counts = {3, 9, 0, 2, 4};
        return i;
    }

    // As the service prepares it: revision 0, nothing saved yet.
    HostTrustIntent review() const {
        HostTrustIntent r;
        r.version = 1;
        r.id = id();
        Uuid::Octets other{};
        other.fill(0x33);
        r.retirementID = Uuid(other);
        r.inspection = inspection();
        r.reason = rotation.reason == 0 ? HostTrustReason::proactive
                                        : HostTrustReason::suspectedCompromise;
        r.createdAt = json::Date{788918400.25};
        r.completionObserved = false;
        return r;
    }

    // `trust-generation status` as the daemon prints it. The context and its digest are
    // included for the phase "claimed" only.
    boost::json::object daemonStatus(const std::string& phase = "claimed") const {
        boost::json::object previous{{"kind", "legacy"},
                                     {"id", hex(16, rotation.previousId)},
                                     {"serial", rotation.previousSerial},
                                     {"public_key", publicKey()}};
        boost::json::object record{
            {"version", 1},
            {"operation_id", operationId()},
            {"state_directory", stateDirectory},
            {"directory_device", 16777230},
            {"directory_inode", 4242},
            {"anchor_host", host()},
            {"anchor_public_key", publicKey()},
            {"previous", previous},
            {"reason", rotation.reason == 0 ? "proactive" : "suspected_compromise"},
            {"ordinal", 1},
            {"phase", phase}};
        boost::json::object status{{"record", record}, {"active", true}};
        if (phase == "claimed") {
            status["record"].as_object()["fence"] = hex(16, 0x99);
            status["context"] = context();
            status["context_digest"] = contextDigest();
        }
        return status;
    }

    HostTrustStatus status(const std::string& phase = "claimed") const {
        return HostTrustStatus::fromDaemonJSON(daemonStatus(phase));
    }

    // One grant of the rotation in the daemon's form: of the old key (predecessor) or the new
    // one (candidate), for the device whose bytes are all `device`.
    boost::json::object daemonGrant(HostTrustGrant::Role role, std::uint8_t device,
                                    const std::string& state = "approved") const {
        const bool candidate = role == HostTrustGrant::Role::candidate;
        boost::json::object generation{
            {"kind", candidate ? rotation.candidateKind : rotation.previousKind},
            {"id", hex(16, candidate ? rotation.candidateId : rotation.previousId)},
            {"serial", candidate ? rotation.candidateSerial : rotation.previousSerial}};
        return {{"role", candidate ? "candidate" : "predecessor"},
                {"generation", generation},
                {"device", hex(32, device)},
                {"name", "Ana's phone"},
                {"state", state},
                {"permission", "control"},
                {"ceiling", "control"},
                {"enrollment_command_id", "enroll-" + std::to_string(device)}};
    }

    // `trust-generation retirement-review`: two devices of the old key, one of them already
    // approved under the new key, unless `withGrants` is false (an older daemon).
    boost::json::object daemonRetirement(bool withGrants = true) const {
        boost::json::object review{{"operation_id", operationId()},     {"host", host()},
                                   {"context_digest", contextDigest()}, {"grant_revision", 7},
                                   {"inventory_digest", hex(32, 0xAB)}, {"devices", 2}};
        if (withGrants) {
            review["candidate_approved_devices"] = 1;
            review["grants"] = boost::json::array{
                daemonGrant(HostTrustGrant::Role::predecessor, 0xD1),
                daemonGrant(HostTrustGrant::Role::predecessor, 0xD2),
                daemonGrant(HostTrustGrant::Role::candidate, 0xD1),
            };
        }
        return review;
    }

    HostTrustRetirementReview retirement(bool withGrants = true) const {
        return HostTrustRetirementReview::fromDaemonJSON(daemonRetirement(withGrants));
    }

    // The review after its status was read and its retirement reviewed.
    HostTrustIntent reviewed() const {
        HostTrustIntent r = review();
        r.status = status();
        r.retirement = retirement();
        r.revision = 2;
        return r;
    }
};

} // namespace pelko::test_support
