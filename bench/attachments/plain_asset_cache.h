#pragma once

// The attachment cache's statements run by hand on a plain SQLite connection, for the baselines
// of the benchmarks that download into the cache: each call is the work one call of the store
// makes, in the same transactions.
//
//   pelko::bench::PlainAssetCache cache(plain, descriptor, state);
//   cache.begin();                                  // the content row, durably; the parts so far
//   cache.append(offset, part);                     // one part, durably
//   cache.complete(file);                           // the verified file, durably

#include "bench/support/plain_sqlite.h"
#include "core/attachments/asset_descriptor.h"
#include "core/json/json_reader.h"
#include "core/json/json_writer.h"

#include <benchmark/benchmark.h>
#include <sqlite3.h>

namespace pelko::bench {

// A statement left on its row keeps its read transaction open past COMMIT, and the log could
// then never be checkpointed while a loop runs; the store's statements end once read.
inline void endRead(sqlite3_stmt* statement) {
    sqlite3_reset(statement);
}

class PlainAssetCache {
  public:
    using V = storage::CoreSQLiteValue;

    PlainAssetCache(PlainSQLite& plain, const CoreAssetDescriptor& descriptor,
                    benchmark::State& state)
        : plain_(plain), descriptor_(descriptor), state_(state),
          target_(descriptor.target().data()), id_(descriptor.assetID().data()),
          coded_(json::writeBytes(descriptor.toJSON())) {}

    // What every cache call first reads: the attachment's record and the content row's
    // descriptor, decoded; whether the row is there.
    bool check() {
        endRead(plain_.step("SELECT record FROM client_assets WHERE target=? AND id=?",
                            {V::bytes(target_), V::bytes(id_)}));
        if (plain_.hasRow())
            state_.SkipWithError("a record exists");
        auto* stored =
            plain_.step("SELECT descriptor FROM client_asset_content WHERE target=? AND id=?",
                        {V::bytes(target_), V::bytes(id_)});
        const bool found = plain_.hasRow();
        if (found &&
            CoreAssetDescriptor::fromJSON(json::parse(PlainSQLite::blob(stored, 0))) != descriptor_)
            state_.SkipWithError("the stored descriptor differs");
        endRead(stored);
        return found;
    }
    // What every cache write first does: the check, and the content row made when missing.
    void ensure() {
        if (check())
            return;
        plain_.step("INSERT INTO client_asset_content(target,id,descriptor,verified,data) "
                    "VALUES(?,?,?,0,X'')",
                    {V::bytes(target_), V::bytes(id_), V::bytes(coded_)});
    }
    Bytes parts() {
        Bytes joined;
        auto* rows = plain_.step(
            "SELECT offset,data FROM client_asset_parts WHERE target=? AND id=? ORDER BY offset",
            {V::bytes(target_), V::bytes(id_)});
        while (plain_.hasRow()) {
            const auto* data = static_cast<const std::uint8_t*>(sqlite3_column_blob(rows, 1));
            joined.insert(joined.end(), data, data + sqlite3_column_bytes(rows, 1));
            plain_.next(rows);
        }
        return joined;
    }

    // A fresh download: the content row made durably, then the parts read (none).
    void begin() {
        plain_.run("BEGIN IMMEDIATE");
        ensure();
        plain_.commitDurably();
        plain_.run("BEGIN");
        if (!parts().empty())
            state_.SkipWithError("a fresh download found parts");
        plain_.run("COMMIT");
    }
    // A resumed download reads the parts back.
    Bytes resume() {
        plain_.run("BEGIN");
        if (!check())
            state_.SkipWithError("the content row is missing");
        Bytes joined = parts();
        plain_.run("COMMIT");
        return joined;
    }
    void append(std::uint64_t offset, ByteView part) {
        plain_.run("BEGIN IMMEDIATE");
        ensure();
        auto* end = plain_.step("SELECT COALESCE(MAX(offset+length(data)),0) FROM "
                                "client_asset_parts WHERE target=? AND id=?",
                                {V::bytes(target_), V::bytes(id_)});
        if (static_cast<std::uint64_t>(sqlite3_column_int64(end, 0)) != offset)
            state_.SkipWithError("the parts do not follow on");
        endRead(end);
        plain_.step("INSERT INTO client_asset_parts(target,id,offset,data) VALUES(?,?,?,?)",
                    {V::bytes(target_), V::bytes(id_), V::integer(offset),
                     V::bytes(Bytes(part.begin(), part.end()))});
        plain_.commitDurably();
    }
    void complete(ByteView file) {
        plain_.run("BEGIN IMMEDIATE");
        ensure();
        plain_.step("UPDATE client_asset_content SET verified=1,data=? WHERE target=? AND id=?",
                    {V::bytes(Bytes(file.begin(), file.end())), V::bytes(target_), V::bytes(id_)});
        plain_.step("DELETE FROM client_asset_parts WHERE target=? AND id=?",
                    {V::bytes(target_), V::bytes(id_)});
        plain_.commitDurably();
    }
    // The content row removed, as the benchmarks do between iterations.
    void remove() {
        plain_.run("BEGIN IMMEDIATE");
        plain_.step("DELETE FROM client_asset_content WHERE target=? AND id=?",
                    {V::bytes(target_), V::bytes(id_)});
        plain_.commitDurably();
    }

  private:
    PlainSQLite& plain_;
    const CoreAssetDescriptor& descriptor_;
    benchmark::State& state_;
    Bytes target_;
    Bytes id_;
    Bytes coded_;
};

} // namespace pelko::bench
