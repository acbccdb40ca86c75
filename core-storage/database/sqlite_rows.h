#pragma once

// Small statement runners over CoreSQLite used by every store of the client database: one
// statement that must finish without a row, and a cursor over rows that reads columns with the
// shape checks every stored value gets (non-negative integers, byte strings).

#include "core-storage/sqlite/core_sqlite.h"
#include "core/base/bytes.h"

#include <cstdint>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace pelko::storage::rows {

using Value = CoreSQLite::Value;
using Values = std::vector<Value>;

Value blob(ByteView bytes);
Value blob(Bytes&& bytes);
Value blob(std::string_view text);
Value integer(std::uint64_t value);

[[noreturn]] void failStorage();
[[noreturn]] void failInvalidValue();
[[noreturn]] void failIncompatible();
[[noreturn]] void failIdentityMismatch();

// Prepares `sql` with `values`, steps it once and requires it to finish without a row.
void execute(CoreSQLite& database, std::string_view sql, const Values& values = {});
// The same with `leftOut` left out of the statement's triggers (CoreSQLite::prepareLeavingOut).
void executeLeavingOut(CoreSQLite& database, const CoreSQLite::TriggerEffects& leftOut,
                       std::string_view sql, const Values& values);

// Runs `sql` once per element, prepared once.
template <class Element, class ValuesOf>
void executeEach(CoreSQLite& database, std::string_view sql, const std::vector<Element>& elements,
                 ValuesOf&& valuesOf) {
    database.executeEach(sql, elements, std::forward<ValuesOf>(valuesOf));
    database.releaseSharedLock();
}

class Query {
  public:
    Query(CoreSQLite& database, std::string_view sql, const Values& values = {});
    ~Query();
    Query(const Query&) = delete;
    Query& operator=(const Query&) = delete;

    // True when a row is ready; false when the statement is done.
    bool next();
    // Resets the statement with new values for another run.
    void rebind(const Values& values);

    // A non-negative INTEGER; anything else is `storage`.
    std::uint64_t u64(int column);
    // The bytes of the column; a NULL or zero-length value reads as empty.
    Bytes bytes(int column);
    std::size_t byteCount(int column);
    bool isNull(int column);
    bool isInteger(int column);

  private:
    CoreSQLite& database_;
    CoreSQLiteStatement statement_;
};

// The first column of the first row as a non-negative integer, or nothing without a row.
std::optional<std::uint64_t> optionalU64(CoreSQLite& database, std::string_view sql,
                                         const Values& values);
// Whether the statement yields a row.
bool exists(CoreSQLite& database, std::string_view sql, const Values& values);

} // namespace pelko::storage::rows
