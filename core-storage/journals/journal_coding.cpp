// The JSON coding of the journals' attempt records. Keys are the field names; bytes are base64
// text and dates seconds since 1970, since these records are read back only by this program.

#include "core-storage/journals/journal_records.h"
#include "core/base/enum_names.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace pelko {

namespace {

using Origin = CoreEnrollmentAttempt::Origin;
using Kind = CoreEnrollmentJournalEvent::Kind;

// These texts are the stored form and serve both writing and reading. Changing one would make
// records already saved with the old text unreadable.
constexpr EnumNames<Origin, 2> kOrigins{{
    {Origin::reviewed, "reviewed"},
    {Origin::existing, "existing"},
}};

// A new event kind needs an entry here and a larger count, and a decision in latestStatus on
// whether it is a status; its default branch skips kinds it doesn't list.
constexpr EnumNames<Kind, 10> kKinds{{
    {Kind::prepared, "prepared"},
    {Kind::existing, "existing"},
    {Kind::keyCreation, "keyCreation"},
    {Kind::keyReady, "keyReady"},
    {Kind::dispatchClaimed, "dispatchClaimed"},
    {Kind::profileSaved, "profileSaved"},
    {Kind::notFound, "notFound"},
    {Kind::pending, "pending"},
    {Kind::approved, "approved"},
    {Kind::revoked, "revoked"},
}};

// Gives setIfPresent a converter for the optional byte fields, so they get the same base64 form as
// the required ones.
boost::json::value bytesValue(const Bytes& bytes) {
    return json::fromBytes(bytes);
}

} // namespace

// Four fields are optional and go through setIfPresent: predecessor, invitationID, permission and
// expiresAt. Each has a matching optional read in fromJSON; the others are read as required, so
// the two functions have to change together.
boost::json::value CoreEnrollmentAttempt::toJSON() const {
    boost::json::object o;
    o["id"] = json::fromUuid(id);
    o["host"] = host.toJSON();
    o["hostPublicKey"] = json::fromBytes(hostPublicKey);
    o["credentialReference"] = json::fromUuid(credentialReference);
    o["commandID"] = json::fromUuid(commandID);
    json::setIfPresent(o, "predecessor", predecessor, json::fromUuid);
    o["profile"] = json::fromBytes(profile);
    // Written even when empty, since reading requires the key. An empty name is a legal value for
    // an existing enrollment, not a missing one.
    o["deviceName"] = deviceName;
    json::setIfPresent(o, "invitationID", invitationID, bytesValue);
    json::setIfPresent(o, "permission", permission);
    json::setIfPresent(o, "expiresAt", expiresAt);
    o["origin"] = enumName(origin, kOrigins);
    o["createdAt"] = createdAt;
    return o;
}

// Checks the form of the JSON and nothing more: the rules on key lengths, profile size or origin
// belong to validate(), which is not called here.
CoreEnrollmentAttempt CoreEnrollmentAttempt::fromJSON(const boost::json::value& value,
                                                      std::string_view path) {
    json::ObjectReader r(value, path);
    CoreEnrollmentAttempt a;
    a.id = r.uuid("id");
    // The nested decoder gets the extended path, so it knows its place in the whole record rather
    // than starting from its own root.
    a.host = CoreIdentity::fromJSON(r.value("host"), r.pathOf("host"));
    a.hostPublicKey = r.bytes("hostPublicKey");
    a.credentialReference = r.uuid("credentialReference");
    a.commandID = r.uuid("commandID");
    a.predecessor = r.optionalUuid("predecessor");
    a.profile = r.bytes("profile");
    a.deviceName = r.string("deviceName");
    a.invitationID = r.optionalBytes("invitationID");
    a.permission = r.optionalString("permission");
    a.expiresAt = r.optionalNumber("expiresAt");
    // Uses the same table as the writer, so the text "existing" comes back as Origin::existing.
    a.origin = r.raw("origin", kOrigins);
    a.createdAt = r.number("createdAt");
    return a;
}

// Only the kind is written unconditionally. Which of the optional fields accompany it depends on
// the event, and this coding does not check the combination.
boost::json::value CoreEnrollmentJournalEvent::toJSON() const {
    boost::json::object o;
    o["kind"] = enumName(kind, kKinds);
    json::setIfPresent(o, "publicKey", publicKey, bytesValue);
    json::setIfPresent(o, "permission", permission);
    json::setIfPresent(o, "receiptState", receiptState);
    return o;
}

CoreEnrollmentJournalEvent CoreEnrollmentJournalEvent::fromJSON(const boost::json::value& value,
                                                                std::string_view path) {
    json::ObjectReader r(value, path);
    CoreEnrollmentJournalEvent e;
    e.kind = r.raw("kind", kKinds);
    e.publicKey = r.optionalBytes("publicKey");
    e.permission = r.optionalString("permission");
    e.receiptState = r.optionalString("receiptState");
    return e;
}

// The order is a 64-bit unsigned integer and is read back as one, unlike the dates, which are read
// as general numbers.
boost::json::value CoreEnrollmentJournalRecord::toJSON() const {
    boost::json::object o;
    o["attempt"] = attempt.toJSON();
    // The sequence of the array carries meaning: readyPublicKey takes the first match from the
    // front and latestStatus the first from the back. Sorting or grouping the events here would
    // change both answers.
    o["events"] = json::arrayOf(events, [](const auto& event) { return event.toJSON(); });
    o["order"] = order;
    json::setIfPresent(o, "receipt", receipt);
    return o;
}

CoreEnrollmentJournalRecord CoreEnrollmentJournalRecord::fromJSON(const boost::json::value& value,
                                                                  std::string_view path) {
    json::ObjectReader r(value, path);
    CoreEnrollmentJournalRecord record;
    record.attempt = CoreEnrollmentAttempt::fromJSON(r.value("attempt"), r.pathOf("attempt"));
    // The callback receives the path of the single element, so each event is decoded with its own
    // position.
    record.events = r.list("events", [](const boost::json::value& v, const std::string& p) {
        return CoreEnrollmentJournalEvent::fromJSON(v, p);
    });
    record.order = r.integer<std::uint64_t>("order");
    // The pointer is null when there is no receipt, and the field then keeps its empty default.
    if (const auto* receipt = r.optionalValue("receipt"))
        record.receipt = CorePendingCommand::fromJSON(*receipt, r.pathOf("receipt"));
    return record;
}

// Each field is required, so the object can be built in one expression without the conditional
// steps of the enrollment coding.
boost::json::value CoreRelayUpgradeAttempt::toJSON() const {
    return boost::json::object{
        {"id", json::fromUuid(id)},
        {"originalID", json::fromUuid(originalID)},
        {"host", host.toJSON()},
        {"hostPublicKey", json::fromBytes(hostPublicKey)},
        {"credentialReference", json::fromUuid(credentialReference)},
        {"devicePublicKey", json::fromBytes(devicePublicKey)},
        {"proposalDigest", json::fromBytes(proposalDigest)},
        {"originalProfile", json::fromBytes(originalProfile)},
        {"proposedProfile", json::fromBytes(proposedProfile)},
    };
}

// Starts from a default-constructed attempt and fills it field by field. The constructor that
// takes the fields, and the validation it ends with, are therefore not involved.
CoreRelayUpgradeAttempt CoreRelayUpgradeAttempt::fromJSON(const boost::json::value& value,
                                                          std::string_view path) {
    json::ObjectReader r(value, path);
    CoreRelayUpgradeAttempt a;
    a.id = r.uuid("id");
    a.originalID = r.uuid("originalID");
    a.host = CoreIdentity::fromJSON(r.value("host"), r.pathOf("host"));
    a.hostPublicKey = r.bytes("hostPublicKey");
    a.credentialReference = r.uuid("credentialReference");
    a.devicePublicKey = r.bytes("devicePublicKey");
    a.proposalDigest = r.bytes("proposalDigest");
    a.originalProfile = r.bytes("originalProfile");
    a.proposedProfile = r.bytes("proposedProfile");
    return a;
}

// Keeps the two progress flags beside the attempt, not inside it, so the attempt's own JSON does
// not change as the upgrade moves on.
boost::json::value CoreRelayUpgradeRecord::toJSON() const {
    return boost::json::object{{"attempt", attempt.toJSON()},
                               {"authenticated", authenticated},
                               {"profileSaved", profileSaved},
                               {"order", order}};
}

// The values are matched to the members by position. The two booleans stand next to each other, so
// swapping them, or their declarations, would still compile and silently exchange their meaning.
CoreRelayUpgradeRecord CoreRelayUpgradeRecord::fromJSON(const boost::json::value& value,
                                                        std::string_view path) {
    json::ObjectReader r(value, path);
    return {CoreRelayUpgradeAttempt::fromJSON(r.value("attempt"), r.pathOf("attempt")),
            r.boolean("authenticated"), r.boolean("profileSaved"),
            r.integer<std::uint64_t>("order")};
}

// Holds the original side (id, profile, key and possibly trust) next to the new context, evidence
// and enrollment. An absent originalTrust is a real state: validate() then falls back to a legacy
// generation made from the key.
boost::json::value CoreTrustAdoptionAttempt::toJSON() const {
    boost::json::object o;
    o["originalID"] = json::fromUuid(originalID);
    o["originalProfile"] = json::fromBytes(originalProfile);
    o["originalPublicKey"] = json::fromBytes(originalPublicKey);
    json::setIfPresent(o, "originalTrust", originalTrust);
    o["context"] = context.toJSON();
    // The evidence has its own pair of coding functions in CoreTrustContext, so its stored form is
    // decided there and not by a name table in this namespace.
    o["evidence"] = CoreTrustContext::evidenceToJSON(evidence);
    o["enrollment"] = enrollment.toJSON();
    return o;
}

CoreTrustAdoptionAttempt CoreTrustAdoptionAttempt::fromJSON(const boost::json::value& value,
                                                            std::string_view path) {
    json::ObjectReader r(value, path);
    CoreTrustAdoptionAttempt a;
    a.originalID = r.uuid("originalID");
    a.originalProfile = r.bytes("originalProfile");
    a.originalPublicKey = r.bytes("originalPublicKey");
    // Left empty when the key is absent, which keeps an adoption without earlier trust distinct
    // from one with it.
    if (const auto* trust = r.optionalValue("originalTrust"))
        a.originalTrust = CoreTrustContext::fromJSON(*trust, r.pathOf("originalTrust"));
    a.context = CoreTrustContext::fromJSON(r.value("context"), r.pathOf("context"));
    a.evidence = CoreTrustContext::evidenceFromJSON(r.value("evidence"), r.pathOf("evidence"));
    a.enrollment = CoreEnrollmentAttempt::fromJSON(r.value("enrollment"), r.pathOf("enrollment"));
    return a;
}

// The key "enrollment" occurs at two levels. Inside the attempt it is the planned enrollment
// attempt and is required; here it is an optional journal record with events and an order of its
// own.
boost::json::value CoreTrustAdoptionRecord::toJSON() const {
    boost::json::object o;
    o["attempt"] = attempt.toJSON();
    o["profileSaved"] = profileSaved;
    o["predecessorDenied"] = predecessorDenied;
    json::setIfPresent(o, "grantRevision", grantRevision);
    o["order"] = order;
    json::setIfPresent(o, "enrollment", enrollment);
    return o;
}

CoreTrustAdoptionRecord CoreTrustAdoptionRecord::fromJSON(const boost::json::value& value,
                                                          std::string_view path) {
    json::ObjectReader r(value, path);
    // Also matched by position, with profileSaved before predecessorDenied. The last member starts
    // empty because its presence is tested only afterwards.
    CoreTrustAdoptionRecord record{
        CoreTrustAdoptionAttempt::fromJSON(r.value("attempt"), r.pathOf("attempt")),
        r.boolean("profileSaved"),
        r.boolean("predecessorDenied"),
        r.optionalInteger<std::uint64_t>("grantRevision"),
        r.integer<std::uint64_t>("order"),
        std::nullopt};
    // Decoded as a whole journal record, with its events and any receipt. The code does not
    // compare it with the enrollment inside the attempt.
    if (const auto* enrollment = r.optionalValue("enrollment"))
        record.enrollment =
            CoreEnrollmentJournalRecord::fromJSON(*enrollment, r.pathOf("enrollment"));
    return record;
}

} // namespace pelko
