/*
 * Tests the saved record of an attachment in its two kinds: an upload, which carries a descriptor
 * and its transfer, and a host import, which carries a source and a pending command id. The first
 * test fills an upload record and follows it through JSON and the encoded form and back. The
 * second edits a copy of a consistent record in one way per row and checks what validate answers.
 * The last ties error cases to their text keys and English texts, then puts a strings table in
 * force and checks that the descriptions follow it.
 */
#include "core/attachments/asset_record.h"
#include "core/attachments/tests/asset_test_support.h"
#include "core/platform/strings_table.h"

#include <gtest/gtest.h>
#include <memory>

namespace pelko {
namespace {

using namespace test_support;

TEST(CoreAssetRecord, JSONFormOfEveryField) {
    const auto d = assetDescriptor(5);
    auto record = CoreAssetRecord::describing(d);
    // reserving returns a new transfer and leaves the old one as it was, so the result has to be
    // assigned back. The record repeats the command id next to the transfer, and validate gives
    // changedAsset when the two differ.
    record.transfer = record.transfer->reserving(CoreAssetOperation::begin, 0, uuidOf(0xcd));
    record.pendingCommandID = uuidOf(0xcd);
    record.discardCommandID = uuidOf(0xef);
    // 12.5 has an exact binary form, so the comparisons below need no tolerance.
    record.discardedAt = json::Date{12.5};
    record.source = "/srv/plan.txt";
    const boost::json::object o = record.toJSON();
    // Identities as base64 of their bytes, the descriptor in its own coding with lower-case hex.
    EXPECT_EQ(o.at("assetID"), boost::json::value("8PHy8/T19vf4+fr7/P3+/w=="));
    EXPECT_EQ(o.at("target").at("incarnation"), boost::json::value("oKGio6SlpqeoqaqrrK2urw=="));
    EXPECT_EQ(o.at("descriptor"), boost::json::value(d.toJSON()));
    std::string hex;
    // The test descriptor's digest is 32 bytes of 0x5e, written as 64 digits.
    for (int i = 0; i < 32; ++i)
        hex += "5e";
    EXPECT_EQ(o.at("descriptor").at("sha256"), boost::json::value(hex));
    EXPECT_EQ(o.at("transfer"), boost::json::value(record.transfer->toJSON()));
    EXPECT_EQ(o.at("pendingCommandID"), boost::json::value("CDCDCDCD-CDCD-CDCD-CDCD-CDCDCDCDCDCD"));
    EXPECT_EQ(o.at("discardCommandID"), boost::json::value("EFEFEFEF-EFEF-EFEF-EFEF-EFEFEFEFEFEF"));
    EXPECT_EQ(o.at("discardedAt"), boost::json::value(12.5));
    EXPECT_EQ(o.at("source"), boost::json::value("/srv/plan.txt"));
    // This optional was never set, and an unset one is left out of the object, not written as
    // null.
    EXPECT_FALSE(o.contains("messageCommandID"));
    EXPECT_EQ(CoreAssetRecord::fromJSON(o), record);
    EXPECT_EQ(CoreAssetRecord::decode(record.encode()), record);
    EXPECT_EQ(record.id(), d.id());
    // Upper-case hexadecimal in the stored descriptor reads, and is written back in lower case.
    boost::json::object upper = o;
    // The digest now stands for other bytes than the ones the transfer was made for, and the
    // record is still expected to read. Matching the descriptor against its transfer is therefore
    // the work of validate, not of fromJSON.
    upper["descriptor"].as_object()["sha256"] = std::string(64, 'E');
    const auto read = CoreAssetRecord::fromJSON(upper);
    EXPECT_EQ(read.descriptor->toJSON().at("sha256"), boost::json::value(std::string(64, 'e')));
    const auto bare =
        CoreAssetRecord::hostImport(d.assetID(), kAssetTarget, "a.txt", uuidOf(1)).toJSON();
    // The four keys are the asset id, target, source and pending command id given to hostImport;
    // the optionals it leaves empty add none.
    EXPECT_EQ(bare.size(), 4u);
}

TEST(CoreAssetRecord, Consistency) {
    const auto d = assetDescriptor(5);
    const auto staged = CoreAssetRecord::describing(d);
    const auto imported =
        CoreAssetRecord::hostImport(d.assetID(), kAssetTarget, "http://localhost/a.txt", uuidOf(1));
    using Edit = std::function<void(CoreAssetRecord&)>;
    struct Row {
        const char* name;
        const CoreAssetRecord& base;
        Edit edit;
        std::optional<CoreAssetErrorCase> error;
    };
    // The base records set up the edge cases. The import was made under uuidOf(1), so a discard
    // with that id would make two commands share one. Its source is on localhost, which is
    // accepted, while example.com is refused as another computer. Removing the transfer, the
    // pending id or the source shows that each kind of record needs its own set of fields.
    const Row rows[] = {
        {"staged upload", staged, [](auto&) {}, std::nullopt},
        {"host import", imported, [](auto&) {}, std::nullopt},
        {"transfer of another descriptor", staged,
         [](auto& r) { r.transfer = CoreAssetTransfer(assetDescriptor(6)); },
         CoreAssetErrorCase::changedAsset},
        {"transfer with a digest of another name", staged,
         [](auto& r) {
             // Asset, size and content digest match the staged descriptor and only the name
             // differs, so it takes the descriptor digest to notice the mismatch.
             r.transfer = CoreAssetTransfer(CoreAssetDescriptor(
                 kAssetTarget, assetIdentity(0xf0), Bytes(32, 0x5e), 5, "other.txt", "text/plain"));
         },
         CoreAssetErrorCase::changedAsset},
        {"descriptor of another asset", staged, [](auto& r) { r.assetID = assetIdentity(1); },
         CoreAssetErrorCase::changedAsset},
        {"descriptor without a transfer", staged, [](auto& r) { r.transfer.reset(); },
         CoreAssetErrorCase::changedAsset},
        {"pending id that is not the transfer's", staged,
         [](auto& r) { r.pendingCommandID = uuidOf(3); }, CoreAssetErrorCase::changedAsset},
        {"ready below the size", staged,
         [](auto& r) {
             r.transfer->phase = CoreAssetTransfer::Phase::ready;
             // The descriptor has 5 bytes and ready requires all of them confirmed. Both offsets
             // are set to 4, so they agree with each other and the missing byte is what gets
             // refused.
             r.transfer->offset = r.transfer->expectedOffset = 4;
         },
         CoreAssetErrorCase::invalidProgress},
        {"discarded with a message", staged,
         [](auto& r) {
             // A record may not be both discarded and tied to a message.
             r.discardedAt = json::Date{1};
             r.messageCommandID = uuidOf(4);
         },
         CoreAssetErrorCase::invalidProgress},
        {"discard under the pending id", imported, [](auto& r) { r.discardCommandID = uuidOf(1); },
         CoreAssetErrorCase::invalidProgress},
        {"host import without a pending id", imported, [](auto& r) { r.pendingCommandID.reset(); },
         CoreAssetErrorCase::invalidDescriptor},
        {"host import without a source", imported, [](auto& r) { r.source.reset(); },
         CoreAssetErrorCase::invalidDescriptor},
        {"host import with a transfer", imported,
         [](auto& r) { r.transfer = CoreAssetTransfer(assetDescriptor(5)); },
         CoreAssetErrorCase::invalidDescriptor},
        {"host import from another computer", imported,
         [](auto& r) { r.source = "https://example.com/a.txt"; },
         CoreAssetErrorCase::invalidDescriptor},
    };
    for (const auto& row : rows) {
        // The rows hold references to the two shared base records, so the edit has to work on a
        // copy or it would leak into later rows.
        CoreAssetRecord record = row.base;
        row.edit(record);
        EXPECT_EQ(nameOf(assetErrorOf([&] { record.validate(); })), nameOf(row.error)) << row.name;
    }
}

TEST(CoreAssetError, StatusesAndTextsByKey) {
    using C = CoreAssetErrorCase;
    // The last four statuses have no case of their own and fall to invalidDescriptor. That
    // includes PELKO_UNAVAILABLE, which does not become the case named unavailable.
    const std::pair<pelko_status, C> statuses[] = {
        {PELKO_REFUSED_STATE, C::invalidProgress},
        {PELKO_AUTHENTICATION_FAILED, C::integrity},
        {PELKO_OVER_LIMIT, C::limit},
        {PELKO_WRONG_TARGET, C::wrongTarget},
        {PELKO_CHANGED, C::changedAsset},
        {PELKO_UNSUPPORTED_VERSION, C::unsupportedVersion},
        {PELKO_ENTROPY_FAILURE, C::invalidDescriptor},
        {PELKO_BAD_ARGUMENT, C::invalidDescriptor},
        {PELKO_OUTPUT_TOO_SMALL, C::invalidDescriptor},
        {PELKO_UNAVAILABLE, C::invalidDescriptor},
    };
    for (const auto& [status, c] : statuses)
        EXPECT_EQ(CoreAssetError::caseFor(status), c) << status;

    struct Row {
        C c;
        const char* key;
        const char* english;
    };
    // changedAsset and integrity share one key and one text, so a user cannot tell them apart;
    // code has to look at the case.
    const Row rows[] = {
        {C::invalidDescriptor, "g.fa473d995fc9551c141f",
         "This attachment has invalid file information."},
        {C::limit, "g.fc10e08920d3a7f93510",
         "Choose a nonempty file smaller than 64 MiB, with at most ten attachments per message."},
        {C::wrongTarget, "g.d245d79cd71d0763dff1", "This attachment belongs to another session."},
        {C::changedAsset, "g.ac3565dbbaaa150dca20",
         "The attachment's contents could not be verified. Nothing was attached."},
        {C::integrity, "g.ac3565dbbaaa150dca20",
         "The attachment's contents could not be verified. Nothing was attached."},
        {C::invalidProgress, "g.6c67082fbda6b044d910",
         "The attachment's saved progress did not match the host."},
        {C::unsupportedVersion, "g.bc953129c0569bcc1b86",
         "This attachment needs a newer Pelko version."},
        {C::resumeRequired, "g.758052759e459190a9f4",
         "The upload stopped with a saved receipt. Choose Resume to check its progress."},
        {C::notFound, "g.c1c9670a6b6606336e14",
         "This attachment is not available in saved storage."},
        {C::unavailable, "g.7da5f5c861eea69369fb", "The host could not prepare this attachment."},
        {C::storageConflict, "g.552fbd3bff179f867eb7",
         "This attachment changed in another operation. Reload its saved progress."},
        {C::discardPending, "g.c0bbf22c9c44c7c0ec15",
         "The discard outcome is still unknown. Check its saved receipt; the file remains here."},
        {C::discardRefused, "g.08109dc3135142bc2d7f",
         "The attachment was not discarded. Its saved file remains available."},
    };
    // The table is filled in the first loop but put in force only after it, so that loop still
    // sees the English texts.
    auto table = std::make_shared<platform::MemoryStringsTable>();
    for (const auto& row : rows) {
        const CoreAssetError error(row.c);
        EXPECT_EQ(error.description(), row.english) << CoreAssetError::name(row.c);
        EXPECT_EQ(error.descriptionKey(), row.key) << CoreAssetError::name(row.c);
        table->set(row.key, std::string("translated ") + row.key);
    }
    // From here description() takes its text from the table. Each translation contains its own
    // key, so a lookup under the wrong key would show up as a different text.
    const platform::ScopedStringsTable scope(table);
    for (const auto& row : rows) {
        EXPECT_EQ(CoreAssetError(row.c).description(), std::string("translated ") + row.key)
            << CoreAssetError::name(row.c);
    }
}

} // namespace
} // namespace pelko
