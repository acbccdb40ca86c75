// A live conversation reaches its viewer one event at a time: each event is applied to the
// projection and an incremental snapshot follows. The synthetic conversations have 1,000, 10,000
// and 100,000 events of one line of 1 to 4 KiB each: message deltas, tool calls and their
// results, questions and their answers, and turn changes. The baseline does the same line work
// without the projection: it cuts the event into lines, normalises each, gives it its identity
// and merges it into items it holds itself, bodies and texts (keeping the newest 256, as the
// projection does), and checks that it holds the texts a projection of the same events holds.
// Times are per event; the goals are apply plus snapshot within 1.3 times the baseline, and the
// cost per event at 100,000 events within 1.2 times that at 1,000.
#include "bench/support/goal_summary.h"

#include <array>
#include <benchmark/benchmark.h>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <map>
#include <pelko/event_item.h>
#include <pelko/event_line.h>
#include <pelko/projection.h>
#include <string>
#include <vector>

namespace {

constexpr std::uint64_t kRecords = 256;
constexpr std::size_t kCounterDigits = 8;
constexpr char kCounterMark[] = "########";

// One event's line, with the places of its counter written as "########".
struct Template {
    std::string line;
    std::vector<std::size_t> marks;
    bool new_message; // whether the event starts a new host message
};

std::string padding(std::size_t n, std::size_t seed) {
    static constexpr char kWords[] = "lorem ipsum dolor sit amet consectetur adipiscing elit ";
    std::string out;
    out.reserve(n);
    for (std::size_t i = 0; out.size() < n; ++i)
        out += kWords[(i * 7 + seed) % (sizeof kWords - 1)];
    return out;
}

std::string contentId(std::size_t stream) {
    std::string id = kCounterMark;
    static constexpr char kHex[] = "0123456789abcdef";
    for (std::size_t i = kCounterDigits; i < 64; ++i)
        id += kHex[(stream * 31 + i) % 16];
    return id;
}

std::string rec(const std::string& kind, const std::string& extra) {
    return R"({"version":1,"provider":"claude","kind":")" + kind +
           R"(","session_id":"sess-1","turn_id":"turn-)" + kCounterMark + "\"" + extra + "}\n";
}

// A cycle of 32 events; each use writes the cycle's number into the marks, so every cycle makes
// new items in a new turn.
std::vector<Template> conversationCycle() {
    std::vector<std::string> lines;
    lines.push_back(rec("turn", R"(,"at":1700000000000,"phase":"working","origin":"human")"));
    for (std::size_t m = 0; m < 3; ++m) {
        for (std::size_t d = 0; d < 4; ++d) {
            lines.push_back(rec("message", R"(,"role":"assistant","mode":"delta","content_id":")" +
                                               contentId(m) + R"(","text":")" +
                                               padding(1000 + 700 * d, m + d) + "\""));
        }
    }
    for (std::size_t t = 0; t < 6; ++t) {
        const std::string tool =
            R"(,"tool_id":"call-)" + std::string(kCounterMark) + "-" + std::to_string(t) + "\"";
        lines.push_back(rec(
            "tool_call",
            tool +
                R"(,"name":"shell","tool_status":"running","at":1700000000100,"data":{"command":")" +
                padding(900 + 400 * t, t) + R"("})"));
        lines.push_back(
            rec("tool_result", tool + R"(,"tool_status":"completed","at":1700000000900,"text":")" +
                                   padding(1500 + 400 * t, t + 3) + R"(","data":{"exitCode":0})"));
    }
    const std::string ask = R"(,"request_id":"req-)" + std::string(kCounterMark) + "\"";
    lines.push_back(rec("question", ask + R"(,"text":")" + padding(1200, 9) + "\""));
    lines.push_back(
        rec("control", ask + R"(,"control_status":"success","outcome":"answered","answer":")" +
                           padding(1100, 4) + "\""));
    lines.push_back(rec("turn", R"(,"at":1700000009000,"phase":"finished","text":")" +
                                    padding(1024, 2) + "\""));
    std::vector<Template> cycle;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        Template t{lines[i], {}, i == 0 || (i - 1) % 4 == 0 || i > 12};
        for (std::size_t at = t.line.find(kCounterMark); at != std::string::npos;
             at = t.line.find(kCounterMark, at + kCounterDigits)) {
            t.marks.push_back(at);
        }
        cycle.push_back(std::move(t));
    }
    return cycle;
}

// Writes event `n`'s line into `buffer`; both sides pay for it alike.
class Events {
  public:
    Events() : cycle_(conversationCycle()) {}

    std::size_t size() const { return cycle_.size(); }

    const std::string& line(std::uint64_t n) {
        const Template& t = cycle_[n % cycle_.size()];
        buffer_ = t.line;
        char digits[kCounterDigits];
        std::uint64_t cycle = n / cycle_.size();
        for (std::size_t i = kCounterDigits; i-- > 0; cycle /= 10)
            digits[i] = static_cast<char>('0' + cycle % 10);
        for (std::size_t at : t.marks)
            std::memcpy(buffer_.data() + at, digits, kCounterDigits);
        return buffer_;
    }

    // Host messages: a new one for every event but the deltas of one message stream.
    void message(std::uint64_t n, std::uint8_t out[16]) {
        if (cycle_[n % cycle_.size()].new_message)
            ++message_;
        std::memset(out, 0, 16);
        std::memcpy(out, &message_, sizeof message_);
    }

    // Event n of the target as the host sends it: its line, sequence and message. The event
    // points into this source's line buffer, so it is good until the next call.
    pelko_event event(const pelko_target& target, std::uint64_t n) {
        const std::string& text = line(n);
        pelko_event event{};
        event.target = target;
        event.sequence = n + 1;
        message(n, event.message);
        event.kind = 5;
        event.data = reinterpret_cast<const std::uint8_t*>(text.data());
        event.length = static_cast<std::ptrdiff_t>(text.size());
        return event;
    }

  private:
    std::vector<Template> cycle_;
    std::string buffer_;
    std::uint64_t message_ = 0;
};

void* allocate(void*, size_t size, size_t alignment) {
    void* memory = nullptr;
    return posix_memalign(&memory, alignment < 8 ? 8 : alignment, size) == 0 ? memory : nullptr;
}

void release(void*, void* memory, size_t, size_t) {
    std::free(memory);
}

struct Viewer {
    std::uint64_t items = 0;
    std::uint64_t text = 0;
};

void BM_ProjectionApplyAndSnapshot(benchmark::State& state) {
    const auto events = static_cast<std::uint64_t>(state.range(0));
    std::vector<std::uint64_t> block(pelko_projection_state_size() / 8 + 1);
    auto* projection = reinterpret_cast<pelko_projection_state*>(block.data());
    const pelko_projection_config config{nullptr, &allocate, &release, 64u << 20, kRecords};
    if (pelko_projection_init(projection, pelko_projection_state_size(), &config) != PELKO_OK) {
        state.SkipWithError("init");
        return;
    }
    pelko_target target{};
    target.session[0] = 1;
    Viewer viewer;
    const pelko_projection_visitor visitor{
        &viewer, [](void*, const pelko_projection_turn*) {},
        [](void* context, const pelko_projection_item_record*) {
            ++static_cast<Viewer*>(context)->items;
        },
        [](void* context, std::uint32_t, const std::uint8_t*, size_t count) {
            static_cast<Viewer*>(context)->text += count;
        }};
    // The viewer holds the previous snapshot as an array: runs of unchanged items, and its turns
    // while they stand.
    pelko_projection_reuse reuse{
        nullptr,
        [](void* context, std::uint32_t, std::uint32_t, std::uint32_t count) {
            static_cast<Viewer*>(context)->items += count;
        },
        1, 0};
    double seconds = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        Events source;
        pelko_projection_begin(projection, &target, 0);
        pelko_projection_revision held{};
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t n = 0; n < events; ++n) {
            const pelko_event event = source.event(target, n);
            bytes += static_cast<std::size_t>(event.length);
            pelko_projection_changes changes{};
            if (pelko_projection_apply(projection, &event) != PELKO_OK ||
                pelko_projection_snapshot_reusing(projection, &held, &visitor, &reuse, &changes) !=
                    PELKO_OK) {
                state.SkipWithError("an event was refused");
                break;
            }
            held = changes.revision;
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed / static_cast<double>(events));
    }
    pelko_projection_status status{};
    pelko_projection_read_status(projection, &status);
    if (status.items != kRecords)
        state.SkipWithError("the projection does not hold the newest items");
    pelko_projection_deinit(projection);
    benchmark::DoNotOptimize(viewer.text);
    state.counters["events_per_s"] = static_cast<double>(events * state.iterations()) / seconds;
    state.counters["MB_per_s"] = static_cast<double>(bytes) / seconds / 1e6;
}

using Identity = std::array<std::uint8_t, 32>;

// An item as the caller holds it: its body and its text, which a delta extends and a whole text
// replaces, as the projection keeps an item's text for its snapshots. Each event's text is copied
// once, into a piece of its own, as the projection copies it.
struct HeldItem {
    pelko_item_body body;
    std::vector<std::string> text;

    std::size_t textLength() const {
        std::size_t length = 0;
        for (const std::string& piece : text)
            length += piece.size();
        return length;
    }
};

// Items held by the caller: bodies and texts by identity, the newest kRecords kept.
class HeldItems {
  public:
    explicit HeldItems(const pelko_allocator* allocator) : allocator_(allocator) {}
    HeldItems(const HeldItems&) = delete;
    HeldItems& operator=(const HeldItems&) = delete;
    ~HeldItems() {
        for (auto& [id, item] : items_)
            pelko_item_body_release(allocator_, &item.body);
    }

    bool merge(const Identity& id, const pelko_normalized_event& event) {
        auto found = items_.find(id);
        pelko_item_body body;
        if (pelko_projection_merge_item(&body, allocator_, &event,
                                        found == items_.end() ? nullptr : &found->second.body) !=
            PELKO_OK) {
            return false;
        }
        if (found != items_.end()) {
            pelko_item_body_release(allocator_, &found->second.body);
            found->second.body = body;
            hold(found->second.text, event);
            return true;
        }
        HeldItem& item = items_.emplace(id, HeldItem{body, {}}).first->second;
        hold(item.text, event);
        order_.push_back(id);
        if (order_.size() > kRecords) {
            auto oldest = items_.find(order_.front());
            pelko_item_body_release(allocator_, &oldest->second.body);
            items_.erase(oldest);
            order_.pop_front();
        }
        return true;
    }

    std::size_t size() const { return items_.size(); }

    // The length of each held item's text.
    std::map<Identity, std::size_t> textLengths() const {
        std::map<Identity, std::size_t> lengths;
        for (const auto& [id, item] : items_)
            lengths[id] = item.textLength();
        return lengths;
    }

  private:
    static void hold(std::vector<std::string>& text, const pelko_normalized_event& event) {
        if (!event.text.present)
            return;
        if (event.delta == 0)
            text.clear();
        if (event.text.length != 0)
            text.emplace_back(reinterpret_cast<const char*>(event.text.data), event.text.length);
    }

    const pelko_allocator* allocator_;
    std::map<Identity, HeldItem> items_;
    std::deque<Identity> order_;
};

// The length of each item's text in a whole snapshot of a projection that applied the first
// `events` events: what the baseline's items must hold.
std::map<Identity, std::size_t> projectedTextLengths(std::uint64_t events) {
    std::map<Identity, std::size_t> lengths;
    std::vector<std::uint64_t> block(pelko_projection_state_size() / 8 + 1);
    auto* projection = reinterpret_cast<pelko_projection_state*>(block.data());
    const pelko_projection_config config{nullptr, &allocate, &release, 64u << 20, kRecords};
    if (pelko_projection_init(projection, pelko_projection_state_size(), &config) != PELKO_OK)
        return lengths;
    pelko_target target{};
    target.session[0] = 1;
    pelko_projection_begin(projection, &target, 0);
    Events source;
    bool applied = true;
    for (std::uint64_t n = 0; applied && n < events; ++n) {
        const pelko_event event = source.event(target, n);
        applied = pelko_projection_apply(projection, &event) == PELKO_OK;
    }
    struct Collected {
        std::map<Identity, std::size_t>* lengths;
        std::map<std::uint32_t, Identity> byIndex;
    } collected{&lengths, {}};
    const pelko_projection_visitor visitor{
        &collected, [](void*, const pelko_projection_turn*) {},
        [](void* context, const pelko_projection_item_record* record) {
            auto& c = *static_cast<Collected*>(context);
            Identity id;
            std::memcpy(id.data(), record->identifier, id.size());
            c.byIndex[record->index] = id;
            (*c.lengths)[id] = 0;
        },
        [](void* context, std::uint32_t index, const std::uint8_t*, size_t count) {
            auto& c = *static_cast<Collected*>(context);
            (*c.lengths)[c.byIndex[index]] += count;
        }};
    pelko_projection_reuse reuse{nullptr, [](void*, std::uint32_t, std::uint32_t, std::uint32_t) {},
                                 0, 0};
    pelko_projection_changes changes{};
    if (!applied || pelko_projection_snapshot_reusing(projection, nullptr, &visitor, &reuse,
                                                      &changes) != PELKO_OK)
        lengths.clear();
    pelko_projection_deinit(projection);
    return lengths;
}

// Whether the texts the baseline holds are the projection's: every held item with a text that
// the projection holds too has the same length of text there, and most held texts are found so
// (the two keep the newest items, but the projection gives a tool call its result's text and
// settles a question with its answer, so a few items of one are not items of the other).
bool sameTexts(const std::map<Identity, std::size_t>& held,
               const std::map<Identity, std::size_t>& projected) {
    std::size_t withText = 0;
    std::size_t found = 0;
    for (const auto& [id, length] : held) {
        if (length == 0)
            continue;
        ++withText;
        const auto there = projected.find(id);
        if (there == projected.end())
            continue;
        if (there->second != length)
            return false;
        ++found;
    }
    return withText != 0 && found * 4 >= withText * 3;
}

void BM_LineWorkBaseline(benchmark::State& state) {
    const auto events = static_cast<std::uint64_t>(state.range(0));
    const pelko_allocator allocator{
        nullptr, [](void*, size_t size, size_t) -> void* { return std::malloc(size); },
        [](void*, void* memory, size_t) { std::free(memory); }};
    pelko_target target{};
    target.session[0] = 1;
    std::vector<std::uint8_t> arena_memory(pelko_event_line_arena_bound(8192));
    const std::map<Identity, std::size_t> projected = projectedTextLengths(events);
    double seconds = 0;
    std::uint64_t bytes = 0;
    for (auto _ : state) {
        Events source;
        HeldItems items(&allocator);
        pelko_delta_identity_cache cache{};
        const auto start = std::chrono::steady_clock::now();
        for (std::uint64_t n = 0; n < events; ++n) {
            const std::string& data = source.line(n);
            std::uint8_t message[16];
            source.message(n, message);
            bytes += data.size();
            std::size_t position = 0;
            std::uint64_t index = 0;
            bool ok = true;
            while (ok && position < data.size()) {
                const auto* begin = reinterpret_cast<const std::uint8_t*>(data.data()) + position;
                const auto* newline = static_cast<const std::uint8_t*>(
                    std::memchr(begin, '\n', data.size() - position));
                if (newline == nullptr)
                    break;
                pelko_line_arena arena{arena_memory.data(), arena_memory.size(), 0};
                pelko_normalized_event event;
                Identity id;
                ok = pelko_projection_normalize_line(&event, &arena, begin,
                                                     static_cast<std::size_t>(newline - begin)) ==
                     PELKO_OK;
                if (ok) {
                    pelko_projection_item_identity(id.data(), &target, &event, message, index,
                                                   &cache);
                    ok = items.merge(id, event);
                }
                position = static_cast<std::size_t>(newline - begin) + position + 1;
                ++index;
            }
            if (!ok) {
                state.SkipWithError("the baseline refused a line");
                break;
            }
        }
        const double elapsed =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        seconds += elapsed;
        state.SetIterationTime(elapsed / static_cast<double>(events));
        if (items.size() != kRecords)
            state.SkipWithError("the baseline does not hold the newest items");
        else if (!sameTexts(items.textLengths(), projected))
            state.SkipWithError("the baseline does not hold the items' texts");
    }
    state.counters["events_per_s"] = static_cast<double>(events * state.iterations()) / seconds;
    state.counters["MB_per_s"] = static_cast<double>(bytes) / seconds / 1e6;
}

// Every run goes through 100,000 events in all, in conversations of the given length.
#define CONVERSATIONS(function)                                                                    \
    BENCHMARK(function)->Arg(1000)->Iterations(100)->UseManualTime()->Unit(                        \
        benchmark::kMicrosecond);                                                                  \
    BENCHMARK(function)->Arg(10000)->Iterations(10)->UseManualTime()->Unit(                        \
        benchmark::kMicrosecond);                                                                  \
    BENCHMARK(function)->Arg(100000)->Iterations(1)->UseManualTime()->Unit(benchmark::kMicrosecond)

CONVERSATIONS(BM_ProjectionApplyAndSnapshot);
CONVERSATIONS(BM_LineWorkBaseline);

} // namespace

int main(int argc, char** argv) {
    using pelko::bench::Goal;
    return pelko::bench::runWithGoals(
        argc, argv,
        {Goal::within("BM_ProjectionApplyAndSnapshot/1000", "BM_LineWorkBaseline/1000", 1.3),
         Goal::within("BM_ProjectionApplyAndSnapshot/10000", "BM_LineWorkBaseline/10000", 1.3),
         Goal::within("BM_ProjectionApplyAndSnapshot/100000", "BM_LineWorkBaseline/100000", 1.3),
         Goal::within("BM_ProjectionApplyAndSnapshot/100000", "BM_ProjectionApplyAndSnapshot/1000",
                      1.2)});
}
