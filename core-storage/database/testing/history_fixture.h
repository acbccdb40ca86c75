/*
 * Writes history rows straight into the tables through SQL, tied together by one random generation
 * id that every insert stores as its key. The usual order is generation, then item, then revision,
 * because item remembers the first position that revision later puts in the header. A revision
 * writes its metadata row, its revision row and, unless told otherwise, one chunk of text. It
 * returns the entry it described, so a test can compare that with what a reader gives back.
 */
#pragma once

// Rows of gathered history in the layout the history readers read, for their tests and
// benchmarks: nothing in the system writes these tables.
//
//   HistoryFixture h(database);
//   h.generation(40);                                  // published, read up to cursor 40
//   auto id = h.item(1, {5, 0});                       // first seen at (5, 0)
//   h.revision(id, {5, 0}, Revision().withText("hello")); // header, labels, name and text

#include "core-storage/database/sqlite_rows.h"
#include "core-storage/history/history_records.h"
#include "core/history/core_history_entry.h"
#include "core/json/json_writer.h"

#include <boost/json.hpp>
#include <map>
#include <optional>
#include <string>

namespace pelko::storage::testing {

class HistoryFixture {
  public:
    // The values of one revision, built by chaining: each setter changes one field and returns the
    // same object. An optional left unset is derived when the revision is written.
    struct Revision {
        std::string text;
        std::string name = "item";
        std::string detail;
        std::uint32_t kind = 2;
        // A header or labels stored as given (damaged rows); otherwise written from the values.
        std::optional<std::string> rawHeader;
        std::optional<std::string> rawLabels;
        std::optional<CoreHistoryPosition> epoch; // the revision's own position by default
        std::optional<std::uint64_t> textBytes;   // the text's length by default
        bool storeText = true;                    // write the text as one chunk

        Revision& withText(std::string value) { return set(text, std::move(value)); }
        Revision& withName(std::string value) { return set(name, std::move(value)); }
        Revision& withDetail(std::string value) { return set(detail, std::move(value)); }
        Revision& withKind(std::uint32_t value) { return set(kind, value); }
        Revision& withRawHeader(std::string value) { return set(rawHeader, std::move(value)); }
        Revision& withRawLabels(std::string value) { return set(rawLabels, std::move(value)); }
        // The text's length is kept, but its bytes are left for the test to store as chunks.
        Revision& unstored() { return set(storeText, false); }

      private:
        // Assigning to an optional field engages it even when the value is an empty string, so
        // withRawHeader with an empty text stores an empty header, not the derived one.
        template <class T, class U> Revision& set(T& field, U&& value) {
            field = std::forward<U>(value);
            return *this;
        }
    };

    // Each default id has its first byte set and the other fifteen zero, so it differs from
    // identity(1), which fills all sixteen bytes. Pass a target when rows must match one made by
    // target(1, 2, 3). The database is held by reference and must outlive the fixture.
    explicit HistoryFixture(
        CoreSQLite& database,
        CoreSessionTarget target = CoreSessionTarget(CoreIdentity(std::array<std::uint8_t, 16>{1}),
                                                     CoreIdentity(std::array<std::uint8_t, 16>{2}),
                                                     CoreIdentity(std::array<std::uint8_t, 16>{3})))
        : database_(database), target_(std::move(target)), generation_(Uuid::random()) {}

    const CoreSessionTarget& target() const { return target_; }
    const Uuid& generationID() const { return generation_; }

    CoreHistorySnapshot snapshot(std::uint64_t upperCursor) const {
        return {target_, generation_, upperCursor, false};
    }

    // The cursor is stored as the goal too, so generation(40) describes a generation that has
    // reached its goal. Passing a target in the last argument changes that column alone: the row
    // keeps this fixture's key, and later revisions still carry the fixture's own target in their
    // headers.
    void generation(std::uint64_t cursor, std::uint64_t state = 1,
                    std::optional<CoreSessionTarget> of = std::nullopt) {
        rows::execute(database_,
                      "INSERT INTO history_generations(id,target,checkpoint,cursor,goal,state,"
                      "plan) VALUES(?,?,X'',?,?,?,X'')",
                      {key(), V::bytes((of ? *of : target_).data()), V::integer(cursor),
                       V::integer(cursor), V::integer(state)});
    }

    // A 32-byte item id from a number.
    static Bytes itemID(std::uint32_t n) {
        Bytes id(32, 0xA0);
        // The number fills the last four bytes with the highest byte first, so ids compare in the
        // order of their numbers. For 258 the id ends in 0, 0, 1, 2.
        for (int i = 0; i < 4; ++i)
            id[28 + i] = static_cast<std::uint8_t>(n >> (8 * (3 - i)));
        return id;
    }

    Bytes item(std::uint32_t n, CoreHistoryPosition first) {
        const Bytes id = itemID(n);
        rows::execute(database_,
                      "INSERT INTO history_items(generation,id,first_sequence,first_line) "
                      "VALUES(?,?,?,?)",
                      {key(), V::bytes(id), V::integer(first.sequence), V::integer(first.line)});
        // Kept so that revisions of this item can name its first position in their headers.
        firsts_[id] = first;
        return id;
    }

    // Nothing here checks that the item or generation exists, or that positions rise, so a test
    // can store rows in whatever combination it needs.
    CoreHistoryEntry revision(const Bytes& id, CoreHistoryPosition at, const Revision& r) {
        CoreHistoryEntry entry;
        entry.target = target_;
        entry.id = id;
        // An id that did not go through item() takes this revision's own position as its first.
        entry.first = firsts_.count(id) ? firsts_[id] : at;
        entry.revision = at;
        entry.epoch = r.epoch.value_or(at);
        // An explicit length wins over the real one, which lets the header disagree with the
        // stored text.
        entry.textBytes = r.textBytes.value_or(r.text.size());
        const std::string header = r.rawHeader.value_or(json::write(entry.toJSON()));
        CoreHistoryLabels labels;
        labels.provider = "codex";
        labels.kind = r.kind;
        const std::string labelText = r.rawLabels.value_or(json::write(labels.toJSON()));
        // The digest is built, not hashed: generation key, item id, the low two bytes of the
        // sequence and the low byte of the line. It tells revisions of one item apart while
        // sequences stay below 65,536 and lines below 256; (5, 0) and (65541, 0) would give the
        // same digest.
        Bytes digest = historyGenerationKey(generation_);
        digest.insert(digest.end(), id.begin(), id.end());
        digest.push_back(static_cast<std::uint8_t>(at.sequence));
        digest.push_back(static_cast<std::uint8_t>(at.sequence >> 8));
        digest.push_back(static_cast<std::uint8_t>(at.line));
        rows::execute(database_,
                      "INSERT INTO history_metadata(digest,record,labels,name,detail) "
                      "VALUES(?,X'',?,?,?)",
                      {V::bytes(digest), V::text(labelText), V::text(r.name), V::text(r.detail)});
        rows::execute(database_,
                      "INSERT INTO history_revisions(generation,id,sequence,line,header,metadata,"
                      "pending,request) VALUES(?,?,?,?,?,?,0,X'')",
                      {key(), V::bytes(id), V::integer(at.sequence), V::integer(at.line),
                       V::text(header), V::bytes(digest)});
        // The text is filed under the epoch, not the revision's position. A revision at (7, 0)
        // with epoch (5, 0) writes its chunk under (5, 0).
        if (r.storeText && !r.text.empty())
            chunk(id, entry.epoch, 0, r.text);
        return entry;
    }

    // The offset is stored as given and not compared with the revision's length. After unstored(),
    // the text "hello" can be written as "hel" at 0 and "lo" at 3, or with a piece left out.
    void chunk(const Bytes& id, CoreHistoryPosition epoch, std::uint64_t offset,
               std::string_view data) {
        rows::execute(database_,
                      "INSERT INTO history_text(generation,id,epoch_sequence,epoch_line,offset,"
                      "data) VALUES(?,?,?,?,?,?)",
                      {key(), V::bytes(id), V::integer(epoch.sequence), V::integer(epoch.line),
                       V::integer(offset), V::text(data)});
    }

    // The epoch and offset say where text is absent, and recordedAt is the position stored with
    // that note; the two positions are independent.
    void textGap(const Bytes& id, CoreHistoryPosition epoch, std::uint64_t offset,
                 CoreHistoryPosition recordedAt) {
        rows::execute(database_,
                      "INSERT INTO history_text_gaps(generation,id,epoch_sequence,epoch_line,"
                      "offset,sequence,line) VALUES(?,?,?,?,?,?,?)",
                      {key(), V::bytes(id), V::integer(epoch.sequence), V::integer(epoch.line),
                       V::integer(offset), V::integer(recordedAt.sequence),
                       V::integer(recordedAt.line)});
    }

    void gap(std::uint64_t after, std::uint64_t through, std::uint64_t reason) {
        rows::execute(database_,
                      "INSERT INTO history_gaps(generation,after_cursor,through_cursor,reason) "
                      "VALUES(?,?,?,?)",
                      {key(), V::integer(after), V::integer(through), V::integer(reason)});
    }

  private:
    using V = CoreSQLiteValue;
    V key() const { return V::bytes(historyGenerationKey(generation_)); }

    CoreSQLite& database_;
    CoreSessionTarget target_;
    Uuid generation_;
    // Filled by item() alone, so it covers this fixture object and not rows another one wrote.
    std::map<Bytes, CoreHistoryPosition> firsts_;
};

} // namespace pelko::storage::testing
