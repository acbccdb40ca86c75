#pragma once

// The prepared statements of one connection, kept for reuse: parsing a statement costs more than
// running most of ours, and the same few texts run on every command. A statement handed back is
// reset (which ends the read or write it took part in) and its bindings cleared before it waits
// for its text again; one whose last step failed is finalized instead. Bounded: at most
// `kMaxTexts` texts and `kMaxIdlePerText` waiting statements of each.
//
// Used from the connection's serial executor only, like the connection. Everything idle must be
// finalized before the connection closes (`close`); a statement handed back after that is
// finalized at once.

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

struct sqlite3_stmt;

namespace pelko::storage {

// The statements of one text: those waiting, and how many are out.
struct CoreSQLiteStatementSlot {
    std::vector<sqlite3_stmt*> idle;
    std::size_t out = 0;
};

class CoreSQLiteStatementCache {
  public:
    static constexpr std::size_t kMaxTexts = 128;
    static constexpr std::size_t kMaxIdlePerText = 4;
    using Slot = CoreSQLiteStatementSlot;

    CoreSQLiteStatementCache() = default;
    ~CoreSQLiteStatementCache();
    CoreSQLiteStatementCache(const CoreSQLiteStatementCache&) = delete;
    CoreSQLiteStatementCache& operator=(const CoreSQLiteStatementCache&) = delete;

    // The slot of `sql`, made when new; none once closed or when every slot has statements out
    // and no room is left (the statement is then not kept). A new text that finds the cache full
    // first finalizes the texts with nothing out.
    Slot* slotFor(std::string_view sql);
    // A waiting statement of the slot, counted out; none when none waits.
    static sqlite3_stmt* take(Slot& slot);
    // Counts a statement prepared for the slot as out.
    static void lend(Slot& slot) { ++slot.out; }
    // Takes a statement back: resets it and clears its bindings, keeps it when both succeed and
    // there is room, else finalizes it. Returns the result of the reset (or of finalize).
    int give(Slot& slot, sqlite3_stmt* statement) noexcept;

    // Finalizes every waiting statement (statements out stay valid and come back later).
    void finalizeIdle() noexcept;
    // Finalizes every waiting statement and keeps nothing from now on.
    void close() noexcept;

    // How many statements wait for reuse (diagnostics and tests).
    std::size_t idleCount() const;

  private:
    struct TextHash {
        using is_transparent = void;
        std::size_t operator()(std::string_view text) const noexcept {
            return std::hash<std::string_view>{}(text);
        }
    };

    void finalizeSlotsWithNothingOut() noexcept;

    std::unordered_map<std::string, Slot, TextHash, std::equal_to<>> slots_;
    bool closed_ = false;
};

} // namespace pelko::storage
