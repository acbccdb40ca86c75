// A projection state over a heap that remembers every piece it lends, with events built from
// line texts and snapshots collected into plain values, for the projection's tests.
#pragma once

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <gtest/gtest.h>
#include <map>
#include <pelko/projection.h>
#include <sstream>
#include <string>
#include <vector>

namespace pelko::test_support {

// Heap memory for a projection: every piece remembered with its size and alignment; `fail_at`
// makes the n-th allocation (0-based) fail, `misalign` hands out memory one byte off.
class ProjectionLender {
  public:
    // The index is taken before the failure check, so refused requests are counted too and a
    // failure happens at one index only: with failAt(2) calls 0 and 1 succeed, 2 returns null and
    // 3 succeeds again.
    static void* allocate(void* context, size_t size, size_t alignment) {
        auto* self = static_cast<ProjectionLender*>(context);
        const long index = self->calls_++;
        if (index == self->fail_at_)
            return nullptr;
        void* base = nullptr;
        // posix_memalign accepts only powers of two that are multiples of the pointer size, so
        // small alignments are raised to 8. The 8 extra bytes leave room for the one-byte shift
        // below without running past the piece.
        if (posix_memalign(&base, alignment < 8 ? 8 : alignment, size + 8) != 0)
            return nullptr;
        auto* memory = static_cast<std::uint8_t*>(base) + (self->misalign_ ? 1 : 0);
        // Keyed by the address handed out, which differs from the base when misaligned. The base
        // is kept because free accepts nothing else, and the alignment is stored as requested, not
        // as raised.
        self->live_[memory] = Piece{base, size, alignment};
        return memory;
    }
    // A release must repeat the address, size and alignment of the allocation. On a mismatch the
    // piece is not freed and stays listed, so both misuse() and live() show it; a second release
    // of the same piece finds no entry and is flagged as well.
    static void release(void* context, void* memory, size_t size, size_t alignment) {
        auto* self = static_cast<ProjectionLender*>(context);
        auto found = self->live_.find(memory);
        if (found == self->live_.end() || found->second.size != size ||
            found->second.alignment != alignment) {
            self->misuse_ = true;
            return;
        }
        std::free(found->second.base);
        self->live_.erase(found);
    }

    ProjectionLender() = default;
    // A copy would free the same bases a second time, and a state would still hold the address of
    // the original as its context.
    ProjectionLender(const ProjectionLender&) = delete;
    ProjectionLender& operator=(const ProjectionLender&) = delete;
    // Frees what is still listed, so pieces left behind are not reported here; a test has to ask
    // live() before this runs.
    ~ProjectionLender() {
        for (auto& [memory, piece] : live_)
            std::free(piece.base);
    }

    std::size_t live() const { return live_.size(); }
    long calls() const { return calls_; }
    bool misuse() const { return misuse_; }
    // Restarts the count, so n is relative to this call: failAt(0) refuses the very next
    // allocation.
    void failAt(long n) {
        fail_at_ = n;
        calls_ = 0;
    }
    void misalign(bool on) { misalign_ = on; }

  private:
    struct Piece {
        void* base;
        std::size_t size;
        std::size_t alignment;
    };
    std::map<void*, Piece> live_;
    long calls_ = 0;
    // Indexes start at 0, so -1 matches none and no allocation is refused until failAt is called.
    long fail_at_ = -1;
    bool misalign_ = false;
    // Once set it is not cleared, so one check at the end of a test covers all releases before it.
    bool misuse_ = false;
};

// Two targets from here differ only in the session bytes, so projectionTarget(9) is a wrong target
// for a state begun with the default of 7.
inline pelko_target projectionTarget(std::uint8_t session = 7) {
    pelko_target target{};
    std::memset(target.host, 1, 16);
    std::memset(target.session, session, 16);
    std::memset(target.incarnation, 3, 16);
    return target;
}

// One session event line with its newline.
inline std::string eventLine(const std::string& kind, const std::string& extra = "",
                             const std::string& provider = "claude") {
    // Extra is pasted in as raw JSON and has to bring its own leading comma; nothing is escaped or
    // checked. That lets a test build broken lines on purpose, for example by ending extra right
    // after "text":.
    return R"({"version":1,"provider":")" + provider + R"(","kind":")" + kind + "\"" + extra +
           "}\n";
}

// A complete message of its own.
inline std::string messageLine(const std::string& id, const std::string& text) {
    return eventLine("message", R"(,"event_id":")" + id + R"(","text":")" + text + "\"");
}

struct SnapshotTurn {
    std::string id;
    std::int32_t phase;
    std::int32_t origin;
    std::int64_t started;
    std::int64_t ended;
    std::uint32_t active;
};

// The record copy still holds the byte ranges as pointers, so read the strings stored beside it
// instead; they are copies made during the callback.
struct SnapshotItem {
    pelko_projection_item_record record{};
    bool reused = false;
    // Has a meaning only when reused is set.
    std::uint32_t previous = 0;
    std::string text;
    std::string risk_reason;
    std::string review_reason;
    std::string turn_id;
    std::string request_id;
    std::string tool_id;
};

// A run of reused items: this snapshot's first index, the previous first index, the count.
struct SnapshotRun {
    std::uint32_t first;
    std::uint32_t previous;
    std::uint32_t count;
};

struct Snapshot {
    pelko_status status = PELKO_OK;
    pelko_projection_changes changes{};
    std::vector<SnapshotTurn> turns;
    std::vector<SnapshotItem> items;
    // Taken by runs: every run in order, and whether the held turns stand.
    std::vector<SnapshotRun> runs;
    // Filled in only by a snapshot taken by runs; otherwise it stays false.
    bool turns_kept = false;

    // Everything a viewer sees, for comparing two full snapshots.
    std::string render() const {
        std::ostringstream out;
        for (const auto& t : turns) {
            out << "turn " << t.id << ' ' << t.phase << ' ' << t.origin << ' ' << t.started << ' '
                << t.ended << ' ' << t.active << '\n';
        }
        for (const auto& i : items) {
            const auto& r = i.record;
            out << "item " << r.index << ' ' << r.turn_index << ' ' << r.sequence << ' ' << r.kind
                << ' ' << r.tool_status << ' ' << r.pending << ' ' << r.outcome << ' '
                << r.text_incomplete << ' ' << r.step_state << ' ' << r.request_state << ' '
                << i.turn_id << ' ' << i.request_id << ' ' << i.tool_id << " [" << i.text << "]";
            // The bytes are written as numbers, since a stream would print them as raw characters.
            for (std::uint8_t b : r.identifier)
                out << int(b) << ',';
            out << '\n';
        }
        return out.str();
    }
};

// An empty range returns before data is touched, so data may be null when the length is 0.
inline std::string bytesText(const pelko_native_bytes& bytes) {
    return bytes.length == 0 ? std::string{}
                             : std::string(reinterpret_cast<const char*>(bytes.data),
                                           static_cast<std::size_t>(bytes.length));
}

// Owns the lender and the block the state lives in. The block is sized once and never resized,
// which matters because a state refuses calls at an address other than the one it was set up at.
class Projection {
  public:
    // The defaults, 512 records and 64 MiB, are the largest values init accepts. A refused init
    // does not stop the construction; its status is kept for the test to read.
    explicit Projection(std::uint64_t records = 512, std::uint64_t memory = 64u << 20)
        : block_(pelko_projection_state_size() / 8 + 1) {
        const pelko_projection_config config{&lender_, &ProjectionLender::allocate,
                                             &ProjectionLender::release, memory, records};
        init_status_ = pelko_projection_init(state(), pelko_projection_state_size(), &config);
    }
    // A copied block would sit at a new address, where the state inside it refuses to work.
    Projection(const Projection&) = delete;
    Projection& operator=(const Projection&) = delete;
    ~Projection() { pelko_projection_deinit(state()); }

    pelko_projection_state* state() {
        return reinterpret_cast<pelko_projection_state*>(block_.data());
    }
    ProjectionLender& lender() { return lender_; }
    // Ends the state and answers how many pieces it left behind.
    std::size_t close() {
        // The destructor calls deinit again after this, so ending a state twice has to be
        // harmless.
        pelko_projection_deinit(state());
        return lender_.live();
    }
    pelko_status initStatus() const { return init_status_; }

    // The cursor is the last sequence taken as already passed: after begin(100) the next event is
    // 101.
    pelko_status begin(std::uint64_t cursor = 0, pelko_target target = projectionTarget()) {
        return pelko_projection_begin(state(), &target, cursor);
    }

    // The message byte is repeated 16 times to form the message id, so events with the same byte
    // belong to one message and can share a line.
    pelko_status apply(std::uint64_t sequence, const std::string& data, std::uint8_t message = 1,
                       std::uint32_t kind = 5, pelko_target target = projectionTarget()) {
        pelko_event event{};
        event.target = target;
        event.sequence = sequence;
        std::memset(event.message, message, 16);
        event.kind = kind;
        // An exact copy, so a read past the data is caught.
        std::vector<std::uint8_t> copy(data.begin(), data.end());
        event.data = copy.empty() ? nullptr : copy.data();
        event.length = static_cast<std::ptrdiff_t>(copy.size());
        // The copied data is freed on return, so a state that kept a pointer into an event instead
        // of copying an unfinished line would read freed memory at the next one.
        return pelko_projection_apply(state(), &event);
    }

    // Reading the status is expected to work at all times, even before begin, so a failure is
    // reported here and the zeroed value is returned.
    pelko_projection_status status() {
        pelko_projection_status s{};
        EXPECT_EQ(pelko_projection_read_status(state(), &s), PELKO_OK);
        return s;
    }

    // Without a held revision there is nothing to reuse from, and the items come with their full
    // content.
    Snapshot snapshot(const pelko_projection_revision* held = nullptr) {
        Snapshot snap;
        pelko_projection_visitor visitor{&snap, &onTurn, &onItem, &onText};
        snap.status = pelko_projection_snapshot(state(), held, &visitor, &onReuse, &snap.changes);
        return snap;
    }

    // A snapshot taking unchanged items in runs, placed among the items as reused ones with
    // the run's previous indexes (their turn index left 0), keeping the turns when asked to.
    Snapshot snapshotRuns(const pelko_projection_revision* held, bool keepTurns) {
        Snapshot snap;
        pelko_projection_visitor visitor{&snap, &onTurn, &onItem, &onText};
        pelko_projection_reuse reuse{nullptr, &onRun, keepTurns ? 1u : 0u, 0};
        snap.status =
            pelko_projection_snapshot_reusing(state(), held, &visitor, &reuse, &snap.changes);
        snap.turns_kept = reuse.turns_kept == 1;
        return snap;
    }

    // A snapshot against the latest revision, as a viewer keeps asking; by runs when `runs`.
    Snapshot next(bool runs = false, bool keepTurns = true) {
        // The first call has no revision and passes null, which asks for a full snapshot.
        const pelko_projection_revision* held = has_revision_ ? &revision_ : nullptr;
        Snapshot snap = runs ? snapshotRuns(held, keepTurns) : snapshot(held);
        // A refused snapshot keeps the last good revision, so the next call still asks against
        // something the caller really received.
        if (snap.status == PELKO_OK) {
            revision_ = snap.changes.revision;
            has_revision_ = true;
        }
        return snap;
    }

  private:
    static void onTurn(void* context, const pelko_projection_turn* turn) {
        static_cast<Snapshot*>(context)->turns.push_back(
            SnapshotTurn{bytesText(turn->turn_id), turn->phase, turn->origin, turn->started,
                         turn->ended, turn->active});
    }
    static void onItem(void* context, const pelko_projection_item_record* record) {
        SnapshotItem item;
        item.record = *record;
        item.risk_reason = bytesText(record->risk_reason);
        item.review_reason = bytesText(record->review_reason);
        item.turn_id = bytesText(record->turn_id);
        item.request_id = bytesText(record->request_id);
        item.tool_id = bytesText(record->tool_id);
        static_cast<Snapshot*>(context)->items.push_back(item);
    }
    // Text arrives after its item and may come in several pieces, which are joined in order.
    // Pieces whose index is not that of the last item are dropped, so a wrong order shows up as
    // missing text.
    static void onText(void* context, std::uint32_t index, const std::uint8_t* bytes,
                       size_t count) {
        auto& items = static_cast<Snapshot*>(context)->items;
        if (!items.empty() && items.back().record.index == index)
            items.back().text.append(reinterpret_cast<const char*>(bytes), count);
    }
    // Adds a placeholder with the two indexes and the turn but no text; the content has to be
    // looked up in the earlier snapshot at the previous index.
    static void onReuse(void* context, std::uint32_t index, std::uint32_t previous,
                        std::uint32_t turn) {
        SnapshotItem item;
        item.reused = true;
        item.record.index = index;
        item.record.turn_index = turn;
        item.previous = previous;
        static_cast<Snapshot*>(context)->items.push_back(item);
    }

    static void onRun(void* context, std::uint32_t first, std::uint32_t previous,
                      std::uint32_t count) {
        auto* snap = static_cast<Snapshot*>(context);
        snap->runs.push_back(SnapshotRun{first, previous, count});
        // Unrolls the run into single items. First 4, previous 6 and count 3 give items 4, 5 and 6
        // that were 6, 7 and 8 before.
        for (std::uint32_t i = 0; i < count; ++i) {
            SnapshotItem item;
            item.reused = true;
            item.record.index = first + i;
            item.previous = previous + i;
            snap->items.push_back(item);
        }
    }

    // Declared before the block, so it is destroyed after it; the destructor body has ended the
    // state before either goes.
    ProjectionLender lender_;
    std::vector<std::uint64_t> block_;
    pelko_status init_status_;
    pelko_projection_revision revision_{};
    // Kept apart from the revision so that a zeroed one is never passed as if it had been
    // received.
    bool has_revision_ = false;
};

} // namespace pelko::test_support
