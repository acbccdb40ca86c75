/*
 * Turns the records of a host-key rotation into JSON and back, with a fromJSON and a toJSON for
 * each record type. Larger records decode their parts by calling the parts' own functions, so a
 * HostTrustIntent pulls in its status, retirement review and attempts. Three name tables serve
 * both directions, which keeps written and accepted texts the same. Daemon output takes one extra
 * step, a renaming of keys, and then goes through the same decoders as the journal. Of the three
 * byte readers at the end only readHostTrustIntent validates; callers of the other two must call
 * validate themselves.
 */
#include "host-installation/key_trust_records/host_trust_records.h"

#include "core/base/enum_names.h"
#include "core/json/json_key_case.h"
#include "core/json/json_reader.h"
#include "core/json/json_values.h"
#include "host-installation/key_trust_records/host_trust_texts.h"
#include "host-installation/service_files/host_service_error.h"

#include <boost/json/array.hpp>
#include <boost/json/object.hpp>

namespace pelko {

using json::ObjectReader;
using Role = HostTrustGrant::Role;

namespace {

// These texts are a stored format: changing one changes what is written and what is accepted
// together, so a journal file saved with the old text would no longer decode.
constexpr EnumNames<HostTrustReason, 2> kReasons{{
    {HostTrustReason::proactive, "proactive"},
    {HostTrustReason::suspectedCompromise, "suspected_compromise"},
}};

constexpr EnumNames<HostTrustAction, 4> kActions{{
    {HostTrustAction::prepare, "prepare"},
    {HostTrustAction::publish, "publish"},
    {HostTrustAction::retire, "retire"},
    {HostTrustAction::abandon, "abandon"},
}};

// The role text is also the first part of HostTrustGrant::id, so a change here changes grant ids
// as well as the JSON.
constexpr EnumNames<Role, 2> kRoles{{
    {Role::predecessor, "predecessor"},
    {Role::candidate, "candidate"},
}};

} // namespace

std::string_view rawValue(HostTrustReason reason) {
    return enumName(reason, kReasons);
}

std::string_view rawValue(HostTrustAction action) {
    return enumName(action, kActions);
}

std::string_view rawValue(Role role) {
    return enumName(role, kRoles);
}

// An unknown text gives nothing here. The decoders below do not use these lookups: they hand the
// table to the reader's raw(), where an unknown text is a JsonError.
std::optional<HostTrustReason> hostTrustReasonFrom(std::string_view raw) {
    return enumFromName(raw, kReasons);
}

std::optional<HostTrustAction> hostTrustActionFrom(std::string_view raw) {
    return enumFromName(raw, kActions);
}

std::optional<Role> hostTrustGrantRoleFrom(std::string_view raw) {
    return enumFromName(raw, kRoles);
}

// Declared [[noreturn]], so the body must end in a throw on every path; returning would be
// undefined behaviour.
void throwInvalidTrustReadout() {
    throw HostServiceError::invalid(platform::localized(host_trust_texts::kInvalidTrustReadout));
}

// The argument is evaluated before the call, so a rule that looks inside an optional must test for
// presence within the same expression or in an earlier call.
void requireTrustRule(bool rule) {
    if (!rule)
        throwInvalidTrustReadout();
}

HostTrustPreviousGeneration HostTrustPreviousGeneration::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "previous");
    HostTrustPreviousGeneration g;
    g.kind = r.string("kind");
    g.id = r.string("id");
    g.serial = r.integer<std::uint32_t>("serial");
    g.publicKey = r.string("publicKey");
    return g;
}

boost::json::value HostTrustPreviousGeneration::toJSON() const {
    return boost::json::object{
        {"kind", kind}, {"id", id}, {"serial", serial}, {"publicKey", publicKey}};
}

HostTrustStatus::Record HostTrustStatus::Record::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "record");
    Record record;
    record.version = r.integer<std::int64_t>("version");
    record.operationId = r.string("operationId");
    record.stateDirectory = r.string("stateDirectory");
    record.directoryDevice = r.integer<std::uint64_t>("directoryDevice");
    record.directoryInode = r.integer<std::uint64_t>("directoryInode");
    record.anchorHost = r.string("anchorHost");
    record.anchorPublicKey = r.string("anchorPublicKey");
    record.previous = HostTrustPreviousGeneration::fromJSON(r.value("previous"));
    record.reason = r.raw("reason", kReasons);
    // Eight bits hold more than the accepted 1 to 64: an ordinal of 65 decodes here and is refused
    // later by HostTrustStatus::validate.
    record.ordinal = r.integer<std::uint8_t>("ordinal");
    record.phase = r.string("phase");
    record.fence = r.optionalString("fence");
    return record;
}

boost::json::value HostTrustStatus::Record::toJSON() const {
    boost::json::object o{{"version", version},
                          {"operationId", operationId},
                          {"stateDirectory", stateDirectory},
                          {"directoryDevice", directoryDevice},
                          {"directoryInode", directoryInode},
                          {"anchorHost", anchorHost},
                          {"anchorPublicKey", anchorPublicKey},
                          {"previous", previous.toJSON()},
                          {"reason", rawValue(reason)},
                          {"ordinal", ordinal},
                          {"phase", phase}};
    json::setIfPresent(o, "fence", fence);
    return o;
}

HostTrustStatus HostTrustStatus::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "status");
    HostTrustStatus status;
    status.record = Record::fromJSON(r.value("record"));
    status.active = r.boolean("active");
    status.recovery = r.optionalString("recovery");
    // The context stays encoded text, and it and its digest are read independently. One without
    // the other decodes; trustContext refuses the pair when it is asked for.
    status.context = r.optionalString("context");
    status.contextDigest = r.optionalString("contextDigest");
    return status;
}

// The renaming has to reach nested objects, since Record::fromJSON looks for operationId where the
// daemon writes operation_id inside "record". Values keep their form: "suspected_compromise" must
// still match kReasons.
HostTrustStatus HostTrustStatus::fromDaemonJSON(const boost::json::value& value) {
    return fromJSON(json::camelCaseKeys(value));
}

boost::json::value HostTrustStatus::toJSON() const {
    boost::json::object o{{"record", record.toJSON()}, {"active", active}};
    json::setIfPresent(o, "recovery", recovery);
    json::setIfPresent(o, "context", context);
    json::setIfPresent(o, "contextDigest", contextDigest);
    return o;
}

HostTrustGrant::Generation HostTrustGrant::Generation::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "generation");
    Generation g;
    // Any number that fits decodes; a grant whose kind is neither 1 nor 2 is refused by the
    // retirement review's validate.
    g.kind = r.integer<std::uint32_t>("kind");
    g.id = r.string("id");
    g.serial = r.integer<std::uint32_t>("serial");
    return g;
}

boost::json::value HostTrustGrant::Generation::toJSON() const {
    return boost::json::object{{"kind", kind}, {"id", id}, {"serial", serial}};
}

// Name, state, permission and the generation's kind are left out, so two grants that differ only
// in those share an id. A candidate grant with generation id 4d4d…, serial 1 and device d1d1…
// gives "candidate:4d4d…:1:d1d1…".
std::string HostTrustGrant::id() const {
    std::string out(rawValue(role));
    out += ':';
    out += generation.id;
    out += ':';
    out += std::to_string(generation.serial);
    out += ':';
    out += device;
    return out;
}

HostTrustGrant HostTrustGrant::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "grant");
    HostTrustGrant grant;
    grant.role = r.raw("role", kRoles);
    grant.generation = Generation::fromJSON(r.value("generation"));
    grant.device = r.string("device");
    grant.name = r.string("name");
    // State, permission and ceiling stay plain text, so "Approved" decodes and is refused only by
    // validate, while an unknown role already fails in the decoder.
    grant.state = r.string("state");
    grant.permission = r.string("permission");
    grant.ceiling = r.string("ceiling");
    grant.enrollmentCommandId = r.string("enrollmentCommandId");
    return grant;
}

boost::json::value HostTrustGrant::toJSON() const {
    return boost::json::object{
        {"role", rawValue(role)}, {"generation", generation.toJSON()},
        {"device", device},       {"name", name},
        {"state", state},         {"permission", permission},
        {"ceiling", ceiling},     {"enrollmentCommandId", enrollmentCommandId}};
}

HostTrustRetirementReview HostTrustRetirementReview::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "retirement");
    HostTrustRetirementReview review;
    review.operationId = r.string("operationId");
    review.host = r.string("host");
    review.contextDigest = r.string("contextDigest");
    review.grantRevision = r.integer<std::uint64_t>("grantRevision");
    review.inventoryDigest = r.string("inventoryDigest");
    review.devices = r.integer<std::uint64_t>("devices");
    // The count and the list are optional separately here; that they come together is a rule of
    // validate. An empty list decodes as present, which is not the same as a missing one.
    review.candidateApprovedDevices = r.optionalInteger<std::uint64_t>("candidateApprovedDevices");
    review.grants = r.optionalList("grants", [](const boost::json::value& v, const std::string&) {
        return HostTrustGrant::fromJSON(v);
    });
    return review;
}

// Grants sit inside a list, so the renaming must also reach objects in arrays, for example
// enrollment_command_id in each grant.
HostTrustRetirementReview
HostTrustRetirementReview::fromDaemonJSON(const boost::json::value& value) {
    return fromJSON(json::camelCaseKeys(value));
}

boost::json::value HostTrustRetirementReview::toJSON() const {
    boost::json::object o{{"operationId", operationId},         {"host", host},
                          {"contextDigest", contextDigest},     {"grantRevision", grantRevision},
                          {"inventoryDigest", inventoryDigest}, {"devices", devices}};
    // Presence is tested, not the value, so a count of 0 is still written.
    if (candidateApprovedDevices)
        o["candidateApprovedDevices"] = *candidateApprovedDevices;
    // An empty list is written as [] and a missing one leaves no key, which keeps the two apart
    // when the file is read again.
    if (grants) {
        boost::json::array list;
        list.reserve(grants->size());
        for (const auto& grant : *grants)
            list.push_back(grant.toJSON());
        o["grants"] = std::move(list);
    }
    return o;
}

HostTrustRetirementReference
HostTrustRetirementReference::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "retirement");
    // The braces fill the struct by position, so the two reads must follow the order in which its
    // fields are declared.
    return {r.string("inventoryDigest"), r.integer<std::uint64_t>("grantRevision")};
}

boost::json::value HostTrustRetirementReference::toJSON() const {
    return boost::json::object{{"inventoryDigest", inventoryDigest},
                               {"grantRevision", grantRevision}};
}

HostTrustIntent::Attempt HostTrustIntent::Attempt::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "attempt");
    Attempt attempt;
    attempt.id = r.uuid("id");
    attempt.action = r.raw("action", kActions);
    attempt.contextDigest = r.optionalString("contextDigest");
    // A reference is accepted beside whatever action was read; validate enforces that retire
    // attempts have one and others do not.
    if (const auto* reference = r.optionalValue("retirement"))
        attempt.retirement = HostTrustRetirementReference::fromJSON(*reference);
    return attempt;
}

boost::json::value HostTrustIntent::Attempt::toJSON() const {
    boost::json::object o{{"id", json::fromUuid(id)}, {"action", rawValue(action)}};
    json::setIfPresent(o, "contextDigest", contextDigest);
    if (retirement)
        o["retirement"] = retirement->toJSON();
    return o;
}

HostTrustIntent HostTrustIntent::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "intent");
    HostTrustIntent intent;
    // The version does not select a decoder: a file with version 2 is read with these same fields
    // and then refused by validate.
    intent.version = r.integer<std::int64_t>("version");
    intent.id = r.uuid("id");
    intent.retirementID = r.uuid("retirementID");
    intent.inspection = HostDataInspection::fromJSON(r.value("inspection"));
    intent.reason = r.raw("reason", kReasons);
    intent.createdAt = r.date("createdAt");
    intent.revision = r.integer<std::uint64_t>("revision");
    // The saved status is read with fromJSON rather than fromDaemonJSON because toJSON wrote it
    // with field names, even if it first came from the daemon.
    if (const auto* status = r.optionalValue("status"))
        intent.status = HostTrustStatus::fromJSON(*status);
    if (const auto* retirement = r.optionalValue("retirement"))
        intent.retirement = HostTrustRetirementReview::fromJSON(*retirement);
    intent.attempts = r.list("attempts", [](const boost::json::value& v, const std::string&) {
        return Attempt::fromJSON(v);
    });
    intent.outcomeUncertain = r.boolean("outcomeUncertain");
    intent.dismissed = r.boolean("dismissed");
    intent.completionObserved = r.optionalBoolean("completionObserved");
    return intent;
}

boost::json::value HostTrustIntent::toJSON() const {
    boost::json::array list;
    list.reserve(attempts.size());
    for (const auto& attempt : attempts)
        list.push_back(attempt.toJSON());
    boost::json::object o{{"version", version},
                          {"id", json::fromUuid(id)},
                          {"retirementID", json::fromUuid(retirementID)},
                          {"inspection", inspection.toJSON()},
                          {"reason", rawValue(reason)},
                          {"createdAt", json::fromDate(createdAt)},
                          {"revision", revision},
                          {"attempts", std::move(list)},
                          {"outcomeUncertain", outcomeUncertain},
                          {"dismissed", dismissed}};
    if (status)
        o["status"] = status->toJSON();
    if (retirement)
        o["retirement"] = retirement->toJSON();
    // A known false is written as false and an unknown value leaves the key out. Equality tells
    // the two apart, so merging them would make a reloaded review differ from the saved one.
    if (completionObserved)
        o["completionObserved"] = *completionObserved;
    return o;
}

// The status is tested first because the last two comparisons look inside it. An absent recovery
// compares unequal to "retired" without being dereferenced, so an abandoned operation with no
// recovery text still counts as finished through its phase.
bool HostTrustIntent::isFinished() const {
    return dismissed || completionObserved.value_or(false) ||
           (status && (status->recovery == "retired" || status->record.phase == "abandoned"));
}

// Returns an unvalidated status: whether it belongs to an operation can only be judged against a
// review, which this function does not have.
HostTrustStatus readHostTrustStatus(ByteView bytes) {
    return HostTrustStatus::fromDaemonJSON(json::parse(bytes));
}

HostTrustRetirementReview readHostTrustRetirementReview(ByteView bytes) {
    return HostTrustRetirementReview::fromDaemonJSON(json::parse(bytes));
}

// Validation runs before the return, so a file that breaks a saved-review rule reaches the caller
// as an exception and not as an intent.
HostTrustIntent readHostTrustIntent(ByteView bytes) {
    auto intent = HostTrustIntent::fromJSON(json::parse(bytes));
    intent.validate();
    return intent;
}

} // namespace pelko
