/*
 * Lends prepared statements out by SQL text and takes them back for reuse. A caller gets a slot
 * from `slotFor`, then tries `take`; when that gives null it prepares a statement itself and
 * counts it with `lend`, and `give` later settles either kind. The `out` counts tie this together:
 * a slot with statements out is not evicted, so its pointer lasts until they return.
 */
#include "core-storage/sqlite/core_sqlite_statement_cache.h"

#include <sqlite3.h>

namespace pelko::storage {

CoreSQLiteStatementCache::~CoreSQLiteStatementCache() {
    finalizeIdle();
}

CoreSQLiteStatementCache::Slot* CoreSQLiteStatementCache::slotFor(std::string_view sql) {
    if (closed_)
        return nullptr;
    if (auto found = slots_.find(sql); found != slots_.end())
        return &found->second;
    if (slots_.size() >= kMaxTexts)
        finalizeSlotsWithNothingOut();
    if (slots_.size() >= kMaxTexts)
        return nullptr;
    // A rehash moves no map elements, so slot pointers already handed out stay good; eviction
    // drops them, hence a caller must count its statement out before asking for another text.
    return &slots_.try_emplace(std::string(sql)).first->second;
}

sqlite3_stmt* CoreSQLiteStatementCache::take(Slot& slot) {
    if (slot.idle.empty())
        return nullptr;
    sqlite3_stmt* statement = slot.idle.back();
    slot.idle.pop_back();
    ++slot.out;
    return statement;
}

int CoreSQLiteStatementCache::give(Slot& slot, sqlite3_stmt* statement) noexcept {
    if (slot.out > 0)
        --slot.out;
    if (closed_)
        return sqlite3_finalize(statement);
    // A failed last step shows in the reset's result; such a statement is not kept.
    const int code = sqlite3_reset(statement);
    if (code != SQLITE_OK || sqlite3_clear_bindings(statement) != SQLITE_OK ||
        slot.idle.size() >= kMaxIdlePerText) {
        // `code` may be SQLITE_OK here, when only the clearing failed or the slot already holds
        // four.
        sqlite3_finalize(statement);
        return code;
    }
    slot.idle.push_back(statement);
    return SQLITE_OK;
}

void CoreSQLiteStatementCache::finalizeIdle() noexcept {
    for (auto& [text, slot] : slots_) {
        for (sqlite3_stmt* statement : slot.idle)
            sqlite3_finalize(statement);
        slot.idle.clear();
    }
}

void CoreSQLiteStatementCache::close() noexcept {
    finalizeIdle();
    closed_ = true;
}

void CoreSQLiteStatementCache::finalizeSlotsWithNothingOut() noexcept {
    for (auto it = slots_.begin(); it != slots_.end();) {
        if (it->second.out == 0) {
            for (sqlite3_stmt* statement : it->second.idle)
                sqlite3_finalize(statement);
            it = slots_.erase(it);
        } else {
            ++it;
        }
    }
}

std::size_t CoreSQLiteStatementCache::idleCount() const {
    std::size_t count = 0;
    for (const auto& [text, slot] : slots_)
        count += slot.idle.size();
    return count;
}

} // namespace pelko::storage
