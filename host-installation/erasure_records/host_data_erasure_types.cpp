/*
 * Turns host-data inspections, reviews and erasure records into JSON and back, compares them, and
 * checks a record against the operation that asked for it. Daemon answers pass through a key
 * conversion and then share the decoders of the saved form, so each type has one field list for
 * reading. Decoding checks shape alone: a record with bad digests or a foreign operation id still
 * decodes, and validate has to be called on it before it is relied on. For journal files
 * decodeSavedIntent does both, and checks the file name in between. The functions share no mutable
 * state, and faults leave as exceptions.
 */
#include "host-installation/erasure_records/host_data_erasure_types.h"

#include "core/base/enum_names.h"
#include "core/bytes/byte_helpers.h"
#include "core/json/json_key_case.h"
#include "core/json/json_reader.h"
#include "core/text/unicode_text.h"
#include "host-installation/erasure_records/host_data_erasure_texts.h"
#include "host-installation/service_files/host_service_error.h"

#include <boost/json/object.hpp>
#include <cctype>

namespace pelko {

using json::ObjectReader;
using Phase = HostDataErasureRecord::Phase;

namespace {

// These words are used both for reading and for writing a phase, so changing one makes records
// already saved with the old word undecodable. A new phase needs a row here and a larger array
// size.
constexpr EnumNames<Phase, 3> kPhases{{
    {Phase::reviewed, "reviewed"},
    {Phase::erasing, "erasing"},
    {Phase::complete, "complete"},
}};

// Inclusive: a review of 1,000,000 files passes and one of 1,000,001 is refused. The limit is
// applied in validate, not while decoding.
constexpr std::uint64_t kMaxFiles = 1'000'000;

// Two spellings of the same text count as equal, for example a path with a precomposed "é" and one
// with "e" plus a combining accent. The byte comparison comes first and settles the common case
// without Unicode work.
bool textEqual(const std::string& a, const std::string& b) {
    return a == b || text::canonicallyEqual(a, b);
}

} // namespace

// The length is counted in characters against bytes: byteCount 16 needs 32 characters. With
// byteCount 0 the length test lets just the empty text through.
bool isLowercaseHex(std::string_view text, std::size_t byteCount) {
    if (text.size() != 2 * byteCount)
        return false;
    // Upper case is turned away here, so the result doesn't depend on how the decoder below treats
    // "A" to "F". Other characters that aren't hex digits are left to the decoder.
    for (char c : text)
        if (c >= 'A' && c <= 'Z')
            return false;
    auto bytes = coreDataFromHex(text);
    return bytes && bytes->size() == byteCount;
}

HostDataCounts HostDataCounts::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "counts");
    HostDataCounts c;
    c.sessions = r.integer<std::uint64_t>("sessions");
    c.receipts = r.integer<std::uint64_t>("receipts");
    c.unresolvedReceipts = r.integer<std::uint64_t>("unresolvedReceipts");
    c.pairedDevices = r.integer<std::uint64_t>("pairedDevices");
    c.attachments = r.integer<std::uint64_t>("attachments");
    return c;
}

boost::json::value HostDataCounts::toJSON() const {
    return boost::json::object{{"sessions", sessions},
                               {"receipts", receipts},
                               {"unresolvedReceipts", unresolvedReceipts},
                               {"pairedDevices", pairedDevices},
                               {"attachments", attachments}};
}

HostDataInspection HostDataInspection::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "inspection");
    HostDataInspection i;
    i.version = r.integer<std::int64_t>("version");
    i.stateDirectory = r.string("stateDirectory");
    i.host = r.string("host");
    i.publicKey = r.string("publicKey");
    i.clean = r.boolean("clean");
    i.counts = HostDataCounts::fromJSON(r.value("counts"));
    return i;
}

// Keys such as "state_directory" become "stateDirectory" first. The conversion has to reach nested
// objects too, because the counts decoder looks up "unresolvedReceipts" and does no conversion of
// its own.
HostDataInspection HostDataInspection::fromDaemonJSON(const boost::json::value& value) {
    return fromJSON(json::camelCaseKeys(value));
}

boost::json::value HostDataInspection::toJSON() const {
    return boost::json::object{{"version", version}, {"stateDirectory", stateDirectory},
                               {"host", host},       {"publicKey", publicKey},
                               {"clean", clean},     {"counts", counts.toJSON()}};
}

bool operator==(const HostDataInspection& a, const HostDataInspection& b) {
    return a.version == b.version && textEqual(a.stateDirectory, b.stateDirectory) &&
           textEqual(a.host, b.host) && textEqual(a.publicKey, b.publicKey) && a.clean == b.clean &&
           a.counts == b.counts;
}

RetainedWorkspaces RetainedWorkspaces::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "retainedWorkspaces");
    RetainedWorkspaces w;
    w.device = r.integer<std::uint64_t>("device");
    w.inode = r.integer<std::uint64_t>("inode");
    w.checkouts = r.integer<std::uint64_t>("checkouts");
    return w;
}

boost::json::value RetainedWorkspaces::toJSON() const {
    return boost::json::object{{"device", device}, {"inode", inode}, {"checkouts", checkouts}};
}

HostDataReview HostDataReview::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "review");
    HostDataReview v;
    v.operationId = r.string("operationId");
    v.host = r.string("host");
    v.publicKey = r.string("publicKey");
    v.stateDirectory = r.string("stateDirectory");
    v.directoryDevice = r.integer<std::uint64_t>("directoryDevice");
    v.directoryInode = r.integer<std::uint64_t>("directoryInode");
    v.launchGeneration = r.string("launchGeneration");
    v.counts = HostDataCounts::fromJSON(r.value("counts"));
    v.files = r.integer<std::uint64_t>("files");
    v.bytes = r.integer<std::uint64_t>("bytes");
    v.manifestDigest = r.string("manifestDigest");
    // Absent and null both leave the optional empty, which differs from a present object whose
    // numbers are all zero.
    if (const auto* kept = r.optionalValue("retainedWorkspaces"))
        v.retainedWorkspaces = RetainedWorkspaces::fromJSON(*kept);
    return v;
}

boost::json::value HostDataReview::toJSON() const {
    boost::json::object o{{"operationId", operationId},
                          {"host", host},
                          {"publicKey", publicKey},
                          {"stateDirectory", stateDirectory},
                          {"directoryDevice", directoryDevice},
                          {"directoryInode", directoryInode},
                          {"launchGeneration", launchGeneration},
                          {"counts", counts.toJSON()},
                          {"files", files},
                          {"bytes", bytes},
                          {"manifestDigest", manifestDigest}};
    // The key is left out when there is no value, so an empty optional reads back as empty.
    if (retainedWorkspaces)
        o["retainedWorkspaces"] = retainedWorkspaces->toJSON();
    return o;
}

// Field by field because the texts need textEqual, which a defaulted comparison would not use. A
// field added to the struct must be added here as well, or two reviews differing just in it would
// compare equal.
bool operator==(const HostDataReview& a, const HostDataReview& b) {
    return textEqual(a.operationId, b.operationId) && textEqual(a.host, b.host) &&
           textEqual(a.publicKey, b.publicKey) && textEqual(a.stateDirectory, b.stateDirectory) &&
           a.directoryDevice == b.directoryDevice && a.directoryInode == b.directoryInode &&
           textEqual(a.launchGeneration, b.launchGeneration) && a.counts == b.counts &&
           a.files == b.files && a.bytes == b.bytes &&
           textEqual(a.manifestDigest, b.manifestDigest) &&
           a.retainedWorkspaces == b.retainedWorkspaces;
}

std::string_view rawValue(Phase phase) {
    return enumName(phase, kPhases);
}

HostDataErasureRecord HostDataErasureRecord::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "record");
    HostDataErasureRecord record;
    record.version = r.integer<std::int64_t>("version");
    record.phase = r.raw("phase", kPhases);
    record.fingerprint = r.string("fingerprint");
    record.review = HostDataReview::fromJSON(r.value("review"));
    return record;
}

HostDataErasureRecord HostDataErasureRecord::fromDaemonJSON(const boost::json::value& value) {
    return fromJSON(json::camelCaseKeys(value));
}

std::optional<HostDataErasureRecord>
HostDataErasureRecord::optionalFromDaemonJSON(const boost::json::value& value) {
    // Null has to be caught before decoding, since the record decoder expects an object with its
    // required keys.
    if (value.is_null())
        return std::nullopt;
    return fromDaemonJSON(value);
}

boost::json::value HostDataErasureRecord::toJSON() const {
    return boost::json::object{{"version", version},
                               {"phase", rawValue(phase)},
                               {"fingerprint", fingerprint},
                               {"review", review.toJSON()}};
}

// The phase counts, so a record that moved from reviewed to complete is unequal to its earlier
// self even though both reviews still match.
bool operator==(const HostDataErasureRecord& a, const HostDataErasureRecord& b) {
    return a.version == b.version && a.phase == b.phase &&
           textEqual(a.fingerprint, b.fingerprint) && a.review == b.review;
}

// The record is decoded but not checked against the id and directory beside it; decodeSavedIntent
// adds that step.
HostDataErasureIntent HostDataErasureIntent::fromJSON(const boost::json::value& value) {
    ObjectReader r(value, "intent");
    HostDataErasureIntent intent(r.uuid("id"), r.string("stateDirectory"), r.date("createdAt"));
    if (const auto* saved = r.optionalValue("record"))
        intent.record = HostDataErasureRecord::fromJSON(*saved);
    intent.attempted = r.boolean("attempted");
    return intent;
}

boost::json::value HostDataErasureIntent::toJSON() const {
    boost::json::object o{{"id", json::fromUuid(id)},
                          {"stateDirectory", stateDirectory},
                          {"createdAt", json::fromDate(createdAt)},
                          {"attempted", attempted}};
    if (record)
        o["record"] = record->toJSON();
    return o;
}

bool operator==(const HostDataErasureIntent& a, const HostDataErasureIntent& b) {
    return a.id == b.id && textEqual(a.stateDirectory, b.stateDirectory) &&
           a.createdAt == b.createdAt && a.record == b.record && a.attempted == b.attempted;
}

std::string operationIdText(const Uuid& id) {
    std::string out;
    // An id starting "0A1B2C3D-4E5F" yields "0a1b2c3d4e5f". The cast to unsigned char is needed
    // because std::tolower is undefined for negative char values.
    for (char c : id.string())
        if (c != '-')
            out += static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

void validate(const HostDataErasureRecord& record, const Uuid& operationId,
              std::string_view stateDirectory) {
    const HostDataReview& review = record.review;
    // The operation id must match byte for byte, while the directory may differ in Unicode
    // spelling. The hex sizes are in bytes, so host and launch generation take 32 digits, and the
    // key, digest and fingerprint 64. A review of zero files is refused.
    bool valid =
        record.version == 1 && review.operationId == operationIdText(operationId) &&
        textEqual(review.stateDirectory, std::string(stateDirectory)) &&
        isLowercaseHex(review.host, 16) && isLowercaseHex(review.publicKey, 32) &&
        isLowercaseHex(review.launchGeneration, 16) && isLowercaseHex(review.manifestDigest, 32) &&
        isLowercaseHex(record.fingerprint, 32) && review.files >= 1 && review.files <= kMaxFiles;
    if (!valid)
        throw HostServiceError::invalid(
            platform::localized(host_data_erasure_texts::kReviewMismatch));
}

HostDataErasureIntent decodeSavedIntent(ByteView bytes, std::string_view fileName) {
    auto intent = HostDataErasureIntent::fromJSON(json::parse(bytes));
    // An exact comparison, so a file named with the id in another letter case is refused. It runs
    // before the record check, which relies on this id.
    if (fileName != intent.id.string() + ".json")
        throw HostServiceError::invalid(platform::localized(host_data_erasure_texts::kIdentity));
    // An intent without a record is accepted: an operation can be saved before the daemon has
    // given it a review.
    if (intent.record)
        validate(*intent.record, intent.id, intent.stateDirectory);
    return intent;
}

} // namespace pelko
